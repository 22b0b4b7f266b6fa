// Conversion of one file into a PDF on disk: the checks every file passes,
// PDFs passed through untouched, office and text documents handed to the
// converter seam, pictures and comic archives drawn page by page.

#include "import/pageimport.h"

#include "import/converterseam.h"
#include "import/pagewriter.h"

#include "app/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>

#include <algorithm>

namespace PageImport {

namespace {

// A frame of the largest admitted size in the widest pixel format the
// reader may pick (16 bits per channel with alpha), in MiB.
constexpr int kLargestFrameMiB = int((kMaxPixels * 8 + (1 << 20) - 1) >> 20);

constexpr double kDefaultDpi = 150.0;
constexpr double kMaxSidePoints = 14400.0;

// The readers leave a picture that records no density at the toolkit's
// screen default, so that value counts as unrecorded: a picture truly made
// at the screen's density is then taken at the default as well.
int unrecordedDotsPerMeter()
{
    static const int value = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    return value;
}

double dotsPerInch(int dotsPerMeter)
{
    return dotsPerMeter > 0 && dotsPerMeter != unrecordedDotsPerMeter() ? dotsPerMeter * 0.0254
                                                                        : kDefaultDpi;
}

bool isTextOrOffice(const QString &suffix)
{
    return officeExtensions().contains(suffix) || textExtensions().contains(suffix);
}

} // namespace

void allowLargePictures()
{
    if (QImageReader::allocationLimit() < kLargestFrameMiB)
        QImageReader::setAllocationLimit(kLargestFrameMiB);
}

bool frameSizeInPoints(QSize pixels, int dotsPerMeterX, int dotsPerMeterY, double &width,
    double &height, QString &error)
{
    width = pixels.width() * 72.0 / dotsPerInch(dotsPerMeterX);
    height = pixels.height() * 72.0 / dotsPerInch(dotsPerMeterY);
    const auto sideOk = [](double side) { return side >= 1.0 && side <= kMaxSidePoints; };
    if (sideOk(width) && sideOk(height))
        return true;
    error = uiTranslate(QStringLiteral("Недопустимый физический размер изображения."));
    return false;
}

bool writeImagePages(QImageReader &reader, QPdfWriter &writer, QPainter &painter, int &pageCount,
    const Options &options, QString &error)
{
    reader.setAutoTransform(true);
    const bool animated = reader.supportsAnimation();
    const int announced = reader.imageCount();
    int drawn = 0;
    for (;;) {
        if (isCancelled(options))
            return false;
        if (pageCount >= kMaxPages) {
            error = uiTranslate(QStringLiteral("Слишком много страниц (максимум 2000)."));
            return false;
        }
        // Judged by the announced size, so an oversized picture is refused
        // before any of it is decoded.
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * qint64(size.height()) > kMaxPixels) {
            error = uiTranslate(QStringLiteral("Изображение повреждено или превышает 40 мегапикселей."));
            return false;
        }
        const QImage frame = reader.read();
        if (frame.isNull()) {
            error = reader.errorString();
            return false;
        }
        double width = 0;
        double height = 0;
        if (!frameSizeInPoints(
                frame.size(), frame.dotsPerMeterX(), frame.dotsPerMeterY(), width, height, error))
            return false;
        writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point, QString(),
            QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        const bool pageReady = pageCount == 0 ? painter.begin(&writer) : writer.newPage();
        if (!pageReady) {
            error = uiTranslate(QStringLiteral("Не удалось создать страницу PDF."));
            return false;
        }
        const QRectF page(0, 0, writer.width(), writer.height());
        painter.fillRect(page, Qt::white);
        painter.drawImage(page, frame);
        ++pageCount;
        ++drawn;
        // Of an animation only the first frame is a page.
        if (animated)
            return true;
        if (!reader.jumpToNextImage())
            break;
    }
    if (announced <= 0 || announced == drawn)
        return true;
    error = uiTranslate(QStringLiteral("Не удалось прочитать все страницы изображения: %1"))
                .arg(reader.errorString());
    return false;
}

Result convert(const QString &path, const Options &options)
{
    Result result;
    if (isCancelled(options)) {
        result.cancelled = true;
        return result;
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        result.error = uiTranslate(QStringLiteral("Не удалось прочитать файл: %1")).arg(path);
        return result;
    }
    if (file.size() < 1 || file.size() > kMaxFileBytes) {
        result.error = uiTranslate(QStringLiteral("Файл пуст или превышает ограничение 512 МБ."));
        return result;
    }
    const QByteArray head = file.read(1024);
    file.close();
    if (head.contains("%PDF-")) {
        result.pdfPath = path;
        return result;
    }

    result.tempDir = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/qorl-import-XXXXXX");
    if (!result.tempDir->isValid()) {
        result.error = uiTranslate(QStringLiteral("Не удалось создать временную папку."));
        return result;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (isTextOrOffice(suffix)) {
        QString pdfPath;
        if (officePdf(path, suffix, *result.tempDir, options, pdfPath, result.error))
            result.pdfPath = pdfPath;
    } else {
        allowLargePictures();
        result.pdfPath = result.tempDir->filePath(QStringLiteral("converted.pdf"));
        bool ok = false;
        // A JPEG a PDF can hold as it is goes in unchanged; everything else
        // is drawn.
        const JpegPage plain = suffix == QLatin1String("cbz")
            ? writeComicPlain(path, result.pdfPath, options, result.error)
            : writeJpegPage(path, result.pdfPath, result.error);
        if (plain != JpegPage::NotPlain) {
            ok = plain == JpegPage::Written;
        } else {
            QPdfWriter writer(result.pdfPath);
            writer.setResolution(72);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
            if (suffix == QLatin1String("cbz")) {
                ok = writeComic(path, writer, options, result.error);
            } else {
                QImageReader reader(path);
                if (!reader.canRead()) {
                    result.error = uiTranslate(QStringLiteral(
                        "Формат не поддерживается или отсутствует декодер изображения. "
                        "Экспортируйте исходный документ в PDF."));
                } else {
                    QPainter painter;
                    int pageCount = 0;
                    ok = writeImagePages(reader, writer, painter, pageCount, options, result.error);
                    if (painter.isActive() && !painter.end())
                        ok = false;
                }
            }
        } // the writer finishes the file here
        if (!ok) {
            result.pdfPath.clear();
            if (result.error.isEmpty() && !isCancelled(options))
                result.error = uiTranslate(QStringLiteral("Не удалось создать страницу PDF."));
        }
    }
    if (isCancelled(options)) {
        result.cancelled = true;
        result.pdfPath.clear();
    }
    return result;
}

} // namespace PageImport
