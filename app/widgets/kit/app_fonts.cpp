/*
 * Registers the interface fonts with Qt when they are missing and resolves a font by its role.
 * font() loads on demand, while isAvailable and family only report the present state and load
 * nothing.
 */
#include "widgets/kit/app_fonts.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>

namespace {

Q_LOGGING_CATEGORY(lcFonts, "theme")

} // namespace

QStringList AppFonts::searchFolders() {
    return {QStringLiteral("/usr/share/fonts/opentype/inter"), QStringLiteral("/usr/share/fonts/truetype/inter")};
}

bool AppFonts::ensureLoaded() {
    // Runs once per process and keeps the result, so fonts installed later are not noticed until a
    // restart.
    static const bool loaded = [] {
        if (!isAvailable(FontRole::Text) || !isAvailable(FontRole::Display)) {
            for (const QString &folder : searchFolders()) {
                const QDir dir(folder);
                // A folder that does not exist gives an empty list and is simply passed over.
                const QStringList files =
                    dir.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
                for (const QString &file : files)
                    QFontDatabase::addApplicationFont(dir.filePath(file));
            }
        }
        const bool ok = isAvailable(FontRole::Text) && isAvailable(FontRole::Display);
        if (!ok)
            qCWarning(lcFonts) << "Inter fonts not found; text is drawn with the default face";
        return ok;
    }();
    return loaded;
}

bool AppFonts::isAvailable(FontRole role) {
    // Only the first family of the role counts; having just a fallback means unavailable.
    return QFontDatabase::hasFamily(AppTypography::families(role).constFirst());
}

QString AppFonts::family(FontRole role) {
    // QFontInfo names the face Qt really matched, which can differ from the one requested.
    return QFontInfo(AppTypography::font(role, 14)).family();
}

QFont AppFonts::font(FontRole role, qreal pixelSize, int weight) {
    ensureLoaded();
    return AppTypography::font(role, pixelSize, weight);
}
