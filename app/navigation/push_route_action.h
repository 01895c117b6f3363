#pragma once

#include "navigation/app_shell_service.h"

#include <optional>

// What the main shell does for a push route it took from the bus.
struct PushRouteAction {
    enum class Kind {
        Nothing,
        // Select `tab` (when set) and push the named route `route`; when `support` is set, after
        // the next frame offer kSupportOfferText with the action kSupportOfferAction, which
        // opens `support`.
        OpenRoute,
        // AppShellService::openSupport(*support).
        OpenSupport,
    };

    Kind kind = Kind::Nothing;
    std::optional<int> tab;
    QString route;
    std::optional<SupportOpenIntent> support;

    static constexpr const char *kSupportOfferText = "Открыть чат с провайдером?";
    static constexpr const char *kSupportOfferAction = "Чат";

    bool operator==(const PushRouteAction &) const = default;

    static PushRouteAction forPush(const PushRouteIntent &intent);
};
