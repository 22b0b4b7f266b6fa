/*
 * Shows a workbook sheet by sheet with its page breaks and turns all sheets into one PDF. The
 * constructor reads the workbook once, and the handlers pass paper, orientation and sheet on to
 * the preview. After the dialog is accepted, writePdf() calls buildPages(), which lays out and
 * paints the pages and hands each to a sink; the sink packs them on another thread and writes them
 * in order. Painting and writing stay on the calling thread.
 */
#include "import/xlsximportdialog.h"

#include "app/translation.h"
#include "import/xlsxlayout.h"
#include "import/xlsxpainting.h"
#include "import/xlsxpreviewwidget.h"
#include "import/xlsxreader.h"
#include "pdf/rasterpdfwriter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <memory>

XlsxImportDialog::XlsxImportDialog(const QString &path, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(uiTranslate(QStringLiteral("Импорт Excel: ")) + QFileInfo(path).fileName());
    resize(820, 660);
    m_book = readXlsxWorkbook(path);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Бумага:"), this));
    m_paperCombo = new QComboBox(this);
    // i18n-ignore-begin (paper names are the same in every language)
    m_paperCombo->addItems({ QStringLiteral("A4 (210×297)"), QStringLiteral("A3 (297×420)"),
                             QStringLiteral("Letter (216×279)"), QStringLiteral("Legal (216×356)") });
    // i18n-ignore-end
    top->addWidget(m_paperCombo);
    auto *portrait = new QRadioButton(QStringLiteral("Книжная"), this);
    auto *landscape = new QRadioButton(QStringLiteral("Альбомная"), this);
    portrait->setChecked(true);
    m_orientationGroup = new QButtonGroup(this);
    m_orientationGroup->addButton(portrait, 0);
    m_orientationGroup->addButton(landscape, 1);
    top->addWidget(portrait);
    top->addWidget(landscape);
    m_scaleToWidth = new QCheckBox(QStringLiteral("Масштаб по ширине"), this);
    m_scaleToWidth->setChecked(true);
    top->addWidget(m_scaleToWidth);
    top->addStretch();
    m_pageCountLabel = new QLabel(this);
    top->addWidget(m_pageCountLabel);
    layout->addLayout(top);

    // An unreadable workbook still gets a dialog, with this message in place of sheet tabs.
    // Accepting it is possible and builds no pages.
    if (!m_book.opened) {
        auto *problem = new QLabel(
            QStringLiteral("Книга Excel не прочитана: файл повреждён или не является книгой XLSX."), this);
        problem->setWordWrap(true);
        layout->addWidget(problem);
    }

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(2);
    for (int i = 0; i < m_book.sheets.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setText(m_book.sheets[i].name);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setChecked(i == 0);
        connect(button, &QToolButton::clicked, this, [this, i] { onSheetSelected(i); });
        m_sheetButtons.append(button);
        tabs->addWidget(button);
    }
    tabs->addStretch();
    layout->addLayout(tabs);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setMinimumHeight(400);
    // Created without a parent because setWidget() gives the scroll area ownership.
    m_preview = new XlsxPreviewWidget;
    m_scrollArea->setWidget(m_preview);
    layout->addWidget(m_scrollArea, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Импортировать"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_paperCombo, &QComboBox::currentIndexChanged, this, &XlsxImportDialog::onPaperChanged);
    connect(m_orientationGroup, &QButtonGroup::idClicked, this, [this] { onOrientChanged(); });
    connect(m_scaleToWidth, &QCheckBox::toggled, this, [this] { onScaleToggled(); });
    connect(m_preview, &XlsxPreviewWidget::pageBreaksChanged, this, &XlsxImportDialog::refreshPageCount);

    // The combo box took its first entry before the signals were connected, so the handler is
    // called by hand. It must come before onSheetSelected(), which passes m_paperSize on to the
    // preview.
    onPaperChanged(0);
    if (!m_book.sheets.isEmpty())
        onSheetSelected(0);
    else
        m_preview->setSheet(nullptr, nullptr, {});
    refreshPageCount();
}

XlsxImportDialog::~XlsxImportDialog() = default;

void XlsxImportDialog::refreshPageCount()
{
    m_pageCountLabel->setText(uiTranslate(QStringLiteral("Страниц: %1")).arg(m_preview->pageCount()));
}

void XlsxImportDialog::onPaperChanged(int index)
{
    m_paperSize = XlsxLayout::paperSize(index);
    m_landscape = m_orientationGroup->checkedId() == 1;
    m_preview->setPaperSize(m_paperSize, m_landscape);
    refreshPageCount();
}

void XlsxImportDialog::onOrientChanged()
{
    m_landscape = m_orientationGroup->checkedId() == 1;
    m_preview->setPaperSize(m_paperSize, m_landscape);
    refreshPageCount();
}

void XlsxImportDialog::onScaleToggled()
{
    m_preview->setPaperSize(m_paperSize, m_landscape);
    refreshPageCount();
}

// Puts one sheet into the preview. Sheet data and styles are passed as pointers into m_book, which
// is filled once in the constructor and not changed afterwards.
void XlsxImportDialog::onSheetSelected(int index)
{
    if (index < 0 || index >= m_book.sheets.size())
        return;
    m_currentSheet = index;
    const XlsxSheetInfo &sheet = m_book.sheets[index];
    m_preview->setSheet(&sheet.data, &m_book.styles, sheet.charts);
    m_preview->setPaperSize(m_paperSize, m_landscape);
    refreshPageCount();
    // setChecked() does not emit clicked(), so bringing the buttons into line does not call this
    // method again.
    for (int i = 0; i < m_sheetButtons.size(); ++i)
        m_sheetButtons[i]->setChecked(i == index);
}

// Works in two passes: all sheets are laid out first, which gives the total for the progress and
// lets the limits stop the job before a page is painted; then the pages are painted one by one. A
// workbook that was not read or has no sheets counts as success with 0 pages. When the sink
// refuses a page, ok is false and error stays empty, which tells the caller that the reason lies
// on its own side.
XlsxImportDialog::BuildResult XlsxImportDialog::buildPages(QSizeF &pageSize, const PageSink &sink,
                                                           const Progress &progress) const
{
    BuildResult result;
    if (!m_book.opened || m_book.sheets.isEmpty()) {
        result.ok = true;
        return result;
    }
    const QSizeF paper = XlsxLayout::orientedPaper(m_paperSize, m_landscape);
    pageSize = paper;
    const bool fit = m_scaleToWidth->isChecked();
    QList<XlsxPainting::SheetPages> sheets;
    qint64 total = 0;
    for (int i = 0; i < m_book.sheets.size(); ++i) {
        const XlsxSheetInfo &sheet = m_book.sheets[i];
        // The preview holds one sheet at a time, so its breaks belong to the current sheet alone.
        // The others are laid out with an empty list.
        const QList<int> breaks = i == m_currentSheet ? m_preview->breaks() : QList<int>();
        sheets.append(XlsxPainting::prepareSheet(sheet.data, &m_book.styles, sheet.charts, breaks, paper, fit));
        total += sheets.last().pages.size();
        // Tested after each sheet, so an oversized workbook is refused without laying out the
        // rest. A total equal to the limit is still accepted.
        if (total > maxPages) {
            result.error = uiTranslate(QStringLiteral("В листах Excel больше 2000 страниц."));
            return result;
        }
    }
    const QSize pixels = XlsxLayout::pagePixels(paper);
    // The cast comes before the multiplication: 50000 by 50000 pixels is 2,500,000,000, which does
    // not fit in a 32-bit int.
    if (qint64(pixels.width()) * pixels.height() > maxPagePixels) {
        result.error = uiTranslate(QStringLiteral("Страница листа больше 40 мегапикселей."));
        return result;
    }
    for (const XlsxPainting::SheetPages &sheet : sheets) {
        if (sheet.pages.isEmpty())
            continue;
        const XlsxLayout::MergeIndex merges(sheet.sheet->merges);
        for (int n = 0; n < sheet.pages.size(); ++n) {
            // Asked before each page is painted, so a cancel saves that work. Three pages report
            // 0, 1 and 2 of 3 here, and the call after the loops reports 3 of 3.
            if (progress && !progress(result.pages, int(total))) {
                result.cancelled = true;
                result.error = uiTranslate(QStringLiteral("Импорт отменён."));
                return result;
            }
            if (!sink(XlsxPainting::renderPage(sheet, merges, n, paper), paper))
                return result;
            ++result.pages;
        }
    }
    if (progress)
        progress(result.pages, int(total));
    result.ok = true;
    return result;
}

XlsxImportDialog::BuildResult XlsxImportDialog::writePdf(const QString &path, QWidget *progressParent) const
{
    // Each page goes into the file as soon as it is painted and is dropped
    // there, so memory holds the workbook and a few pages however long the
    // run. The pictures keep every painted pixel: flat fills and thin grid
    // lines would blur as JPEG.
    rasterpdf::PageFileWriter out(path);
    // The sink can only answer true or false, so the reason for a refusal is left here for the end
    // of the method.
    QString sinkError;
    std::unique_ptr<QProgressDialog> dialog;
    if (progressParent) {
        dialog = std::make_unique<QProgressDialog>(uiTranslate(QStringLiteral("Подготовка страниц листов Excel…")),
                                                   uiTranslate(QStringLiteral("Отмена")), 0, 0, progressParent);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(300);
    }
    // Packing a page costs more than painting it, so a page is packed, in
    // bands on kPackingThreads threads, while the next one is painted: two
    // page pictures are alive at a time.
    constexpr int kPacking = 1;
    constexpr int kPackingThreads = 3;
    // A pool of its own lets waitForDone() wait for these packing jobs and nothing else in the
    // program.
    QThreadPool packers;
    packers.setMaxThreadCount(kPacking);
    // A page on its way to the file. Its pixel and point sizes are kept beside the future because
    // the packed bytes alone do not carry them.
    struct Packing {
        QFuture<QByteArray> data;
        QSize pixels;
        QSizeF points;
    };
    std::deque<Packing> packing;
    // Takes pages from the front of the queue, so they reach the file in the order they were
    // painted. result() blocks until the packing is done, which also holds back the painting when
    // packing is slower. Empty bytes are treated as a lack of memory.
    const auto writeOldest = [&] {
        Packing next = std::move(packing.front());
        packing.pop_front();
        rasterpdf::PageImage image;
        image.widthPt = next.points.width();
        image.heightPt = next.points.height();
        image.widthPx = next.pixels.width();
        image.heightPx = next.pixels.height();
        image.rgbFlate = true;
        image.data = next.data.result();
        if (image.data.isEmpty()) {
            sinkError = uiTranslate(QStringLiteral("не хватает памяти для страницы."));
            return false;
        }
        if (!out.addPage(image)) {
            sinkError = out.errorString();
            return false;
        }
        return true;
    };
    QSizeF size(-1, -1);
    BuildResult result = buildPages(
        size,
        [&](const QImage &page, QSizeF points) {
            // The lambda holds its own QImage, which shares the pixels instead of copying them and
            // keeps them alive until they are packed.
            packing.push_back({ QtConcurrent::run(&packers,
                                                [page] { return rasterpdf::imageToRgbFlateBytes(page, kPackingThreads); }),
                                page.size(), points });
            // With kPacking at 1, the first page is only queued. The second makes the queue 2
            // long, so the first is waited for and written, and the second packs while the third
            // is painted.
            while (int(packing.size()) > kPacking)
                if (!writeOldest())
                    return false;
            return true;
        },
        [&](int done, int total) {
            // Painting blocks the GUI thread, so events are handled between pages; otherwise the
            // dialog would not redraw and a click on its cancel button would not be seen. Without
            // a dialog the run cannot be cancelled.
            if (!dialog)
                return true;
            dialog->setMaximum(total);
            dialog->setValue(done);
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        });
    // After the last page, up to kPacking pages are still queued and must be written before the
    // file is finished. Clearing the error on failure sends the result to the sinkError branch
    // below.
    while (result.ok && !packing.empty()) {
        if (!writeOldest()) {
            result.ok = false;
            result.error.clear();
        }
    }
    // Pages still packing after a stop are waited for, not written.
    packers.waitForDone();
    packing.clear();
    auto failed = [&](const QString &why) {
        result.ok = false;
        result.error = uiTranslate(QStringLiteral("Не удалось записать PDF листов Excel: %1")).arg(why);
        return result;
    };
    // A message from buildPages(), for a limit or a cancel, is returned as it is with its
    // cancelled flag. An empty one means that packing or writing failed, so sinkError is wrapped
    // into the message.
    if (!result.ok)
        return result.error.isEmpty() ? failed(sinkError) : result;
    // A workbook without pages writes nothing.
    if (out.pageCount() == 0)
        return result;
    // The result counts as good only once the file has been completed; a failure here turns ok
    // back to false although every page was added.
    if (!out.finish())
        return failed(out.errorString());
    return result;
}
