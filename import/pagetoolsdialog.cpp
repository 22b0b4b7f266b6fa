/*
 * Drives three page jobs from one tabbed dialog: inserting a file, extracting pages and merging
 * files. The constructor builds the tabs in a fixed order and apply() dispatches on the tab index.
 * Insertion and extraction run straight from that call, while merge() asks its questions first,
 * then starts a worker and returns; the future watcher calls mergeDone() on the GUI thread once
 * the worker stops. The cancel flag, the target path and the progress dialog are the state that
 * spans the two halves of a merge. Questions and messages go through the host's prompts, which
 * must therefore be set.
 */
#include "import/pagetoolsdialog.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "import/xlsxfallback.h"
#include "import/pageimport.h"
#include "pdf/pdfdocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHash>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Completes a name as it was typed in the save prompt: "out" becomes "out.pdf", "out.PDF" is kept,
// and "out.txt" becomes "out.txt.pdf" because another ending counts as part of the name.
QString withPdfSuffix(const QString &name)
{
    return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".pdf");
}

QPushButton *secondaryButton(const QString &text)
{
    return dialogButton(text, QStringLiteral("SecondaryDialogButton"));
}

} // namespace

PageToolsDialog::PageToolsDialog(Host host, const QStringList &files, bool openResultOption, QWidget *parent)
    : QDialog(parent)
    , m_host(std::move(host))
    , m_shell(openResultOption)
{
    setObjectName(QStringLiteral("AppDialog"));
    // Closing deletes the dialog by a deferred delete, so a slot that calls accept() can still use
    // the members until it returns to the event loop.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Операции со страницами"));
    resize(660, 430);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->addWidget(label(QStringLiteral("Вставка / извлечение / объединение страниц"), QStringLiteral("DialogTitle")));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("DialogTabs"));
    column->addWidget(m_tabs, 1);

    // Insert.
    auto *insertTab = new QWidget;
    auto *insertGrid = new QGridLayout(insertTab);
    m_insertPath = dialogLineEdit(files.isEmpty() ? QString() : files.first());
    auto *browse = secondaryButton(QStringLiteral("Обзор..."));
    insertGrid->addWidget(label(QStringLiteral("Файл:")), 0, 0);
    insertGrid->addWidget(m_insertPath, 0, 1);
    insertGrid->addWidget(browse, 0, 2);
    m_position = new QComboBox;
    m_position->addItems({QStringLiteral("После текущей страницы"), QStringLiteral("Перед текущей страницей"),
        QStringLiteral("В конец документа")});
    insertGrid->addWidget(label(QStringLiteral("Позиция:")), 1, 0);
    insertGrid->addWidget(m_position, 1, 1);
    insertGrid->setRowStretch(2, 1);
    m_tabs->addTab(insertTab, QStringLiteral("Вставка"));
    // The insertion goes through the import road; without it the tab stays
    // disabled rather than pretending to insert.
    m_tabs->setTabEnabled(0, bool(m_host.insertFile));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = m_host.prompts->openFileName(
            this, uiTranslate(QStringLiteral("Выбрать файл для вставки")), QString(), PageImport::fileFilter());
        if (!chosen.isEmpty())
            m_insertPath->setText(chosen);
    });

    // Extract.
    auto *extractTab = new QWidget;
    auto *extractGrid = new QGridLayout(extractTab);
    const int pageCount = m_host.document ? m_host.document->pageCount() : 0;
    // The field starts with the whole document, "1-12" for twelve pages. Ticking the delete box
    // with this text unchanged is refused in extract(), as no page would remain.
    m_pages = dialogLineEdit(m_host.document ? QStringLiteral("1-%1").arg(pageCount) : QStringLiteral("1"));
    extractGrid->addWidget(label(QStringLiteral("Страницы:")), 0, 0);
    extractGrid->addWidget(m_pages, 0, 1);
    extractGrid->addWidget(label(QStringLiteral("Формат: 1, 3-5, 7"), QStringLiteral("DialogHint")), 1, 1);
    m_deleteAfter = new QCheckBox(QStringLiteral("Удалить страницы после извлечения"));
    m_eachPage = new QCheckBox(QStringLiteral("Сохранить каждую стр. отдельным файлом"));
    extractGrid->addWidget(m_deleteAfter, 2, 0, 1, 2);
    extractGrid->addWidget(m_eachPage, 3, 0, 1, 2);
    extractGrid->setRowStretch(4, 1);
    m_tabs->addTab(extractTab, QStringLiteral("Извлечение"));

    // Merge.
    auto *mergeTab = new QWidget;
    auto *mergeColumn = new QVBoxLayout(mergeTab);
    m_mergeList = new QListWidget;
    m_mergeList->setSelectionMode(QAbstractItemView::SingleSelection);
    mergeColumn->addWidget(m_mergeList, 1);
    auto *mergeButtons = new QHBoxLayout;
    auto *add = secondaryButton(QStringLiteral("Добавить PDF"));
    auto *remove = secondaryButton(QStringLiteral("Удалить"));
    auto *up = secondaryButton(QStringLiteral("↑ Вверх"));
    auto *down = secondaryButton(QStringLiteral("↓ Вниз"));
    for (auto *button : {add, remove, up, down})
        mergeButtons->addWidget(button);
    mergeButtons->addStretch(1);
    mergeColumn->addLayout(mergeButtons);
    m_tabs->addTab(mergeTab, QStringLiteral("Объединение"));
    connect(add, &QPushButton::clicked, this, [this] {
        const QStringList chosen = m_host.prompts->openFileNames(this,
            uiTranslate(QStringLiteral("Добавить файлы для объединения")), QString(), PageImport::fileFilter());
        for (const QString &path : chosen)
            addMergeFile(path);
    });
    // Deleting a list item also takes it out of its list, so no takeItem() is needed; without a
    // selection there is nothing to delete.
    connect(remove, &QPushButton::clicked, this, [this] { qDeleteAll(m_mergeList->selectedItems()); });
    connect(up, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    for (const QString &path : files)
        addMergeFile(path);
    // With no files passed in, the open document becomes the first entry of the merge. One that
    // has no path yet is left out, because the merge list works from files on disk.
    if (files.isEmpty() && m_host.document && !m_host.document->filePath().trimmed().isEmpty())
        addMergeFile(m_host.document->filePath());
    // Files passed in mean a merge, so that tab comes up first. Otherwise the insert tab must not
    // stay current while it is disabled, since apply() would then reach insert() and call an unset
    // function.
    if (!files.isEmpty())
        m_tabs->setCurrentIndex(2);
    else if (!m_host.insertFile)
        m_tabs->setCurrentIndex(1);

    auto *bottom = new QHBoxLayout;
    if (m_shell) {
        m_openResult = new QCheckBox(QStringLiteral("Открыть результат после объединения"));
        m_openResult->setObjectName(QStringLiteral("ScanCheckBox"));
        bottom->addWidget(m_openResult);
    }
    bottom->addStretch(1);
    auto *cancel = secondaryButton(QStringLiteral("Отмена"));
    auto *applyButton = dialogButton(QStringLiteral("Применить"), QStringLiteral("PrimaryDialogButton"));
    bottom->addWidget(cancel);
    bottom->addWidget(applyButton);
    column->addLayout(bottom);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton, &QPushButton::clicked, this, &PageToolsDialog::apply);
    // Connected here, before any future is set, so that even a merge that ends at once is noticed.
    connect(&m_merging, &QFutureWatcherBase::finished, this, &PageToolsDialog::mergeDone);
    if (m_shell)
        setWindowModality(Qt::ApplicationModal);
}

PageToolsDialog::~PageToolsDialog()
{
    // A merge still running is stopped and waited for: it writes nothing.
    if (m_cancel)
        m_cancel->store(true);
    // The wait is needed because the worker's progress callback posts to this dialog; the object
    // must outlive the last such call.
    m_merging.waitForFinished();
}

void PageToolsDialog::addMergeFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo::exists(absolute))
        return;
    // Entries are compared by absolute path, not by the file name shown, so two files called
    // "a.pdf" in different folders can both be listed. The path kept under UserRole is what
    // merge() reads back.
    for (int row = 0; row < m_mergeList->count(); ++row)
        if (m_mergeList->item(row)->data(Qt::UserRole).toString() == absolute)
            return;
    auto *item = new QListWidgetItem(QFileInfo(absolute).fileName(), m_mergeList);
    item->setData(Qt::UserRole, absolute);
    item->setToolTip(absolute);
}

// Moves the selected entry by one place and keeps it selected, so repeated clicks carry it on. In
// a list of three, row 2 with step 1 gives target 3 and nothing moves. The test for row < 0
// matters on its own: with no current row, -1 + 1 would give the valid target 0.
void PageToolsDialog::moveCurrent(int step)
{
    const int row = m_mergeList->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= m_mergeList->count())
        return;
    QListWidgetItem *item = m_mergeList->takeItem(row);
    m_mergeList->insertItem(target, item);
    m_mergeList->setCurrentRow(target);
}

void PageToolsDialog::apply()
{
    // A second merge would replace the cancel flag and the target path that the running one still
    // needs. This also covers the time after a cancel in which the worker is winding up.
    if (m_merging.isRunning())
        return;
    // The numbers follow the order of the addTab() calls in the constructor. Insertion and
    // extraction work on the open document and close the dialog without one; a merge needs only
    // files.
    switch (m_tabs->currentIndex()) {
    case 0:
    case 1:
        if (!m_host.document || !m_host.document->isOpen()) {
            reject();
            return;
        }
        m_tabs->currentIndex() == 0 ? insert() : extract();
        return;
    default:
        merge();
    }
}

void PageToolsDialog::insert()
{
    const QString path = m_insertPath->text().trimmed();
    if (path.isEmpty()) {
        m_host.prompts->warning(this, uiTranslate(QStringLiteral("Вставка")), uiTranslate(QStringLiteral("Укажите файл")));
        return;
    }
    if (!QFileInfo::exists(path)) {
        m_host.prompts->error(this, uiTranslate(QStringLiteral("Ошибка")),
            uiTranslate(QStringLiteral("Файл не найден: ")) + path);
        return;
    }
    const int current = m_host.currentPage ? m_host.currentPage() : 0;
    // With page index 4 shown in a document of 10 pages, the three positions give 5, 4 and 10: the
    // index the first inserted page will have. Without a currentPage function, the first page
    // stands in for the current one.
    const int index = m_position->currentIndex() == 0 ? current + 1
        : m_position->currentIndex() == 1             ? current
                                                      : m_host.document->pageCount();
    // The dialog is closed before the host starts the insertion, so anything the host shows does
    // not appear behind it. The index has been worked out by then.
    accept();
    m_host.insertFile(path, index);
}

// The order of steps protects the document: the page list and the deletion are checked first, then
// come the questions the user may decline, then the writing, and the deletion runs last. A failed
// or declined step before that returns with the pages still in place.
void PageToolsDialog::extract()
{
    PdfDocument &document = *m_host.document;
    const QString title = uiTranslate(QStringLiteral("Извлечение"));
    const QList<int> pages = PageTools::parsePageList(m_pages->text(), document.pageCount());
    if (pages.isEmpty()) {
        m_host.prompts->warning(this, title, uiTranslate(QStringLiteral("Не указаны страницы")));
        return;
    }
    const bool remove = m_deleteAfter->isChecked();
    // Tested before a file name is asked for, so the user does not choose a target for a job that
    // cannot go ahead.
    if (remove && PageTools::deletesEveryPage(pages, document.pageCount())) {
        m_host.prompts->warning(this, title,
            uiTranslate(QStringLiteral("Нельзя удалить все страницы: в документе должна остаться хотя бы одна. "
                                       "Снимите флажок удаления или выберите не все страницы.")));
        return;
    }
    QString chosen = m_host.prompts->saveFileName(
        this, uiTranslate(QStringLiteral("Сохранить извлечённые страницы")), QString(), QStringLiteral("PDF (*.pdf)"));
    if (chosen.isEmpty())
        return;
    chosen = withPdfSuffix(chosen);
    const bool separately = m_eachPage->isChecked();
    // The names written in this mode are derived from the chosen one, so the save prompt cannot
    // have asked about replacing them. Choosing "out.pdf" for index 2 checks "out_003.pdf". One
    // question covers all the files found.
    if (separately) {
        bool taken = false;
        for (int index : pages)
            taken = taken || QFileInfo::exists(PageTools::separatePagePath(chosen, index));
        if (taken
            && !m_host.prompts->yesNo(this, title,
                uiTranslate(QStringLiteral("Некоторые файлы страниц уже существуют рядом с выбранным именем. "
                                           "Заменить их?"))))
            return;
    }
    // Asked only when pages will be deleted, and after the last question, so a declined prompt
    // does not commit pending edits. It comes before the writing, so a refusal leaves no new files
    // behind.
    if (remove && m_host.beforePagesChange && !m_host.beforePagesChange())
        return;
    QString error;
    if (!PageTools::extractPages(document, pages, chosen, separately, error)) {
        m_host.prompts->error(this, uiTranslate(QStringLiteral("Ошибка")), uiTranslate(error));
        return;
    }
    // Reached only after the extraction reported success, so the pages exist in the new files
    // before they leave the document. The host hears of it afterwards and can refresh what it
    // shows.
    if (remove) {
        PageTools::deletePages(document, pages);
        if (m_host.pagesDeleted)
            m_host.pagesDeleted();
    }
    if (m_host.showStatus)
        m_host.showStatus(uiTranslate(QStringLiteral("Извлечено %1 стр. → %2"))
                              .arg(pages.size())
                              .arg(QFileInfo(chosen).fileName()));
    accept();
}

// First half of a merge, on the GUI thread: everything that needs the user happens here, because
// the worker cannot open dialogs. An early return leaves the dialog open with its list unchanged.
void PageToolsDialog::merge()
{
    QStringList files;
    for (int row = 0; row < m_mergeList->count(); ++row)
        files << m_mergeList->item(row)->data(Qt::UserRole).toString();
    if (files.size() < 2) {
        m_host.prompts->warning(this, uiTranslate(QStringLiteral("Объединение")),
            uiTranslate(QStringLiteral("Добавьте PDF для объединения")));
        return;
    }
    QString chosen = m_host.prompts->saveFileName(this,
        uiTranslate(QStringLiteral("Сохранить объединённый документ")), PageTools::proposedMergePath(files.first()),
        QStringLiteral("PDF (*.pdf)"));
    if (chosen.isEmpty())
        return;
    // Kept in a member because mergeDone() needs it after this call has returned.
    m_mergeTarget = withPdfSuffix(chosen);

    // Workbooks without a converter are previewed here, one after another,
    // before anything runs; closing a preview ends the merge with nothing
    // written. Their pages then join the merge as ready PDFs.
    QHash<QString, PageTools::Converted> ready;
    for (const QString &file : std::as_const(files)) {
        // Skipping paths already in the table means a workbook is previewed once. The key is the
        // same string the worker later passes to the converter.
        if (file.isEmpty() || ready.contains(file) || !XlsxFallback::applies(file))
            continue;
        const XlsxFallback::Prepared sheets = XlsxFallback::prepare(file, *m_host.prompts, this);
        if (!sheets.accepted)
            return;
        // A workbook that was accepted but could not be written is stored too, with its error in
        // place of a path, so it does not stop the other files here. Holding the temporary folder
        // in keep stops the PDF from being deleted before the worker reads it.
        PageTools::Converted converted;
        converted.pdfPath = sheets.result.pdfPath;
        converted.error = sheets.result.error;
        converted.keep = sheets.result.tempDir;
        ready.insert(file, converted);
    }
    PageTools::Converter convert = m_host.converter;
    if (!ready.isEmpty()) {
        // The table is captured by value, so the worker owns a copy that outlives this call and
        // keeps the temporary folders alive. For "a.pdf" and "b.xlsx", the second is answered from
        // the table and the first goes on to the host's converter.
        convert = [ready, base = m_host.converter](const QString &path,
                      const std::shared_ptr<std::atomic<bool>> &cancel) {
            const auto found = ready.constFind(path);
            return found != ready.constEnd() ? *found : base(path, cancel);
        };
    }

    // Each merge gets a new flag; a flag raised by an earlier cancelled merge would end this one
    // at once. It is atomic because the GUI thread sets it while the worker reads it.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_progress = new QProgressDialog(uiTranslate(QStringLiteral("Объединение файлов…")),
        uiTranslate(QStringLiteral("Отмена")), 0, int(files.size()), this);
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    // Otherwise the dialog would close itself at 3 of 3 files, while the output is still to be
    // written. mergeDone() removes it instead.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, this, [cancel = m_cancel] { cancel->store(true); });
    const QPointer<QProgressDialog> progress = m_progress;
    // This runs on the worker, where widgets must not be touched, so the update is queued to the
    // dialog's own thread. It may arrive after mergeDone() has disposed of the progress dialog,
    // which is why a QPointer is tested first.
    const auto report = [this, progress](int done, int) {
        QMetaObject::invokeMethod(this, [progress, done] {
            if (progress)
                progress->setValue(done);
        });
    };
    // The task captures copies of its inputs and does not read the dialog's members, so the list
    // and the fields need no lock.
    m_merging.setFuture(QtConcurrent::run(
        [files, target = m_mergeTarget, convert, cancel = m_cancel, report] {
            return PageTools::mergeFiles(files, target, convert, cancel, report);
        }));
    m_progress->show();
}

// Second half of a merge, called once the future has finished, so result() does not block. The
// signal goes out for every ending, before any message box opens.
void PageToolsDialog::mergeDone()
{
    if (m_progress)
        m_progress->deleteLater();
    const PageTools::MergeOutcome outcome = m_merging.result();
    emit mergeEnded();
    if (outcome.cancelled)
        return; // nothing was written; the dialog stays with its list
    // Files that could not be added do not make the merge fail: the warning lists them and the
    // method goes on. Only an overall error stops it, leaving the dialog open for another try.
    if (!outcome.failures.isEmpty())
        m_host.prompts->warning(this, uiTranslate(QStringLiteral("Ошибки объединения")),
            uiTranslate(QStringLiteral("Не удалось добавить:\n")) + outcome.failures.join(QLatin1Char('\n')));
    if (!outcome.error.isEmpty()) {
        m_host.prompts->error(this, uiTranslate(QStringLiteral("Ошибка")), uiTranslate(outcome.error));
        return;
    }
    // Started from inside the window, the result is opened without asking. In shell mode the check
    // box decides, and the window is brought up as well; m_openResult is null outside that mode.
    if (!m_shell || (m_openResult && m_openResult->isChecked())) {
        if (m_host.openFile)
            m_host.openFile(m_mergeTarget);
        if (m_shell && m_host.showWindow)
            m_host.showWindow();
    }
    if (m_host.showStatus)
        m_host.showStatus(uiTranslate(QStringLiteral("Объединено %1 стр. → %2"))
                              .arg(outcome.pages)
                              .arg(QFileInfo(m_mergeTarget).fileName()));
    accept();
}
