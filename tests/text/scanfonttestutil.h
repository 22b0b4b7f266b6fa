#pragma once
// Helpers for the scan-font tests: fixture letters, a reader for the table
// directory of a face and in-place edits that keep the file checksum right.

#include "tests/support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QMap>
#include <QRawFont>
#include <QtEndian>

namespace scanfonttest {

// Letters of a fixture folder (files named by character or "uXXXX"),
// optionally only those in `only`.
inline QMap<unsigned short, QImage> loadLetters(const QString &folder, const QString &only = {})
{
    QMap<unsigned short, QImage> letters;
    const QDir dir(testsupport::fixture(folder));
    for (const QString &name : dir.entryList({ QStringLiteral("*.png") }, QDir::Files)) {
        const QString stem = QFileInfo(name).completeBaseName();
        unsigned short code = 0;
        if (stem.size() == 1)
            code = stem[0].unicode();
        else if (stem.size() == 5 && stem.startsWith(QLatin1Char('u')))
            code = (unsigned short)stem.mid(1).toUInt(nullptr, 16);
        else
            continue;
        if (!only.isEmpty() && !only.contains(QChar(code)))
            continue;
        letters.insert(code, QImage(dir.filePath(name)));
    }
    return letters;
}

inline QRawFont baseFont(const QString &family, bool bold = false, bool italic = false)
{
    QFont f(family);
    f.setPixelSize(64);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    return QRawFont::fromFont(f);
}

inline quint32 be32(const QByteArray &d, qsizetype at)
{
    return qFromBigEndian<quint32>(d.constData() + at);
}
inline quint16 be16(const QByteArray &d, qsizetype at)
{
    return qFromBigEndian<quint16>(d.constData() + at);
}
inline qint16 bes16(const QByteArray &d, qsizetype at)
{
    return qFromBigEndian<qint16>(d.constData() + at);
}
inline void set16(QByteArray &d, qsizetype at, int v)
{
    qToBigEndian(quint16(v), d.data() + at);
}
inline void set32(QByteArray &d, qsizetype at, quint32 v)
{
    qToBigEndian(v, d.data() + at);
}

struct TableEntry {
    int record = 0; // index in the directory
    quint32 checkSum = 0;
    quint32 offset = 0;
    quint32 length = 0;
};

inline QMap<QByteArray, TableEntry> directory(const QByteArray &font)
{
    QMap<QByteArray, TableEntry> out;
    const int n = be16(font, 4);
    for (int i = 0; i < n; ++i) {
        const int rec = 12 + 16 * i;
        out.insert(font.mid(rec, 4),
            { i, be32(font, rec + 4), be32(font, rec + 8), be32(font, rec + 12) });
    }
    return out;
}

inline QByteArray table(const QByteArray &font, const QByteArray &tag)
{
    const TableEntry e = directory(font).value(tag);
    return font.mid(e.offset, e.length);
}

inline quint32 sum32(const QByteArray &d)
{
    QByteArray padded = d;
    while (padded.size() % 4)
        padded.append('\0');
    quint32 s = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4)
        s += be32(padded, i);
    return s;
}

// Rewrites head's checkSumAdjustment so the whole file sums right again.
inline void fixChecksum(QByteArray &font)
{
    const quint32 head = directory(font).value("head").offset;
    set32(font, head + 8, 0);
    set32(font, head + 8, 0xB1B0AFBA - sum32(font));
}

// The same face under another family: the 20 hex digits of the name table
// replaced by `hex` (same length, so nothing moves).
inline QByteArray renamed(
    const QByteArray &font, const QString &oldFamily, const QString &hex, QString *newFamily)
{
    QByteArray out = font;
    const QString oldHex = oldFamily.mid(10);
    auto utf16 = [](const QString &s) {
        QByteArray b;
        for (QChar c : s) {
            b.append(char(c.unicode() >> 8));
            b.append(char(c.unicode() & 0xFF));
        }
        return b;
    };
    const TableEntry name = directory(out).value("name");
    QByteArray nameData = out.mid(name.offset, name.length);
    nameData.replace(utf16(oldHex), utf16(hex));
    out.replace(name.offset, name.length, nameData);
    fixChecksum(out);
    *newFamily = QStringLiteral("QORL Scan ") + hex;
    return out;
}

} // namespace scanfonttest
