#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct StoreListings {
    std::optional<QString> ios;
    QString play;
};

// Store listing addresses that share texts carry, from remote configuration with built-in
// fallbacks.
class StoreListingUrls {
public:
    static QCoro::Task<StoreListings> resolve();
    // https://<play host>/store/apps/details?id=com.vanter.thepelora
    static QString builtInPlayUrl();
};
