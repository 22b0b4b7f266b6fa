#pragma once
// Marks on the remembered text selection (highlight, underline, strike-out),
// sticky notes and the dialog that writes free text onto a page. Owns the
// marker colour and provides the "mark-*", "sticky-note" and "free-text"
// commands the Markup page's buttons trigger. Outcomes go to the status
// text; whatever needs the user's attention is also told in a notice.

#include <QColor>
#include <QObject>
#include <QString>

class PdfDocument;
class QWidget;
class WindowContext;

class MarkupPart : public QObject
{
    Q_OBJECT
public:
    MarkupPart(WindowContext &context, QObject *parent = nullptr);

    // Marks the remembered selection: 0 highlight, 1 underline, 2 strike-out.
    void markSelection(int kind);
    // The colour chooser of the marker; the colour applies to every kind.
    void chooseMarkupColor();
    static QColor markupColor();
    // A note with the user's text at the centre of the current page.
    void addStickyNote();
    // The modeless dialog that writes free text onto a page.
    void showTextAnnotationDialog();

private:
    // A failed mark, note or free text: "Ошибка: reason" in the status text
    // and in a message box over `parent`.
    void reportMarkupFailure(QWidget *parent, const PdfDocument &document, const QString &fallback);

    WindowContext &m_context;
};
