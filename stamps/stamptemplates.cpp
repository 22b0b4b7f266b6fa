/*
 * Paints the six built-in stamp designs and supplies the text rows that go over them. Five come
 * from a Theme, whose paint function draws on a transparent picture before themedTemplate adds the
 * seven rows those designs share; "default" has its own picture and rows. Paint functions work in
 * pixels of the 1180 x 490 picture while rows are fractions of it, so moving a row means moving
 * the lines and panels drawn around it. builtInSignatureStampTemplate joins both paths and keeps
 * each result in a hash shared by the whole process under a mutex.
 */
#include "stamps/stamptemplates.h"

#include "stamps/stampfonts.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <functional>

// The names and texts below are drawn into stamps and written into signed
// documents; they are never translated. i18n-ignore-begin

namespace SignatureStamps {

namespace {

const QColor kInk(0x0F, 0x17, 0x2A);
const QColor kTeal(0x10, 0x77, 0x6F);

// x and w are fractions of the picture width and place all seven common rows. Both pairs in use
// end at 0.96: 0.04 + 0.92, and 0.19 + 0.77 where a side band takes the left.
struct Theme {
    QString id;
    QString name;
    QString font;
    double x = 0.04;
    double w = 0.92;
    QColor title;
    QColor body;
    QColor accent;
    std::function<void(QPainter &, const QRectF &outer)> paint;
};

// Leaves its pen set on the painter, so a shape drawn afterwards needs its own setPen.
void strokeLine(QPainter &p, const QColor &color, double width, QPointF from, QPointF to)
{
    p.setPen(QPen(color, width, Qt::SolidLine));
    p.drawLine(from, to);
}

// The order here is the listing order after "default". Each id must also be in
// isBuiltInSignatureStampId, or a lookup turns it into "default" and the listing shows that design
// twice. The entries are filled by position, so they depend on the field order of Theme.
QList<Theme> themes()
{
    const QColor white(Qt::white);
    QList<Theme> list;
    list.append({QStringLiteral("builtin-classic"), QStringLiteral("Классический синий"),
        QStringLiteral("Times New Roman"), 0.04, 0.92, QColor(0x23, 0x55, 0x98),
        QColor(0x23, 0x55, 0x98), QColor(0x23, 0x55, 0x98),
        [](QPainter &p, const QRectF &o) {
            const QColor accent(0x23, 0x55, 0x98);
            p.setPen(QPen(accent, 4));
            p.drawRect(o);
            // The outer rectangle used the caller's white brush; without this the inner frame
            // would lay a second white layer over it.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(accent, 1.5));
            p.drawRect(QRectF(18, 18, 1144, 454));
            // The rule runs between the title row, which ends at 0.16 * 490 = 78.4, and the owner
            // row, which starts at 0.215 * 490 = 105.35.
            p.drawLine(QPointF(40, 91), QPointF(1140, 91));
        }});
    list.append({QStringLiteral("builtin-mono"), QStringLiteral("Строгий монохромный"),
        QStringLiteral("Segoe UI"), 0.04, 0.92, QColor(0x20, 0x20, 0x20), QColor(0x20, 0x20, 0x20),
        QColor(0x20, 0x20, 0x20),
        [](QPainter &p, const QRectF &o) {
            const QColor ink(0x20, 0x20, 0x20);
            p.setPen(Qt::NoPen);
            p.drawRect(o);
            strokeLine(p, ink, 3, QPointF(36, 16), QPointF(1144, 16));
            strokeLine(p, ink, 3, QPointF(36, 474), QPointF(1144, 474));
            strokeLine(p, ink, 1, QPointF(36, 91), QPointF(1144, 91));
        }});
    list.append({QStringLiteral("builtin-modern"), QStringLiteral("Современный бирюзовый"),
        QStringLiteral("Segoe UI"), 0.04, 0.92, QColor(0x08, 0x7F, 0x79), QColor(0x18, 0x30, 0x47),
        QColor(0x08, 0x7F, 0x79),
        [](QPainter &p, const QRectF &o) {
            p.setPen(QPen(QColor(0xAF, 0xD6, 0xD1), 2));
            p.drawRoundedRect(o, 24, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x08, 0x7F, 0x79));
            p.drawRoundedRect(QRectF(10, 10, 14, 470), 7, 7);
            p.setBrush(QColor(0xEA, 0xF5, 0xF2));
            // A backing for the hash row: the panel spans y 388 to 462, the row 392 to 460.6.
            p.drawRoundedRect(QRectF(40, 388, 1100, 74), 12, 12);
        }});
    list.append({QStringLiteral("builtin-certificate"), QStringLiteral("Сертификат"),
        QStringLiteral("Times New Roman"), 0.04, 0.92, white, QColor(0x18, 0x30, 0x47),
        QColor(0xA7, 0x81, 0x32),
        [](QPainter &p, const QRectF &o) {
            const QColor gold(0xA7, 0x81, 0x32);
            p.setPen(QPen(gold, 3));
            p.drawRect(o);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x18, 0x30, 0x47));
            p.drawRect(QRectF(12, 12, 1156, 78));
            strokeLine(p, gold, 3, QPointF(12, 91), QPointF(1168, 91));
            strokeLine(p, gold, 1, QPointF(40, 386), QPointF(1140, 386));
        }});
    list.append({QStringLiteral("builtin-technical"), QStringLiteral("Технический"),
        QStringLiteral("Consolas"), 0.19, 0.77, QColor(0x18, 0x30, 0x47), QColor(0x18, 0x30, 0x47),
        QColor(0x34, 0x49, 0x5A),
        [](QPainter &p, const QRectF &o) {
            p.setPen(QPen(QColor(0x34, 0x49, 0x5A), 2));
            p.drawRect(o);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x34, 0x49, 0x5A));
            // The band ends at x = 196, left of the common rows, which start at 0.19 * 1180 =
            // 224.2. Its two white or pale labels are added in themedTemplate.
            p.drawRect(QRectF(11, 11, 185, 468));
            // Each rule falls in a gap between common rows: 185, for one, lies between the owner
            // row's end at 178.85 and the certificate row's start at 186.2.
            for (double y : {91.0, 185.0, 229.0, 290.0, 337.0, 384.0})
                strokeLine(p, QColor(0xC4, 0xCF, 0xD6), 1, QPointF(216, y), QPointF(1140, y));
        }});
    return list;
}

SignatureStampVariable fitted(const QString &text, const QRectF &rect, double size,
    const QString &font, bool bold, const QColor &color, int alignment)
{
    SignatureStampVariable v
        = makeStampVariable(text, rect, size, font, bold, false, color, alignment);
    // makeStampVariable turns autoFit off; these rows need it because names and issuers vary in
    // length.
    v.autoFit = true;
    return v;
}

SignatureStampTemplate themedTemplate(const Theme &theme)
{
    SignatureStampTemplate t;
    t.id = theme.id;
    t.name = theme.name;
    t.builtIn = true;
    t.image = QImage(referenceSize(), QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size holds uninitialised pixels, and the margin outside the outline is
    // not painted later.
    t.image.fill(Qt::transparent);
    {
        // The block ends the painter before the picture is handed on; copying a QImage that is
        // still being painted makes a deep copy.
        QPainter p(&t.image);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The starting brush for every paint function: whichever shape is drawn first with it
        // becomes the nearly opaque background.
        p.setBrush(QColor(255, 255, 255, 245));
        theme.paint(p, QRectF(10, 10, 1160, 470));
    }

    if (theme.id == QLatin1String("builtin-technical")) {
        t.variables.append(fitted(QStringLiteral("ЭЦП"), QRectF(0.025, 0.065, 0.12, 0.1), 46,
            QStringLiteral("Segoe UI"), true, Qt::white, 132));
        t.variables.append(fitted(QStringLiteral("CMS\nCAdES"), QRectF(0.025, 0.21, 0.12, 0.16),
            26, QStringLiteral("Consolas"), false, QColor(0xE1, 0xEB, 0xF2), 132));
    }

    // y and h are fractions of the picture height and the same for every theme.
    struct Common {
        const char *text;
        double y, h, size;
        bool bold;
        bool title;
        bool mono;
    };
    static const Common common[] = {
        {"Документ подписан электронной подписью", 0.05, 0.11, 34, true, true, false},
        {"Владелец: {{SIGNER}}", 0.215, 0.15, 32, true, false, false},
        {"Сертификат: {{SERIAL}}", 0.38, 0.08, 27, false, false, false},
        {"Издатель: {{ISSUER}}", 0.47, 0.12, 27, false, false, false},
        {"Действует до {{VALID_TO}} · {{ALGORITHM}}", 0.6, 0.08, 25, false, false, false},
        {"Дата подписания: {{DATETIME}}", 0.69, 0.08, 26, false, false, false},
        {"SHA-256 исходного файла: {{SHA256}}", 0.8, 0.14, 23, false, false, true},
    };
    for (const Common &c : common) {
        t.variables.append(fitted(QString::fromUtf8(c.text), QRectF(theme.x, c.y, theme.w, c.h),
            c.size, c.mono ? QStringLiteral("Consolas") : theme.font, c.bold,
            c.title ? theme.title : theme.body, 129));
    }
    return t;
}

}  // namespace

SignatureStampVariable makeStampVariable(const QString &text, const QRectF &rect,
    double fontSizePx, const QString &font, bool bold, bool italic, const QColor &color,
    int alignment)
{
    SignatureStampVariable v;
    v.text = text;
    v.rect = rect;
    v.fontSizePx = fontSizePx;
    v.font = font;
    v.bold = bold;
    v.italic = italic;
    v.color = color;
    v.alignment = alignment;
    v.autoFit = false;
    return v;
}

// Also holds "default", which themes() lacks. The template store relies on this list to keep saved
// designs off the built-in ids.
bool isBuiltInSignatureStampId(const QString &id)
{
    static const QStringList ids = {QStringLiteral("default"), QStringLiteral("builtin-classic"),
        QStringLiteral("builtin-mono"), QStringLiteral("builtin-modern"),
        QStringLiteral("builtin-certificate"), QStringLiteral("builtin-technical")};
    return ids.contains(id, Qt::CaseSensitive);
}

QImage defaultSignatureStampBase(QSize size)
{
    // The offsets below are fixed pixels, so a smaller picture would squeeze out the panel and
    // title. An invalid QSize, -1 x -1, gives 480 x 220.
    const int w = std::max(size.width(), 480);
    const int h = std::max(size.height(), 220);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const QRectF frame(8, 8, w - 16, h - 16);
    p.setPen(QPen(kTeal, 4));
    p.setBrush(QColor(255, 255, 255, 232));
    p.drawRoundedRect(frame, 22, 22);

    QColor translucent = kTeal;
    translucent.setAlpha(22);
    const QRectF panel(frame.x() + 20, frame.y() + 22, 118, frame.height() - 44);
    p.setPen(Qt::NoPen);
    p.setBrush(translucent);
    p.drawRoundedRect(panel, 18, 18);

    const QPointF c = panel.center();
    p.setPen(QPen(kTeal, 5));
    p.drawEllipse(c, 34.0, 34.0);
    // The two strokes of the tick meet at (-4, +17) from the centre. Its far end, (24, -21), is
    // about 31.9 away, inside the radius of 34.
    p.drawLine(QPointF(c.x() - 18, c.y() + 1), QPointF(c.x() - 4, c.y() + 17));
    p.drawLine(QPointF(c.x() - 4, c.y() + 17), QPointF(c.x() + 24, c.y() - 21));

    QFont font = stampFont(QStringLiteral("Times New Roman"));
    font.setPointSize(24);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(kInk);
    // The title is part of this picture, so defaultSignatureStampVariables has no title row; the
    // themed designs carry theirs as a variable.
    p.drawText(QRectF(frame.x() + 160, frame.y() + 24, frame.width() - 184, frame.height() - 44),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        QStringLiteral("Документ подписан электронной подписью"));
    return image;
}

// Rows start at 0.135 * 1180 = 159.3, clear of the panel that ends at x = 146. The first four
// touch, each starting where the last ends (0.18 + 0.075 = 0.255). autoFit stays off, so the sizes
// given are kept.
QList<SignatureStampVariable> defaultSignatureStampVariables()
{
    const QString serif = QStringLiteral("Times New Roman");
    return {
        makeStampVariable(QStringLiteral("Подписант: {{SIGNER}}"),
            QRectF(0.135, 0.18, 0.825, 0.075), 32, serif, false, false, kInk, 129),
        makeStampVariable(QStringLiteral("Сертификат: {{ALGORITHM}}, действует до {{VALID_TO}}"),
            QRectF(0.135, 0.255, 0.825, 0.07), 28, serif, false, false, kInk, 129),
        makeStampVariable(QStringLiteral("Издатель: {{ISSUER}}"),
            QRectF(0.135, 0.325, 0.825, 0.07), 28, serif, false, false, kInk, 129),
        makeStampVariable(QStringLiteral("Дата: {{DATETIME}}"),
            QRectF(0.135, 0.395, 0.825, 0.07), 28, serif, false, false, kInk, 129),
        makeStampVariable(QStringLiteral("SHA-256 исходного файла: {{SHA256}}"),
            QRectF(0.135, 0.505, 0.825, 0.35), 22, QStringLiteral("Consolas"), false, false,
            kInk, 129),
    };
}

SignatureStampTemplate defaultSignatureStampTemplate()
{
    SignatureStampTemplate t;
    t.id = QStringLiteral("default");
    t.name = QStringLiteral("Стандартный");
    t.builtIn = true;
    t.image = defaultSignatureStampBase(referenceSize());
    t.variables = defaultSignatureStampVariables();
    return t;
}

SignatureStampTemplate builtInSignatureStampTemplate(const QString &id)
{
    // A stamped copy asks for its design each time, and painting a base
    // picture costs more than drawing the signer's texts over it; the
    // designs never change, so each is painted once. Callers get copies: a
    // change to one repaints its own picture, never the kept one.
    static QMutex lock;
    static QHash<QString, SignatureStampTemplate> painted;
    // Unknown ids share the "default" entry, so the hash cannot grow past the six built-in ids.
    const QString key = isBuiltInSignatureStampId(id) ? id : QStringLiteral("default");
    {
        // The copy is taken under the lock, since another thread's insert may move the entries.
        // Painting then runs unlocked: two threads may paint the same design at once, and the
        // later insert replaces an equal one.
        const QMutexLocker locker(&lock);
        const auto found = painted.constFind(key);
        if (found != painted.constEnd())
            return *found;
    }
    SignatureStampTemplate made;
    for (const Theme &theme : themes()) {
        if (theme.id == key)
            made = themedTemplate(theme);
    }
    // No theme matched, which is the normal path for "default".
    if (made.id.isEmpty())
        made = defaultSignatureStampTemplate();
    const QMutexLocker locker(&lock);
    painted.insert(key, made);
    return made;
}

QList<SignatureStampTemplate> builtInSignatureStampTemplates()
{
    // Every listing (the signing dialog lists designs as it opens) takes
    // the pictures painted once.
    QList<SignatureStampTemplate> list{builtInSignatureStampTemplate(QStringLiteral("default"))};
    // Only the ids and their order are used here; building the themes paints nothing.
    for (const Theme &theme : themes())
        list.append(builtInSignatureStampTemplate(theme.id));
    return list;
}

}  // namespace SignatureStamps
// i18n-ignore-end
