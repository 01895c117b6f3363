#pragma once

#include "vpn/vpn_shield_palette.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/message_bar.h"

#include <optional>

// The kit's components in the VPN tab's colours and faces: a colour of VpnShieldPalette as the
// kit's colour reference (it follows the theme like a palette role), and the shield text styles.
using VpnRole = VpnShieldPalette::Role;

KitColorRef vpnShieldColor(VpnRole role);

// Syne at size in a shield colour (vpnShieldText).
KitTextStyle vpnShieldTextStyle(qreal size, VpnRole color = VpnRole::textPrimary, int weight = 500,
                                std::optional<qreal> letterSpacing = std::nullopt,
                                std::optional<qreal> lineHeight = std::nullopt);
// DM Mono at size in a shield colour (vpnShieldMono).
KitTextStyle vpnShieldMonoStyle(qreal size, VpnRole color, int weight = 500);

// The VPN tab's message bar: one look in each theme for what went right and what went wrong
// (the shield's surface, its primary text, Syne 13).
MessageBarOptions vpnToastOptions(const QWidget *context);
// Shows text in that look (nothing without a mounted context).
void showVpnToast(QWidget *context, const QString &text);
