/*
 * Supplies the VPN tab's look: colours, fonts, text styles and two small read-out helpers. The two
 * palettes are built once, on first use, and live until the process ends. The provider handed to
 * AppTheme wraps them in shared pointers; lookups go the other way, from a context or App palette
 * to a brightness, then to the palette that theme carries. Both font builders first call
 * ensureLoaded, so the shipped faces are registered before a QFont names them.
 */
#include "vpn/vpn_shield_palette.h"

#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "theme/app_theme_scope.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtGui/QFontDatabase>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcShieldFonts, "theme")

const QString kSyneFamily = QStringLiteral("Syne");
const QString kDmMonoFamily = QStringLiteral("DM Mono");

// Fills the struct by position, so the numbers must follow the member order: c[0] becomes
// background, c[19] selectedRow. fromRgba keeps the alpha byte, which QColor's plain QRgb
// constructor drops; without it 0x12FFFFFF would be solid white instead of white at 18/255.
VpnShieldPalette shieldPaletteFrom(const std::array<QRgb, VpnShieldPalette::kRoleCount> &c) {
    return VpnShieldPalette{
        QColor::fromRgba(c[0]),  QColor::fromRgba(c[1]),  QColor::fromRgba(c[2]),  QColor::fromRgba(c[3]),
        QColor::fromRgba(c[4]),  QColor::fromRgba(c[5]),  QColor::fromRgba(c[6]),  QColor::fromRgba(c[7]),
        QColor::fromRgba(c[8]),  QColor::fromRgba(c[9]),  QColor::fromRgba(c[10]), QColor::fromRgba(c[11]),
        QColor::fromRgba(c[12]), QColor::fromRgba(c[13]), QColor::fromRgba(c[14]), QColor::fromRgba(c[15]),
        QColor::fromRgba(c[16]), QColor::fromRgba(c[17]), QColor::fromRgba(c[18]), QColor::fromRgba(c[19]),
    };
}

// The App's provider: each theme carries the static variant of its brightness.
std::shared_ptr<const VpnShieldPalette> sharedShieldVariant(ThemeBrightness brightness) {
    // The deleter does nothing because the pointer refers to a static object; the default one
    // would call delete on it when the last owner goes.
    static const std::shared_ptr<const VpnShieldPalette> darkOne(&VpnShieldPalette::dark(), [](const VpnShieldPalette *) {});
    static const std::shared_ptr<const VpnShieldPalette> lightOne(&VpnShieldPalette::light(), [](const VpnShieldPalette *) {});
    return brightness == ThemeBrightness::Dark ? darkOne : lightOne;
}

const VpnShieldPalette &shieldPaletteForBrightness(ThemeBrightness brightness) {
    std::shared_ptr<const VpnShieldPalette> carried = AppTheme::forBrightness(brightness).vpnShieldPalette;
    if (!carried)
        return VpnShieldPalette::dark();
    // Keeps a palette the provider made alive while the caller paints with it.
    static std::shared_ptr<const VpnShieldPalette> held[2];
    // One slot for each brightness, so fetching the light palette does not release the dark one. A
    // returned reference is kept valid by its slot until a later call for the same brightness
    // stores a different palette there.
    held[brightness == ThemeBrightness::Dark ? 1 : 0] = carried;
    return *carried;
}

// The faces ship inside the App (SIL Open Font License, its text beside the files in the tree).
void registerShippedShieldFonts() {
    const QDir dir(VpnShieldFonts::kShippedFolder);
    for (const QString &file : dir.entryList({QStringLiteral("*.woff")}, QDir::Files)) {
        // addApplicationFont returns -1 on failure. A bad file is logged and skipped so that the
        // remaining faces still get registered.
        if (QFontDatabase::addApplicationFont(dir.filePath(file)) < 0)
            qCWarning(lcShieldFonts).noquote() << "font file not usable:" << file;
    }
}

} // namespace

const VpnShieldPalette &VpnShieldPalette::dark() {
    // Values are 0xAARRGGBB in Role order. Several are translucent and take on what lies beneath:
    // 0x1F4DFFC8 is the accent colour at 31/255, about 12%.
    static const VpnShieldPalette p = shieldPaletteFrom({
        0xFF0A0C12, 0xFF10131C, 0xFF161A26, 0x12FFFFFF, 0x1FFFFFFF, 0xFF4DFFC8, 0x1F4DFFC8,
        0x404DFFC8, 0xFF4DFFC8, 0x264DFFC8, 0x144DFFC8, 0xFFFFB547, 0xFFFF5C5C, 0xFFF0F2FF,
        0xFF8A90A8, 0xFF7D849C, 0x2E4DFFC8, 0x144DFFC8, 0x0A4DFFC8, 0x1A4DFFC8,
    });
    return p;
}

const VpnShieldPalette &VpnShieldPalette::light() {
    static const VpnShieldPalette p = shieldPaletteFrom({
        0xFFF5F5FA, 0xFFFFFFFF, 0xFFF0F2F8, 0x1A1A1A2E, 0x261A1A2E, 0xFF147838, 0x1F22C55E,
        0x3322C55E, 0xFF15803D, 0xFFDCFCE7, 0xFFE8F9EF, 0xFFA84D08, 0xFFC81E1E, 0xFF1A1A2E,
        0xFF666688, 0xFF6C6C8C, 0x4022C55E, 0x2622C55E, 0x1422C55E, 0x1422C55E,
    });
    return p;
}

QColor VpnShieldPalette::color(Role role) const {
    // This list must keep the order of the Role enum, since the role's number is the index. A
    // number outside 0 to 19, possible through a cast, gives textPrimary instead of reading past
    // the array.
    const QColor *all[kRoleCount] = {&background, &surface,     &surfaceHigh, &border,        &borderStrong,
                                     &accent,     &accentSoft,  &accentLine,  &accentStrong,  &accentBadge,
                                     &accentFaint, &warning,    &danger,      &textPrimary,   &textSecondary,
                                     &textMuted,  &ring1,       &ring2,       &ring3,         &selectedRow};
    const int i = int(role);
    return i >= 0 && i < kRoleCount ? *all[i] : textPrimary;
}

const VpnShieldPalette &VpnShieldPalette::of(const QObject *context) {
    if (const AppThemeScope *scope = AppThemeScope::maybeOf(context))
        return shieldPaletteForBrightness(scope->brightness());
    return dark();
}

const VpnShieldPalette &VpnShieldPalette::forAppPalette(const AppPalette &appPalette) {
    // Brightness is inferred by equality: a palette that does not compare equal to
    // AppPalette::dark() counts as light.
    return shieldPaletteForBrightness(appPalette == AppPalette::dark() ? ThemeBrightness::Dark : ThemeBrightness::Light);
}

const VpnShieldPalette &VpnShieldPalette::lerp(const VpnShieldPalette *other, double t) const {
    if (!other)
        return *this;
    // Returns one of the two objects by reference, not a mixture, so the chosen palette must
    // outlive the use of the result.
    return t < 0.5 ? *this : *other;
}

void VpnShieldPalette::registerWithTheme() { AppTheme::setVpnShieldPaletteProvider(&sharedShieldVariant); }

bool VpnShieldFonts::isAvailable() {
    // Tests the plain family names alone. Weight families such as "Syne Medium", which
    // vpnShieldFont asks for first, are not checked.
    return QFontDatabase::hasFamily(kSyneFamily) && QFontDatabase::hasFamily(kDmMonoFamily);
}

bool VpnShieldFonts::ensureLoaded() {
    // The static runs this once per process and keeps the answer, a failure included: the warning
    // is logged once, and fonts installed later are not noticed. QFontDatabase needs a
    // QGuiApplication, so the first call must come after it exists.
    static const bool loaded = [] {
        if (!isAvailable())
            registerShippedShieldFonts();
        // Asked again because registering may have failed for some files; both families have to be
        // present for a true result.
        const bool ok = isAvailable();
        if (!ok)
            qCWarning(lcShieldFonts) << "Syne or DM Mono not found;"
                                     << "the VPN tab draws with the default faces";
        return ok;
    }();
    return loaded;
}

QFont vpnShieldFont(qreal size, int weight, std::optional<qreal> letterSpacing) {
    VpnShieldFonts::ensureLoaded();
    QFont font;
    // The packaged files name each weight as a family of its own ("Syne Medium"); the plain
    // family follows for installs that group them. Syne has no Cyrillic: those letters come from
    // the App's text face, then the platform's.
    QStringList families;
    // Qt tries the families in order, so the exact weight goes first. Weight 500 gives "Syne
    // Medium", then "Syne", then the text faces; below 450 the list starts at plain "Syne".
    if (weight >= 750)
        families << QStringLiteral("Syne ExtraBold");
    else if (weight >= 650)
        families << kSyneFamily;
    else if (weight >= 550)
        families << QStringLiteral("Syne SemiBold");
    else if (weight >= 450)
        families << QStringLiteral("Syne Medium");
    families << kSyneFamily << AppTypography::families(FontRole::Text);
    font.setFamilies(families);
    // Qt rejects pixel sizes of zero or less; a size of 0.3 rounds to 0 and is raised to 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(QFont::Weight(weight));
    if (letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    return font;
}

QFont vpnShieldMonoFont(qreal size, int weight) {
    VpnShieldFonts::ensureLoaded();
    QFont font;
    QStringList families;
    // The default 500 asks for "DM Mono Medium" and 300 for "DM Mono Light"; from 350 to 449 the
    // plain family comes first.
    if (weight >= 450)
        families << QStringLiteral("DM Mono Medium");
    else if (weight < 350)
        families << QStringLiteral("DM Mono Light");
    families << kDmMonoFamily << QStringLiteral("DMMono") << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("monospace");
    font.setFamilies(families);
    // Steers Qt towards a fixed-width face if none of the named families is installed.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

TextStyle vpnShieldText(const QObject *context, qreal size, std::optional<QColor> color,
                        std::optional<qreal> letterSpacing, int weight) {
    // The context is looked up only when no colour is given.
    return TextStyle{vpnShieldFont(size, weight, letterSpacing), std::nullopt,
                     color ? *color : VpnShieldPalette::of(context).textPrimary};
}

TextStyle vpnShieldMono(const QColor &color, qreal size, int weight) {
    return TextStyle{vpnShieldMonoFont(size, weight), std::nullopt, color};
}

QString formatDurationHms(qint64 milliseconds) {
    // Part seconds are cut off, not rounded: 3661999 ms is 3661 s, giving 1 hour, 61 % 60 = 1
    // minute and 1 second.
    const qint64 total = std::max<qint64>(0, milliseconds) / 1000;
    // The width of 2 is a minimum, so 7 becomes "07" while 100 hours keep all three digits.
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(total / 3600) + QLatin1Char(':') + two(total / 60 % 60) + QLatin1Char(':') + two(total % 60);
}

QColor vpnPingColor(const VpnShieldPalette &palette, std::optional<int> delayMs) {
    return palette.color(vpnPingRole(delayMs));
}

VpnShieldPalette::Role vpnPingRole(std::optional<int> delayMs) {
    using Role = VpnShieldPalette::Role;
    // Has to precede the comparisons below, or a delay of -1 would pass as under 50 and get the
    // accent colour. The bounds are exclusive: 49 is accent, 50 and 99 are warning, 100 is danger.
    if (!delayMs || *delayMs < 0)
        return Role::textMuted;
    if (*delayMs < 50)
        return Role::accent;
    if (*delayMs < 100)
        return Role::warning;
    return Role::danger;
}
