#pragma once
// The user's own stamp designs: pairs of files (NAME.json with the name and
// the text variables, NAME.png with the base picture) in the folder
// "signature-stamps" of the application data folder. Listing puts the six
// built-ins first, then the saved designs by their shown names. Nothing else
// touches that folder.

#include "stamps/stamptemplates.h"

#include <QList>
#include <QString>

QString signatureStampTemplatesDir();
QString signatureStampTemplateImagePath(const QString &id);
// The folder and file of the older single-design layout, moved on listing.
QString legacySignatureStampDir();
QString legacySignatureStampJsonPath();

// The file-name-safe id of any text: lower case, letters and digits joined by
// single "-", at most 64 characters, never a built-in id ("stamp" for an empty
// text or "default", "-custom" after another built-in id). Applying it to its
// own result changes nothing.
QString safeSignatureStampTemplateId(QString text);

// One saved design; an empty id means nothing usable was read. An "image"
// entry that is blank takes `fallbackPicturePath` when given.
SignatureStampTemplate loadSignatureStampTemplateFromJson(
    const QString &jsonPath, const QString &fallbackPicturePath);

// Writes the design's two files and gives it its stored id. A built-in, the
// default or a design without an id gets a new id from its name (numbered
// -2, -3… while taken). Each file is written beside its place and renamed
// over it only when complete, so a failed save keeps the earlier pair whole.
bool saveSignatureStampTemplate(SignatureStampTemplate &stampTemplate, QString *error = nullptr);

// The built-ins, then every readable saved design (without a picture on the
// default base, without variables with the default ones).
QList<SignatureStampTemplate> loadSignatureStampTemplates();
// The design with that id, else the default design.
SignatureStampTemplate loadSignatureStampTemplate(const QString &id);
QString stampTemplateDisplayName(const SignatureStampTemplate &stampTemplate);
