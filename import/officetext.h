#pragma once
// Plain text, HTML and Markdown reach the office converter as one
// self-contained HTML file: the text decoded strictly, every picture and
// background it names embedded as PNG data, and only when that picture is a
// local file inside the document's own folder. The converter therefore reads
// nothing else from disk and nothing from the network.

#include <QString>

namespace PageImport {

// Writes the prepared HTML of `source` to `target`; false with `error` set
// (nothing written) when the text or one of its pictures is refused.
bool prepareText(const QString &source, const QString &target, QString &error);

} // namespace PageImport
