#pragma once

#include <QByteArray>
#include <QPointF>

#include <vector>

namespace pdfinternal {

// The engine drops the adjustment that ends a TJ array when the array also
// holds an empty string ("[(Poe, ) -83.3 ()] TJ", common in groff output), so
// the text after it in the same line stands that far off where every other
// reader draws it. Its own view shows the same slip, but a page whose content
// is written again from the engine's objects would keep it for good.
//
// For the top-level text objects of `page` (0-based) of the file in `bytes`,
// in content order, the move in page space that puts each where its content
// stream says. Empty when nothing slipped, or when the content cannot be read
// or does not match the engine's objects one for one.
std::vector<QPointF> lostKerningShifts(const QByteArray &bytes, const QByteArray &password, int page);

} // namespace pdfinternal
