#pragma once
// What the window asks and tells about a document whose file looks damaged
// (PdfDocument::damageWarning): a warning when it opens, and a question
// before it is written over that file.

#include <QString>

class PdfDocument;
class Prompts;
class QWidget;

// Shows the document's damage warning, if it has one.
void warnIfDamaged(QWidget *parent, Prompts &prompts, const PdfDocument &document);

// True when the document may be saved to `target`: always, unless it would
// replace a damaged file of its own, which only a deliberate "Yes" allows.
bool confirmSavingOverDamagedFile(
    QWidget *parent, Prompts &prompts, PdfDocument &document, const QString &target);
