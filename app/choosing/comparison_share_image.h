#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Where the picture of the comparison table goes before the share sheet hands it on: a folder
// of the user's own under the application's cache folder, made 0700 (never the shared temporary
// folder, where another user could plant a link under the file's fixed name). Each share
// replaces the file atomically, mode 0600.
namespace ComparisonShareImage {

// The table is rendered at three times its size.
inline constexpr qreal kPixelRatio = 3.0;
inline constexpr const char *kFileName = "thepelora_compare.png";

// "<cache>/comparison_share".
QString folder();
// Writes png to folder()/kFileName; its path, or empty (logged) when it could not be written.
QString store(const QByteArray &png);

} // namespace ComparisonShareImage
