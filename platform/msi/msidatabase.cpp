/*
 * Reads values from an installer package through a separately loaded module. The first open()
 * loads the module and caches its function table; each open database then keeps that table beside
 * its handle. firstValue() passes a query through the table and converts the answer, with taken()
 * handing the module's text back for release. msiPropertyQuery() builds a query that msiProperty()
 * can run.
 */
#include "platform/msi/msidatabase.h"

#include "platform/msi/msimodule.h"
#include "platform/modules/programmodule.h"

#include <QFile>
#include <QRegularExpression>

#include <mutex>

namespace {

// Guards the test path and the cached table in moduleApi().
std::mutex g_mutex;
QString g_testPath;

// The module stays open once found; a failure is told again on every open.
// `missing` says the reader itself could not be had (not the file's fault).
const MsiModule::Api *moduleApi(QString *error, bool *missing)
{
    static const MsiModule::Api *api = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    // A test path bypasses the cache in both directions: the cached table is not used, and the one
    // found is not stored.
    const bool test = !g_testPath.isEmpty();
    if (api && !test)
        return api;
    const QString path = test ? g_testPath : ProgramModule::besideProgram(MsiDatabase::moduleFileName());
    QString why;
    auto entry = reinterpret_cast<MsiModule::EntryFunction>(
        ProgramModule::openEntry(path, MsiModule::kEntryPoint, &why));
    // A module of another interface version answers null, which is reported below as not fitting
    // rather than as failing to open.
    const MsiModule::Api *found = entry ? entry(MsiModule::kInterfaceVersion) : nullptr;
    if (!found) {
        *missing = true;
        *error = entry ? QStringLiteral("the installer module %1 does not fit this program").arg(path)
                       : QStringLiteral("the installer module cannot be opened: %1").arg(why);
        return nullptr;
    }
    if (!test)
        api = found;
    return found;
}

// Takes over a text the module handed out.
QString taken(const MsiModule::Api &api, char *text)
{
    // The text must be copied before the release, which frees it. Null becomes an empty string.
    const QString value = text ? QString::fromUtf8(text) : QString();
    if (text)
        api.release(text);
    return value;
}

} // namespace

// Keeps the table with the database, so that closing goes through the module that opened it even
// if the test path has changed since.
struct MsiDatabase::Handle {
    const MsiModule::Api *api = nullptr;
    void *db = nullptr;
    ~Handle()
    {
        if (db)
            api->close(db);
    }
};

MsiDatabase::MsiDatabase() = default;
MsiDatabase::~MsiDatabase() = default;

bool MsiDatabase::open(const QString &path)
{
    // The previous database is closed first, so a failed open leaves none open.
    close();
    m_lastError.clear();
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("empty path");
        return false;
    }
    m_readerMissing = false;
    const MsiModule::Api *api = moduleApi(&m_lastError, &m_readerMissing);
    if (!api)
        return false;
    char *error = nullptr;
    void *db = api->open(QFile::encodeName(path).constData(), &error);
    if (!db) {
        m_lastError = taken(*api, error);
        return false;
    }
    m_handle = std::make_unique<Handle>();
    m_handle->api = api;
    m_handle->db = db;
    return true;
}

QString MsiDatabase::moduleFileName()
{
    return QStringLiteral("libqorl-msi.so");
}

void MsiDatabase::setModulePathForTests(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_testPath = path;
}

void MsiDatabase::close()
{
    m_handle.reset();
}

bool MsiDatabase::isOpen() const
{
    return m_handle && m_handle->db;
}

QString MsiDatabase::firstValue(const QString &query, QString *errorText) const
{
    if (errorText)
        errorText->clear();
    if (!isOpen()) {
        if (errorText)
            *errorText = QStringLiteral("database not open");
        return QString();
    }
    const MsiModule::Api &api = *m_handle->api;
    char *value = nullptr;
    char *error = nullptr;
    if (!api.firstValue(m_handle->db, query.toUtf8().constData(), &value, &error)) {
        // Taken over even when the caller wants no error text, because the module's copy has to be
        // released anyway.
        const QString text = taken(api, error);
        if (errorText)
            *errorText = text;
        return QString();
    }
    return taken(api, value);
}

QString msiProperty(const MsiDatabase &database, const QString &query)
{
    // Failure, no row and an empty field all look the same here. With a buffer of 255, 254 UTF-16
    // units still pass and 255 read as empty.
    const QString value = database.firstValue(query);
    // The value must fit the property buffer together with its terminator.
    if (value.size() > kMsiPropertyBufferChars - 1)
        return QString();
    return value;
}

QString msiPropertyQuery(const QString &name)
{
    // The name is put into the SQL text as it is, so the pattern keeps out quotes: ProductVersion
    // passes, while a'b yields an empty query.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    if (!plain.match(name).hasMatch())
        return QString();
    return QStringLiteral("SELECT `Value` FROM `Property` WHERE `Property`='%1'").arg(name);
}
