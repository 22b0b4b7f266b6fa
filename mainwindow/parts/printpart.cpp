/*
 * Carries a print from the user's choices to the report. The window's print button stores the
 * settings and hands printer and page range on as a Request; onPrint loads the settings again,
 * presets a QPrinter and lets the system setup change it. The pages are then taken from the
 * printer, and the job goes to a queue as a file on a pool thread, or through printPages on the
 * calling thread; both end in reportOutcome. The pointers in m_controls hold only while their
 * window exists. Page lists are zero-based, texts for the user one-based.
 */
#include "mainwindow/parts/printpart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Only the text shown in the list. Code tells the file choice by the entry's empty data, so this
// wording can change without touching stored settings.
const QString kFilePrinter = QStringLiteral("PDF (файл)");

// The box has no parent yet; the layout it is added to gives it one, and with that an owner.
QGroupBox *group(const QString &title)
{
    return new QGroupBox(title);
}

} // namespace

PrintPart::PrintPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_context.commands().provide("print", "Печать", [this] { showPrintDialog(); });
}

// Asks the print system anew on each call, so the answer is the state at the time of the call and
// not one kept from when the window opened.
QString PrintPart::printerStateText(const QString &printerName)
{
    // An empty name is the PDF file entry, which has no device to ask and counts as ready.
    if (printerName.isEmpty())
        return uiTranslate(QStringLiteral("Готов"));
    // A printer can be gone since the list was filled or the choice was stored; its info is then
    // null and is reported as unavailable before its state is read.
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return uiTranslate(QStringLiteral("Недоступен"));
    switch (info.state()) {
    case QPrinter::Idle:
        return uiTranslate(QStringLiteral("Готов"));
    case QPrinter::Active:
        return uiTranslate(QStringLiteral("Печатает"));
    case QPrinter::Aborted:
        return uiTranslate(QStringLiteral("Прерван"));
    case QPrinter::Error:
        return uiTranslate(QStringLiteral("Ошибка"));
    }
    return uiTranslate(QStringLiteral("Готов"));
}

QDialog *PrintPart::showPrintDialog()
{
    QWidget *frame = m_context.frameWidget();
    // One print window at a time: a second call brings the open one forward with its choices
    // untouched. The QPointer turns null by itself once the closed window is deleted, and the next
    // call builds a new one.
    if (m_controls.dialog) {
        m_controls.dialog->raise();
        m_controls.dialog->activateWindow();
        return m_controls.dialog;
    }
    const PrintSettings stored = loadPrintSettings();
    const bool open = m_context.hasDocument();
    PdfDocument &document = m_context.document();

    auto *dialog = new QDialog(frame);
    // Clears the plain pointers left from the previous window, whose widgets went with it; the
    // QPointer is the only one of them that notices a deletion.
    m_controls = {};
    m_controls.dialog = dialog;
    dialog->setObjectName(QStringLiteral("PrintDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Печать"));
    dialog->setModal(false);
    dialog->resize(760, 520);
    auto *root = new QVBoxLayout(dialog);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(label(QStringLiteral("Печать документа"), QStringLiteral("DialogTitle")));
    const QString subtitle = open
        ? QStringLiteral("%1 · %2 %3")
              .arg(QFileInfo(document.filePath()).fileName())
              .arg(document.pageCount())
              .arg(uiTranslate(QStringLiteral("страниц")))
        : QStringLiteral("Документ не открыт");
    titles->addWidget(label(subtitle, QStringLiteral("DialogSubtitle")));
    header->addLayout(titles, 1);
    QToolButton *printIcon = iconOnlyButton(QStringLiteral("print"), QStringLiteral("Печать"), false);
    header->addWidget(printIcon);
    root->addLayout(header);

    auto *body = new QHBoxLayout;
    body->setSpacing(14);
    auto *previewPanel = new QFrame;
    previewPanel->setObjectName(QStringLiteral("PrintPreviewPanel"));
    previewPanel->setMinimumWidth(260);
    auto *previewLayout = new QVBoxLayout(previewPanel);
    previewLayout->setContentsMargins(18, 18, 18, 18);
    previewLayout->setSpacing(10);
    QLabel *page = label(QString(), QStringLiteral("PrintPreviewPage"));
    page->setFixedSize(180, 250);
    page->setAlignment(Qt::AlignCenter);
    if (open) {
        // The page that a print of the current choice starts with.
        const int current = std::clamp(m_context.pdfView().currentPage, 0, document.pageCount() - 1);
        // The smaller ratio fits the whole page into the 180 by 250 label without distortion. A
        // page of 595 by 842 gives min(0.303, 0.297) = 0.297, so about 177 by 250. The lower bound
        // of 1.0 keeps a page of zero width or height from dividing by zero.
        const QSizeF size = document.pageSize(current);
        const double zoom = std::min(180.0 / std::max(size.width(), 1.0), 250.0 / std::max(size.height(), 1.0));
        page->setPixmap(QPixmap::fromImage(document.renderPage(current, zoom, 0)));
    }
    previewLayout->addWidget(page, 0, Qt::AlignCenter);
    QLabel *caption = label(uiTranslate(QStringLiteral("Предпросмотр листа %1")).arg(stored.paperName),
        QStringLiteral("PrintPreviewCaption"));
    previewLayout->addWidget(caption);
    previewLayout->addStretch();
    body->addWidget(previewPanel);

    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    QGroupBox *printerGroup = group(QStringLiteral("Принтер"));
    auto *printerForm = new QFormLayout(printerGroup);
    m_controls.printer = new QComboBox;
    // The data of an entry is the printer name that Request and the settings carry; here it is
    // empty, which onPrint takes as output to a file. It must stay at index 0, the fallback below.
    m_controls.printer->addItem(kFilePrinter, QString());
    const QString defaultPrinter = QPrinterInfo::defaultPrinterName();
    QStringList names = QPrinterInfo::availablePrinterNames();
    // Moves the default printer to the front without listing it twice: B, A, C with A as default
    // becomes A, B, C. With no default the order stays as the system gives it.
    names.removeAll(defaultPrinter);
    if (!defaultPrinter.isEmpty())
        names.prepend(defaultPrinter);
    for (const QString &name : names)
        m_controls.printer->addItem(name, name);
    const int storedPrinter = m_controls.printer->findData(
        QSettings().value(QStringLiteral("print/printer")).toString());
    // findData gives -1 for a stored printer that no longer exists. That case and the file entry
    // itself both end at index 0, so a vanished printer falls back to the PDF file.
    m_controls.printer->setCurrentIndex(storedPrinter > 0 ? storedPrinter : 0);
    printerForm->addRow(QStringLiteral("Имя:"), m_controls.printer);
    m_controls.systemDialog
        = dialogButton(QStringLiteral("Системный диалог..."), QStringLiteral("SecondaryDialogButton"));
    printerForm->addRow(m_controls.systemDialog);
    // Set once by hand, since the connection below is made after the stored printer was selected
    // and hears only later changes.
    m_controls.state = label(printerStateText(m_controls.printer->currentData().toString()));
    printerForm->addRow(QStringLiteral("Состояние:"), m_controls.state);
    connect(m_controls.printer, &QComboBox::currentIndexChanged, dialog, [this] {
        m_controls.state->setText(printerStateText(m_controls.printer->currentData().toString()));
    });
    column->addWidget(printerGroup);

    auto *pair = new QHBoxLayout;
    pair->setSpacing(10);
    QGroupBox *pagesGroup = group(QStringLiteral("Страницы"));
    auto *pagesLayout = new QVBoxLayout(pagesGroup);
    // The three buttons exclude each other because they share one parent, the group box, even
    // though the third sits in a nested row. The range is not stored: every new window starts with
    // all pages.
    m_controls.all = new QRadioButton(QStringLiteral("Все"));
    m_controls.all->setChecked(true);
    m_controls.current = new QRadioButton(QStringLiteral("Текущая страница"));
    m_controls.pages = new QRadioButton(QStringLiteral("Страницы:"));
    m_controls.pagesText = dialogLineEdit(QStringLiteral("1-3, 5"));
    auto *pagesRow = new QHBoxLayout;
    pagesRow->addWidget(m_controls.pages);
    pagesRow->addWidget(m_controls.pagesText, 1);
    pagesLayout->addWidget(m_controls.all);
    pagesLayout->addWidget(m_controls.current);
    pagesLayout->addLayout(pagesRow);
    // Typing a range selects its button too, so the text is not passed over in favour of "all".
    // textEdited reports only the user's typing, not text set by code.
    connect(m_controls.pagesText, &QLineEdit::textEdited, dialog,
        [this] { m_controls.pages->setChecked(true); });
    pair->addWidget(pagesGroup);
    QGroupBox *copiesGroup = group(QStringLiteral("Копии"));
    auto *copiesForm = new QFormLayout(copiesGroup);
    m_controls.copies = new QSpinBox;
    // The range comes before the value, so a stored number outside it is pulled in: 0 becomes 1
    // and 150 becomes 99.
    m_controls.copies->setRange(1, 99);
    m_controls.copies->setValue(stored.copies);
    copiesForm->addRow(QStringLiteral("Количество:"), m_controls.copies);
    m_controls.collate = new QCheckBox(QStringLiteral("Разобрать по копиям"));
    m_controls.collate->setChecked(stored.collate);
    copiesForm->addRow(m_controls.collate);
    pair->addWidget(copiesGroup);
    column->addLayout(pair);

    QGroupBox *layoutGroup = group(QStringLiteral("Параметры страницы"));
    auto *layoutForm = new QFormLayout(layoutGroup);
    // A stored paper name that is not in the list gives -1 from findText, which is raised to 0 and
    // selects A4.
    m_controls.paper = new QComboBox;
    // i18n-ignore-begin
    for (const char *name : { "A4", "A3", "A5", "Letter", "Legal" })
        m_controls.paper->addItem(QString::fromLatin1(name));
    // i18n-ignore-end
    m_controls.paper->setCurrentIndex(std::max(0, m_controls.paper->findText(stored.paperName)));
    m_controls.orientation = new QComboBox;
    m_controls.orientation->addItem(QStringLiteral("Книжная"), QStringLiteral("portrait"));
    m_controls.orientation->addItem(QStringLiteral("Альбомная"), QStringLiteral("landscape"));
    m_controls.orientation->setCurrentIndex(stored.landscape ? 1 : 0);
    m_controls.scale = new QComboBox;
    m_controls.scale->addItem(QStringLiteral("По размеру страницы"), QStringLiteral("fit"));
    m_controls.scale->addItem(QStringLiteral("100%"), QStringLiteral("100"));
    m_controls.scale->addItem(QStringLiteral("125%"), QStringLiteral("125"));
    m_controls.scale->addItem(QStringLiteral("По ширине"), QStringLiteral("width"));
    // The stored scale is selected by its enum number, while storeDialogSettings saves by the
    // entry's data. The four entries above must therefore keep the order of the enum; a new one
    // also needs a higher upper bound than 3.
    const int scaleIndex = static_cast<int>(stored.scale);
    m_controls.scale->setCurrentIndex(std::clamp(scaleIndex, 0, 3));
    layoutForm->addRow(QStringLiteral("Бумага:"), m_controls.paper);
    layoutForm->addRow(QStringLiteral("Ориентация:"), m_controls.orientation);
    layoutForm->addRow(QStringLiteral("Масштаб:"), m_controls.scale);
    m_controls.annotations = new QCheckBox(QStringLiteral("Печатать комментарии"));
    m_controls.annotations->setChecked(stored.annotations);
    m_controls.duplex = new QCheckBox(QStringLiteral("Двусторонняя печать"));
    m_controls.duplex->setChecked(stored.duplex);
    layoutForm->addRow(m_controls.annotations);
    layoutForm->addRow(m_controls.duplex);
    connect(m_controls.paper, &QComboBox::currentTextChanged, dialog, [caption](const QString &paper) {
        caption->setText(uiTranslate(QStringLiteral("Предпросмотр листа %1")).arg(paper));
    });
    column->addWidget(layoutGroup);
    column->addStretch();
    body->addLayout(column, 1);
    root->addLayout(body, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_controls.cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    m_controls.print = dialogButton(QStringLiteral("Печать"), QStringLiteral("PrimaryDialogButton"));
    // Without a document the window still opens, but all three ways to print are off and only
    // cancel works.
    m_controls.print->setEnabled(open);
    m_controls.systemDialog->setEnabled(open);
    printIcon->setEnabled(open);
    buttons->addWidget(m_controls.cancel);
    buttons->addWidget(m_controls.print);
    root->addLayout(buttons);

    connect(m_controls.cancel, &QPushButton::clicked, dialog, &QDialog::close);
    // The order matters: onPrint loads the settings from storage, so they must be saved first. The
    // request is a copy taken while the controls exist, and the window closes before the system
    // setup appears, so the two are never up together.
    auto print = [this, dialog] {
        storeDialogSettings();
        const Request request = requestFromDialog();
        dialog->close();
        onPrint(request);
    };
    connect(m_controls.print, &QPushButton::clicked, dialog, print);
    connect(printIcon, &QToolButton::clicked, dialog, print);
    // The system dialog shows the same choices preset; they are stored
    // only by the window's own print button.
    connect(m_controls.systemDialog, &QPushButton::clicked, dialog, [this, dialog] {
        const Request request = requestFromDialog();
        dialog->close();
        onPrint(request);
    });
    showCentredOver(dialog, frame);
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// Takes only what the stored settings do not hold. Reads m_controls without checks, so it may be
// called only while the window exists.
PrintPart::Request PrintPart::requestFromDialog() const
{
    Request request;
    request.printer = m_controls.printer->currentData().toString();
    // With neither button checked the range keeps its default, All. The text is copied in any
    // case, but onPrint looks at it only for Range::Pages.
    if (m_controls.current->isChecked())
        request.range = Request::Range::Current;
    else if (m_controls.pages->isChecked())
        request.range = Request::Range::Pages;
    request.pages = m_controls.pagesText->text();
    return request;
}

void PrintPart::storeDialogSettings() const
{
    // Starts from what is stored, so that a setting with no control in this window is written back
    // unchanged.
    PrintSettings settings = loadPrintSettings();
    settings.paperName = m_controls.paper->currentText();
    settings.paper = printPaperFromName(settings.paperName);
    settings.landscape = m_controls.orientation->currentData().toString() == QLatin1String("landscape");
    settings.scaleName = m_controls.scale->currentData().toString();
    settings.scale = printScaleFromName(settings.scaleName);
    settings.copies = m_controls.copies->value();
    settings.collate = m_controls.collate->isChecked();
    settings.duplex = m_controls.duplex->isChecked();
    settings.annotations = m_controls.annotations->isChecked();
    savePrintSettings(settings);
    // The printer has a key of its own beside the print settings; showPrintDialog looks it up when
    // it fills the list. An empty value stands for the PDF file.
    QSettings().setValue(QStringLiteral("print/printer"), m_controls.printer->currentData().toString());
}

void PrintPart::onPrint(const Request &request)
{
    if (!m_context.hasDocument() || m_context.isBusy())
        return;
    QWidget *frame = m_context.frameWidget();
    // The shared pointer keeps the document alive to the end of the run: the setup dialog, the
    // wait for the queue and the progress window all let events through, and one of those could
    // close it.
    const std::shared_ptr<PdfDocument> document = m_context.openDocument(&m_context.document());
    if (!document)
        return;
    const int count = document->pageCount();
    const PrintSettings settings = loadPrintSettings();

    QPrinter printer(QPrinter::HighResolution);
    if (!request.printer.isEmpty()) {
        printer.setPrinterName(request.printer);
    } else {
        // The file is proposed beside the document: report.pdf gives report_print.pdf in the same
        // folder, and a.b.pdf gives a.b_print.pdf, as only the last suffix is cut. A document
        // without a path gives document_print.pdf in the home folder.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString own = document->filePath();
        const QString base = own.isEmpty() ? QStringLiteral("document") : QFileInfo(own).completeBaseName();
        const QString folder = own.isEmpty() ? QDir::homePath() : QFileInfo(own).absolutePath();
        printer.setOutputFileName(QDir(folder).filePath(base + QStringLiteral("_print.pdf")));
    }
    applyPrintSettings(printer, settings);
    // Gives the setup dialog the whole document as its range, at least 1 to 1 so that the end is
    // not below the start. It has to precede setPageRanges, which replaces it with the ranges
    // typed.
    printer.setFromTo(1, std::max(count, 1));
    if (request.range == Request::Range::Current) {
        printer.setPrintRange(QPrinter::CurrentPage);
    } else if (request.range == Request::Range::Pages) {
        // Blanks are dropped before parsing, tabs included, since simplified() turns them into
        // spaces first: "1 - 3, 5" becomes "1-3,5". Text that cannot be parsed gives an empty set
        // and ends the print with the example in the warning.
        const QPageRanges ranges = QPageRanges::fromString(request.pages.simplified().remove(QLatin1Char(' ')));
        if (ranges.isEmpty()) {
            m_context.prompts().warning(frame, QStringLiteral("Печать"),
                uiTranslate(QStringLiteral("Неверный диапазон страниц «%1». Пример: 1-3, 5")).arg(request.pages));
            return;
        }
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(ranges);
    }
    // The setup works on the printer itself, so whatever the user changes there wins over the
    // request. From here on the range is read from the printer and no longer from the request; a
    // cancel ends the run with nothing to undo.
    if (!m_context.prompts().printSetup(frame, printer, QStringLiteral("Печать")))
        return;

    QList<int> pages;
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        pages = pagesInRanges(printer.pageRanges(), count);
        break;
    case QPrinter::CurrentPage:
        pages << std::clamp(m_context.pdfView().currentPage, 0, std::max(count - 1, 0));
        break;
    default:
        for (int i = 0; i < count; ++i)
            pages << i;
        break;
    }
    // Tested before the busy mark and the progress are set up, and it also guarantees a divisor
    // above zero for the percentage below.
    if (pages.isEmpty()) {
        const QString text = uiTranslate(QStringLiteral("В выбранном диапазоне нет страниц документа (страниц в нём: %1). Ничего не напечатано."))
                                 .arg(count);
        m_context.prompts().info(frame, QStringLiteral("Печать"), text);
        m_context.showStatus(text);
        return;
    }

    using Busy = WindowContext::Busy;
    m_context.beginBusy(Busy::Operation);
    // Ends the busy state on each way out of the function, the early return after the queue
    // included.
    auto busy = qScopeGuard([this] { m_context.endBusy(Busy::Operation); });

    // What the file on disk holds is what the user sees: a CUPS queue
    // takes that file whole, as lp would, and draws it with the printer's
    // own filters instead of a picture of every page made here.
    const bool asSaved = !document->isModified() && !m_context.pdfView().ocrBlocksDirty
        && !m_context.pdfView().inlineEditorOpen()
        && !document->fileFacts().encrypted && document->damageWarning().isEmpty();
    // The file's path is handed in only if the saved file matches the view and is neither
    // encrypted nor damaged; otherwise the path is empty. An empty job means the pages are drawn
    // below instead.
    const QueueHandOver job
        = queueHandOverFor(printer, settings, pages, asSaved ? document->filePath() : QString());
    if (!job.isEmpty()) {
        // A remote scheduler takes as long as the upload: the window keeps
        // painting meanwhile.
        m_context.showProgress(0);
        // Connected before the future is set, so the finish cannot be missed. The task holds
        // copies of the job and the page count and touches neither the part nor the document from
        // the pool thread.
        QFutureWatcher<PrintOutcome> watcher;
        QEventLoop loop;
        connect(&watcher, &QFutureWatcher<PrintOutcome>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run([job, count = int(pages.size())] {
            return handOverToQueue(job, count, QFileInfo(job.file).fileName());
        }));
        // A task already over skips the loop. Otherwise the loop runs without user input, so the
        // window repaints but no click or key can start something else halfway through; result()
        // then has its answer ready.
        if (!watcher.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        const PrintOutcome outcome = watcher.result();
        m_context.showProgress(-1);
        reportOutcome(outcome);
        return;
    }

    QProgressDialog progress(uiTranslate(QStringLiteral("Печать...")), uiTranslate(QStringLiteral("Отмена")),
        0, pages.size(), frame);
    // For a modal progress dialog setValue also processes events. That is what lets the cancel
    // button respond, as printPages keeps this thread busy between the calls.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With both switched off the dialog stays as it is until the explicit close below, whatever
    // value it reaches.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    int done = 0;
    PrintSettings used = settings;
    // The callback reports the pages finished before the current one: with four pages the calls
    // show 0, 25, 50 and 75 percent. Returning false after a cancel tells printPages to stop.
    const PrintOutcome outcome = printPages(*document, printer, pages, used, [&](int) {
        progress.setValue(done);
        m_context.showProgress(done * 100 / pages.size());
        ++done;
        return !progress.wasCanceled();
    });
    // Closed before the report, which may open a message of its own over the same frame.
    progress.close();
    m_context.showProgress(-1);
    reportOutcome(outcome);
}

void PrintPart::reportOutcome(const PrintOutcome &outcome)
{
    QWidget *frame = m_context.frameWidget();
    // A run that never started gives a warning alone, with the reason on a second line if there is
    // one; the status line keeps its text, as there is no page count to show.
    if (!outcome.started) {
        QString text = uiTranslate(QStringLiteral("Не удалось начать печать"));
        if (!outcome.error.isEmpty())
            text += QStringLiteral(":\n") + outcome.error;
        m_context.prompts().warning(frame, QStringLiteral("Печать"), text);
        return;
    }
    const QString status = outcome.cancelled
        ? uiTranslate(QStringLiteral("Печать отменена. Напечатано страниц: %1")).arg(outcome.printed)
        : uiTranslate(QStringLiteral("Напечатано страниц: %1")).arg(outcome.printed);
    // The status goes first, so the count already stands in the window while the warning about
    // blank pages is open. A cancelled run gets that warning too if some of its pages failed.
    m_context.showStatus(status);
    if (!outcome.failedPages.isEmpty()) {
        QStringList numbers;
        // Indices become the numbers the user knows: 0 and 4 are listed as "1, 5".
        for (int page : outcome.failedPages)
            numbers << QString::number(page + 1);
        m_context.prompts().warning(frame, QStringLiteral("Печать"),
            uiTranslate(QStringLiteral("Не удалось отрисовать страницы: %1. Они остались пустыми."))
                .arg(numbers.join(QStringLiteral(", "))));
    }
}
