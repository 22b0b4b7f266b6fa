/*
 * Keeps a key file as a list of text lines and answers each query by scanning them, so there is no
 * parsed copy to keep in step. load() fills the list, private helpers find a group's range and
 * split a line into key and value, and the edit methods change single lines and set m_modified.
 * save() joins the lines again. Edits and saving need m_loaded, which protects a file that could
 * not be read. Raw values pass through unchanged; callers apply the static escape and list helpers
 * themselves.
 */
#include "platform/association/xdgkeyfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Launcher entries and application lists are a few kilobytes; anything far
// larger is not one of them and is left alone.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

bool isHeader(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

} // namespace

bool XdgKeyFile::load(const QString &path)
{
    // Everything is reset first and m_loaded turns true on success alone, so each failed return
    // leaves an empty, unloaded object with the reason in m_error.
    m_lines.clear();
    m_modified = false;
    m_error.clear();
    m_exists = QFileInfo::exists(path);
    m_loaded = false;
    if (!m_exists) {
        m_loaded = true;
        return true;
    }
    // Opened without waiting, so a pipe put in a file's place cannot hold
    // the reader, and read only when it is a plain file: a device reports no
    // size and may never end.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The type is checked on the open descriptor rather than the path, so the file tested is the
    // one that gets read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_error = file.errorString();
        return false;
    }
    // The size is checked on what is read, not on what the file says: it
    // may grow meanwhile.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        m_error = QStringLiteral("file too large");
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        m_error = QStringLiteral("file is not UTF-8");
        return false;
    }
    // Carriage returns are dropped, so a saved file has plain line feeds. One final newline goes
    // too, because split() would make an empty last line of it; save() puts it back.
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!text.isEmpty())
        m_lines = text.split(QLatin1Char('\n'));
    m_loaded = true;
    return true;
}

// Splits at the first "=", so a value may hold more of them: "Exec = app --x=1" gives the key
// "Exec" and the value "app --x=1". Blank lines, comments, headers and lines with no key give
// false. Trailing spaces of the value are kept.
bool XdgKeyFile::keyLine(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || isHeader(t))
        return false;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = line.left(eq).trimmed();
    if (key->isEmpty())
        return false;
    QString v = line.mid(eq + 1);
    int start = 0;
    while (
        start < v.size() && (v.at(start) == QLatin1Char(' ') || v.at(start) == QLatin1Char('\t')))
        ++start;
    *value = v.mid(start);
    return true;
}

// Gives the index of the first header with this name, or -1; lines under a repeated header of the
// same name are not seen.
int XdgKeyFile::groupHeader(const QString &group) const
{
    const QString wanted = QLatin1Char('[') + group + QLatin1Char(']');
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).trimmed() == wanted)
            return i;
    }
    return -1;
}

// One past the group's last line: the index of the next header, or the line count for the last
// group.
int XdgKeyFile::groupEnd(int header) const
{
    int i = header + 1;
    while (i < m_lines.size() && !isHeader(m_lines.at(i)))
        ++i;
    return i;
}

bool XdgKeyFile::hasGroup(const QString &group) const
{
    return groupHeader(group) >= 0;
}

QStringList XdgKeyFile::keys(const QString &group) const
{
    QStringList out;
    const int header = groupHeader(group);
    if (header < 0)
        return out;
    const int end = groupEnd(header);
    QString key;
    QString value;
    for (int i = header + 1; i < end; ++i) {
        if (keyLine(m_lines.at(i), &key, &value) && !out.contains(key))
            out << key;
    }
    return out;
}

std::optional<QString> XdgKeyFile::rawValue(const QString &group, const QString &wanted) const
{
    const int header = groupHeader(group);
    if (header < 0)
        return std::nullopt;
    const int end = groupEnd(header);
    QString key;
    QString value;
    std::optional<QString> found;
    // The loop runs to the end of the group so that a later duplicate overwrites an earlier value.
    for (int i = header + 1; i < end; ++i) {
        if (keyLine(m_lines.at(i), &key, &value) && key == wanted)
            found = value;
    }
    return found;
}

void XdgKeyFile::setRawValue(const QString &group, const QString &wanted, const QString &raw)
{
    if (!m_loaded)
        return;
    const QString line = wanted + QLatin1Char('=') + raw;
    int header = groupHeader(group);
    if (header < 0) {
        // A blank line sets the new group off from the text before it, unless one is there already
        // or the file is empty.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines << QString();
        m_lines << QLatin1Char('[') + group + QLatin1Char(']');
        header = m_lines.size() - 1;
    }
    int end = groupEnd(header);
    bool replaced = false;
    QString key;
    QString value;
    for (int i = header + 1; i < end; ++i) {
        if (!keyLine(m_lines.at(i), &key, &value) || key != wanted)
            continue;
        if (!replaced) {
            // Setting the same text again leaves m_modified alone, so the store's sync() can skip
            // the file.
            if (m_lines.at(i) != line) {
                m_lines[i] = line;
                m_modified = true;
            }
            replaced = true;
        } else {
            // The next line moves into slot i, so i and end both step back; otherwise that line
            // would be skipped and the loop would run into the next group.
            m_lines.removeAt(i);
            --i;
            --end;
            m_modified = true;
        }
    }
    if (replaced)
        return;
    // Append after the group's last non-blank line, so a blank line that
    // separates it from the next group stays where it is.
    int at = end;
    // With the header at 0, keys at 1 and 2, a blank at 3 and the next header at 4, the position
    // goes from 4 to 3 and the new line lands right after the last key.
    while (at > header + 1 && m_lines.at(at - 1).trimmed().isEmpty())
        --at;
    m_lines.insert(at, line);
    m_modified = true;
}

// Deletes each line of the key in the group, since a leftover duplicate would become the value
// rawValue() finds. The header stays even when no keys are left.
void XdgKeyFile::remove(const QString &group, const QString &wanted)
{
    if (!m_loaded)
        return;
    const int header = groupHeader(group);
    if (header < 0)
        return;
    int end = groupEnd(header);
    QString key;
    QString value;
    for (int i = header + 1; i < end; ++i) {
        if (keyLine(m_lines.at(i), &key, &value) && key == wanted) {
            m_lines.removeAt(i);
            --i;
            --end;
            m_modified = true;
        }
    }
}

bool XdgKeyFile::save(const QString &path)
{
    if (!m_loaded) {
        m_error = QStringLiteral("file was not read");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    QByteArray bytes = m_lines.join(QLatin1Char('\n')).toUtf8();
    bytes += '\n';
    // QSaveFile puts its temporary file in place on commit(), so a failure up to there keeps the
    // old content. m_modified is cleared only afterwards, so a failed save can be tried again.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        m_error = file.errorString();
        return false;
    }
    m_exists = true;
    m_modified = false;
    return true;
}

QString XdgKeyFile::unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar e = raw.at(i + 1);
        switch (e.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Unknown pairs keep both characters, which is how "\;" passes through unchanged.
            out += c;
            out += e;
            break;
        }
        // Steps over the second character, so the raw text "\\n" gives a backslash and an n, not a
        // line break.
        ++i;
    }
    return out;
}

QString XdgKeyFile::escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char(';'))
                out += c;
            else
                out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case ' ':
            // A leading space would be taken for the separator's.
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

QStringList XdgKeyFile::splitList(const QString &raw)
{
    QStringList items;
    QString current;
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('\\') && i + 1 < raw.size() && raw.at(i + 1) == QLatin1Char(';')) {
            // The backslash stays in the item so that joinList() can write it back as it is:
            // "a\;b;c;" gives "a\;b" and "c".
            current += QLatin1String("\\;");
            ++i;
        } else if (c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                items << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        items << current.trimmed();
    return items;
}

// Does no escaping, so a ";" inside an item must already carry its backslash. An empty list gives
// an empty string.
QString XdgKeyFile::joinList(const QStringList &items)
{
    QString out;
    for (const QString &item : items)
        out += item + QLatin1Char(';');
    return out;
}
