#include "stamps/stamprendering.h"

#include "stamps/stampfonts.h"

#include <QDateTime>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace SignatureStamps {

namespace {

QRectF pixelRect(const QRectF &fraction, const QSize &size)
{
    return QRectF(fraction.x() * size.width(), fraction.y() * size.height(),
        fraction.width() * size.width(), fraction.height() * size.height());
}

// Lays the text out line under line at the rectangle's width; the total height.
double layOut(QTextLayout &layout, double width)
{
    layout.clearLayout();
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void drawFitted(QPainter &p, const QString &text, QFont font, const QTextOption &option,
    const QRectF &r, int alignment)
{
    QTextLayout layout(text);
    layout.setTextOption(option);
    double total = 0;
    for (int px = font.pixelSize(); px >= 4; --px) {
        font.setPixelSize(px);
        layout.setFont(font);
        total = layOut(layout, r.width());
        if (total <= r.height())
            break;  // otherwise the 4-pixel layout stays and is clipped
    }
    double y = r.y();
    if (alignment & Qt::AlignVCenter)
        y += std::max(0.0, (r.height() - total) / 2);
    else if (alignment & Qt::AlignBottom)
        y += std::max(0.0, r.height() - total);
    layout.draw(&p, QPointF(r.x(), y));
}

}  // namespace

QString fillStampPlaceholders(const QString &text, const QHash<QString, QString> &values)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{([A-Z0-9_]+)\\}\\}"));
    QString filled = text;
    // The stored text decides which names are replaced and in which order;
    // each is replaced everywhere in the text as it stands by then.
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        filled.replace(QStringLiteral("{{%1}}").arg(name), values.value(name));
    }
    filled.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return filled;
}

namespace {

// The picture the variables are drawn on, at `size`, not shared with any
// other; `baseHeight` is the height its font sizes are given for.
QImage stampBase(const SignatureStampTemplate &stampTemplate, QSize size, int *baseHeight)
{
    QImage image = stampTemplate.image.isNull() ? defaultSignatureStampBase(referenceSize())
                                                : stampTemplate.image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    *baseHeight = image.height();
    if (size.width() >= 1 && size.height() >= 1 && size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else
        image.detach();
    return image;
}

void beginDrawing(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

// One variable with its text, clipped to its rectangle (and to `within`
// when that is not empty).
void drawVariable(QPainter &p, const SignatureStampVariable &v, const QString &text,
    const QSize &now, double scale, const QRect &within)
{
    const QRectF r = pixelRect(v.rect, now);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    QFont font = stampFont(v.font);
    font.setPixelSize(std::max(8, int(std::lround(v.fontSizePx * scale))));
    font.setWeight(v.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(v.italic);
    const int alignment = v.alignment & 0x1FF;
    QTextOption option{Qt::Alignment(alignment)};
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    p.save();
    p.setClipRect(r, Qt::ReplaceClip);
    if (!within.isEmpty())
        p.setClipRect(within, Qt::IntersectClip);
    p.setPen(v.color.isValid() ? v.color : QColor(0x0F, 0x17, 0x2A));
    p.setFont(font);
    if (v.autoFit)
        drawFitted(p, text, font, option, r, alignment);
    else
        p.drawText(r, text, option);
    p.restore();
}

double fontScale(int baseHeight, const QSize &now)
{
    return baseHeight > 0 ? double(now.height()) / baseHeight : 1.0;
}

bool sameVariable(const SignatureStampVariable &a, const SignatureStampVariable &b)
{
    return a.text == b.text && a.rect == b.rect && a.font == b.font
        && a.fontSizePx == b.fontSizePx && a.bold == b.bold && a.italic == b.italic
        && a.autoFit == b.autoFit && a.color == b.color && a.alignment == b.alignment;
}

bool sameDesign(const SignatureStampTemplate &a, const SignatureStampTemplate &b)
{
    if (a.variables.size() != b.variables.size())
        return false;
    for (qsizetype i = 0; i < a.variables.size(); ++i) {
        if (!sameVariable(a.variables.at(i), b.variables.at(i)))
            return false;
    }
    return a.image.cacheKey() == b.image.cacheKey() || a.image == b.image;
}

// What the last drawings of one design left: its base picture at the
// size drawn and two finished pictures with the texts drawn into each. Two,
// so that one is free to be drawn on while the other is still held by
// whoever asked for it (the copy packing it, say) and would be copied.
struct RedrawMemory {
    QMutex lock;
    bool valid = false;
    SignatureStampTemplate design;
    QSize size;
    QImage base;
    int baseHeight = 0;
    QImage pictures[2];
    QStringList texts[2];
    int last = 0;
};
Q_GLOBAL_STATIC(RedrawMemory, redrawMemory)

}  // namespace

QImage renderSignatureStampTemplate(const SignatureStampTemplate &stampTemplate,
    const QHash<QString, QString> &values, QSize size)
{
    int baseHeight = 0;
    QImage image = stampBase(stampTemplate, size, &baseHeight);
    QPainter p(&image);
    beginDrawing(p);
    const QSize now = image.size();
    const double scale = fontScale(baseHeight, now);
    for (const SignatureStampVariable &v : stampTemplate.variables)
        drawVariable(p, v, fillStampPlaceholders(v.text, values), now, scale, QRect());
    p.end();
    return image;
}

QImage redrawSignatureStampTemplate(const SignatureStampTemplate &stampTemplate,
    const QHash<QString, QString> &values, QSize size, StampRedrawChange *change)
{
    if (change)
        *change = StampRedrawChange();
    RedrawMemory *memory = redrawMemory();
    if (!memory || !memory->lock.try_lock())
        return renderSignatureStampTemplate(stampTemplate, values, size);
    std::unique_lock<QMutex> locked(memory->lock, std::adopt_lock);

    if (!memory->valid || memory->size != size || !sameDesign(memory->design, stampTemplate)) {
        memory->valid = false;
        memory->base = stampBase(stampTemplate, size, &memory->baseHeight);
        memory->design = stampTemplate;
        memory->size = size;
        for (int i = 0; i < 2; ++i) {
            memory->pictures[i] = QImage();
            memory->texts[i].clear();
        }
        memory->valid = true;
    }
    QStringList texts;
    for (const SignatureStampVariable &v : stampTemplate.variables)
        texts.append(fillStampPlaceholders(v.text, values));
    // Against the picture handed out last: only the variables whose text
    // differs from its texts draw other pixels.
    const QImage &before = memory->pictures[memory->last];
    if (change && !before.isNull() && memory->texts[memory->last].size() == texts.size()) {
        change->previousKey = before.cacheKey();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (memory->texts[memory->last].at(i) != texts.at(i))
                change->changed.append(
                    pixelRect(stampTemplate.variables.at(i).rect, before.size()).toAlignedRect());
        }
    }

    // The picture not drawn last, unless it is held elsewhere and the last
    // one is not.
    int pick = 1 - memory->last;
    if (!memory->pictures[pick].isNull() && !memory->pictures[pick].isDetached()
        && !memory->pictures[memory->last].isNull() && memory->pictures[memory->last].isDetached())
        pick = memory->last;
    QImage &image = memory->pictures[pick];
    const QSize now = memory->base.size();
    const double scale = fontScale(memory->baseHeight, now);
    if (image.isNull() || memory->texts[pick].size() != texts.size()) {
        image = memory->base.copy();
        QPainter p(&image);
        beginDrawing(p);
        for (qsizetype i = 0; i < texts.size(); ++i)
            drawVariable(p, stampTemplate.variables.at(i), texts.at(i), now, scale, QRect());
        p.end();
    } else {
        // The rectangle of each variable whose text changed goes back to
        // the base picture, and every variable reaching into it is drawn
        // again there, in the design's order: the pixels come out as a
        // whole drawing gives them, as a variable never draws outside its
        // rectangle.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (memory->texts[pick].at(i) == texts.at(i))
                continue;
            const QRect d = pixelRect(stampTemplate.variables.at(i).rect, now)
                                .toAlignedRect()
                                .intersected(image.rect());
            if (d.isEmpty())
                continue;
            const qsizetype offset = qsizetype(d.x()) * 4;
            for (int y = d.top(); y <= d.bottom(); ++y)
                std::memcpy(image.scanLine(y) + offset, memory->base.constScanLine(y) + offset,
                    size_t(d.width()) * 4);
            QPainter p(&image);
            beginDrawing(p);
            for (qsizetype k = 0; k < texts.size(); ++k) {
                const SignatureStampVariable &v = stampTemplate.variables.at(k);
                if (pixelRect(v.rect, now).toAlignedRect().intersects(d))
                    drawVariable(p, v, texts.at(k), now, scale, d);
            }
            p.end();
        }
    }
    memory->texts[pick] = texts;
    memory->last = pick;
    return image;
}

QHash<QString, QString> sampleStampValues()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    // Sample data of a preview, drawn into the picture as it is. i18n-ignore-begin
    return {
        {QStringLiteral("SIGNER"), QStringLiteral("Фамилия Имя Отчество")},
        {QStringLiteral("SUBJECT"), QStringLiteral("CN=Фамилия Имя Отчество")},
        {QStringLiteral("ISSUER"), QStringLiteral("Удостоверяющий центр")},
        {QStringLiteral("SERIAL"), QStringLiteral("01:23:45:67:89")},
        {QStringLiteral("THUMBPRINT"), QStringLiteral("AA:BB:CC:DD")},
        {QStringLiteral("ALGORITHM"), QStringLiteral("ГОСТ Р 34.10-2012 256")},
        // i18n-ignore-end
        {QStringLiteral("VALID_FROM"), today.addYears(-1).toString(QStringLiteral("dd.MM.yyyy"))},
        {QStringLiteral("VALID_TO"), today.addYears(1).toString(QStringLiteral("dd.MM.yyyy"))},
        {QStringLiteral("DATE"), today.toString(QStringLiteral("dd.MM.yyyy"))},
        {QStringLiteral("TIME"), now.time().toString(QStringLiteral("HH:mm:ss"))},
        {QStringLiteral("DATETIME"), now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))},
        {QStringLiteral("SHA256"),
            QStringLiteral("0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF")},
        {QStringLiteral("SHA256_SHORT"), QStringLiteral("0123456789ABCDEF")},
        {QStringLiteral("PROVIDER"), QStringLiteral("CryptoPro CSP")},
        {QStringLiteral("CONTAINER"), QStringLiteral("HDIMAGE\\container")},
        {QStringLiteral("STORE"), QStringLiteral("CurrentUser\\MY")},
    };
}

}  // namespace SignatureStamps

QImage stampTemplatePreviewImage(const SignatureStampTemplate &stampTemplate, int highlight)
{
    using namespace SignatureStamps;
    const QSize size = stampTemplate.image.isNull() ? referenceSize() : stampTemplate.image.size();
    QImage image = renderSignatureStampTemplate(stampTemplate, sampleStampValues(), size);
    if (image.isNull())
        image = defaultSignatureStampBase(referenceSize());
    if (highlight < 0)
        return image;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    const QSize now = image.size();
    for (int i = 0; i < stampTemplate.variables.size(); ++i) {
        const QRectF fraction = stampTemplate.variables.at(i).rect;
        const QRectF r(fraction.x() * now.width(), fraction.y() * now.height(),
            fraction.width() * now.width(), fraction.height() * now.height());
        if (i == highlight)
            p.setPen(QPen(QColor(0x25, 0x63, 0xEB), 4, Qt::SolidLine));
        else
            p.setPen(QPen(QColor(0x14, 0xB8, 0xA6), 2, Qt::DashLine));
        p.drawRoundedRect(r, 6, 6);
    }
    p.end();
    return image;
}

QPixmap stampTemplatePreviewPixmap(
    const SignatureStampTemplate &stampTemplate, const QSize &size, int highlight)
{
    return QPixmap::fromImage(stampTemplatePreviewImage(stampTemplate, highlight))
        .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
