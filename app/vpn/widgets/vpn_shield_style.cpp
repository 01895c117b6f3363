/*
 * Binds the kit's text, colour references and message bar to the shield palette: styles carry a
 * role that is resolved later against an app palette, while a toast copies its colours when it is
 * made.
 */
#include "vpn/widgets/vpn_shield_style.h"

#include "widgets/kit/lifetime/widget_guard.h"

namespace {

// The role travels as a plain int beside this function's pointer and is cast back here, so the
// colour is looked up for the palette passed in.
QColor resolveVpnShieldColor(const AppPalette &palette, int role) {
    return VpnShieldPalette::forAppPalette(palette).color(VpnRole(role));
}

} // namespace

KitColorRef vpnShieldColor(VpnRole role) { return KitExtensionColor{&resolveVpnShieldColor, int(role)}; }

KitTextStyle vpnShieldTextStyle(qreal size, VpnRole color, int weight, std::optional<qreal> letterSpacing,
                                std::optional<qreal> lineHeight) {
    return KitLabel::style(vpnShieldFont(size, weight, letterSpacing), vpnShieldColor(color), lineHeight);
}

KitTextStyle vpnShieldMonoStyle(qreal size, VpnRole color, int weight) {
    return KitLabel::style(vpnShieldMonoFont(size, weight), vpnShieldColor(color));
}

MessageBarOptions vpnToastOptions(const QWidget *context) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(context);
    MessageBarOptions options;
    options.background = pal.surface;
    options.foreground = pal.textPrimary;
    options.font = vpnShieldFont(13);
    return options;
}

// The null test comes first, and vpnToastOptions reads the palette from the context only after
// both tests pass.
void showVpnToast(QWidget *context, const QString &text) {
    if (context && isMounted(context))
        MessageBar::show(context, text, vpnToastOptions(context));
}
