// Export of the open document as PDF, plain text, HTML or one picture per
// page. Composite: it locks only through the operations it calls.

#include "pdf/pdfdocument.h"

#include "pdf/atomicfile.h"
#include "pdf/pdfium_api.h"
#include "pdf/pdfsearchworkers.h"
#include "text/coretranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QThread>
#include <algorithm>
#include <deque>
#include <future>

namespace {

// Page pictures waiting to be compressed and written, at most.
constexpr qint64 kWritingBytes = 256ll * 1024 * 1024;

// Writes `bytes` to `path` through a sibling that replaces the target only
// once complete. *opened tells whether the file could be started at all.
bool writeWholeFile(const QString &path, const QByteArray &bytes, bool *opened, QString *error)
{
    AtomicFile out(path);
    *opened = out.open(error);
    if (!*opened)
        return false;
    if (out.device()->write(bytes) != bytes.size()) {
        *error = out.device()->errorString();
        out.discard();
        return false;
    }
    return out.commit(error);
}

bool writeImageFile(const QString &path, const QImage &image, const QByteArray &format)
{
    AtomicFile out(path);
    if (!out.open(nullptr))
        return false;
    QImageWriter writer(out.device(), format);
    if (!writer.write(image)) {
        out.discard();
        return false;
    }
    return out.commit(nullptr);
}

// Every page's text as extractAllTextAllPages() gives it; false once
// cancelled. Building the engine's text pages is nearly all the work, and
// the engine serves one thread of a process at a time: a long document is
// read off the GUI thread by two page-search helpers and this process side
// by side, each a
// third of the pages (the helpers take the first two thirds, as they start
// a little later). Pages a helper did not answer are read here.
bool readingTextOfAllPages(const PdfDocument &document, const PdfDocument::CancelFlag &cancel,
    const std::function<void(int page, int count)> &progress, QString *out)
{
    const int count = document.pageCount();
    std::vector<QString> texts(size_t(std::max(count, 0)));
    const auto cancelled = [&cancel] { return cancel && cancel->load(); };
    if (cancelled())
        return false;
    int done = 0;
    const auto readHere = [&](int page) {
        texts[size_t(page)] = document.extractAllText(page);
        if (progress)
            progress(++done, count);
    };
    PdfSearchWorkers::Settings settings;
    // Reading the helpers' answers turns this thread's event loop, which on
    // the GUI thread would run the window's events in the middle of it.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        settings.program = app->property("qorlSearchWorkerProgram").toString();
    settings.processes = 2;
    // A helper is ready in some tens of milliseconds, the time of about
    // ten pages here.
    settings.minPagesPerProcess = 10;
    const int helped = PdfSearchWorkers::processCount(settings, count * 2 / 3) > 0 ? count * 2 / 3 : 0;
    QList<int> theirs;
    for (int page = 0; page < helped; ++page)
        theirs.append(page);
    const QList<int> left = PdfSearchWorkers::readTexts(
        document, theirs, settings, cancelled,
        [&](int page, const QString &text) {
            texts[size_t(page)] = text;
            if (progress)
                progress(++done, count);
        },
        [&] {
            for (int page = helped; page < count && !cancelled(); ++page) {
                readHere(page);
                // The helpers' answers wait in pipes until this thread
                // takes them; a full pipe would stop a helper.
                QCoreApplication::processEvents();
            }
        });
    for (int page : left) {
        if (cancelled())
            break;
        readHere(page);
    }
    if (cancelled())
        return false;
    qsizetype size = count;
    for (const QString &text : texts)
        size += text.size();
    out->clear();
    out->reserve(size);
    for (int page = 0; page < count; ++page) {
        if (page)
            *out += QLatin1Char('\n');
        *out += texts[size_t(page)];
    }
    return true;
}

} // namespace

bool PdfDocument::exportDocument(const QString &format, const QString &path, int dpi,
                                 const CancelFlag &cancel,
                                 const std::function<void(int page, int count)> &progress)
{
    const QString kind = format.toLower();
    if (kind == QLatin1String("pdf"))
        return save(path);

    const bool html = kind == QLatin1String("html") || kind == QLatin1String("xhtml");
    if (kind == QLatin1String("txt") || html) {
        QString text;
        if (!readingTextOfAllPages(*this, cancel, progress, &text)) {
            setLastError(coreTranslate(QStringLiteral("Экспорт отменён.")));
            return false;
        }
        // The engine ends lines with CR LF; a Linux text file ends them with LF.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // The page names its encoding, or a browser guesses one and garbles
        // every letter beyond ASCII; the XHTML form is well-formed XML.
        if (kind == QLatin1String("html")) {
            text = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                  "<title>%1</title></head>\n<body><pre>%2</pre></body></html>\n")
                       .arg(QFileInfo(path).completeBaseName().toHtmlEscaped(), text.toHtmlEscaped());
        } else if (html) {
            text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                                  "<meta charset=\"utf-8\"/><title>%1</title></head>\n"
                                  "<body><pre>%2</pre></body></html>\n")
                       .arg(QFileInfo(path).completeBaseName().toHtmlEscaped(), text.toHtmlEscaped());
        }
#ifdef Q_OS_WIN
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n")); // a text-mode file
#endif
        bool opened = false;
        QString error;
        if (writeWholeFile(path, text.toUtf8(), &opened, &error))
            return true;
        // A file that could not even be started keeps the previous message;
        // one that failed while being written says why.
        if (opened) {
            QString text = coreTranslate(QStringLiteral("Не удалось записать файл:\n%1")).arg(path);
            if (!error.isEmpty())
                text += QStringLiteral("\n") + error;
            setLastError(text);
        }
        return false;
    }

    if (kind == QLatin1String("png") || kind == QLatin1String("jpg")
        || kind == QLatin1String("jpeg") || kind == QLatin1String("bmp")) {
        const double scale = std::clamp(dpi, 36, 600) / 72.0;
        const QByteArray imageFormat = kind == QLatin1String("jpg") || kind == QLatin1String("jpeg")
            ? QByteArray("JPG")
            : kind.toLatin1();
        const QFileInfo target(path);
        const int count = pageCount();
        auto fileOf = [&](int n) {
            return count == 1
                ? path
                : target.dir().filePath(
                    QStringLiteral("%1_%2.%3")
                        .arg(target.completeBaseName(),
                            QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')), target.suffix()));
        };
        // The engine draws one page at a time; compressing and writing a
        // picture costs about as much again and needs no engine, so it runs
        // on threads of its own while the next pages are drawn. The pictures
        // waiting there are bounded in bytes as well as in number.
        struct Pending {
            QString file;
            std::future<bool> written;
        };
        std::deque<Pending> pending;
        const int writers = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
        QString failedFile;
        // Takes the oldest picture's result; false once any write failed.
        auto collectOldest = [&] {
            Pending oldest = std::move(pending.front());
            pending.pop_front();
            if (!oldest.written.get() && failedFile.isEmpty())
                failedFile = oldest.file;
            return failedFile.isEmpty();
        };
        auto finish = [&](bool ok) {
            while (!pending.empty())
                ok = collectOldest() && ok;
            if (!failedFile.isEmpty()) {
                setLastError(coreTranslate(QStringLiteral("Не удалось сохранить изображение:\n%1"))
                                 .arg(failedFile));
                return false;
            }
            return ok;
        };
        for (int n = 1; n <= count; ++n) {
            if (cancel && cancel->load()) {
                finish(false);
                setLastError(coreTranslate(QStringLiteral("Экспорт отменён.")));
                return false;
            }
            if (progress)
                progress(n - 1, count);
            // A picture file is not a screen: text is smoothed in grey, not
            // in the colour fringes of sub-pixel smoothing.
            QImage image
                = renderAreaWithFlags(n - 1, scale, 0, QRect(0, 0, 1 << 30, 1 << 30), pdfium::RENDER_ANNOT)
                      .convertToFormat(QImage::Format_RGB32);
            if (image.isNull()) {
                if (finish(true))
                    setLastError(
                        coreTranslate(QStringLiteral("Не удалось отрисовать страницу %1.")).arg(n));
                return false;
            }
            const qint64 bytes = std::max<qint64>(image.sizeInBytes(), 1);
            const size_t inFlight = size_t(std::clamp<qint64>(kWritingBytes / bytes, 1, writers));
            while (pending.size() >= inFlight)
                if (!collectOldest())
                    return finish(false);
            const QString file = fileOf(n);
            pending.push_back({ file,
                std::async(std::launch::async, [file, picture = std::move(image), imageFormat] {
                    return writeImageFile(file, picture, imageFormat);
                }) });
        }
        return finish(true);
    }

    setLastError(QStringLiteral("Export format is not implemented in the PDFium backend yet: %1")
                     .arg(format));
    return false;
}
