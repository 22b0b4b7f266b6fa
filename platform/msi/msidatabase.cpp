#include "platform/msi/msidatabase.h"

#include <QFile>
#include <QRegularExpression>

#include <libmsi.h>

namespace {

QString takeError(GError *&error, const QString &fallback)
{
    QString text = fallback;
    if (error) {
        if (error->message && *error->message)
            text = QString::fromUtf8(error->message);
        g_error_free(error);
        error = nullptr;
    }
    return text;
}

template <typename T> struct GObjectRef {
    T *p = nullptr;
    explicit GObjectRef(T *value)
        : p(value)
    {
    }
    ~GObjectRef()
    {
        if (p)
            g_object_unref(p);
    }
    GObjectRef(const GObjectRef &) = delete;
    GObjectRef &operator=(const GObjectRef &) = delete;
};

} // namespace

struct MsiDatabase::Handle {
    LibmsiDatabase *db = nullptr;
    ~Handle()
    {
        if (db)
            g_object_unref(db);
    }
};

MsiDatabase::MsiDatabase() = default;
MsiDatabase::~MsiDatabase() = default;

bool MsiDatabase::open(const QString &path)
{
    close();
    m_lastError.clear();
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("empty path");
        return false;
    }
    GError *error = nullptr;
    const QByteArray native = QFile::encodeName(path);
    LibmsiDatabase *db
        = libmsi_database_new(native.constData(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    if (!db) {
        m_lastError = takeError(error, QStringLiteral("not an installer database"));
        return false;
    }
    if (error)
        g_error_free(error);
    m_handle = std::make_unique<Handle>();
    m_handle->db = db;
    return true;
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
    GError *error = nullptr;
    const QByteArray sql = query.toUtf8();
    GObjectRef<LibmsiQuery> view(libmsi_query_new(m_handle->db, sql.constData(), &error));
    if (!view.p) {
        const QString text = takeError(error, QStringLiteral("cannot open the view"));
        if (errorText)
            *errorText = text;
        return QString();
    }
    if (!libmsi_query_execute(view.p, nullptr, &error)) {
        const QString text = takeError(error, QStringLiteral("cannot execute the view"));
        if (errorText)
            *errorText = text;
        return QString();
    }
    GObjectRef<LibmsiRecord> record(libmsi_query_fetch(view.p, &error));
    if (!record.p) {
        const QString text = takeError(error, QStringLiteral("no row"));
        if (errorText)
            *errorText = text;
        libmsi_query_close(view.p, nullptr);
        return QString();
    }
    QString value;
    if (libmsi_record_get_field_count(record.p) >= 1 && !libmsi_record_is_null(record.p, 1)) {
        gchar *text = libmsi_record_get_string(record.p, 1);
        if (text) {
            value = QString::fromUtf8(text);
            g_free(text);
        }
    }
    libmsi_query_close(view.p, nullptr);
    return value;
}

QString msiProperty(const MsiDatabase &database, const QString &query)
{
    const QString value = database.firstValue(query);
    // The value must fit the property buffer together with its terminator.
    if (value.size() > kMsiPropertyBufferChars - 1)
        return QString();
    return value;
}

QString msiPropertyQuery(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    if (!plain.match(name).hasMatch())
        return QString();
    return QStringLiteral("SELECT `Value` FROM `Property` WHERE `Property`='%1'").arg(name);
}
