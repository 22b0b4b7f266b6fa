#pragma once
// The libraries below the interface write the texts they hand to the user
// (error messages) in Russian, like every interface text. The application
// installs its translator here at start-up, so those texts reach the user in
// the chosen language without the libraries knowing the interface.

#include <QString>

using CoreTranslator = QString (*)(const QString &source);

// Installs the translator; nullptr leaves texts as written. Any thread.
void setCoreTranslator(CoreTranslator translator);

// `source` in the user's language (unchanged while no translator is
// installed). Translate the text with its %1 markers, then fill them in.
QString coreTranslate(const QString &source);
