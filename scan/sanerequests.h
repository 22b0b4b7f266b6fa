#pragma once
// What the scan panel asks of a SANE scanner and how it words the layer's
// failures. Qt Core only: the scan probe's streaming road uses the same
// request and the same texts without loading Qt Gui.

#include "platform/scanner/sanescanner.h"

struct ScanParams;

// The SANE request for a scan or a preview (75 dpi, never from a feeder).
scanner::Request saneRequestFor(const ScanParams &params, bool preview);
// "The scanner ID does not open: why", in the interface language.
QString saneOpenFailureText(const QString &id, const QString &detail);
// The text for a failed scan, in the interface language; empty for None.
QString saneFailureText(scanner::Failure failure, const QString &detail);
