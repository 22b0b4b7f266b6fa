#pragma once
// Modules of ours that land beside the programs and are opened on first
// use: where one is, and its entry point. Callers keep the entry they got
// (a module found stays open) and word their own messages.

#include <QString>

namespace ProgramModule {

// The path of the module file `fileName` beside the running executable,
// known without an application object.
QString besideProgram(const QString &fileName);

// Opens the module at `path` and looks up `symbol`: its address, or null
// with the reason in *why (the loader's message, or the missing symbol).
// A module whose symbol was found stays open for the process's life.
void *openEntry(const QString &path, const char *symbol, QString *why);

}  // namespace ProgramModule
