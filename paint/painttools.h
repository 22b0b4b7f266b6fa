#pragma once
// All seventeen tools of the picture editor, for the host that owns one of
// each.

#include "paint/colortools.h"
#include "paint/freehandtools.h"
#include "paint/movetool.h"
#include "paint/selectiontools.h"
#include "paint/shapetools.h"
#include "paint/viewtools.h"
