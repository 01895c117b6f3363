#pragma once

#include "theme/app_typography.h"

#include <QtCore/QString>
#include <QtGui/QFont>

// The faces behind the font roles: Inter for "SF Pro Text", Inter Display for "SF Pro Display".
// When fontconfig does not list them, the Debian files are registered with the application; when
// they are missing altogether the platform's default sans-serif face is drawn instead.
class AppFonts {
public:
    // Makes the role faces available; idempotent. True when every role has its own face.
    static bool ensureLoaded();
    // Whether the role's own face is installed (otherwise a fallback face is drawn).
    static bool isAvailable(FontRole role);
    // The family the role is actually drawn with.
    static QString family(FontRole role);
    // AppTypography::font after ensureLoaded().
    static QFont font(FontRole role, qreal pixelSize, int weight = 400);

    // Folders searched for the Inter files when fontconfig does not know them.
    static QStringList searchFolders();

    // Roboto (Debian's fonts-roboto), the face of the Google and Apple sign-in pills; registered
    // from its Debian folders when fontconfig does not list it. True when it is available.
    static bool ensureBrandFaceLoaded();
    // Roboto at a size in logical pixels and an OpenType weight; the default sans-serif face
    // when Roboto is missing.
    static QFont brandFont(qreal pixelSize, int weight = 400);
    static QStringList brandFaceFolders();
};
