#pragma once
// Repair of this program's per-user registration for PDF files, run at every
// start with a user interface. It mends only what the user (or an installer)
// already made: it never creates a registration and never makes the program
// the default for PDF files when something else is.

#include <QString>

class PdfAssociationStore;

namespace PdfFileAssociations {

// The desktop-file id of the program's launcher entry.
QString desktopId();

// The launcher command for the executable: its quoted path and the file list.
QString execCommand(const QString &executablePath);

// Mends the registration in `store` for the executable at `executablePath`.
// True when it changed something and the store wrote it back. A copy of the
// program under another file name, or a path that cannot be written into a
// launcher command, repairs nothing.
bool repairOverrides(PdfAssociationStore &store, const QString &executablePath);

// Places the program's icon where the user's icon theme finds it
// (`dataHome`/icons/hicolor/scalable/apps/qorl-quillop.svg) when the
// launcher entry in `store` names that icon and the file there is missing or
// different. A link someone placed there is left alone. True when it wrote.
bool installIcon(const PdfAssociationStore &store, const QString &dataHome);

// Repairs the current user's registration for the running executable, tells
// the desktop when something changed and installs the entry's icon.
void repairCurrentUser();

} // namespace PdfFileAssociations
