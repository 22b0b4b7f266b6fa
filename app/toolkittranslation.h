#pragma once
// The toolkit's own texts (the buttons of message boxes, the file dialog's
// labels, the context menus of text fields) in the interface language: the
// toolkit's translation catalogue for that language is installed, and
// exchanged whenever the application property `uiLanguage` changes.

#include <QString>

// Installs the catalogue for the current language and follows later changes
// of the language. Safe to call more than once; needs the application object.
void followUiLanguageInToolkitTexts();

// Installs the catalogue for one language code ("de", "pt_BR"), replacing the
// one installed before; English, and a language the toolkit has no catalogue
// for, leave the toolkit's own English texts. Returns whether a catalogue was
// installed.
bool installToolkitTranslation(const QString &language);
