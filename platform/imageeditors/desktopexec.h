#pragma once
// The command line of a launcher entry ("Exec"), taken apart by the desktop
// entry quoting rules and filled in for one file. The result is a program
// and its argument list that are started directly, never handed to a shell,
// so nothing in a file name or an argument can become a command.

#include <QList>
#include <QString>
#include <QStringList>

namespace DesktopExec {

// A stretch of one argument as it was written. Field codes ("%f") count only
// in unquoted stretches; quoted and backslash-escaped text is literal.
struct Piece {
    QString text;
    bool quoted = false;
};
// One argument: its stretches in order.
using Token = QList<Piece>;

// Splits an Exec value whose string escapes ("\s", "\\") are already undone.
// Double quotes take "\"", "\`", "\$" and "\\" as escapes; single quotes and
// a backslash outside quotes are read the way the common launchers read
// them. False for a quote left open or a line without a program.
bool split(const QString &exec, QList<Token> *tokens);

// True when an unquoted file or URL field code (%f, %F, %u, %U) asks for the
// file to open.
bool takesFiles(const QList<Token> &tokens);

// The program as written (the first argument), or an empty text when it
// holds a field code.
QString programName(const QList<Token> &tokens);

// What the field codes stand for.
struct Fields {
    QString file; // %f %F %u %U: one local file, passed as its path
    QString name; // %c: the entry's name
    QString icon; // %i: "--icon" and the icon, when there is one
    QString entryPath; // %k: the launcher entry's own file
};

// The arguments after the program, field codes filled in; deprecated and
// unknown codes are dropped, "%%" is a percent sign. An argument that was
// nothing but dropped codes goes; an empty quoted argument stays.
QStringList arguments(const QList<Token> &tokens, const Fields &fields);

} // namespace DesktopExec
