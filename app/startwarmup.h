#pragma once
// Slow first uses the interactive start begins on other threads, so the GUI
// thread finds them done when it gets there: reading the font configuration
// (before the toolkit's first text) and loading the picture-format modules
// (the first picture read loads every one of them, and the window's first
// paint reads one).

#include <thread>

namespace Startup {

// Reads the font configuration on a thread of its own from construction;
// the destructor waits for it. Make it before the application object.
class FontConfigurationWarmUp
{
public:
    FontConfigurationWarmUp();
    ~FontConfigurationWarmUp();
    FontConfigurationWarmUp(const FontConfigurationWarmUp &) = delete;
    FontConfigurationWarmUp &operator=(const FontConfigurationWarmUp &) = delete;

private:
    std::thread m_thread;
};

// Loads the picture-format modules on the global pool. Call once the
// application object exists: the modules are found through it.
void loadImageFormatsInBackground();

} // namespace Startup
