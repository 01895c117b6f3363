/*
 * Makes the interface's role faces and the brand face available and builds fonts from them. Each
 * group is checked in the font database first; its folders are registered when a face is absent,
 * and the database is asked again for the final answer. Both font builders trigger their loading
 * step themselves, so callers need no separate call.
 */
#include "widgets/kit/style/app_fonts.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>

namespace {

Q_LOGGING_CATEGORY(lcFonts, "theme")

const QString kBrandFamily = QStringLiteral("Roboto");

void registerFontFiles(const QStringList &folders) {
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // A folder that does not exist yields an empty list and is skipped. The search does not
        // descend, which is why subfolders are listed separately.
        const QStringList files = dir.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
        for (const QString &file : files)
            QFontDatabase::addApplicationFont(dir.filePath(file));
    }
}

} // namespace

QStringList AppFonts::searchFolders() {
    return {QStringLiteral("/usr/share/fonts/opentype/inter"), QStringLiteral("/usr/share/fonts/truetype/inter")};
}

bool AppFonts::ensureLoaded() {
    // The check runs on the first call and its result is kept, failure included, so a face
    // installed later is not noticed until a restart.
    static const bool loaded = [] {
        if (!isAvailable(FontRole::Text) || !isAvailable(FontRole::Display))
            registerFontFiles(searchFolders());
        const bool ok = isAvailable(FontRole::Text) && isAvailable(FontRole::Display);
        if (!ok)
            qCWarning(lcFonts) << "Inter fonts not found; text is drawn with the default face";
        return ok;
    }();
    return loaded;
}

bool AppFonts::isAvailable(FontRole role) {
    // Just the first family counts: the later ones are fallbacks, and finding one of them would
    // hide that the role's own face is absent.
    return QFontDatabase::hasFamily(AppTypography::families(role).constFirst());
}

QString AppFonts::family(FontRole role) {
    return QFontInfo(AppTypography::font(role, 14)).family();
}

QFont AppFonts::font(FontRole role, qreal pixelSize, int weight) {
    ensureLoaded();
    return AppTypography::font(role, pixelSize, weight);
}

QStringList AppFonts::brandFaceFolders() {
    return {QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"),
            QStringLiteral("/usr/share/fonts/truetype/roboto/hinted/RobotoTTF"),
            QStringLiteral("/usr/share/fonts/truetype/roboto")};
}

bool AppFonts::ensureBrandFaceLoaded() {
    static const bool loaded = [] {
        if (!QFontDatabase::hasFamily(kBrandFamily))
            registerFontFiles(brandFaceFolders());
        const bool ok = QFontDatabase::hasFamily(kBrandFamily);
        if (!ok)
            qCWarning(lcFonts) << "Roboto not found; the sign-in pills use the default face";
        return ok;
    }();
    return loaded;
}

QFont AppFonts::brandFont(qreal pixelSize, int weight) {
    ensureBrandFaceLoaded();
    QFont font;
    font.setFamilies({kBrandFamily, QStringLiteral("sans-serif")});
    // Font pixel sizes must be positive whole numbers: 14.6 becomes 15, and 0.3, which rounds to
    // 0, is raised to 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    return font;
}
