#pragma once

#include "shell/app_shell_service.h"

#include <optional>

// What the main shell does for a push route it took from the bus.
struct PushRouteAction {
    enum class Kind {
        Nothing,
        // Select tab 5 and push the activity hub; when `support` is set, after the next frame offer
        // kSupportOfferText with the action kSupportOfferAction, which opens `support`.
        OpenActivityHub,
        // AppShellService::openSupport(*support).
        OpenSupport,
    };

    Kind kind = Kind::Nothing;
    std::optional<SupportOpenIntent> support;

    static constexpr const char *kSupportOfferText = "Открыть чат с провайдером?";
    static constexpr const char *kSupportOfferAction = "Чат";

    bool operator==(const PushRouteAction &) const = default;

    static PushRouteAction forPush(const PushRouteIntent &intent);
};
