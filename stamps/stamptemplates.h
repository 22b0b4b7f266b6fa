#pragma once
// Stamp designs: a base picture with text variables drawn over it, whose
// texts hold {{NAME}} placeholders filled with the signer's data. The six
// built-in designs are never stored in files; builtInSignatureStampTemplate
// paints each once a process, the other calls make theirs afresh.

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

struct SignatureStampVariable {
    QString text;  // "\n" starts a new line
    QRectF rect;   // fractions of the base picture, origin top-left
    QString font = QStringLiteral("Times New Roman");
    double fontSizePx = 34;  // at the base picture's own height
    bool bold = false;
    bool italic = false;
    bool autoFit = false;  // shrink until the wrapped text fits the rectangle
    QColor color = QColor(0x0F, 0x17, 0x2A);
    int alignment = 129;  // Qt alignment flags; left, vertically centred
};

struct SignatureStampTemplate {
    QString id;
    QString name;
    bool builtIn = false;
    QImage image;  // null: drawn on the default base picture
    QList<SignatureStampVariable> variables;
};

namespace SignatureStamps {

// Every built-in picture has this size; the stamped copy renders at it too.
inline constexpr int ReferenceWidth = 1180;
inline constexpr int ReferenceHeight = 490;
inline QSize referenceSize() { return QSize(ReferenceWidth, ReferenceHeight); }

SignatureStampVariable makeStampVariable(const QString &text, const QRectF &rect,
    double fontSizePx, const QString &font, bool bold, bool italic, const QColor &color,
    int alignment);

// Exact and case-sensitive: "Default" or " default" is not built in.
bool isBuiltInSignatureStampId(const QString &id);

// Each side raised to at least 480 x 220.
QImage defaultSignatureStampBase(QSize size);
QList<SignatureStampVariable> defaultSignatureStampVariables();
SignatureStampTemplate defaultSignatureStampTemplate();
// The built-in design of that id alone; the default one for any other id.
// Painted on the first call for its id and kept; safe from any thread.
SignatureStampTemplate builtInSignatureStampTemplate(const QString &id);
// "default" first, then the five themes.
QList<SignatureStampTemplate> builtInSignatureStampTemplates();

}  // namespace SignatureStamps
