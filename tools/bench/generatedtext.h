#pragma once
// A long text document for the benchmarks, made with reportlab: every page
// has the heading "Page N" and 60 lines of 14 words drawn from a small
// lorem-ipsum vocabulary, so common words occur on every page and each page
// number once; or, set in paragraphs, 48 such lines in eight paragraphs.

#include <QFile>
#include <QProcess>
#include <QString>

namespace bench {

inline const char *kTextDocumentGenerator = R"(
import sys
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas
pages = int(sys.argv[2])
gap = int(sys.argv[3])
words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua").split()
c = canvas.Canvas(sys.argv[1], pagesize=A4)
for p in range(pages):
    c.setFont("Helvetica-Bold", 16)
    c.drawString(72, 800, "Page %d" % (p + 1))
    c.setFont("Helvetica", 10)
    for line in range(60 if gap == 0 else 48):
        text = " ".join(words[(p + line + k) % len(words)] for k in range(14))
        c.drawString(72, 770 - line * 12 - (line // 6) * gap, text)
    c.showPage()
c.save()
)";

// Writes the document of `pages` pages to `path`, with `paragraphs` in
// paragraphs of six lines set apart; false when python3 with reportlab is
// missing or fails.
inline bool generateTextDocument(const QString &path, int pages, bool paragraphs = false)
{
    // The system's interpreter has reportlab (as the test fixtures use it).
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    QProcess p;
    p.start(python,
        { QStringLiteral("-c"), QString::fromLatin1(kTextDocumentGenerator), path,
            QString::number(pages), QString::number(paragraphs ? 20 : 0) });
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

} // namespace bench
