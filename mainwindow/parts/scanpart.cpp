/*
 * Shows at most one scan dialog and carries each picture its panel reports into a document. The
 * picture is first written as a one-page PDF in a private temporary folder. With no document open
 * that file becomes a new one; otherwise its page is appended, shown and, if the document has a
 * file, saved. Once written, the temporary file is removed whichever way the scan goes. Dialog,
 * panel and thumbnails are held by guarded pointers, because they can be destroyed while this part
 * lives on.
 */
#include "mainwindow/parts/scanpart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "scan/scantab.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QVBoxLayout>

ScanPart::ScanPart(WindowContext &context, NewDocument newDocument, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_newDocument(std::move(newDocument))
{
    m_context.commands().provide("scanner", "Сканер", [this] { showScanDialog(); });
}

// The dialog's parent is the frame, not this part, so it has to be deleted here. If it was closed
// and deleted earlier, the guarded pointer is null and the delete does nothing.
ScanPart::~ScanPart()
{
    // The dialog's panel waits for its run and releases the device.
    delete m_dialog.data();
}

void ScanPart::attachThumbnails(PageThumbnailPanel *panel)
{
    m_thumbnails = panel;
}

void ScanPart::showScanDialog()
{
    if (m_dialog) {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    QWidget *frame = m_context.frameWidget();
    auto *dialog = new QDialog(frame);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // Closing deletes the dialog, which clears both guarded pointers, so a later call builds a
    // fresh one instead of raising a dead window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(uiTranslate(QStringLiteral("Сканирование")));
    dialog->resize(1120, 720);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(label(uiTranslate(QStringLiteral("Сканирование")), QStringLiteral("DialogTitle")));
    QLabel *subtitle = label(uiTranslate(QStringLiteral(
        "Получите изображение со сканера и добавьте его в текущий PDF или создайте новый документ.")),
        QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    auto *panel = new ScanTab(dialog);
    layout->addWidget(panel, 1);
    connect(panel, &ScanTab::pageScanned, this, &ScanPart::onPageScanned);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *close = dialogButton(uiTranslate(QStringLiteral("Закрыть")),
                                      QStringLiteral("SecondaryDialogButton"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    m_dialog = dialog;
    m_panel = panel;
    // With a frame centred at (960, 540), the 1120 by 720 dialog, whose own centre is (559, 359),
    // goes to (401, 181).
    if (frame)
        dialog->move(frame->frameGeometry().center() - dialog->rect().center());
    dialog->show();
}

// The folder is made at the first scan, reused by later ones and deleted along with this part. An
// empty result means it could not be created.
QString ScanPart::temporaryPdfPath()
{
    // A folder of the window's own, not a fixed name in the shared one.
    if (!m_folder || !m_folder->isValid())
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qorl-scan-XXXXXX"));
    if (!m_folder->isValid())
        return QString();
    return m_folder->filePath(QStringLiteral("qorl_scan_%1.pdf").arg(QDateTime::currentMSecsSinceEpoch()));
}

// Picks a name but creates nothing. If the name ending in -0 is taken for this millisecond, -1 is
// tried, and so on up to -999; an empty result means no folder or no free name.
QString ScanPart::keptScanPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/scans");
    if (!QDir().mkpath(folder))
        return QString();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 1000; ++i) {
        const QString candidate = QStringLiteral("%1/scan-%2-%3.pdf").arg(folder).arg(now).arg(i);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

bool ScanPart::writeScanPdf(const QImage &image, const QString &path)
{
    // Qt gives the resolution in dots per metre, and a metre has 39.3701 inches. A picture of 2480
    // by 3508 dots at 11811 per metre is about 300 dpi, so the page is 595.2 by 841.9 points, or
    // about 210 by 297 mm.
    const double dpiX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() / 39.3701 : 300.0;
    const double dpiY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() / 39.3701 : 300.0;
    {
        QPdfWriter writer(path);
        const QSizeF points(image.width() * 72.0 / dpiX, image.height() * 72.0 / dpiY);
        writer.setPageSize(QPageSize(points / 72.0 * 25.4, QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(image.dotsPerMeterX() >= 1 ? qRound(image.dotsPerMeterX() / 39.3701) : 300);
        QPainter painter;
        if (!painter.begin(&writer))
            return false;
        // The picture is stretched over the whole page in device units, so rounding the writer's
        // resolution to a whole dpi does not leave a border or crop the picture.
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), image);
        painter.end();
    }
    // The writer went out of scope above, so the file is finished and its size can be judged.
    const QFileInfo written(path);
    return written.exists() && written.size() > 0;
}

void ScanPart::onPageScanned(QImage image)
{
    if (image.isNull())
        return;
    const QString path = temporaryPdfPath();
    if (path.isEmpty() || !writeScanPdf(image, path)) {
        m_context.showStatus(uiTranslate(QStringLiteral("Не удалось создать PDF из отсканированной страницы")));
        return;
    }
    if (!m_context.hasDocument()) {
        bool opened = false;
        if (m_newDocument) {
            opened = m_newDocument(path);
        } else {
            // The page must outlive this window's temporary folder.
            const QString kept = keptScanPath();
            // The steps stop at the first failure. QFile::copy refuses to overwrite, which is why
            // the name has to be a free one.
            opened = !kept.isEmpty() && QFile::copy(path, kept) && m_context.openFile(kept);
        }
        QFile::remove(path);
        if (opened)
            m_context.showStatus(uiTranslate(QStringLiteral("Создан PDF из отсканированной страницы")));
        return;
    }
    // A scan that arrives while the window is busy is dropped, not queued.
    if (m_context.isBusy()) {
        QFile::remove(path);
        m_context.showStatus(uiTranslate(QStringLiteral("Окно занято: отсканированная страница не добавлена")));
        return;
    }
    PdfDocument &document = m_context.document();
    // The count before appending is also the zero-based index of the new page: with 4 pages, n is
    // 4 and the user is told of page 5.
    const int n = document.pageCount();
    const bool appended = document.appendPage(path, 0);
    QFile::remove(path);
    if (!appended) {
        m_context.showStatus(uiTranslate(QStringLiteral("Ошибка добавления отсканированной страницы")));
        return;
    }
    if (m_thumbnails)
        m_thumbnails->pagesInserted(n, 1);
    m_context.pdfView().pagesInserted(n, 1);
    m_context.pdfView().setCurrentPage(n);
    m_context.pageListChanged();
    // The user's file takes the page at once; a file that cannot be written
    // is said so, never reported as a page added.
    const QString own = document.filePath();
    if (!own.isEmpty() && !document.save(own)) {
        m_context.documentModified();
        m_context.showStatus(uiTranslate(QStringLiteral("Страница %1 добавлена, но файл не сохранён: %2"))
                                 .arg(n + 1)
                                 .arg(document.lastError()));
        return;
    }
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("Страница %1 добавлена из сканера")).arg(n + 1));
}
