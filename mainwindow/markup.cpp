// Marking the remembered text selection (highlight, underline, strike-out),
// sticky notes, and the dialog that writes free text onto a page. Outcomes
// go to the status text, and whatever needs the user's attention (nothing
// selected, a failure) is also told in a notice, as the status line is not
// on screen.

#include "mainwindow/mainwindow.h"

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
    // PDF space counts y upwards and a rectangle's y is its lower edge, so both the top offset and
    // the height are subtracted. On a page 842 points high, y = 100 with height 20 becomes 842 -
    // 100 - 20 = 722; x and the size stay as they are. The height is asked for per page because
    // pages of one document may differ in size.
    const double height = document.pageSize(page).height();
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

// Gives the untranslated source text, which the caller passes through uiTranslate. 1 is underline
// and 2 strike-out; 0 and every other number fall through to the marker.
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

// `parent` is the widget the notice belongs to: the window for direct commands, the dialog when
// the text dialog reports. `fallback` has to be a source text, since it is translated here and
// only when the document gives no reason.
void MainWindow::reportMarkupFailure(
    QWidget *parent, const PdfDocument &document, const QString &fallback)
{
    // The document's own reason, or a plain one when it gave none; told in
    // a message box too, as the status line is not on screen.
    const QString reason = document.lastError().trimmed();
    // The template is translated before the reason is inserted, so the lookup sees the fixed text
    // with its %1 and not a text that varies with each failure.
    const QString text = uiTranslate(QStringLiteral("Ошибка: %1"))
                             .arg(reason.isEmpty() ? uiTranslate(fallback) : reason);
    statusLabel->setText(text);
    prompts().error(parent, QStringLiteral("Ошибка"), text);
}

QColor MainWindow::markupColor()
{
    return s_markupColor;
}

// Marks the remembered rectangle with the shared colour; `kind` goes to the document unchanged and
// to kindName for the status text. The selection is used up on success only, so after a failure
// the same command can be repeated.
void MainWindow::markSelection(int kind)
{
    if (!currentDocument->isOpen())
        return;
    // Page -1 means that nothing is selected. A page with an empty rectangle, such as 0 x 12,
    // counts as no selection as well, so no mark without an area is written.
    if (selectionPage < 0 || selectionRect.width() <= 0 || selectionRect.height() <= 0) {
        const QString text = uiTranslate(QStringLiteral("Выделите текст для разметки"));
        statusLabel->setText(text);
        prompts().info(this, QStringLiteral("Разметка"), text);
        return;
    }
    const int page = selectionPage;
    const QRectF rect = toPdfSpace(*currentDocument, page, selectionRect);
    if (!currentDocument->addMarkupAnnot(page, rect, s_markupColor, kind)) {
        reportMarkupFailure(
            this, *currentDocument, QStringLiteral("Не удалось добавить разметку."));
        return;
    }
    // Renderings cached before the mark was added do not contain it, so they are dropped;
    // updateTitle then shows the document as modified.
    view->invalidatePageCache();
    updateTitle();
    // Page indexes start at 0 while the user counts from 1: index 0 is reported as page 1.
    statusLabel->setText(uiTranslate(QStringLiteral("%1 добавлен на стр. %2"))
                             .arg(uiTranslate(kindName(kind)))
                             .arg(page + 1));
    // Forgetting the selection keeps a second call from putting another mark on the same
    // rectangle; the user has to select again first.
    selectionPage = -1;
    selectionRect = QRectF(0, 0, 0, 0);
}

void MainWindow::chooseMarkupColor()
{
    const QColor chosen = prompts().color(this, QStringLiteral("Цвет маркера"), s_markupColor);
    // An invalid colour means that none was chosen, and the previous one stays. A new colour
    // applies to later marks; those already written are not touched.
    if (chosen.isValid())
        s_markupColor = chosen;
}

void MainWindow::addStickyNote()
{
    if (!currentDocument->isOpen())
        return;
    bool accepted = false;
    const QString text = prompts().multiLineText(this, QStringLiteral("Добавить заметку"),
        QStringLiteral("Текст заметки:"), QString(), &accepted);
    // Text made of blanks alone counts as empty and adds nothing. The trimming is only for this
    // test: the note receives the text as it was typed.
    if (!accepted || text.trimmed().isEmpty())
        return;
    // The page is read after the prompt has returned, so the note goes to the page that is current
    // at that moment.
    const int page = view->currentPage;
    const QSizeF size = currentDocument->pageSize(page);
    // The middle of the page has the same coordinates from the top and from the bottom, so no
    // toPdfSpace is needed: 595 x 842 gives (297.5, 421) either way.
    const QPointF centre(size.width() / 2, size.height() / 2);
    if (!currentDocument->addStickyNote(page, centre, text, QStringLiteral("User"))) {
        reportMarkupFailure(this, *currentDocument, QStringLiteral("Не удалось добавить заметку."));
        return;
    }
    view->invalidatePageCache();
    updateTitle();
    statusLabel->setText(uiTranslate(QStringLiteral("Заметка добавлена на стр. %1")).arg(page + 1));
}

// The dialog is modeless, so this method returns while it is still open. Page, rectangle and
// target document are therefore settled here and captured by value; turning the page or selecting
// something else later does not move the text.
void MainWindow::showTextAnnotationDialog()
{
    if (!currentDocument->isOpen())
        return;
    // The dialog writes into the document it was opened for, whichever tab
    // is active when the text is inserted.
    std::weak_ptr<PdfDocument> target;
    // currentDocument is a plain pointer, so its shared owner is looked up among the tabs. Only a
    // weak reference is kept, and an open dialog does not hold a closed document in memory.
    for (const OpenDocumentState &record : openDocuments) {
        if (record.document.get() == currentDocument)
            target = record.document;
    }
    // No tab owns the current document, so there is nothing a later insert could check against.
    if (target.expired())
        return;

    const bool useSelection = selectionPage >= 0;
    const int page = useSelection ? selectionPage : view->currentPage;
    QRectF rect;
    // A selection page with an empty rectangle still decides the page, but the text then gets the
    // default box below.
    if (useSelection && selectionRect.width() > 0 && selectionRect.height() > 0) {
        rect = toPdfSpace(*currentDocument, page, selectionRect);
    } else {
        const QSizeF size = currentDocument->pageSize(page);
        const double width = 0.6 * size.width();
        // The default box is already in PDF space: 60% of the page width, centred, 40 points high,
        // its top edge at half the page height. On 595 x 842 that is x = 119, y = 381, width 357,
        // reaching up to 421.
        rect = QRectF((size.width() - width) * 0.5, size.height() * 0.5 - 40, width, 40);
    }

    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // Closing also deletes the dialog, and with it the connections below and what their lambdas
    // captured.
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
    // The item texts are handed to addFreeText as font names through currentText(), so they must
    // stay exactly these in every interface language.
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

    // Shared between the colour button and the insert button, which both run after this method has
    // returned; a local variable captured by reference would be gone by then. It starts black,
    // independent of the marker colour.
    auto colour = std::make_shared<QColor>(Qt::black);
    const auto showColour = [colourButton, colour] {
        colourButton->setStyleSheet(QStringLiteral("background:%1").arg(colour->name()));
    };
    showColour();
    connect(colourButton, &QPushButton::clicked, dialog, [this, dialog, colour, showColour] {
        const QColor chosen = prompts().color(dialog, QString(), *colour);
        if (chosen.isValid()) {
            *colour = chosen;
            showColour();
        }
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    connect(insert, &QPushButton::clicked, dialog,
        [this, dialog, editor, font, size, colour, target, page, rect] {
            const QString text = editor->toPlainText().trimmed();
            if (text.isEmpty()) {
                dialog->close();
                return;
            }
            // The lock keeps the document alive to the end of this handler. That alone does not
            // prove the tab is still open, as something else may hold the document, so the tabs
            // are searched too.
            std::shared_ptr<PdfDocument> document = target.lock();
            const bool stillOpen = document
                && std::any_of(openDocuments.begin(), openDocuments.end(),
                    [&](const OpenDocumentState &record) { return record.document == document; });
            if (!stillOpen) {
                // The text stays in the dialog: the user may copy it before
                // closing.
                prompts().warning(dialog, QStringLiteral("Текстовая аннотация"),
                    uiTranslate(QStringLiteral(
                        "Документ, для которого открыт этот диалог, закрыт. Текст не добавлен.")));
                return;
            }
            const bool current = document.get() == currentDocument;
            if (document->addFreeText(
                    page, rect, text, font->currentText(), float(size->value()), *colour)) {
                // The view's cache and the remembered selection belong to the active tab. When the
                // text went into a document in another tab, they are left alone.
                if (current) {
                    view->invalidatePageCache();
                    selectionPage = -1;
                    selectionRect = QRectF(0, 0, 0, 0);
                }
                // Called for an inactive target as well, because it also refreshes the tab bar.
                updateTitle();
                statusLabel->setText(
                    uiTranslate(QStringLiteral("Текст добавлен на стр. %1")).arg(page + 1));
            } else {
                reportMarkupFailure(
                    dialog, *document, QStringLiteral("Не удалось добавить текст."));
            }
            // Reached after success and failure alike; a failure notice has this dialog as its
            // parent, so it has to come before the close.
            dialog->close();
        });

    dialog->show();
    // Moved after show(), when the layout may have made the dialog larger than the 460 x 320 asked
    // for. Subtracting its own centre turns the window's centre into the dialog's top-left corner.
    dialog->move(frameGeometry().center() - dialog->rect().center());
}
