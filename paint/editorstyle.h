#pragma once
// The picture editor's own look: one style sheet set on the editor dialog
// and on the host's background-tolerance dialog, keyed on the object names
// the host gives its widgets.

#include <QString>

QString paintEditorStyleSheet();
