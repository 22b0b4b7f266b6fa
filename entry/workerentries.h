#pragma once
// The worker entries of the subsystems this build has, shared by the program
// and the small worker program: both run the same workers.

#include "app/startup.h"

Startup::WorkerEntries programWorkers();
