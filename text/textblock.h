#pragma once
// The one record in which every text feature carries a block of page content:
// native or recognised text with its lines, spans and words, or a picture.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

#include "text/facechoice.h"

struct TextBlock {
    struct ScanFace {
        QByteArray data;  // complete TrueType file
        QString family;   // "QORL Scan " + 20 hex digits
        QString base;     // ordinary family the face stands in for
        bool bold = false;
        bool italic = false;
    };

    struct Line {
        struct Span {
            QString text;
            float fontSize = 0;  // 0 or less: the line's size
            QString fontFamily;  // empty: the line's family
            QColor color = Qt::black;
            bool bold = false;
            bool italic = false;
            bool superscript = false;
            bool subscript = false;
            // What the PDF says of the span's font beyond its name.
            FaceChoice::Kind fontKind = FaceChoice::Kind::Unknown;
            bool fontSlanted = false;
            // The installed family of the page's own font program when the
            // span is drawn with it; empty: a matched face.
            QString programFamily;
        };
        struct Word {
            QString text;
            QRectF rect;
            float confidence = 0;  // 0..100; native text gets 100
            // The page characters the word was read from (see Line).
            std::vector<int> sourceChars {};
        };

        QString text;
        QRectF rect;
        std::vector<Span> spans;
        std::vector<Word> words;
        float fontSize = 10;
        QString fontFamily;
        QString scanFamily;
        QColor color = Qt::black;
        bool bold = false;
        bool italic = false;
        bool invisible = false;
        bool matchFonts = false;
        // What the PDF says of the line's font beyond its name: its class
        // (serif, sans, fixed pitch) and whether the face itself is slanted.
        FaceChoice::Kind fontKind = FaceChoice::Kind::Unknown;
        bool fontSlanted = false;
        // The installed family the page's own font program was registered
        // under when it draws every character of the line; empty: the line
        // is drawn with a matched face.
        QString programFamily;
        // The text is sized from the line box, not from a PDF font: lines of
        // recognition and of invisible text layers. Lines read from visible
        // PDF text clear it.
        bool fitToBox = true;
        // The characters of the page's own text this line was read from, as
        // indexes into the page's character list, ascending. Committing an
        // edit removes exactly these from the page, so text of other blocks
        // sharing a text object is kept. Empty for recognised or typed lines.
        std::vector<int> sourceChars;
        // A fingerprint of the page's characters when the line was read:
        // the indexes above hold only while the page still gives it.
        quint32 sourcePageStamp = 0;
    };

    QString text;
    QString html;
    std::vector<ScanFace> scanFaces;
    bool paragraph = false;
    bool softBreaks = false;
    // The horizontal alignment read from the page around the block (a
    // Qt::AlignmentFlag value: 1 left, 2 right, 4 centre, 8 justify); 0 when
    // the layout reads it from the block's own lines.
    int alignment = 0;
    double offsetX = 0;
    double offsetY = 0;
    QRectF rect;
    QRectF originalRect;
    std::vector<Line> lines;
    QImage image;
    int page = 0;
    bool isTable = false;
    bool isImage = false;
    bool inkLayer = false;
    float fontSize = 10;
    QString fontFamily;
    FaceChoice::Kind fontKind = FaceChoice::Kind::Unknown;
    QColor color = Qt::black;
    bool bold = false;
    bool italic = false;
    bool fitToBox = false;
    bool richEdited = false;
    bool edited = false;
    double rotation = 0;
};

namespace TextBlockRules {

// Rotations up to this magnitude (degrees) count as no rotation.
constexpr double kRotationEpsilon = 0.1;

// The family the view draws a line in when neither line nor block names one.
QString effectiveFamily(const TextBlock &block, const TextBlock::Line &line);

// True when the user inserted the block (its original rectangle is degenerate).
bool isInserted(const TextBlock &block);

// The line texts joined as the block's softBreaks flag says.
QString joinedLineText(const TextBlock &block);

// What joins a line to the next when breaks are soft: one space, or nothing
// after a line that ends in a soft hyphen (a word broken at the line end,
// which reads whole again in flowing text).
QString softBreakAfter(const QString &lineText);

// Whether a PDF font name names a typewriter face (code, listings): its
// lines keep their breaks and are never centred or justified.
bool isMonospaceFamily(const QString &family);

// Whether a line begins with a list-item marker: a bullet or dash, or a
// number or letter followed by a point or parenthesis, then white space.
bool startsListItem(const QString &lineText);
// Whether `upper` ends short enough to have taken the first word of
// `lower` before `measure`, the right edge its lines are set to: the break
// between them was made by hand, not at the paragraph's width.
bool brokenShortOf(const TextBlock::Line &upper, const TextBlock::Line &lower, double measure);

// The family and size most of a line's characters are set in: its spans'
// when it has them, else the line's own.
QString dominantFamily(const TextBlock::Line &line);
double dominantSize(const TextBlock::Line &line);

// Whether the block format is a code listing: every line in a typewriter face.
bool isCodeBlock(const TextBlock &block);

// Whether the block must be written back into the page.
bool isChanged(const TextBlock &block);

}  // namespace TextBlockRules
