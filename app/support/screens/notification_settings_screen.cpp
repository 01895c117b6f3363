/*
 * Builds a settings page that swaps a spinner for two stored on/off switches once their values are
 * known. The constructor lays out the header and a stacked body, then starts a coroutine that
 * reads both preferences one after the other. When both have arrived, it builds the list, records
 * the two switches and flips the stack to it. From then on data flows the other way: each toggle
 * hands its new state to the matching setter of the shared preferences object.
 */
#include "support/screens/notification_settings_screen.h"

#include "widgets/kit/pages/profile_page_frame.h"
#include "support/notification_prefs.h"
#include "theme/app_typography.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>

namespace {

// A row of the list whose switch stores its value when toggled.
KitSwitch *notifSwitchRow(QVBoxLayout *column, const QString &title, const QString &subtitle, const QString &objectName,
                          bool checked, std::function<QCoro::Task<>(bool)> store) {
    auto *tile = new KitListTile(title, subtitle);
    tile->setVariant(KitListTile::Variant::Card);
    KitSwitch *toggle = tile->setTrailingSwitch(checked);
    toggle->setObjectName(objectName);
    // Connected only after the switch got its initial state, so showing the stored value does not
    // write it back. With the switch as context object, the connection ends when the switch is
    // destroyed.
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [toggle, store = std::move(store)](bool on) {
        runGuarded(toggle, QStringLiteral("NotificationSettings.store"), store(on));
    });
    column->addWidget(tile);
    return toggle;
}

} // namespace

NotificationSettingsScreen::NotificationSettingsScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NotificationSettingsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(profilePageHeader(this, QStringLiteral("Уведомления"),
                                        QStringLiteral("Только по вашим действиям в приложении")));
    auto *body = new QWidget;
    mStack = new QStackedLayout(body);
    // The spinner page goes in first and so takes index 0, which the stack shows until load()
    // switches to index 1.
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("notificationSettingsLoading"));
    auto *centre = new QVBoxLayout(loading);
    centre->addWidget(new KitSpinner(28), 0, Qt::AlignCenter);
    mStack->addWidget(loading);
    column->addWidget(body, 1);
    // Started last because a coroutine may run on without suspending: load() needs mStack and its
    // spinner page in place.
    runGuarded(this, QStringLiteral("NotificationSettings.load"), load());
}

QCoro::Task<> NotificationSettingsScreen::load() {
    // The page can be destroyed while a read is suspended. The guard lives in the coroutine frame,
    // so it can still be tested then, and must be after each co_await before any member is
    // touched.
    WidgetGuard guard(this);
    const bool proposal = co_await NotificationPrefs::instance().proposalStatusEnabled();
    if (!guard)
        co_return;
    const bool support = co_await NotificationPrefs::instance().supportMessageEnabled();
    if (!guard)
        co_return;

    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 16, 16, 24);
    list->setSpacing(12);
    auto *note = new KitLabel(
        QStringLiteral("Мы не рассылаем рекламу VPN-сервисов. Уведомления касаются только запросов КП и ответов в поддержке."),
        &AppTypography::bodySecondary);
    note->setObjectName(QStringLiteral("notificationSettingsNote"));
    note->setWordWrap(true);
    list->addWidget(note);
    mProposalSwitch = notifSwitchRow(list, QStringLiteral("Статус запроса КП"),
                                     QStringLiteral("Когда меняется статус коммерческого предложения"),
                                     QStringLiteral("notifProposalStatusSwitch"), proposal, [](bool on) {
                                         return NotificationPrefs::instance().setProposalStatusEnabled(on);
                                     });
    mSupportSwitch = notifSwitchRow(list, QStringLiteral("Сообщения поддержки"),
                                    QStringLiteral("Новые ответы в чате с провайдером"),
                                    QStringLiteral("notifSupportMessageSwitch"), support, [](bool on) {
                                        return NotificationPrefs::instance().setSupportMessageEnabled(on);
                                    });
    // Takes up the spare height so the rows stay together at the top.
    list->addStretch(1);
    mStack->addWidget(profilePageScroll(content, QStringLiteral("notificationSettingsList")));
    mStack->setCurrentIndex(1);
    // Cleared last, so once isLoading() is false both switch accessors return real widgets instead
    // of null.
    mLoading = false;
}

#include "moc_notification_settings_screen.cpp"
