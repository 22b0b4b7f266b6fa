/*
 * Turns an Exec line into a program name and an argument list without a shell. split() cuts the
 * line into tokens made of pieces that remember whether they were quoted, and the other functions
 * work on those tokens. Field codes count only in unquoted pieces. The first token is the program,
 * so the argument functions start at the second.
 */
#include "platform/imageeditors/desktopexec.h"

namespace DesktopExec {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

bool escapableInDoubleQuotes(QChar c)
{
    // Before other characters inside double quotes the backslash is kept as text.
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
        || c == QLatin1Char('\\');
}

bool isFileCode(QChar code)
{
    return code == QLatin1Char('f') || code == QLatin1Char('F') || code == QLatin1Char('u')
        || code == QLatin1Char('U');
}

bool isWholeCode(const Token &token, const char *code)
{
    return token.size() == 1 && !token.first().quoted && token.first().text == QLatin1String(code);
}

// The unquoted stretch with its field codes filled in.
QString expandPiece(const QString &text, const Fields &fields)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 >= text.size())
            break; // a lone percent sign at the end is no code
        // Stepping over the code makes "%%f" come out as "%f" and not as the file. Inserted values
        // are not scanned again, so a percent sign in a file name survives.
        const QChar code = text.at(++i);
        if (code == QLatin1Char('%'))
            out += QLatin1Char('%');
        else if (isFileCode(code))
            out += fields.file;
        else if (code == QLatin1Char('c'))
            out += fields.name;
        else if (code == QLatin1Char('k'))
            out += fields.entryPath;
        // %i inside a longer argument, the deprecated %d %D %n %N %v %m and
        // unknown codes stand for nothing.
    }
    return out;
}

} // namespace

bool split(const QString &exec, QList<Token> *tokens)
{
    tokens->clear();
    enum class Quote { None, Double, Single };
    Quote quote = Quote::None;
    Token current;
    bool inToken = false;
    QString text;

    const auto flush = [&](bool quoted) {
        // Empty quoted text is kept as a piece, so "" can still become an empty argument. The line
        // --open="my file" gives one token of two pieces, unquoted --open= and quoted my file.
        if (!text.isEmpty() || quoted)
            current.append(Piece { text, quoted });
        text.clear();
    };

    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quote == Quote::Double) {
            if (c == QLatin1Char('"')) {
                flush(true);
                quote = Quote::None;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                && escapableInDoubleQuotes(exec.at(i + 1))) {
                text += exec.at(++i);
            } else {
                text += c;
            }
            continue;
        }
        if (quote == Quote::Single) {
            if (c == QLatin1Char('\'')) {
                flush(true);
                quote = Quote::None;
            } else {
                text += c;
            }
            continue;
        }
        if (isSeparator(c)) {
            flush(false);
            // A run of separators adds no empty tokens, because inToken is already false after the
            // first one.
            if (inToken)
                tokens->append(current);
            current.clear();
            inToken = false;
            continue;
        }
        inToken = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            flush(false);
            quote = c == QLatin1Char('"') ? Quote::Double : Quote::Single;
        } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            // The escaped character becomes a quoted piece of its own, so in \%f the percent sign
            // and the f fall into different pieces and form no code. A backslash at the very end
            // is plain text.
            flush(false);
            text += exec.at(++i);
            flush(true);
        } else {
            text += c;
        }
    }
    // An unclosed quote fails the whole line, and the caller gets an empty list instead of half
    // the tokens.
    if (quote != Quote::None) {
        tokens->clear();
        return false;
    }
    flush(false);
    if (inToken)
        tokens->append(current);
    if (programName(*tokens).isEmpty()) {
        tokens->clear();
        return false;
    }
    return true;
}

bool takesFiles(const QList<Token> &tokens)
{
    for (int t = 1; t < tokens.size(); ++t) {
        for (const Piece &piece : tokens.at(t)) {
            if (piece.quoted)
                continue;
            const QString &s = piece.text;
            for (int i = 0; i + 1 < s.size(); ++i) {
                if (s.at(i) != QLatin1Char('%'))
                    continue;
                if (isFileCode(s.at(i + 1)))
                    return true;
                // Codes are read in pairs: in "%%f" both percent signs are consumed together and
                // the f alone is no file code. Without this step the second sign would pair with
                // the f.
                ++i; // "%%" and other codes
            }
        }
    }
    return false;
}

QString programName(const QList<Token> &tokens)
{
    if (tokens.isEmpty())
        return QString();
    QString name;
    for (const Piece &piece : tokens.first()) {
        // A field code in the program name would make it depend on the file, so the name counts as
        // empty and split() fails. A quoted percent sign is allowed.
        if (!piece.quoted && piece.text.contains(QLatin1Char('%')))
            return QString();
        name += piece.text;
    }
    return name;
}

QStringList arguments(const QList<Token> &tokens, const Fields &fields)
{
    QStringList out;
    for (int t = 1; t < tokens.size(); ++t) {
        const Token &token = tokens.at(t);
        // A token that is just %i gives two arguments, --icon and the icon, or none when there is
        // no icon.
        if (isWholeCode(token, "%i")) {
            if (!fields.icon.isEmpty())
                out << QStringLiteral("--icon") << fields.icon;
            continue;
        }
        QString argument;
        bool keep = false;
        for (const Piece &piece : token) {
            if (piece.quoted) {
                argument += piece.text;
                keep = true;
            } else {
                argument += expandPiece(piece.text, fields);
            }
        }
        // An argument that expands to nothing is dropped unless it had a quoted piece: %c with an
        // empty name vanishes, while "" is passed on as an empty argument.
        if (keep || !argument.isEmpty())
            out << argument;
    }
    return out;
}

} // namespace DesktopExec
