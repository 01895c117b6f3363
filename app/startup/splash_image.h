#pragma once

#include <QtGui/QImage>

// The splash's brand image, decoded once per run: the first frame's splash and the launch
// shell's own splash share it (each decoded the 1600x1200 PNG again, 70-200 ms).
namespace SplashImage {

inline constexpr const char *kAsset = ":/assets/branding/splash_launch.png";

// The image, ready to paint (null when the asset is missing or unreadable); decoded on the first
// call. Qt's PNG reader has no scaled decode (QImageReader::setScaledSize decodes in full, then
// scales), so the asset is decoded as it is and the painter scales it.
QImage get();
// Lets the image go once no splash will be built again; a later get() decodes anew.
void release();

} // namespace SplashImage
