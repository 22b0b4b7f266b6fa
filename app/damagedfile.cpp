/*
 * Both functions act only when the document reports a damage warning; an empty one means nothing
 * is shown or asked.
 */
#include "app/damagedfile.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"

#include <QFileInfo>

void warnIfDamaged(QWidget *parent, Prompts &prompts, const PdfDocument &document)
{
    const QString warning = document.damageWarning();
    if (!warning.isEmpty())
        prompts.warning(parent, QStringLiteral("Повреждённый файл"), warning);
}

bool confirmSavingOverDamagedFile(
    QWidget *parent, Prompts &prompts, PdfDocument &document, const QString &target)
{
    const QString warning = document.damageWarning();
    // Files are compared, not path spellings; saving elsewhere leaves the damaged file untouched
    // and needs no question.
    if (warning.isEmpty() || QFileInfo(document.filePath()) != QFileInfo(target))
        return true;
    if (!prompts.yesNo(parent, QStringLiteral("Повреждённый файл"),
            warning + QStringLiteral("\n\n")
                + uiTranslate(QStringLiteral("Всё равно записать документ поверх этого файла?"))))
        return false;
    // Reached only after a "Yes", so a refusal leaves the document's own setting unchanged.
    document.allowSavingOverDamagedFile();
    return true;
}
