#pragma once
// The about box's texts that do not depend on the window.

#include <QString>

namespace aboutbox {

// "QorlPDF Suite · версия <application version> · <operating system>", the
// system's name as the platform reports it (on Linux the PRETTY_NAME of
// os-release).
QString versionLine();

// The box's HTML: purpose, the components this build is made of, where
// updates come from.
QString html();

} // namespace aboutbox
