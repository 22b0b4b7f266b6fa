#pragma once
// The picture editor's icon bundle (":/icons/…"): registered once per
// process by the first editor that is built, so static linking keeps it.

void ensurePaintIcons();
