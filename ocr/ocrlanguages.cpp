/*
 * Cleans a "+"-joined list of language codes and records whether the default had to replace it.
 */
#include "ocr/ocrlanguages.h"

#include "app/translation.h"

#include <QSettings>
#include <QStringList>

namespace OcrLanguages {

QString defaultLanguages()
{
    return QStringLiteral("rus+eng");
}

// " rus + +eng" becomes "rus+eng", while " + " leaves no code and sets fellBack. Order and
// duplicates are kept.
Choice effective(const QString &stored)
{
    QStringList codes;
    for (const QString &part : stored.split(QLatin1Char('+'))) {
        const QString code = part.trimmed();
        if (!code.isEmpty())
            codes << code;
    }
    Choice choice;
    choice.fellBack = codes.isEmpty();
    choice.languages = choice.fellBack ? defaultLanguages() : codes.join(QLatin1Char('+'));
    return choice;
}

Choice fromSettings()
{
    // An absent setting arrives as the default list, so only a stored blank one sets fellBack.
    return effective(
        QSettings().value(QStringLiteral("ocr/languages"), defaultLanguages()).toString());
}

QString fallbackNotice()
{
    return uiTranslate(QStringLiteral("Список языков OCR в настройках пуст; используются языки по "
                                      "умолчанию: русский и английский."));
}

} // namespace OcrLanguages
