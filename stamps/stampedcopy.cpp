#include "stamps/stampedcopy.h"

#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "pdf/pdfpictureupdate.h"
#include "stamps/stamprendering.h"
#include "stamps/stamptemplatestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

double points(double mm)
{
    return mm * 72.0 / 25.4;
}

QString upperPairs(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(':')).toUpper();
}

QString distinguishedName(const QSslCertificate &cert, bool issuer)
{
    const QList<QByteArray> attributes
        = issuer ? cert.issuerInfoAttributes() : cert.subjectInfoAttributes();
    QStringList parts;
    for (const QByteArray &attribute : attributes) {
        const QStringList values = issuer ? cert.issuerInfo(attribute) : cert.subjectInfo(attribute);
        for (const QString &value : values)
            parts.append(QString::fromLatin1(attribute) + QLatin1Char('=') + value);
    }
    return parts.join(QStringLiteral(", "));
}

// Text drawn on a thread that never drew any loads its fonts again (the
// caches of font engines are the thread's own), which costs more than
// drawing the stamp. Copies made off the interface thread, one pool thread
// after another, draw their stamps on one thread kept for them.
struct StampThread : QThreadPool {
    StampThread()
    {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};
Q_GLOBAL_STATIC(StampThread, stampThread)

template <typename T> T drawnOnStampThread(const std::function<T()> &draw)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return draw();
    return QtConcurrent::run(static_cast<QThreadPool *>(stampThread()), draw).result();
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

}  // namespace

bool stampCertificateFromFile(const QString &path, StampCertificate *certificate, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    QList<QSslCertificate> certs = QSslCertificate::fromData(data, QSsl::Pem);
    if (certs.isEmpty())
        certs = QSslCertificate::fromData(data, QSsl::Der);
    if (certs.isEmpty() || certs.first().isNull()) {
        setError(error, QStringLiteral("no certificate in %1").arg(path));
        return false;
    }
    const QSslCertificate &cert = certs.first();
    StampCertificate c;
    c.subject = distinguishedName(cert, false);
    c.issuer = distinguishedName(cert, true);
    c.serial = QString::fromLatin1(cert.serialNumber()).toUpper();
    c.thumbprint = upperPairs(cert.digest(QCryptographicHash::Sha1));
    switch (cert.publicKey().algorithm()) {
    case QSsl::Rsa: c.publicKeyAlgorithm = QStringLiteral("RSA"); break;
    case QSsl::Ec: c.publicKeyAlgorithm = QStringLiteral("ECDSA"); break;
    case QSsl::Dsa: c.publicKeyAlgorithm = QStringLiteral("DSA"); break;
    case QSsl::Dh: c.publicKeyAlgorithm = QStringLiteral("DH"); break;
    default: c.publicKeyAlgorithm = QStringLiteral("Unknown"); break;
    }
    c.validFrom = cert.effectiveDate().toLocalTime();
    c.validTo = cert.expiryDate().toLocalTime();
    c.storeName = QFileInfo(path).fileName();
    *certificate = c;
    return true;
}

QHash<QString, QString> stampPlaceholderValues(
    const StampCertificate &certificate, const QByteArray &documentHash, const QDateTime &signedAt)
{
    const QString day = QStringLiteral("dd.MM.yyyy");
    const QString subject = certificate.subject.simplified();
    const QString issuer = certificate.issuer.simplified();
    QString signer = compactCertificateName(certificate.subject);
    if (signer.isEmpty())
        signer = subject;
    QString issuerName = compactCertificateName(certificate.issuer);
    if (issuerName.isEmpty())
        issuerName = issuer;
    const QString hex = QString::fromLatin1(documentHash.toHex()).toUpper();
    QStringList groups;
    for (int i = 0; i < hex.size(); i += 16)
        groups.append(hex.mid(i, 16));
    return {
        {QStringLiteral("SIGNER"), signer},
        {QStringLiteral("SUBJECT"), subject},
        {QStringLiteral("ISSUER"), issuerName},
        {QStringLiteral("SERIAL"), certificate.serial},
        {QStringLiteral("THUMBPRINT"), certificate.thumbprint},
        {QStringLiteral("ALGORITHM"), certificate.publicKeyAlgorithm},
        {QStringLiteral("VALID_FROM"),
            certificate.validFrom.isValid() ? certificate.validFrom.toString(day) : QString()},
        {QStringLiteral("VALID_TO"),
            certificate.validTo.isValid() ? certificate.validTo.toString(day) : QString()},
        {QStringLiteral("DATE"), signedAt.toString(day)},
        {QStringLiteral("TIME"), signedAt.toString(QStringLiteral("HH:mm:ss"))},
        {QStringLiteral("DATETIME"), signedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))},
        {QStringLiteral("SHA256"), groups.join(QLatin1Char(' '))},
        {QStringLiteral("SHA256_SHORT"), hex.left(16)},
        {QStringLiteral("PROVIDER"), certificate.providerName},
        {QStringLiteral("CONTAINER"), certificate.containerName},
        {QStringLiteral("STORE"), certificate.storeName},
    };
}

QRectF stampBoxOnPage(const QSizeF &pageSize, const SignatureStampOptions &options)
{
    const double pw = pageSize.width();
    const double ph = pageSize.height();
    const double w = points(options.widthMm);
    const double h = points(options.heightMm);
    const double m = points(options.marginMm);
    const double rx = pw - w;
    const double ry = ph - h;
    double x = rx - m;
    double y = m;
    const QString &position = options.position;
    if (position == QLatin1String("bottom-left")) {
        x = m;
    } else if (position == QLatin1String("top-left")) {
        x = m;
        y = ry - m;
    } else if (position == QLatin1String("top-right")) {
        y = ry - m;
    } else if (position == QLatin1String("center")) {
        x = rx / 2;
        y = ry / 2;
    }
    x = rx <= 0 ? 0 : std::clamp(x, 0.0, rx);
    y = ry <= 0 ? 0 : std::clamp(y, 0.0, ry);
    return QRectF(x, y, std::min(w, pw), std::min(h, ph));
}

bool createStampedPdfCopy(const QString &sourcePath, const QString &outputPath,
    const StampCertificate &certificate, const QByteArray &documentHash, const QDateTime &signedAt,
    const SignatureStampOptions &options, QString *error)
{
    return createStampedPdfCopyHashingSource(sourcePath, outputPath, certificate,
        [documentHash](QString *) { return documentHash; }, signedAt, options, error);
}

bool createStampedPdfCopyHashingSource(const QString &sourcePath, const QString &outputPath,
    const StampCertificate &certificate, const StampDocumentHash &documentHash,
    const QDateTime &signedAt, const SignatureStampOptions &options, QString *error)
{
    const QFileInfo source(sourcePath);
    const QFileInfo output(outputPath);
    if (output.exists() && source.exists() && output.canonicalFilePath() == source.canonicalFilePath()) {
        // The copy is what gets signed; the user's own file stays as it was.
        setError(error, uiTranslate(QStringLiteral("PDF со штампом нельзя записать поверх исходного файла.")));
        return false;
    }

    // The file's structure is read (it says whether the file takes an
    // update) and its bytes go to the new file on a helper thread, while
    // here the design is fetched (in a fresh process that loads the fonts
    // too), the hash read, the stamp drawn and packed. The hash starts only
    // once the file is open and its size and date taken: the copy's final
    // check, that the file is unchanged since, then covers what the hash
    // read as well.
    auto update = std::make_unique<PdfPictureUpdate>();
    bool updatable = update->openAndCopy(sourcePath, outputPath);
    const SignatureStampTemplate design = drawnOnStampThread<SignatureStampTemplate>(
        [&] { return loadSignatureStampTemplate(options.templateId); });
    QString hashError;
    const QByteArray hash = documentHash ? documentHash(&hashError) : QByteArray();
    if (hash.isEmpty() && !hashError.isEmpty()) {
        setError(error, hashError);
        return false;
    }
    // Drawn again from the last stamp where the design is the same, and
    // packed again only where the two differ.
    SignatureStamps::StampRedrawChange change;
    const QImage picture = drawnOnStampThread<QImage>([&] {
        return SignatureStamps::redrawSignatureStampTemplate(design,
            stampPlaceholderValues(certificate, hash, signedAt), SignatureStamps::referenceSize(),
            &change);
    });
    if (updatable)
        update->preparePicture(picture, change.previousKey, change.changed);
    updatable = updatable && update->ready() && update->pageCount() > 0;

    // The source's bytes with the stamp appended as an update, where the
    // file takes one safely: no engine and no rewrite of the whole file.
    // Anything else (an encrypted or mended file, a failed write) goes the
    // engine's way below, which also gives the failures their texts.
    if (updatable) {
        const int page = std::clamp(options.page, 0, update->pageCount() - 1);
        const QRectF box = stampBoxOnPage(update->pageSize(page), options);
        if (box.width() > 0 && box.height() > 0 && update->write(outputPath, page, box, picture))
            return true;
    }
    update.reset();  // a copy it started and did not finish is dropped

    PdfDocument document;
    if (!document.open(sourcePath)) {
        setError(error, uiTranslate(QStringLiteral("Не удалось открыть PDF для нанесения штампа: %1"))
                            .arg(document.lastError()));
        return false;
    }
    const int pageCount = document.pageCount();
    if (pageCount <= 0) {
        setError(error, uiTranslate(QStringLiteral("В PDF нет страниц для нанесения штампа.")));
        return false;
    }
    const int page = std::clamp(options.page, 0, pageCount - 1);
    const QRectF box = stampBoxOnPage(document.pageSize(page), options);

    if (!document.addImageToPage(page, box.topLeft(), box.size(), picture)) {
        setError(error, uiTranslate(QStringLiteral("Не удалось добавить видимый штамп в PDF.")));
        return false;
    }
    if (!document.saveAs(outputPath)) {
        setError(error, uiTranslate(QStringLiteral("Не удалось сохранить PDF со штампом: %1"))
                            .arg(document.lastError()));
        return false;
    }
    return true;
}

QString stampedPdfPathForSignature(const QString &sourcePath, const QString &referencePath)
{
    QString folder;
    if (!referencePath.isEmpty())
        folder = QFileInfo(referencePath).absolutePath();
    if ((folder.isEmpty() || folder == QLatin1String(".")) && !sourcePath.isEmpty())
        folder = QFileInfo(sourcePath).absolutePath();
    if (folder.isEmpty() || folder == QLatin1String("."))
        folder = QDir::homePath();

    QString base = QFileInfo(sourcePath).completeBaseName().trimmed();
    if (base.isEmpty())
        base = QStringLiteral("document");
    const QString word = currentUiLanguageCode() == QLatin1String("ru")
        ? QStringLiteral("_подписан")  // i18n-ignore: a file-name word
        : QStringLiteral("_signed");
    if (!base.endsWith(word, Qt::CaseInsensitive))
        base += word;
    return QDir(folder).filePath(base + QStringLiteral(".pdf"));
}

QString compactCertificateName(QString distinguishedName)
{
    const QString simplified = distinguishedName.simplified();
    static const QStringList prefixes = {QStringLiteral("CN="), QStringLiteral("SN="),
        QStringLiteral("G="), QStringLiteral("O="), QStringLiteral("OU=")};
    for (const QString &part : simplified.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        for (const QString &prefix : prefixes) {
            if (trimmed.startsWith(prefix, Qt::CaseInsensitive))
                return trimmed.mid(prefix.size()).trimmed();
        }
    }
    return simplified;
}
