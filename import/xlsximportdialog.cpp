#include "import/xlsximportdialog.h"

#include "app/translation.h"
#include "import/xlsxlayout.h"
#include "import/xlsxpainting.h"
#include "import/xlsxpreviewwidget.h"
#include "import/xlsxreader.h"
#include "pdf/pdfdocument.h"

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
#include <QTemporaryDir>
#include <QDir>
#include <QToolButton>
#include <QVBoxLayout>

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

void XlsxImportDialog::onSheetSelected(int index)
{
    if (index < 0 || index >= m_book.sheets.size())
        return;
    m_currentSheet = index;
    const XlsxSheetInfo &sheet = m_book.sheets[index];
    m_preview->setSheet(&sheet.data, &m_book.styles, sheet.charts);
    m_preview->setPaperSize(m_paperSize, m_landscape);
    refreshPageCount();
    for (int i = 0; i < m_sheetButtons.size(); ++i)
        m_sheetButtons[i]->setChecked(i == index);
}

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
        const QList<int> breaks = i == m_currentSheet ? m_preview->breaks() : QList<int>();
        sheets.append(XlsxPainting::prepareSheet(sheet.data, &m_book.styles, sheet.charts, breaks, paper, fit));
        total += sheets.last().pages.size();
        if (total > maxPages) {
            result.error = uiTranslate(QStringLiteral("В листах Excel больше 2000 страниц."));
            return result;
        }
    }
    const QSize pixels = XlsxLayout::pagePixels(paper);
    if (qint64(pixels.width()) * pixels.height() > maxPagePixels) {
        result.error = uiTranslate(QStringLiteral("Страница листа больше 40 мегапикселей."));
        return result;
    }
    for (const XlsxPainting::SheetPages &sheet : sheets) {
        if (sheet.pages.isEmpty())
            continue;
        const XlsxLayout::MergeIndex merges(sheet.sheet->merges);
        for (int n = 0; n < sheet.pages.size(); ++n) {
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
    // The engine keeps every picture of an open document uncompressed until
    // it is saved, so pages go out in small part files, each saved and
    // dropped, and are gathered into the result at the end, where their
    // streams stay compressed.
    constexpr int pagesPerPart = 2;
    BuildResult result;
    QTemporaryDir parts(QDir::temp().filePath(QStringLiteral("qorl-xlsx-XXXXXX")));
    if (!parts.isValid()) {
        result.error = uiTranslate(QStringLiteral("Не удалось записать PDF листов Excel: %1")).arg(parts.errorString());
        return result;
    }
    QList<QPair<QString, int>> partFiles;
    std::shared_ptr<PdfDocument> part;
    int inPart = 0;
    QString sinkError;
    auto flush = [&]() {
        if (!part || inPart == 0)
            return true;
        const QString file = parts.filePath(QStringLiteral("part-%1.pdf").arg(partFiles.size()));
        if (!part->saveAs(file)) {
            sinkError = part->lastError();
            return false;
        }
        partFiles.append({ file, inPart });
        part.reset();
        inPart = 0;
        return true;
    };
    std::unique_ptr<QProgressDialog> dialog;
    if (progressParent) {
        dialog = std::make_unique<QProgressDialog>(uiTranslate(QStringLiteral("Подготовка страниц листов Excel…")),
                                                   uiTranslate(QStringLiteral("Отмена")), 0, 0, progressParent);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(300);
    }
    QSizeF size(-1, -1);
    result = buildPages(
        size,
        [&](const QImage &page, QSizeF points) {
            if (!part)
                part = std::make_shared<PdfDocument>();
            if (!part->appendRenderedPage(page, points)) {
                sinkError = part->lastError();
                return false;
            }
            return ++inPart < pagesPerPart || flush();
        },
        [&](int done, int total) {
            if (!dialog)
                return true;
            dialog->setMaximum(total);
            dialog->setValue(done);
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        });
    if (result.ok && !flush())
        result.ok = false;
    auto failed = [&](const QString &why) {
        result.ok = false;
        result.error = uiTranslate(QStringLiteral("Не удалось записать PDF листов Excel: %1")).arg(why);
        return result;
    };
    if (!result.ok)
        return result.error.isEmpty() ? failed(sinkError) : result;
    if (partFiles.isEmpty())
        return result;
    auto whole = std::make_shared<PdfDocument>();
    if (!whole->createEmpty())
        return failed(whole->lastError());
    for (const auto &file : partFiles) {
        for (int i = 0; i < file.second; ++i) {
            if (!whole->appendPage(file.first, i))
                return failed(whole->lastError());
        }
    }
    if (!whole->saveAs(path))
        return failed(whole->lastError());
    return result;
}
