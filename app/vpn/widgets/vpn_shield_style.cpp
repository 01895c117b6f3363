#include "vpn/widgets/vpn_shield_style.h"

namespace {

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
