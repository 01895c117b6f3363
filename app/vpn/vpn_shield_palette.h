#pragma once

#include "theme/app_typography.h"

#include <QtGui/QColor>

#include <array>
#include <optional>

struct AppPalette;
class QObject;

// The VPN tab's own colours, carried by each theme beside the App's palette: a dark and a light
// variant of twenty named colours. The tab, its subscriptions list and its import menu paint with
// them; the VPN settings, editor, QR and television pages use the App's palette.
struct VpnShieldPalette {
    // The colours in their fixed order (the index of each in colors()).
    enum class Role {
        background,
        surface,
        surfaceHigh,
        border,
        borderStrong,
        accent,
        accentSoft,
        accentLine,
        accentStrong,
        accentBadge,
        accentFaint,
        warning,
        danger,
        textPrimary,
        textSecondary,
        textMuted,
        ring1,
        ring2,
        ring3,
        selectedRow,
    };
    static constexpr int kRoleCount = 20;

    QColor background;
    QColor surface;
    QColor surfaceHigh;
    QColor border;
    QColor borderStrong;
    QColor accent;
    QColor accentSoft;
    QColor accentLine;
    QColor accentStrong;
    QColor accentBadge;
    QColor accentFaint;
    QColor warning;
    QColor danger;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor ring1;
    QColor ring2;
    QColor ring3;
    QColor selectedRow;

    static const VpnShieldPalette &dark();
    static const VpnShieldPalette &light();

    QColor color(Role role) const;

    // The palette of the theme above context; the dark variant when there is no theme or the
    // theme carries none.
    static const VpnShieldPalette &of(const QObject *context);
    // The palette that goes with a theme whose App palette is appPalette (its brightness); the
    // dark variant when the theme carries none.
    static const VpnShieldPalette &forAppPalette(const AppPalette &appPalette);

    // No blending: this palette below t = 0.5, other from 0.5 on; this one without another.
    const VpnShieldPalette &lerp(const VpnShieldPalette *other, double t) const;

    // Makes every theme carry its variant (the dark theme the dark one, the light theme the
    // light one). The App's start-up calls it; idempotent.
    static void registerWithTheme();

    bool operator==(const VpnShieldPalette &) const = default;
};

// The Syne face of the tab's text at size (pixels) and weight, with optional letter spacing
// (pixels); Cyrillic and other letters Syne lacks come from the App's text face.
QFont vpnShieldFont(qreal size, int weight = 500, std::optional<qreal> letterSpacing = std::nullopt);
// The DM Mono face of the tab's read-outs (elapsed time, pings, protocols).
QFont vpnShieldMonoFont(qreal size, int weight = 500);

// vpnShieldText: Syne at size; colour textPrimary of the palette above context unless given.
TextStyle vpnShieldText(const QObject *context, qreal size, std::optional<QColor> color = std::nullopt,
                        std::optional<qreal> letterSpacing = std::nullopt, int weight = 500);
// vpnShieldMono: DM Mono at size in color.
TextStyle vpnShieldMono(const QColor &color, qreal size, int weight = 500);

// Makes Syne and DM Mono available: registers the faces shipped in the App's resources when
// fontconfig does not list them. True when both faces can be drawn.
class VpnShieldFonts {
public:
    static inline const QString kShippedFolder = QStringLiteral(":/assets/fonts");
    static bool ensureLoaded();
    static bool isAvailable();
};

// Whole hours (not wrapped at 24), minutes and seconds, each at least two digits: 3661 s gives
// "01:01:01", 100 h "100:00:00". A negative duration counts as zero.
QString formatDurationHms(qint64 milliseconds);

// A measured delay's colour: none or negative textMuted, under 50 accent, under 100 warning,
// else danger.
QColor vpnPingColor(const VpnShieldPalette &palette, std::optional<int> delayMs);
// The role vpnPingColor picks.
VpnShieldPalette::Role vpnPingRole(std::optional<int> delayMs);
