#pragma once

#include "navigation/catalog_deep_link_intent.h"
#include "deeplink/catalog_deep_link_resolver.h"
#include "navigation/app_shell_service.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What carrying out a catalogue intent comes to, decided without widgets; the navigator then
// does it on screen.
struct CatalogDeepLinkAction {
    enum class Kind {
        nothing,
        selectTab,        // tab
        openProvider,     // tab 2, then the page of target.provider
        openTariff,       // tab 2, the page of target.provider, the page of target.tariff over it
        showMiss,         // text: the target is not in the catalogue (no tab change)
        compare,          // tab 1; providers become the compared ones when there are any
        openActivity,     // tab 5, then the activity hub
        openSupport,      // support goes to AppShellService::openSupport
        claimReferral,    // text: the code
        showInvite,       // text: the message
        showGamification,
    };

    Kind kind = Kind::nothing;
    int tab = -1;
    std::optional<CatalogProviderTariff> target; // openProvider: its tariff is unset
    CatalogProviderList providers;
    SupportOpenIntent support;
    QString text;

    // The miss messages, by whether the catalogue had providers after the wait.
    static constexpr const char *kNotInCatalog = "Провайдер или тариф не найден в каталоге";
    static constexpr const char *kCatalogStillLoading = "Каталог ещё загружается — попробуйте позже";
    // Message bars of the navigator are shown this long.
    static constexpr int kMessageDurationMs = 4000;

    // Waits for the catalogue only for provider and tariff links; ids of a compare link that
    // are not in the catalogue at that moment are skipped.
    static QCoro::Task<CatalogDeepLinkAction> plan(CatalogDeepLinkIntentPtr intent,
                                                   const CatalogDeepLinkResolver &resolver);
};
