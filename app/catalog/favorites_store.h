#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// The favourite providers and tariffs in the local database. Holds no state: every screen may
// make its own. Database failures reach the caller.
class FavoritesStore {
public:
    // The ids in fav_provider.
    QCoro::Task<QSet<QString>> getProviderIds();
    // The rows of fav_tariff as tariff keys "<provider>|<tariff>".
    QCoro::Task<QSet<QString>> getTariffKeys();
    QCoro::Task<bool> isProviderFavorite(QString id);
    // Adds the provider when it is not a favourite, removes it when it is (the id as given, not
    // trimmed), marked as not pushed yet; then signals UserLocalDataHub and schedules the cloud
    // push.
    QCoro::Task<> toggleProvider(QString id);
};
