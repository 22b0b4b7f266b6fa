// Stamp commands: stamp-render (a design drawn with given values, or its
// preview with outlined variables), stamp-copy (the stamped PDF copy with a
// certificate file, the source's hash and the time now) and sibling (the
// free name next to a path), so their results can be judged by outside tools.

#include "tools/devtool/devtool.h"

#include "app/filenames.h"
#include "stamps/stampedcopy.h"
#include "stamps/stamprendering.h"
#include "stamps/stamptemplatestore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

using namespace devtool;

namespace {

// ID of a design (built-in or saved), or the path of a design's JSON file.
SignatureStampTemplate designOf(const QString &idOrPath)
{
    // The ending alone decides, in either case of letters: "My.JSON" is opened as a file, and
    // anything else is looked up as an ID. A design file with another ending cannot be reached by
    // its path.
    if (idOrPath.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return loadSignatureStampTemplateFromJson(idOrPath, QString());
    return loadSignatureStampTemplate(idOrPath);
}

// Unlike a plain helper, this one calls fail itself, so the caller just returns 1 and must not
// report the error again.
bool readValues(const QString &path, QHash<QString, QString> *values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1").arg(path));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        fail(QStringLiteral("%1 is not a JSON object").arg(path));
        return false;
    }
    const QJsonObject object = doc.object();
    // The file replaces the sample values as a whole. A variable missing from it is missing from
    // the drawing's values too, and does not fall back to its sample.
    values->clear();
    // Only JSON strings carry over: the number in {"n": 5} becomes an empty string, so numbers
    // must be written in quotes.
    for (auto it = object.begin(); it != object.end(); ++it)
        values->insert(it.key(), it.value().toString());
    return true;
}

Registrar render("stamp-render",
    "ID|DESIGN.json OUT.png [W H] [--values FILE.json] [--highlight N] "
    "(without values: the preview's sample values; with a highlight: the preview fitted into W H)",
    [](const QStringList &a) {
        QStringList args = a;
        // The samples stand unless --values replaces them, and they are used only when no
        // highlight is given.
        QHash<QString, QString> values = SignatureStamps::sampleStampValues();
        int highlight = -1;
        bool preview = false;
        // The index moves on only past words that stay. Removing an option pulls the next word
        // into its place: in "id --highlight 2 out.png" the removal at 1 leaves "out.png" at 1,
        // and a step forward would skip it.
        for (int i = 0; i < args.size();) {
            // An option without its value does not match. It stays in the list and is counted with
            // the plain arguments below.
            if (args[i] == QLatin1String("--values") && i + 1 < args.size()) {
                if (!readValues(args[i + 1], &values))
                    return 1;
                args.remove(i, 2);
            } else if (args[i] == QLatin1String("--highlight") && i + 1 < args.size()) {
                if (!parseInt(args[i + 1], &highlight))
                    return 1;
                // Any --highlight switches to the preview, whatever its number; the values read
                // from a file then play no part.
                preview = true;
                args.remove(i, 2);
            } else {
                ++i;
            }
        }
        if (args.size() != 2 && args.size() != 4)
            return fail(QStringLiteral("usage: stamp-render ID OUT.png [W H] [--values FILE.json] "
                                       "[--highlight N]"));
        // Without W and H this stays an invalid size, which the preview tests for and the plain
        // drawing receives as it is.
        QSize size;
        if (args.size() == 4) {
            int w = 0;
            int h = 0;
            if (!parseInt(args[2], &w) || !parseInt(args[3], &h))
                return 1;
            size = QSize(w, h);
        }
        const SignatureStampTemplate design = designOf(args[0]);
        QImage image;
        if (preview) {
            // Only the pixmap call takes a size; the image call is used when none was given. QSize
            // counts 0 by 0 as valid, while a negative side makes it invalid and leads to the
            // second call.
            image = size.isValid()
                ? stampTemplatePreviewPixmap(design, size, highlight).toImage()
                : stampTemplatePreviewImage(design, highlight);
        } else {
            image = SignatureStamps::renderSignatureStampTemplate(design, values, size);
        }
        // Written as PNG whatever the name ends in. A null image cannot be saved either, so a
        // drawing that failed also ends here.
        if (!image.save(args[1], "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(args[1]));
        return ok({{QStringLiteral("id"), design.id}, {QStringLiteral("name"), design.name},
            {QStringLiteral("width"), image.width()}, {QStringLiteral("height"), image.height()},
            {QStringLiteral("variables"), int(design.variables.size())}});
    });

Registrar copy("stamp-copy",
    "IN.pdf OUT.pdf CERT.pem [--page N (from 1)] [--position P] [--size W H (mm)] [--template ID]",
    [](const QStringList &a) {
        QStringList args = a;
        // Options not named on the command line keep the defaults of SignatureStampOptions.
        SignatureStampOptions options;
        for (int i = 0; i < args.size();) {
            // This refers to an entry of args itself, so it must not be read again once remove has
            // shifted the list.
            const QString &key = args[i];
            if (key == QLatin1String("--page") && i + 1 < args.size()) {
                int page = 0;
                if (!parseInt(args[i + 1], &page))
                    return 1;
                // The user counts from 1 and the options from 0: --page 1 becomes 0.
                options.page = page - 1;
                args.remove(i, 2);
            } else if (key == QLatin1String("--position") && i + 1 < args.size()) {
                options.position = args[i + 1];
                args.remove(i, 2);
            } else if (key == QLatin1String("--template") && i + 1 < args.size()) {
                options.templateId = args[i + 1];
                args.remove(i, 2);
            } else if (key == QLatin1String("--size") && i + 2 < args.size()) {
                // Takes two numbers, width before height, so three words are removed rather than
                // two.
                if (!parseDouble(args[i + 1], &options.widthMm)
                    || !parseDouble(args[i + 2], &options.heightMm))
                    return 1;
                args.remove(i, 3);
            } else {
                ++i;
            }
        }
        if (args.size() != 3)
            return fail(QStringLiteral("usage: stamp-copy IN.pdf OUT.pdf CERT.pem [--page N] "
                                       "[--position P] [--size W H] [--template ID]"));
        StampCertificate certificate;
        QString error;
        // The certificate is read before anything is written, so a bad one leaves no output file.
        if (!stampCertificateFromFile(args[2], &certificate, &error))
            return fail(error);
        QFile source(args[0]);
        QByteArray hash;
        // The hash is of the source before stamping, and the file is read through the device
        // rather than loaded whole. If it cannot be opened, the hash stays empty and the copy is
        // still tried with it.
        if (source.open(QIODevice::ReadOnly)) {
            QCryptographicHash sha(QCryptographicHash::Sha256);
            sha.addData(&source);
            hash = sha.result();
        }
        if (!createStampedPdfCopy(args[0], args[1], certificate, hash,
                QDateTime::currentDateTime(), options, &error))
            return fail(error);
        // The printed sha256 belongs to the input, so it will not match a hash taken of the output
        // file.
        return ok({{QStringLiteral("output"), args[1]},
            {QStringLiteral("signer"), compactCertificateName(certificate.subject)},
            {QStringLiteral("sha256"), QString::fromLatin1(hash.toHex())}});
    });

Registrar sibling("sibling", "PATH (a free path next to it)", [](const QStringList &a) {
    if (a.size() != 1)
        return fail(QStringLiteral("usage: sibling PATH"));
    const QString path = uniqueSiblingPath(a.first());
    // An empty path is the sign that no free name was found, so it must not be printed as a
    // result.
    if (path.isEmpty())
        return fail(QStringLiteral("no free name next to %1").arg(a.first()));
    return ok({{QStringLiteral("path"), path}});
});

}  // namespace
