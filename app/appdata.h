#pragma once
// Where the program keeps its per-user data.

#include <QString>

// The per-user data folder: the platform's writable application-data folder,
// else "~/.qorl-pdf-reader". Not created here.
QString appDataDirectory();
