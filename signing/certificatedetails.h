#pragma once
// The certificate properties dialog: public facts of one certificate in a
// table, and the full value of the selected row below it for reading and
// copying. It reads no private key and judges neither trust nor revocation;
// its first line says so. Also the two helpers the signature dialogs share:
// the close-button row and fitting a dialog to its screen.

#include "signing/signingrecords.h"

#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class Prompts;
class QDialog;
class QVBoxLayout;
class QWidget;

namespace CertificateDetails {

using Rows = QList<QPair<QString, QString>>;

// The rows the dialog shows for a certificate: the DER certificate's
// properties when it has one, else the six rows the provider's facts give;
// then the non-empty provider rows.
Rows rows(const SigningCertificate &certificate);

// Builds and runs the modal dialog over `parent`; through `prompts` when
// given (see Prompts::runDialog).
void show(QWidget *parent, const SigningCertificate &certificate, Prompts *prompts = nullptr);

// A button box with the Close button at the foot of the layout; it rejects
// the dialog.
void addCloseButton(QDialog &dialog, QVBoxLayout *layout);

// Sizes the dialog to `preferred`, kept 40 × 60 pixels inside the
// available area of its screen, and gives it the shared dialog look.
void fitDialog(QDialog &dialog, const QSize &preferred);

// Where the available area of a widget's screen comes from; tests point it
// at a screen of their own. An empty rectangle: no screen.
using ScreenArea = std::function<QRect(const QWidget &)>;
void setScreenArea(ScreenArea area);

} // namespace CertificateDetails
