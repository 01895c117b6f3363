#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The content type an uploaded chat or report picture is labelled with: "image/png" for bytes
// at least 8 long that begin with the PNG signature's first four bytes (0x89 'P' 'N' 'G'),
// "image/jpeg" for everything else (the pickers hand over PNG or JPEG only).
QString guessImageContentType(const QByteArray &bytes);

// "png" for "image/png", else "jpg": the extension of a stored upload.
QString imageFileExtensionFor(const QString &contentType);
