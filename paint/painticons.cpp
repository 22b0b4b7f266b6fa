#include "paint/painticons.h"

#include <mutex>

// Q_INIT_RESOURCE must be called outside any namespace.
static void registerPaintIconBundle()
{
    Q_INIT_RESOURCE(paint_icons);
}

void ensurePaintIcons()
{
    static std::once_flag once;
    std::call_once(once, registerPaintIconBundle);
}
