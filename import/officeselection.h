#pragma once
// Which outside converter turns an office, text, HTML or Markdown document
// into a PDF, and where its program is. Nothing is remembered between calls:
// a converter installed or removed while the program runs is seen at once.

#include <QString>
#include <QStringList>

namespace PageImport {

// Lower-cased suffixes (no dot) that only an outside converter can read.
const QStringList &officeConverterSuffixes();
// Plain text, HTML and Markdown: prepared as HTML first, LibreOffice only.
const QStringList &textSuffixes();

// "LibreOffice", "ONLYOFFICE Document Builder", "Microsoft Word|Excel|PowerPoint"
// or empty when nothing can convert the file (only its name is looked at).
// QORL_LIBREOFFICE forces LibreOffice, QORL_DOCUMENT_BUILDER forces
// Document Builder for the suffixes it reads.
QString officeProvider(const QString &path);

// The LibreOffice program: QORL_LIBREOFFICE when set (a path or a name on
// PATH, and nothing else), else soffice or libreoffice on PATH; empty if none.
QString officeExecutable();

// The Document Builder program: QORL_DOCUMENT_BUILDER when set, else
// docbuilder or documentbuilder on PATH; empty if none.
QString documentBuilderExecutable();

// "Word", "Excel" or "PowerPoint" for a lower-cased suffix, else empty.
QString microsoftApplication(const QString &suffix);

} // namespace PageImport
