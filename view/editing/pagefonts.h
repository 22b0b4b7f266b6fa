#pragma once
// A page's own font programs, drawn as they are. Each program a page embeds
// is added to the application's font database once per document, under a
// family of its own, and a line or span whose every character the program
// draws (with the advances the file gives it) is drawn with that program;
// anything else is drawn with the matched face of the same class. The
// families go when their document is closed.

#include "text/textblock.h"

#include <QString>
#include <vector>

class PdfDocument;
class QTextDocument;

namespace PageFonts {

// Names on each line and span of `blocks` (read from `page` of `document`)
// the family of the page font program that draws it, registering the
// programs of the page not registered yet.
void attach(const PdfDocument &document, int page, std::vector<TextBlock> &blocks);

// The PDF font name (subset tag dropped) a registered program family stands
// for; empty for any other family.
QString pdfNameOf(const QString &family);

// Names the page fonts in an edited document by their PDF names, as the
// block's lines name them, so what is written knows them as the page's own.
void namePdfFonts(QTextDocument &document);

// Lets go of the document's programs (they stay in the font database for
// the rest of the run; see the registry).
void forget(const PdfDocument *document);

// Every program family registered for the document (for tests and probes).
QStringList families(const PdfDocument *document);

} // namespace PageFonts
