#include "stamps/stamprendering.h"

#include "stamps/stampfonts.h"

#include <QDateTime>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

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

QImage renderSignatureStampTemplate(const SignatureStampTemplate &stampTemplate,
    const QHash<QString, QString> &values, QSize size)
{
    QImage image = stampTemplate.image.isNull() ? defaultSignatureStampBase(referenceSize())
                                                : stampTemplate.image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int baseHeight = image.height();
    if (size.width() >= 1 && size.height() >= 1 && size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else
        image.detach();

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QSize now = image.size();
    const double scale = baseHeight > 0 ? double(now.height()) / baseHeight : 1.0;

    for (const SignatureStampVariable &v : stampTemplate.variables) {
        const QRectF r = pixelRect(v.rect, now);
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        QFont font = stampFont(v.font);
        font.setPixelSize(std::max(8, int(std::lround(v.fontSizePx * scale))));
        font.setWeight(v.bold ? QFont::Bold : QFont::Normal);
        font.setItalic(v.italic);
        const int alignment = v.alignment & 0x1FF;
        QTextOption option{Qt::Alignment(alignment)};
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QString text = fillStampPlaceholders(v.text, values);

        p.save();
        p.setClipRect(r, Qt::ReplaceClip);
        p.setPen(v.color.isValid() ? v.color : QColor(0x0F, 0x17, 0x2A));
        p.setFont(font);
        if (v.autoFit)
            drawFitted(p, text, font, option, r, alignment);
        else
            p.drawText(r, text, option);
        p.restore();
    }
    p.end();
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
