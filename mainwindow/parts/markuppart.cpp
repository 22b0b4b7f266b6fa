// Marking the remembered text selection (highlight, underline, strike-out),
// sticky notes, and the dialog that writes free text onto a page. Outcomes
// go to the status text, and whatever needs the user's attention (nothing
// selected, a failure) is also told in a notice, as the status line is not
// on screen.

#include "mainwindow/parts/markuppart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The marker colour, shared by the three kinds of marks for the whole run.
QColor s_markupColor(255, 255, 0, 255);

// A rectangle in page points (origin top-left) in PDF page space (origin
// bottom-left).
QRectF toPdfSpace(const PdfDocument &document, int page, const QRectF &rect)
{
    // The vertical axis flips, so the lower edge becomes the new y. On a page 800 points high, a
    // rectangle at y 100 with height 20 gets y = 800 - 100 - 20 = 680; x, width and height stay.
    const double height = document.pageSize(page).height();
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

// The name comes back untranslated; markSelection translates it for the status text. Kind 0 and
// any number other than 1 and 2 give the marker's name.
QString kindName(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("Подчёркивание");
    case 2:
        return QStringLiteral("Зачёркивание");
    default:
        return QStringLiteral("Маркер");
    }
}

} // namespace

MarkupPart::MarkupPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    CommandTable &table = m_context.commands();
    // The number handed over is the kind that kindName and the document's markup calls take, so
    // the three have to stay in step.
    table.provide("mark-highlight", "Маркер", [this] { markSelection(0); });
    table.provide("mark-underline", "Подчерк.", [this] { markSelection(1); });
    table.provide("mark-strike-out", "Зачерк.", [this] { markSelection(2); });
    table.provide("markup-color", "Цвет маркера", [this] { chooseMarkupColor(); });
    table.provide("sticky-note", "Заметка", [this] { addStickyNote(); });
    table.provide("free-text", "Текст", [this] { showTextAnnotationDialog(); });
}

void MarkupPart::reportMarkupFailure(
    QWidget *parent, const PdfDocument &document, const QString &fallback)
{
    // The document's own reason, or a plain one when it gave none; told in
    // a message box too, as the status line is not on screen.
    const QString reason = document.lastError().trimmed();
    // Only the fallback goes through uiTranslate, so callers pass it untranslated; the document's
    // reason is shown as it came, without outer spaces. A reason made of spaces alone counts as
    // none.
    const QString text = uiTranslate(QStringLiteral("Ошибка: %1"))
                             .arg(reason.isEmpty() ? uiTranslate(fallback) : reason);
    m_context.showStatus(text);
    m_context.prompts().error(parent, QStringLiteral("Ошибка"), text);
}

QColor MarkupPart::markupColor()
{
    return s_markupColor;
}

void MarkupPart::markSelection(int kind)
{
    if (!m_context.hasDocument())
        return;
    PdfDocument *currentDocument = &m_context.document();
    const WindowContext::Region selection = m_context.lastRegion();
    // Page -1 is how a used-up selection is stored, see the end of this method. The test comes
    // before toPdfSpace, which would otherwise ask for the size of a page that does not exist.
    if (selection.page < 0 || selection.rect.width() <= 0 || selection.rect.height() <= 0) {
        const QString text = uiTranslate(QStringLiteral("Выделите текст для разметки"));
        m_context.showStatus(text);
        m_context.prompts().info(m_context.frameWidget(), QStringLiteral("Разметка"), text);
        return;
    }
    const int page = selection.page;
    const QRectF rect = toPdfSpace(*currentDocument, page, selection.rect);
    // A text drag marks the run of text it selected; a region, the text in it.
    const PdfView &view = m_context.pdfView();
    // The view's own selection counts only if it lies on the remembered page. Otherwise its line
    // rectangles would be applied to another page, so the remembered rectangle is used instead.
    const bool textRun
        = !view.regionShown() && view.selectionPage() == page && !view.selectionRects().isEmpty();
    const QList<QRectF> areas = textRun ? view.selectionRects() : QList<QRectF> { rect };
    bool pageHasText = false;
    const std::vector<PdfDocument::TextLineBox> lines
        = currentDocument->textLineBoxes(page, areas, &pageHasText);
    // An empty list alone is ambiguous, hence the flag. Text on the page but none in the areas
    // ends here; text in the areas goes to addTextMarkup; a page with no text at all goes on to
    // addMarkupAnnot with the plain rectangle.
    if (pageHasText && lines.empty()) {
        // Blank margin or a picture beside the text: nothing to mark.
        const QString text = uiTranslate(QStringLiteral("Выделите текст для разметки"));
        m_context.showStatus(text);
        m_context.prompts().info(m_context.frameWidget(), QStringLiteral("Разметка"), text);
        return;
    }
    // Each printed line gets its own mark; a page without text (a scan)
    // is marked over the region itself.
    const bool marked = pageHasText
        ? currentDocument->addTextMarkup(page, lines, s_markupColor, kind)
        : currentDocument->addMarkupAnnot(page, rect, s_markupColor, kind);
    // Leaving here keeps the remembered selection, so the same command can be tried again without
    // selecting anew.
    if (!marked) {
        reportMarkupFailure(m_context.frameWidget(), *currentDocument,
            QStringLiteral("Не удалось добавить разметку."));
        return;
    }
    // Pages cached before this point were drawn without the mark; dropping them makes the view
    // draw it.
    m_context.pdfView().invalidatePageCache();
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("%1 добавлен на стр. %2"))
                             .arg(uiTranslate(kindName(kind)))
                             .arg(page + 1));
    // Forgets the selection once it is marked: repeating the command then gives the "select text"
    // notice instead of laying a second mark over the first.
    m_context.setLastRegion({ -1, QRectF(0, 0, 0, 0) });
}

void MarkupPart::chooseMarkupColor()
{
    const QColor chosen = m_context.prompts().color(
        m_context.frameWidget(), QStringLiteral("Цвет маркера"), s_markupColor);
    // An invalid colour leaves the old one in force. The variable is shared by the whole process,
    // so a new colour counts for the next marks of every MarkupPart; marks already made are not
    // touched here.
    if (chosen.isValid())
        s_markupColor = chosen;
}

void MarkupPart::addStickyNote()
{
    if (!m_context.hasDocument())
        return;
    PdfDocument *currentDocument = &m_context.document();
    bool accepted = false;
    const QString text = m_context.prompts().multiLineText(m_context.frameWidget(),
        QStringLiteral("Добавить заметку"), QStringLiteral("Текст заметки:"), QString(), &accepted);
    // The trimmed copy serves only this test: a blank note is dropped silently, while an accepted
    // one keeps its spaces and line breaks as typed.
    if (!accepted || text.trimmed().isEmpty())
        return;
    const int page = m_context.pdfView().currentPage;
    const QSizeF size = currentDocument->pageSize(page);
    // The middle of the page has the same coordinates whether y is counted from the top or from
    // the bottom, so no toPdfSpace is needed here.
    const QPointF centre(size.width() / 2, size.height() / 2);
    if (!currentDocument->addStickyNote(page, centre, text, QStringLiteral("User"))) {
        reportMarkupFailure(m_context.frameWidget(), *currentDocument,
            QStringLiteral("Не удалось добавить заметку."));
        return;
    }
    m_context.pdfView().invalidatePageCache();
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("Заметка добавлена на стр. %1")).arg(page + 1));
}

void MarkupPart::showTextAnnotationDialog()
{
    if (!m_context.hasDocument())
        return;
    PdfDocument *currentDocument = &m_context.document();
    // The dialog writes into the document it was opened for, whichever tab
    // is active when the text is inserted.
    std::weak_ptr<PdfDocument> target = m_context.openDocument(currentDocument);
    // Without an open document behind the pointer, the insert button could never find its target,
    // so no dialog is shown. The weak pointer also lets the document be closed and freed while the
    // dialog stays up.
    if (target.expired())
        return;

    const WindowContext::Region selection = m_context.lastRegion();
    // Page and rectangle are judged apart: a selection with a page but no area still chooses the
    // page, and the text then gets the default box below. Both values are fixed now, so scrolling
    // while the dialog is open does not move the text.
    const bool useSelection = selection.page >= 0;
    const int page = useSelection ? selection.page : m_context.pdfView().currentPage;
    QRectF rect;
    if (useSelection && selection.rect.width() > 0 && selection.rect.height() > 0) {
        rect = toPdfSpace(*currentDocument, page, selection.rect);
    } else {
        const QSizeF size = currentDocument->pageSize(page);
        const double width = 0.6 * size.width();
        // Written directly in PDF space, so it skips toPdfSpace. On a page of 600 by 800 points
        // the width is 360, x is (600 - 360) / 2 = 120 and y is 400 - 40 = 360: the box is centred
        // across the page and its upper edge lies on the middle line.
        rect = QRectF((size.width() - width) * 0.5, size.height() * 0.5 - 40, width, 40);
    }

    QWidget *frame = m_context.frameWidget();
    auto *dialog = new QDialog(frame);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // The dialog is modeless and no member keeps it, so closing it by any route must also free it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Текстовая аннотация"));
    dialog->resize(460, 320);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(label(QStringLiteral("Текст на странице"), QStringLiteral("DialogTitle")));
    auto *editor = new QTextEdit(dialog);
    editor->setObjectName(QStringLiteral("DialogLineEdit"));
    editor->setPlaceholderText(QStringLiteral("Введите текст..."));
    editor->setMinimumHeight(100);
    layout->addWidget(editor);

    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(label(QStringLiteral("Шрифт:")));
    auto *font = new QComboBox(dialog);
    font->addItems(
        { QStringLiteral("Helvetica"), QStringLiteral("Times-Roman"), QStringLiteral("Courier") });
    // The entries are font names that addFreeText receives as they read in the box; a translated
    // entry would no longer name the font.
    font->setProperty("_qorl_i18n_skip_items", true);
    fontRow->addWidget(font);
    fontRow->addWidget(label(QStringLiteral("Размер:")));
    auto *size = new QSpinBox(dialog);
    size->setRange(6, 96);
    size->setValue(12);
    fontRow->addWidget(size);
    QPushButton *colourButton
        = dialogButton(QStringLiteral("Цвет..."), QStringLiteral("SecondaryDialogButton"));
    fontRow->addWidget(colourButton);
    fontRow->addStretch(1);
    layout->addLayout(fontRow);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel
        = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    QPushButton *insert
        = dialogButton(QStringLiteral("Вставить"), QStringLiteral("PrimaryDialogButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(insert);
    layout->addLayout(buttons);

    // Shared by the button handlers, which run long after this method has returned; a plain local
    // would be gone by then.
    auto colour = std::make_shared<QColor>(Qt::black);
    const auto showColour = [colourButton, colour] {
        // The caption stays readable on any colour: dark on light ones,
        // light on dark ones, whatever the style's text colour.
        const QString ink
            = colour->lightness() < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
        // Lightness runs from 0 to 255. The starting black has 0 and gets a white caption; white
        // has 255 and gets a black one.
        colourButton->setStyleSheet(
            QStringLiteral("background:%1; color:%2").arg(colour->name(), ink));
    };
    showColour();
    // The dialog is the context object of these connections, so they end with it and the captured
    // widgets are not used after their deletion.
    connect(colourButton, &QPushButton::clicked, dialog, [this, dialog, colour, showColour] {
        const QColor chosen = m_context.prompts().color(dialog, QString(), *colour);
        if (chosen.isValid()) {
            *colour = chosen;
            showColour();
        }
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    connect(insert, &QPushButton::clicked, dialog,
        [this, dialog, editor, font, size, colour, target, page, rect] {
            const QString text = editor->toPlainText().trimmed();
            // Blank text counts as a cancel: the dialog closes, and neither the document nor the
            // status text changes.
            if (text.isEmpty()) {
                dialog->close();
                return;
            }
            std::shared_ptr<PdfDocument> document = target.lock();
            // A successful lock proves only that someone still holds the document, not that it is
            // open in a tab, so the context is asked as well. The locked pointer keeps the
            // document alive until this handler ends.
            const bool stillOpen = document && m_context.openDocument(document.get()) == document;
            if (!stillOpen) {
                // The text stays in the dialog: the user may copy it before
                // closing.
                m_context.prompts().warning(dialog, QStringLiteral("Текстовая аннотация"),
                    uiTranslate(QStringLiteral(
                        "Документ, для которого открыт этот диалог, закрыт. Текст не добавлен.")));
                return;
            }
            const bool current = document.get() == &m_context.document();
            if (document->addFreeText(
                    page, rect, text, font->currentText(), float(size->value()), *colour)) {
                // The view's cache and the remembered selection belong to the active tab. When the
                // text went into a document in another tab, both are left alone.
                if (current) {
                    m_context.pdfView().invalidatePageCache();
                    m_context.setLastRegion({ -1, QRectF(0, 0, 0, 0) });
                }
                m_context.documentModified();
                m_context.showStatus(
                    uiTranslate(QStringLiteral("Текст добавлен на стр. %1")).arg(page + 1));
            } else {
                reportMarkupFailure(
                    dialog, *document, QStringLiteral("Не удалось добавить текст."));
            }
            // Reached after success and after failure. The failure message comes first, since this
            // dialog is its parent.
            dialog->close();
        });

    dialog->show();
    // Moved after show, when the layout has settled the size. With the frame's centre at (800,
    // 500) and a dialog of 460 by 320, whose own centre is (229, 159), the corner goes to (571,
    // 341).
    dialog->move(frame->frameGeometry().center() - dialog->rect().center());
}
