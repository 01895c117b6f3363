#pragma once

#include "catalog/catalog_models.h"
#include "catalog/favorites_store.h"
#include "theme/theme_mode.h"

#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct AuthSnapshot;

Q_DECLARE_LOGGING_CATEGORY(lcProfile) // "profile"

// What the profile tab shows for a state: which view, the header's texts, the sections with
// their rows, the favourites and their count. The screen builds its widgets from these.

// The views of the profile; Restoring: a kept account whose sign-in comes back by itself.
enum class ProfileView { Guest, SignedIn, Restoring };

// The signed-in view for every account that is not a guest; the stage and the e-mail's verified
// flag are not consulted (a registered user with an unverified address sees the same view). A
// kept account waiting for its restore gets the restoring view: its name and address, no
// sign-in or registration that would put another account in its place.
ProfileView profileViewFor(const AuthSnapshot &snapshot);

// The header of the signed-in view: the display name, else the address, else "Пользователь";
// the address as second line only under the display name (empty: no second line).
struct ProfileHeaderText {
    QString title;
    QString secondLine;
    QString initials;

    bool operator==(const ProfileHeaderText &) const = default;
};
ProfileHeaderText profileHeaderText(const AuthSnapshot &snapshot);

// The initials of a trimmed name: the first letters of its first two space-separated words,
// upper-cased ("Иван  Петров" -> "ИП"); of a single word its first letter; "?" for an empty
// name. A letter here is one UTF-16 code unit.
QString profileInitials(const QString &name);

// The rows and blocks of the profile.
enum class ProfileItem {
    MyActivity,           // entry: the activity hub
    Favorites,            // the favourite providers
    SavedComparisons,     // entry: the saved comparisons
    VpnPicker,            // entry: the picker wizard
    GuideFaq,             // entry: the built-in help
    ThemeSelector,        // the three theme tiles
    HapticsToggle,        // the haptics switch
    NotificationSettings, // entry: the push notification settings
    SecurityCard,         // password reset and access recovery
    Legal,                // entry: the legal documents hub
    DangerZoneCard,       // sign-out and account deletion
};

enum class ProfileSectionId { Usage, Saved, PickerAndHelp, AppSettings, Security, Documentation, AccountAndData };

// A section under its header: icon and title, drawn in the danger red when danger is set; the
// saved section carries the favourites' count as its badge.
struct ProfileSection {
    ProfileSectionId id;
    uint icon = 0;
    QString title;
    bool danger = false;
    QList<ProfileItem> items;
};

// The sections of a view, top to bottom (the about card follows them, the header precedes
// them). Without a theme scope the theme selector is left out.
QList<ProfileSection> profileSections(ProfileView view, bool withThemeSelector);

// The entry tile of a navigation item; none for the items that are no entry.
struct ProfileNavEntry {
    uint icon = 0;
    QString title;
    QString subtitle;
};
std::optional<ProfileNavEntry> profileNavEntry(ProfileItem item);

// The theme options, in the order the selector shows them: dark, light, system.
struct ProfileThemeOption {
    uint icon = 0;
    QString label;
    ThemeMode mode = ThemeMode::System;
};
const QList<ProfileThemeOption> &profileThemeOptions();

// The favourites of the signed-in view: the catalogue's providers whose id is a favourite, in
// the catalogue's order; the count adds the favourite tariffs (which the profile only counts).
// Favourite ids the catalogue does not hold are neither listed nor counted.
struct ProfileFavoritesSummary {
    CatalogProviderList providers;
    int count = 0;
    // Favourite providers the catalogue does not show (it has not loaded): the block says they
    // are coming instead of "no favourites".
    int unresolved = 0;

    // The section's badge: the count in decimal, none at 0.
    std::optional<QString> badge() const;
};
ProfileFavoritesSummary profileFavoritesSummary(const CatalogProviderList &catalog, const QSet<QString> &providerIds,
                                                int tariffCount);

// The favourite providers' ids and the number of favourite tariffs, as the profile shows them.
// Reloads by itself whenever UserLocalDataHub signals (a favourite toggled anywhere, a cloud sync
// that applied remote data, a sign-out). Loads may overlap: the one that finishes last wins.
class ProfileFavorites : public QObject {
    Q_OBJECT
public:
    explicit ProfileFavorites(QObject *parent = nullptr);

    const QSet<QString> &providerIds() const { return mProviderIds; }
    int tariffCount() const { return mTariffCount; }
    // Why the latest read failed, for the user; empty after one that worked.
    const QString &readFailure() const { return mReadFailure; }

    // Reads the favourite providers, then the favourite tariffs, and keeps what it read. When a
    // read fails the favourites stay as they were (logged); it never fails.
    QCoro::Task<> load();
    // load() without waiting for it.
    void reload();

Q_SIGNALS:
    // A load stored favourites that differ from the ones before.
    void changed();

private:
    FavoritesStore mStore;
    QSet<QString> mProviderIds;
    int mTariffCount = 0;
    QString mReadFailure;
};
