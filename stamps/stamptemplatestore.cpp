#include "stamps/stamptemplatestore.h"

#include "app/appdata.h"
#include "app/fileversion.h"
#include "app/translation.h"
#include "pdf/atomicfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr int kMaxIdLength = 64;

QString jsonPathOf(const QString &id)
{
    return QDir(signatureStampTemplatesDir()).filePath(id + QStringLiteral(".json"));
}

double numberOr(const QJsonObject &o, const char *key, double fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

bool boolOr(const QJsonObject &o, const char *key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

QString stringOr(const QJsonObject &o, const char *key, const QString &fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

SignatureStampVariable readVariable(const QJsonObject &o)
{
    SignatureStampVariable v;
    v.text = stringOr(o, "text", QStringLiteral("{{SIGNER}}"));
    v.rect = QRectF(numberOr(o, "x", 0.1), numberOr(o, "y", 0.1), numberOr(o, "w", 0.8),
        numberOr(o, "h", 0.1));
    v.font = stringOr(o, "font", QStringLiteral("Times New Roman"));
    v.fontSizePx = numberOr(o, "fontSizePx", 30);
    v.bold = boolOr(o, "bold", false);
    v.italic = boolOr(o, "italic", false);
    v.autoFit = boolOr(o, "autoFit", false);
    const QColor ink(0x0F, 0x17, 0x2A);
    const QJsonValue color = o.value(QLatin1String("color"));
    v.color = color.isString() ? QColor::fromString(color.toString()) : ink;
    if (!v.color.isValid())
        v.color = ink;
    const QJsonValue alignment = o.value(QLatin1String("alignment"));
    v.alignment = 129;
    if (alignment.isDouble()) {
        const double a = alignment.toDouble();
        if (std::isfinite(a) && a == std::floor(a) && std::fabs(a) < 2147483648.0)
            v.alignment = int(a);
    }
    return v;
}

QJsonObject writeVariable(const SignatureStampVariable &v)
{
    return QJsonObject{
        {QStringLiteral("text"), v.text},
        {QStringLiteral("x"), v.rect.x()},
        {QStringLiteral("y"), v.rect.y()},
        {QStringLiteral("w"), v.rect.width()},
        {QStringLiteral("h"), v.rect.height()},
        {QStringLiteral("font"), v.font},
        {QStringLiteral("fontSizePx"), v.fontSizePx},
        {QStringLiteral("bold"), v.bold},
        {QStringLiteral("italic"), v.italic},
        {QStringLiteral("autoFit"), v.autoFit},
        {QStringLiteral("color"), v.color.name(QColor::HexArgb)},
        {QStringLiteral("alignment"), v.alignment},
    };
}

QImage decodePicture(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The pictures of the designs fetched lately, each with the identity of the
// file it was decoded from: a signing run fetches its design for every
// copy, and decoding the picture is nearly all of a fetch.
class FetchedPictures
{
public:
    QImage picture(const QString &path)
    {
        const std::optional<FileVersion> version = fileVersion(path);
        if (!version)
            return decodePicture(path);
        const FileVersion &identity = *version;
        {
            QMutexLocker locked(&m_lock);
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->path == path && it->identity == identity) {
                    const QImage image = it->image;
                    m_entries.erase(it);
                    m_entries.push_front({path, identity, image});
                    return image;
                }
            }
        }
        const QImage image = decodePicture(path);
        if (image.isNull() || !identity.settled())
            return image;
        QMutexLocker locked(&m_lock);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                            [&](const Entry &e) { return e.path == path; }),
            m_entries.end());
        m_entries.push_front({path, identity, image});
        while (m_entries.size() > kKept)
            m_entries.pop_back();
        return image;
    }

private:
    struct Entry {
        QString path;
        FileVersion identity;
        QImage image;
    };
    // A few pictures of 1180 x 490 are ~2.3 MB each.
    static constexpr size_t kKept = 3;
    QMutex m_lock;
    std::deque<Entry> m_entries;
};
Q_GLOBAL_STATIC(FetchedPictures, fetchedPictures)

// The id numbered n (from 2), cut so the number always fits in the limit.
QString numberedId(const QString &base, int n)
{
    const QString suffix = QStringLiteral("-%1").arg(n);
    QString stem = base.left(kMaxIdLength - suffix.size());
    while (stem.endsWith(QLatin1Char('-')))
        stem.chop(1);
    return stem + suffix;
}

bool pairTaken(const QDir &dir, const QString &id)
{
    return QFileInfo::exists(dir.filePath(id + QStringLiteral(".json")))
        || QFileInfo::exists(dir.filePath(id + QStringLiteral(".png")));
}

// A design's JSON read, its picture only located: decoding pictures is
// most of a listing's time, and a fetch needs just one of them.
struct StoredDesign {
    SignatureStampTemplate design;
    QString picturePath;
    void readPicture(bool remembered = false)
    {
        design.image = remembered && fetchedPictures() ? fetchedPictures()->picture(picturePath)
                                                       : decodePicture(picturePath);
        if (design.image.isNull() && design.variables.isEmpty())
            design.id.clear();  // nothing usable
    }
};

// `readBytes`, when given, is how many bytes were read: -1 when the file
// could not be opened or a read failed, so that the empty design says
// nothing of what the file holds.
StoredDesign readDesign(
    const QString &jsonPath, const QString &fallbackPicturePath, qint64 *readBytes = nullptr)
{
    StoredDesign stored;
    SignatureStampTemplate &t = stored.design;
    if (readBytes)
        *readBytes = -1;
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        return stored;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return stored;
    if (readBytes)
        *readBytes = bytes.size();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return stored;
    const QJsonObject root = doc.object();
    const QFileInfo info(jsonPath);
    t.id = safeSignatureStampTemplateId(stringOr(root, "id", info.completeBaseName()));
    t.name = stringOr(root, "name", QString());
    t.builtIn = false;

    const QString image = stringOr(root, "image", QString());
    if (image.trimmed().isEmpty())
        stored.picturePath = fallbackPicturePath.isEmpty() ? signatureStampTemplateImagePath(t.id)
                                                           : fallbackPicturePath;
    else
        stored.picturePath = QFileInfo(image).isRelative() ? info.dir().filePath(image) : image;

    for (const QJsonValue &value : root.value(QLatin1String("variables")).toArray()) {
        if (value.isObject())
            t.variables.append(readVariable(value.toObject()));
    }
    return stored;
}

// The design files read so far, by path, with the identity of the version
// listed when each was read: a fetch reads again only what changed since.
struct ReadDesigns {
    struct Entry {
        FileVersion identity;
        StoredDesign design;
    };
    QMutex lock;
    QHash<QString, Entry> byPath;
    // The last listing: the folder's files with their versions, and the
    // designs in listing order.
    bool listed = false;
    std::vector<std::pair<QString, FileVersion>> folder;
    QList<StoredDesign> sorted;
};
Q_GLOBAL_STATIC(ReadDesigns, readDesigns)

// `*whole` says whether the design stands for the file's version: a file
// that could not be opened or read (out of file handles in a big run, an
// I/O error on a network home) or read at another length than listed is
// not remembered, or every later copy would be stamped with the default
// design. A file read whole that does not parse is remembered as such.
StoredDesign readDesignRemembered(
    const QString &jsonPath, const FileVersion &identity, bool *whole)
{
    *whole = true;
    ReadDesigns *memory = readDesigns();
    if (memory) {
        QMutexLocker locked(&memory->lock);
        const auto it = memory->byPath.constFind(jsonPath);
        if (it != memory->byPath.constEnd() && it->identity == identity)
            return it->design;
    }
    qint64 readBytes = -1;
    StoredDesign design = readDesign(jsonPath, QString(), &readBytes);
    *whole = readBytes == identity.size;
    if (!memory || !*whole || !identity.settled())
        return design;
    QMutexLocker locked(&memory->lock);
    // Paths of files long gone are not kept for ever.
    if (memory->byPath.size() > 4096)
        memory->byPath.clear();
    memory->byPath.insert(jsonPath, {identity, design});
    return design;
}

// Hands `found` the folder's design files (*.json in any case, not hidden,
// files or links to files), each by name with its status, in the folder's
// order, until it returns false. Read straight from the system: this runs
// for every copy of a signing run.
template <typename Found>
void walkDesignFiles(const QString &folderPath, Found &&found)
{
    DIR *folder = ::opendir(QFile::encodeName(folderPath).constData());
    if (!folder)
        return;
    const int fd = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        const size_t length = std::strlen(name);
        if (name[0] == '.' || length < 5 || ::strcasecmp(name + length - 5, ".json") != 0)
            continue;
        struct stat info {};
        if (::fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!found(name, info))
            break;
    }
    ::closedir(folder);
}

// The folder's design files by name, each with its version.
std::vector<std::pair<QString, FileVersion>> designFiles(const QString &folderPath)
{
    std::vector<std::pair<QString, FileVersion>> files;
    const QDir dir(folderPath);
    walkDesignFiles(folderPath, [&](const char *name, const struct stat &info) {
        files.emplace_back(dir.filePath(QFile::decodeName(name)), fileVersion(info));
        return true;
    });
    std::sort(files.begin(), files.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    return files;
}

bool hasDesignFiles(const QString &folderPath)
{
    bool found = false;
    walkDesignFiles(folderPath, [&](const char *, const struct stat &) {
        found = true;
        return false;
    });
    return found;
}

// The designs of the folder's files (as designFiles() lists them), read
// without pictures, in listing order: by file name, then stably by shown
// name.
QList<StoredDesign> storedDesigns(const std::vector<std::pair<QString, FileVersion>> &folder)
{
    ReadDesigns *memory = readDesigns();
    if (memory) {
        QMutexLocker locked(&memory->lock);
        if (memory->listed && memory->folder == folder)
            return memory->sorted;
    }

    struct Named {
        QString name;
        StoredDesign stored;
    };
    std::vector<Named> named;
    bool allWhole = true;
    for (const auto &[path, identity] : folder) {
        bool whole = true;
        StoredDesign design = readDesignRemembered(path, identity, &whole);
        allWhole = allWhole && whole;
        if (!design.design.id.isEmpty())
            named.push_back({stampTemplateDisplayName(design.design), design});
    }
    std::stable_sort(named.begin(), named.end(), [](const Named &a, const Named &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    QList<StoredDesign> designs;
    designs.reserve(qsizetype(named.size()));
    for (Named &n : named)
        designs.append(std::move(n.stored));
    const bool allSettled = std::all_of(folder.begin(), folder.end(),
        [](const auto &entry) { return entry.second.settled(); });
    if (memory && allSettled && allWhole) {
        QMutexLocker locked(&memory->lock);
        memory->folder = folder;
        memory->sorted = designs;
        memory->listed = true;
    }
    return designs;
}

// A listed design lacking a part is drawn with the default one's, painted
// once: a copy fetches its design every time, and the stamp's redraw
// memory knows the same picture again by its key without comparing pixels.
void complete(SignatureStampTemplate &t)
{
    if (!t.image.isNull() && !t.variables.isEmpty())
        return;
    const SignatureStampTemplate standard
        = SignatureStamps::builtInSignatureStampTemplate(QStringLiteral("default"));
    if (t.image.isNull())
        t.image = standard.image;
    if (t.variables.isEmpty())
        t.variables = standard.variables;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Moves a design kept in the older single-design folder into the templates
// folder, which has no saved design yet. The old files stay. True when a
// design was saved.
bool moveLegacyTemplate()
{
    const QString legacyJson = legacySignatureStampJsonPath();
    if (!QFileInfo::exists(legacyJson))
        return false;
    SignatureStampTemplate legacy = loadSignatureStampTemplateFromJson(
        legacyJson, QDir(legacySignatureStampDir()).filePath(QStringLiteral("signature-stamp.png")));
    if (legacy.id.trimmed().isEmpty())
        return false;
    legacy.id.clear();
    legacy.name = QStringLiteral("Пользовательский");  // i18n-ignore: stored as the design's name
    legacy.builtIn = false;
    return saveSignatureStampTemplate(legacy);  // a failure is tried again at the next listing
}

// The templates folder's design files; the older single design is moved in
// first while there is none.
std::vector<std::pair<QString, FileVersion>> currentDesignFiles()
{
    const QString folder = signatureStampTemplatesDir();
    std::vector<std::pair<QString, FileVersion>> files = designFiles(folder);
    if (files.empty() && moveLegacyTemplate())
        files = designFiles(folder);
    return files;
}

}  // namespace

QString signatureStampTemplatesDir()
{
    return QDir(appDataDirectory()).filePath(QStringLiteral("signature-stamps"));
}

QString signatureStampTemplateImagePath(const QString &id)
{
    return QDir(signatureStampTemplatesDir()).filePath(id + QStringLiteral(".png"));
}

QString legacySignatureStampDir()
{
    return QDir(appDataDirectory()).filePath(QStringLiteral("signature-stamp"));
}

QString legacySignatureStampJsonPath()
{
    return QDir(legacySignatureStampDir()).filePath(QStringLiteral("signature-stamp.json"));
}

QString safeSignatureStampTemplateId(QString text)
{
    static const QRegularExpression separators(
        QStringLiteral("[^\\p{L}\\p{N}]+"), QRegularExpression::UseUnicodePropertiesOption);
    QString id = text.trimmed().toLower();
    id.replace(separators, QStringLiteral("-"));
    while (id.startsWith(QLatin1Char('-')))
        id.remove(0, 1);
    while (id.endsWith(QLatin1Char('-')))
        id.chop(1);
    if (id.isEmpty() || id == QLatin1String("default"))
        return QStringLiteral("stamp");
    if (SignatureStamps::isBuiltInSignatureStampId(id))
        id += QStringLiteral("-custom");
    // A cut that ends on "-" drops it, so the rule gives its own result back.
    id.truncate(kMaxIdLength);
    while (id.endsWith(QLatin1Char('-')))
        id.chop(1);
    return id;
}

SignatureStampTemplate loadSignatureStampTemplateFromJson(
    const QString &jsonPath, const QString &fallbackPicturePath)
{
    StoredDesign design = readDesign(jsonPath, fallbackPicturePath);
    design.readPicture();
    return design.design;
}

bool saveSignatureStampTemplate(SignatureStampTemplate &stampTemplate, QString *error)
{
    const QString folder = signatureStampTemplatesDir();
    const QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        setError(error, uiTranslate(QStringLiteral("Не удалось создать папку шаблонов штампа.")));
        return false;
    }

    QString name = stampTemplate.name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Штамп");  // i18n-ignore: stored as the design's name
    const QString kept = stampTemplate.id.trimmed();
    QString id;
    if (!stampTemplate.builtIn && !kept.isEmpty() && stampTemplate.id != QLatin1String("default")) {
        id = safeSignatureStampTemplateId(kept);
    } else {
        const QString base = safeSignatureStampTemplateId(name);
        id = base;
        for (int n = 2; pairTaken(dir, id); ++n)
            id = numberedId(base, n);
    }

    // Both new files are complete before either replaces its old one, the
    // picture first; a failure before the renames leaves the old pair whole.
    const QImage picture = stampTemplate.image.isNull()
        ? SignatureStamps::defaultSignatureStampBase(SignatureStamps::referenceSize())
        : stampTemplate.image;
    const QString picturePath = signatureStampTemplateImagePath(id);
    const QString pictureFailed
        = uiTranslate(QStringLiteral("Не удалось сохранить картинку шаблона штампа."));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG")) {
            setError(error, pictureFailed);
            return false;
        }
    }
    QJsonArray variables;
    for (const SignatureStampVariable &v : stampTemplate.variables)
        variables.append(writeVariable(v));
    const QJsonObject root{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("image"), QFileInfo(picturePath).fileName()},
        {QStringLiteral("variables"), variables},
    };
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);

    QString reason;
    AtomicFile pictureFile(picturePath);
    if (!pictureFile.open(&reason) || pictureFile.device()->write(png) != png.size()) {
        pictureFile.discard();
        setError(error, pictureFailed);
        return false;
    }
    const QString jsonPath = jsonPathOf(id);
    const QString jsonFailed
        = uiTranslate(QStringLiteral("Не удалось сохранить настройки переменных штампа: %1"));
    AtomicFile jsonFile(jsonPath);
    if (!jsonFile.open(&reason) || jsonFile.device()->write(json) != json.size()) {
        if (reason.isEmpty())
            reason = jsonFile.writeError();
        jsonFile.discard();
        pictureFile.discard();
        setError(error, jsonFailed.arg(reason));
        return false;
    }
    if (!pictureFile.commit(&reason)) {
        jsonFile.discard();
        setError(error, pictureFailed);
        return false;
    }
    if (!jsonFile.commit(&reason)) {
        setError(error, jsonFailed.arg(reason));
        return false;
    }

    stampTemplate.id = id;
    stampTemplate.name = name;
    stampTemplate.builtIn = false;
    return true;
}

QList<SignatureStampTemplate> loadSignatureStampTemplates()
{
    const auto files = currentDesignFiles();
    QList<SignatureStampTemplate> list = SignatureStamps::builtInSignatureStampTemplates();
    QList<StoredDesign> designs = storedDesigns(files);
    // Decoding the pictures is most of a listing's time (the signing
    // dialog lists them as it opens): they are decoded side by side.
    QtConcurrent::blockingMap(designs, [](StoredDesign &stored) { stored.readPicture(); });
    for (StoredDesign &stored : designs) {
        if (stored.design.id.isEmpty())
            continue;
        complete(stored.design);
        list.append(stored.design);
    }
    return list;
}

SignatureStampTemplate loadSignatureStampTemplate(const QString &id)
{
    QString key = id.trimmed();
    if (key.isEmpty())
        key = QStringLiteral("default");
    else if (!SignatureStamps::isBuiltInSignatureStampId(key))
        key = safeSignatureStampTemplateId(key);
    // The same answer as the first match in the whole list, with only the
    // wanted design painted or decoded. A built-in design needs of the
    // folder only whether the older single design moves in first, as at a
    // listing.
    if (SignatureStamps::isBuiltInSignatureStampId(key)) {
        if (!hasDesignFiles(signatureStampTemplatesDir()))
            moveLegacyTemplate();
        return SignatureStamps::builtInSignatureStampTemplate(key);
    }
    for (StoredDesign &stored : storedDesigns(currentDesignFiles())) {
        if (stored.design.id != key)
            continue;
        stored.readPicture(true);
        if (stored.design.id.isEmpty())
            continue;
        complete(stored.design);
        return stored.design;
    }
    return SignatureStamps::builtInSignatureStampTemplate(QStringLiteral("default"));
}

QString stampTemplateDisplayName(const SignatureStampTemplate &stampTemplate)
{
    // Design names are data and are shown as they were written. i18n-ignore-begin
    const QString name = stampTemplate.name.trimmed();
    if (!name.isEmpty())
        return name;
    if (stampTemplate.id == QLatin1String("default"))
        return QStringLiteral("Стандартный");
    if (!stampTemplate.id.trimmed().isEmpty())
        return stampTemplate.id;
    return QStringLiteral("Штамп");
    // i18n-ignore-end
}
