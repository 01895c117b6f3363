/*
 * Turns an account snapshot, the catalogue and the stored favourites into plain values that the
 * profile tab can display. The free functions keep no account state: a snapshot picks the view,
 * the view picks the sections, and profileNavEntry() turns an item of a section into its tile.
 * ProfileFavorites is the stateful part. Its coroutine reads two sets from the store, compares
 * them with what it holds and emits changed() only on a difference; the hub's signal starts it
 * again. The constructor loads nothing, so the first values need a call to load() or reload().
 */
#include "profile/profile_view_model.h"
#include "net/user_failure_text.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/auth_state_notifier.h"
#include "sync/user_local_data_hub.h"
#include "utils/detach.h"

#include <QtCore/QPointer>

Q_LOGGING_CATEGORY(lcProfile, "profile")

namespace {

// Code points of the design's icon font used by the sections and entries.

QString profileTrimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

// The icon and title start out empty and come from the switch alone. It has no default, so a
// compiler can warn when a new id has no case; such a section would appear without a title.
ProfileSection profileSection(ProfileSectionId id, QList<ProfileItem> items) {
    ProfileSection s{id, 0, {}, false, std::move(items)};
    switch (id) {
    case ProfileSectionId::Usage:
        s.icon = AppIcon::Person;
        s.title = QStringLiteral("Пользование");
        break;
    case ProfileSectionId::Saved:
        s.icon = AppIcon::HeartOutline;
        s.title = QStringLiteral("Сохранённое");
        break;
    case ProfileSectionId::PickerAndHelp:
        s.icon = AppIcon::Sparkles;
        s.title = QStringLiteral("Подбор и справка");
        break;
    case ProfileSectionId::AppSettings:
        s.icon = AppIcon::Settings;
        s.title = QStringLiteral("Настройки приложения");
        break;
    case ProfileSectionId::Security:
        s.icon = AppIcon::Shield;
        s.title = QStringLiteral("Безопасность");
        break;
    case ProfileSectionId::Documentation:
        s.icon = AppIcon::Document;
        s.title = QStringLiteral("Документация");
        break;
    case ProfileSectionId::AccountAndData:
        s.icon = AppIcon::Trash;
        s.title = QStringLiteral("Аккаунт и данные");
        s.danger = true;
        break;
    }
    return s;
}

} // namespace

// The pending restore is tested first and wins over the guest flag: a snapshot with both set gives
// Restoring, not Guest.
ProfileView profileViewFor(const AuthSnapshot &snapshot) {
    if (snapshot.restorePending)
        return ProfileView::Restoring;
    return snapshot.isGuest ? ProfileView::Guest : ProfileView::SignedIn;
}

// Both texts are trimmed before they are tested, so a name made of blanks counts as absent. With
// such a name and an address, the address becomes the title and the second line stays empty, which
// avoids showing the address twice.
ProfileHeaderText profileHeaderText(const AuthSnapshot &snapshot) {
    const QString name = profileTrimmed(snapshot.displayName);
    const QString mail = profileTrimmed(snapshot.email);
    ProfileHeaderText header;
    if (!name.isEmpty()) {
        header.title = name;
        header.secondLine = mail;
    } else if (!mail.isEmpty()) {
        header.title = mail;
    } else {
        header.title = QStringLiteral("Пользователь");
    }
    // Derived from the title that was chosen, not from the name. The title is never empty here, so
    // the "?" of profileInitials() is not reached on this path; the fallback title gives "П".
    header.initials = profileInitials(header.title);
    return header;
}

QString profileInitials(const QString &name) {
    // Skipping empty parts is what makes front() valid below: a double space would otherwise yield
    // an empty second word.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 2)
        return (QString(words[0].front()) + words[1].front()).toUpper();
    // Reached for one word or none. The name has to be trimmed already, since blanks alone give no
    // words and yet are not empty.
    if (name.isEmpty())
        return QStringLiteral("?");
    return QString(name.front()).toUpper();
}

QList<ProfileSection> profileSections(ProfileView view, bool withThemeSelector) {
    QList<ProfileItem> settings;
    if (withThemeSelector)
        settings << ProfileItem::ThemeSelector;
    settings << ProfileItem::HapticsToggle;
    const QList<ProfileItem> pickerAndHelp{ProfileItem::VpnPicker, ProfileItem::GuideFaq};

    // Guest and Restoring share this shorter list. The notification row is appended to the
    // settings only after this return, so neither of them gets it.
    if (view != ProfileView::SignedIn) {
        return {
            profileSection(ProfileSectionId::PickerAndHelp, pickerAndHelp),
            profileSection(ProfileSectionId::AppSettings, settings),
            profileSection(ProfileSectionId::Documentation, {ProfileItem::Legal}),
        };
    }
    settings << ProfileItem::NotificationSettings;
    return {
        profileSection(ProfileSectionId::Usage, {ProfileItem::MyActivity}),
        profileSection(ProfileSectionId::Saved, {ProfileItem::Favorites, ProfileItem::SavedComparisons}),
        profileSection(ProfileSectionId::PickerAndHelp, pickerAndHelp),
        profileSection(ProfileSectionId::AppSettings, settings),
        profileSection(ProfileSectionId::Security, {ProfileItem::SecurityCard}),
        profileSection(ProfileSectionId::Documentation, {ProfileItem::Legal}),
        profileSection(ProfileSectionId::AccountAndData, {ProfileItem::DangerZoneCard}),
    };
}

std::optional<ProfileNavEntry> profileNavEntry(ProfileItem item) {
    switch (item) {
    case ProfileItem::MyActivity:
        return ProfileNavEntry{AppIcon::Chat, QStringLiteral("Запросы и чаты с поддержкой"),
                               QStringLiteral("Статусы КП и переписка в приложении")};
    case ProfileItem::SavedComparisons:
        return ProfileNavEntry{AppIcon::Compare, QStringLiteral("Сохранённые тарифы и провайдеры"),
                               QStringLiteral("Сравнения, которые вы сохранили")};
    case ProfileItem::VpnPicker:
        return ProfileNavEntry{AppIcon::Sparkles, QStringLiteral("Подбор VPN"),
                               QStringLiteral("Мастер: топ-3 провайдера по вашим ответам")};
    case ProfileItem::GuideFaq:
        return ProfileNavEntry{AppIcon::Help, QStringLiteral("Справка и FAQ"), QStringLiteral("Частые вопросы")};
    case ProfileItem::NotificationSettings:
        return ProfileNavEntry{AppIcon::Bell, QStringLiteral("Уведомления"),
                               QStringLiteral("Настройка пуш-уведомлений")};
    case ProfileItem::Legal:
        return ProfileNavEntry{AppIcon::Gavel, QStringLiteral("Юридическая информация"),
                               QStringLiteral("Документы сервиса и Apple EULA")};
    // Items drawn by blocks of their own have no tile. They are listed instead of covered by a
    // default, so that a new item without a case can be noticed by the compiler.
    case ProfileItem::Favorites:
    case ProfileItem::ThemeSelector:
    case ProfileItem::HapticsToggle:
    case ProfileItem::SecurityCard:
    case ProfileItem::DangerZoneCard:
        break;
    }
    return std::nullopt;
}

const QList<ProfileThemeOption> &profileThemeOptions() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QList<ProfileThemeOption> options{
        {AppIcon::Moon, QStringLiteral("Тёмная"), ThemeMode::Dark},
        {AppIcon::Sun, QStringLiteral("Светлая"), ThemeMode::Light},
        {AppIcon::HalfBrightness, QStringLiteral("Система"), ThemeMode::System},
    };
    return options;
}

std::optional<QString> ProfileFavoritesSummary::badge() const {
    if (count < 1)
        return std::nullopt;
    return QString::number(count);
}

ProfileFavoritesSummary profileFavoritesSummary(const CatalogProviderList &catalog, const QSet<QString> &providerIds,
                                                int tariffCount) {
    // Walking the catalogue rather than the id set gives the catalogue's order. With catalogue a,
    // b, c, ids {c, a, x} and 2 tariffs, the providers are a, c and the count is 4. With an empty
    // catalogue the count is 2 and unresolved is 3.
    ProfileFavoritesSummary summary;
    for (const CatalogProvider &provider : catalog) {
        if (providerIds.contains(provider.id))
            summary.providers << provider;
    }
    // Without a catalogue none can be shown; with one, a provider it no longer lists is gone.
    if (catalog.isEmpty())
        summary.unresolved = int(providerIds.size());
    summary.count = int(summary.providers.size()) + tariffCount;
    return summary;
}

ProfileFavorites::ProfileFavorites(QObject *parent) : QObject(parent) {
    connect(&UserLocalDataHub::instance(), &ObservableBase::changed, this, &ProfileFavorites::reload);
}

QCoro::Task<> ProfileFavorites::load() {
    QPointer<ProfileFavorites> self(this);
    // The store is stateless: a copy in this frame outlives this object if it goes meanwhile.
    FavoritesStore store = mStore;
    QSet<QString> ids;
    QSet<QString> tariffKeys;
    try {
        // Both reads go into locals, so a failure of the second one cannot leave new providers
        // beside an old tariff count.
        ids = co_await store.getProviderIds();
        tariffKeys = co_await store.getTariffKeys();
    } catch (...) {
        logCaughtFailure(lcProfile(), QStringLiteral("SettingsScreen.loadFavorites"));
        const QString failure = caughtUserFailureText(QStringLiteral("Попробуйте открыть профиль ещё раз."));
        // The object may have gone during a read, hence the test of self before any member is
        // touched. A failure with the same text as the last one is not signalled again.
        if (self && failure != self->mReadFailure) {
            self->mReadFailure = failure;
            Q_EMIT self->changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    const int tariffCount = int(tariffKeys.size());
    // Clears the failure and remembers that there was one. The first read that works after a
    // failure has to signal even if the favourites are unchanged, or listeners would go on showing
    // the failure.
    const bool failedBefore = !std::exchange(mReadFailure, QString()).isEmpty();
    // Tariffs are compared by number only: replacing one favourite tariff with another does not
    // signal, as the profile shows no more than their count.
    if (ids == mProviderIds && tariffCount == mTariffCount && !failedBefore)
        co_return;
    // Stored before the signal, so that a listener reading the accessors sees the new values.
    mProviderIds = std::move(ids);
    mTariffCount = tariffCount;
    Q_EMIT changed();
}

void ProfileFavorites::reload() { detachTask(lcProfile(), QStringLiteral("SettingsScreen.loadFavorites"), load()); }

#include "moc_profile_view_model.cpp"
