#pragma once
// Guesses the typeface of recognised scanned text: renders the recognised
// text in common installed families and styles at several sizes, compares
// each rendering with the line picture and returns the family, style, point
// size and ink colour that fit best. It never fails: when nothing fits, a
// fixed default result comes back.

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class FontMatcher
{
public:
    struct Result {
        QString family;
        float pointSize = 0;
        QColor color;
        bool bold = false;
        bool italic = false;
        float score = 0;
    };

    // Rendered, ink-cropped candidate pictures kept between calls under a
    // byte budget (clamped to 0..64 MiB). One cache serves one thread at a time.
    class Cache
    {
    public:
        explicit Cache(int budget);
        ~Cache();
        Cache(const Cache &) = delete;
        Cache &operator=(const Cache &) = delete;

        int bytesUsed() const;
        int hitCount() const;
        int renderCount() const;

        // The picture stored under `key` (counted as a hit), or false
        // (counted as a render, which the caller is expected to make).
        bool lookup(const QString &key, QImage *picture);
        // Stores a picture at the cost of its bytes, 128 and its key; a
        // picture dearer than the whole budget is not kept.
        void insert(const QString &key, const QImage &picture);

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };

    // `picture` is the line as cut from the scan (any format), `text` what
    // recognition read in it, `heightPt` the picture's height in points (0 or
    // less: 2 pixels per point are assumed). `cache` may be null.
    static Result match(
        const QImage &picture, const QString &text, float heightPt, Cache *cache = nullptr);

    // The colour of the picture's ink; black when there is none.
    static QColor estimateTextColor(const QImage &picture);

    // 8-bit grey: 255 where the grey value is above 159, else 0.
    static QImage binarize(const QImage &picture);

    // Dice agreement of the black pixels of `a` (scaled to b's size) and `b`.
    static float dice(const QImage &a, const QImage &b);

    // The text in black on white (8-bit grey, width x height), top-left
    // aligned inside a 2-pixel border, wrapped at words.
    static QImage renderBlock(const QString &text, const QString &family, float pixelSize,
        bool bold, bool italic, int width, int height);

    // The families tried, in order of preference.
    static const QStringList &families();
};

// Pieces of the matcher's decisions, open to tests and tools.
namespace FontMatcherDetail {

// A short run of digits with separators (dates, numbers, codes): at most 24
// characters, at least 4 decimal digits, nothing but digits and ".,-+/".
bool isNumericText(const QString &trimmed);

// The size the matcher works at: at most 2000 pixels wide and 120 high.
QSize workingSize(const QSize &picture);

// The resolved families that give candidates, in order: each name of the
// list as the font system resolves it, when that is itself on the list and
// not already taken.
QStringList candidateFamilies();

// First pixel-size estimate from the target ink height and the height of the
// text at 64 pixels, clamped to 5..300.
int firstPixelSize(int inkHeight, double heightAt64);

// The new sizes a refined candidate tries, ascending: its size plus and
// minus 4 % (at least 1), except its neighbours and the sizes already tried.
QList<int> refinementSizes(int pixelSize, int minPixelSize, int maxPixelSize);

// Whether the best ink overlap wins over the best combined score: only with
// glyph scoring, a strong ink score close to the combined one and another style.
bool preferInkBest(bool glyphScoring, double inkScore, bool inkBold, bool inkItalic,
    double combinedScore, bool combinedBold, bool combinedItalic);

// The key of one rendering in the cache.
QString cacheKey(const QString &family, int pixelSize, bool bold, bool italic, double letterSpacing,
    double wordSpacing, const QString &trimmed);

} // namespace FontMatcherDetail
