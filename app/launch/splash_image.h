#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <functional>

// The splash's brand image, decoded once per run: the first frame's splash and the launch
// shell's own splash share it (each decoded the 1600x1200 PNG again, 70-200 ms).
namespace SplashImage {

inline constexpr const char *kAsset = ":/assets/branding/splash_launch.png";

// Starts decoding the image on a thread of its own, so the ~40 ms a 1600x1200 PNG takes overlap
// QApplication's start instead of delaying the first frame. Safe before QApplication exists: it
// uses the resource and libpng, not Qt's image plug-ins. Once per run; a later call does nothing.
void decodeAhead();
// Whether get() returns without waiting: the image is decoded, or nothing decodes it ahead.
bool isReady();
// Runs `ready` on the UI thread once isReady() holds: at once when it does already. Call it
// from the UI thread, with the QApplication built.
void whenReady(std::function<void()> ready);
// The image, ready to paint (null when the asset is missing or unreadable): the one decoded
// ahead (waiting for it if need be), or decoded now. Qt's PNG reader has no scaled decode, so the
// asset is decoded as it is and the painter scales it.
QImage get();
// Lets the image go once no splash will be built again; a later get() decodes anew.
void release();

// A PNG in the raster backing store's format (RGB32 when opaque, premultiplied ARGB32
// otherwise); null for bytes that are not a whole PNG.
QImage decodePng(const QByteArray &png);

} // namespace SplashImage
