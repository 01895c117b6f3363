/*
 * Shows the stored VPN preferences and writes the user's changes back to the store. The page opens
 * with a spinner; load() reads the stored values, builds the sections, fills their controls and
 * then swaps the spinner for them. Switches and the routing profile follow one path: write, read
 * back, show what the store holds. showCoreLimits() runs beside load() and may end before or after
 * it, so the note about the core is kept in mFragmentCoreNote and applied from whichever side
 * comes second. The coroutines check a WidgetGuard after waiting and before they touch the page,
 * which may have been closed meanwhile.
 */
#include "vpn/screens/vpn_settings_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/pages/profile_page_frame.h"
#include "navigation/app_shell_service.h"
#include "vpn/screens/vpn_tv_screen.h"
#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/subscriptions/vpn_hwid.h"
#include "vpn/vpn_shield_palette.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "net/user_failure_text.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>

namespace {

// A setting the disk refused: said in the page's own message bar, as the favourites do.
void showSettingNotSaved(QWidget *context, const std::exception &error) {
    MessageBarOptions options;
    options.error = true;
    MessageBar::show(context, userFailureText(error, QStringLiteral("Настройка не сохранена. Попробуйте ещё раз.")), options);
}

// The reading half of writeSwitch(): gives the value the store holds for one switch after a write,
// whether or not the write succeeded. A new Pref needs a case here and in writeSwitch(), or its
// switch falls back to false after a click.
QCoro::Task<bool> storedSwitch(VpnSettingsScreen::Pref pref) {
    using Pref = VpnSettingsScreen::Pref;
    switch (pref) {
    case Pref::autoConnect:
        co_return co_await VpnPreferencesStore::autoConnectEnabled();
    case Pref::killSwitch:
        co_return co_await VpnPreferencesStore::killSwitchEnabled();
    case Pref::lanBypass:
        co_return co_await VpnPreferencesStore::lanBypassEnabled();
    case Pref::tlsFragmentation:
        co_return co_await VpnPreferencesStore::tlsFragmentationEnabled();
    }
    co_return false;
}

KitLabel *vpnSettingsSectionTitle(const QString &title) {
    QFont font = AppTypography::font(FontRole::Text, 10, 600);
    // Absolute spacing is counted in pixels and not in percent of the letter's width. It has to be
    // set on the font before the label style is made from it.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return new KitLabel(title.toUpper(), KitLabel::style(font, KitColor::TextSecondary));
}

KitLabel *vpnSettingsHint(const QString &text) {
    auto *hint = new KitLabel(text, KitLabel::style(FontRole::Text, 12, 400, KitColor::TextTertiary, 1.35));
    hint->setWordWrap(true);
    return hint;
}

// Switch tiles, link tiles and the header of the advanced section all pass through here, so a
// change of font or colour reaches them together.
void styleVpnSettingsTile(KitListTile *tile) {
    tile->titleLabel()->setTextStyle(KitLabel::style(FontRole::Text, 13, 500, KitColor::TextPrimary));
    tile->subtitleLabel()->setTextStyle(KitLabel::style(FontRole::Text, 11, 400, KitColor::TextSecondary));
}

// One menu entry of the routing profile picker.
class VpnRoutingMenuRow : public Pressable {
public:
    // The row keeps the profile's storage id, because the menu answers with a QString;
    // pickRoutingProfile() turns the id back into a profile. The current profile is set apart by
    // weight and colour, and setAccessibleChecked() says the same to a screen reader.
    VpnRoutingMenuRow(VpnRoutingProfileId profile, bool current) : mValue(VpnRoutingProfiles::storageId(profile)) {
        setObjectName(QStringLiteral("vpnRoutingOption.") + mValue);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->addWidget(new KitLabel(VpnRoutingProfiles::title(profile),
                                    KitLabel::style(FontRole::Text, 14, current ? 600 : 400, current ? KitColor::Accent : KitColor::TextPrimary)),
                       1);
        setAccessibleChecked(current);
        connect(this, &Pressable::clicked, this, [this] { Navigator::finish(this, mValue); });
    }

private:
    QString mValue;
};

} // namespace

VpnSettingsScreen::VpnSettingsScreen(QWidget *parent) : QWidget(parent), mStack(new QStackedWidget) {
    setObjectName(QStringLiteral("VpnSettingsScreen"));
    setAutoFillBackground(true);
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("vpnSettingsLoading"));
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new KitSpinner(28), 0, Qt::AlignCenter);
    // The spinner page gets index 0 and is shown at once. load() counts on this when it adds the
    // content as index 1.
    mStack->addWidget(loading);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(profilePageHeader(this, QStringLiteral("Настройки VPN"), QStringLiteral("Подключение, маршруты, приложения")));
    column->addWidget(mStack, 1);
    // Neither task waits for the other, so the code after their awaits must not assume which one
    // ends first.
    runGuarded(this, QStringLiteral("VpnSettingsScreen.load"), load());
    runGuarded(this, QStringLiteral("VpnSettingsScreen.core"), showCoreLimits());
}

QCoro::Task<> VpnSettingsScreen::showCoreLimits() {
    WidgetGuard guard(this);
    const std::optional<QString> coreVersion = co_await VpnConnectSequence::engineCoreVersion();
    guard.check();
    // Kept even when the sections are not built yet: addNetworkSection() reads it later and shows
    // the note itself.
    mFragmentCoreNote = VpnRoutingProfileApplier::fragmentationCoreNote(coreVersion);
    // mFragmentCoreHint exists only once load() has built the content. The label's parent is the
    // box that addNetworkSection() hid for want of a note, so the box is what has to be shown.
    if (mFragmentCoreHint && mFragmentCoreNote) {
        mFragmentCoreHint->setText(*mFragmentCoreNote);
        mFragmentCoreHint->parentWidget()->show();
    }
    describeFragmentation();
}

// The values are gathered in locals first and the guard is checked once after the last read, so no
// member is touched in between.
QCoro::Task<> VpnSettingsScreen::load() {
    WidgetGuard guard(this);
    const bool killSwitch = co_await VpnPreferencesStore::killSwitchEnabled();
    const bool autoConnect = co_await VpnPreferencesStore::autoConnectEnabled();
    const bool tls = co_await VpnPreferencesStore::tlsFragmentationEnabled();
    const VpnRoutingProfileId profile = co_await VpnPreferencesStore::routingProfile();
    const bool lan = co_await VpnPreferencesStore::lanBypassEnabled();
    const std::optional<QString> rulesUrl = co_await VpnAutorouting::storedUrl();
    const QString deviceId = co_await VpnHwid::get();
    guard.check();
    mProfile = profile;
    // An id of nothing but spaces counts as none. The trimmed text serves only for this test; an
    // id that passes is kept as it was read.
    mDeviceId = deviceId.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(deviceId);
    // mDeviceId has to be set by now, since buildContent() makes the copy button only when there
    // is an id. The switches, the picker and the URL field used below do not exist before this
    // call.
    mStack->addWidget(profilePageScroll(buildContent(), QStringLiteral("vpnSettingsScroll")));
    // setChecked() emits toggled but not clicked, and the writes hang on clicked, so filling the
    // switches does not store their values again.
    mSwitches[int(Pref::killSwitch)]->setChecked(killSwitch);
    mSwitches[int(Pref::autoConnect)]->setChecked(autoConnect);
    mSwitches[int(Pref::tlsFragmentation)]->setChecked(tls);
    mSwitches[int(Pref::lanBypass)]->setChecked(lan);
    mRulesUrl->setText(rulesUrl.value_or(QString()));
    showRoutingProfile();
    // Shown only after the controls are filled, so the user doesn't see switches jump from off to
    // their stored state.
    mStack->setCurrentIndex(1);
    mLoading = false;
}

KitListTile *VpnSettingsScreen::switchTile(Pref pref, const QString &title, const QString &subtitle, const char *name) {
    auto *tile = new KitListTile(title, subtitle);
    styleVpnSettingsTile(tile);
    // Built as off for the moment; load() puts the stored value in through mSwitches once the
    // sections exist.
    KitSwitch *sw = tile->setTrailingSwitch(false);
    sw->setObjectName(QString::fromUtf8(name));
    mSwitches.insert(int(pref), sw);
    // A change is written first and shown after; the switch shows the stored value meanwhile.
    connect(sw, &QAbstractButton::clicked, this, [this, pref, sw](bool on) {
        // By the time clicked comes, the button has already flipped itself. A click on a switch
        // that is off arrives with on = true; it is set back to false here and turns true only
        // when writeSwitch() has read true from the store.
        sw->setChecked(!on);
        runGuarded(this, QStringLiteral("VpnSettingsScreen.write"), writeSwitch(pref, on));
    });
    return tile;
}

QCoro::Task<> VpnSettingsScreen::writeSwitch(Pref pref, bool on) {
    WidgetGuard guard(this);
    try {
        switch (pref) {
        case Pref::autoConnect:
            co_await VpnPreferencesStore::setAutoConnect(on);
            break;
        case Pref::killSwitch:
            co_await VpnPreferencesStore::setKillSwitch(on);
            break;
        case Pref::lanBypass:
            co_await VpnPreferencesStore::setLanBypass(on);
            break;
        case Pref::tlsFragmentation:
            co_await VpnPreferencesStore::setTlsFragmentation(on);
            break;
        }
    } catch (const std::exception &e) {
        // The write may have failed after the page was closed, so the guard comes before the
        // message bar, which needs the page.
        guard.check();
        showSettingNotSaved(this, e);
    }
    // Reached after a good write and after a refused one. If turning a switch on fails, the store
    // still says false and the switch stays off beside the message.
    const bool stored = co_await storedSwitch(pref);
    guard.check();
    mSwitches[int(pref)]->setChecked(stored);
}

// An empty choice changes nothing, so a caller can pass on a dismissed picker as it is.
void VpnSettingsScreen::chooseRoutingProfile(std::optional<VpnRoutingProfileId> profile) {
    if (!profile)
        return;
    runGuarded(this, QStringLiteral("VpnSettingsScreen.routingProfile"), writeRoutingProfile(*profile));
}

QCoro::Task<> VpnSettingsScreen::writeRoutingProfile(VpnRoutingProfileId profile) {
    WidgetGuard guard(this);
    try {
        co_await VpnPreferencesStore::setRoutingProfile(profile);
    } catch (const std::exception &e) {
        guard.check();
        showSettingNotSaved(this, e);
    }
    // mProfile takes what the store returns and not the argument, so after a refused write the
    // picker keeps naming the profile that is really stored.
    const VpnRoutingProfileId stored = co_await VpnPreferencesStore::routingProfile();
    guard.check();
    mProfile = stored;
    showRoutingProfile();
}

QCoro::Task<> VpnSettingsScreen::pickRoutingProfile() {
    WidgetGuard guard(this);
    // Copied so that the content builder holds a plain value and does not reach back into the page
    // when it runs.
    const VpnRoutingProfileId current = mProfile;
    ModalContent content = [current] {
        auto *menu = new QWidget;
        menu->setObjectName(QStringLiteral("vpnRoutingMenu"));
        auto *column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        for (VpnRoutingProfileId p : VpnRoutingProfiles::all)
            column->addWidget(new VpnRoutingMenuRow(p, p == current));
        return menu;
    };
    RouteOptions options;
    options.name = QString::fromUtf8(kRoutingMenu);
    // The menu is placed by a rectangle on the screen, so the button's corner is mapped to global
    // coordinates; its size needs no mapping.
    const QRect anchor(mPicker->mapToGlobal(QPoint(0, 0)), mPicker->size());
    const std::optional<QString> choice = co_await showMenu<QString>(this, anchor, std::move(content), std::move(options));
    guard.check();
    // Closing the menu without a choice ends here, with nothing written.
    if (!choice)
        co_return;
    // The answer is compared with the same storage ids the rows were given. A text that matches
    // none of them leaves the profile unchanged.
    for (VpnRoutingProfileId p : VpnRoutingProfiles::all) {
        if (VpnRoutingProfiles::storageId(p) == *choice) {
            chooseRoutingProfile(p);
            co_return;
        }
    }
}

// Needs mPicker and mRoutingHint, so it may run only after buildContent(). load() calls it for the
// first display and writeRoutingProfile() after a change.
void VpnSettingsScreen::showRoutingProfile() {
    mPicker->setText(VpnRoutingProfiles::title(mProfile));
    mRoutingHint->setText(VpnRoutingProfiles::hint(mProfile));
    // Read with the label beside it, and what the profile does.
    mPicker->setAccessibleName(QStringLiteral("Профиль: ") + VpnRoutingProfiles::title(mProfile));
    mPicker->setAccessibleDescription(VpnRoutingProfiles::hint(mProfile));
}

void VpnSettingsScreen::saveAutorouteUrl() {
    runGuarded(this, QStringLiteral("VpnSettingsScreen.saveRules"), saveRulesUrl(mRulesUrl->text()));
}

// text is taken by value because the coroutine outlives the call: a reference to the caller's
// temporary string would dangle after the first wait.
QCoro::Task<> VpnSettingsScreen::saveRulesUrl(QString text) {
    WidgetGuard guard(this);
    const QString url = text.trimmed();
    // C++ does not allow co_await inside a catch block, so the failure is only noted there and the
    // stored URL is read afterwards.
    bool refused = false;
    try {
        // Blank input such as two spaces trims to an empty text and is passed on as no URL at all,
        // not as an empty one.
        co_await VpnAutorouting::setUrl(url.isEmpty() ? std::nullopt : std::optional<QString>(url));
    } catch (const std::exception &e) {
        guard.check();
        showSettingNotSaved(this, e);
        refused = true;
    }
    if (refused) {
        // The field shows what is stored, so that nothing looks saved that is not.
        const std::optional<QString> stored = co_await VpnAutorouting::storedUrl();
        guard.check();
        mRulesUrl->setText(stored.value_or(QString()));
        co_return;
    }
    // With the URL removed there is nothing to fetch, so the toast follows at once. With a URL the
    // toast waits for the refresh.
    if (!url.isEmpty()) {
        try {
            co_await VpnAutorouting::refresh();
        } catch (const std::exception &e) {
            // No network or no answer: the URL stays saved and the page says nothing.
            qCWarning(lcKit) << "routing rules refresh failed:" << e.what();
            co_return;
        }
    }
    // Reached when the URL was removed or when its rules were refreshed; a failed save or refresh
    // has already returned above.
    guard.check();
    showVpnToast(this, QStringLiteral("Автороутинг сохранён"));
}

// The flag, the state told to screen readers and the body's visibility change together here, so
// other code should call this and not set one of them alone. Both mAdvanced and mAdvancedBody must
// exist.
void VpnSettingsScreen::setAdvancedExpanded(bool expanded) {
    mAdvancedExpanded = expanded;
    mAdvanced->setAccessibleExpanded(expanded);
    mAdvancedBody->setVisible(expanded);
}

// The editor is not opened on this page: the shell is asked to open the VPN part with this intent,
// whose other fields keep their defaults.
void VpnSettingsScreen::openEditor() {
    AppShellService::instance().openVpn(VpnOpenIntent{.openJsonEditor = true});
}

namespace {

// A section's title and its one-line hint.
void addVpnSettingsSection(QVBoxLayout *column, const QString &title, const QString &hint) {
    column->addSpacing(8);
    column->addWidget(vpnSettingsSectionTitle(title));
    column->addWidget(vpnSettingsHint(hint));
}

// An outlined card added to column; its rows go into the layout returned.
QVBoxLayout *addVpnSettingsCard(QVBoxLayout *column) {
    auto *card = new KitCard(KitCard::Variant::Outlined);
    // The card leaves no space at the sides, so dividers run its full width. Boxes from
    // vpnSettingsBox() bring their own side margins of 16.
    card->contentLayout()->setContentsMargins(0, 4, 0, 4);
    card->contentLayout()->setSpacing(0);
    column->addWidget(card);
    return card->contentLayout();
}

// A card row of its own: a box with the given margins and a column inside.
QVBoxLayout *vpnSettingsBox(QWidget *&box, int top, int bottom, int spacing) {
    // The caller gets two things: the layout to fill, as the result, and the box to add to a card,
    // through the reference. The box has no parent until it is added, so it must not be left out
    // of a layout.
    box = new QWidget;
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, top, 16, bottom);
    boxColumn->setSpacing(spacing);
    return boxColumn;
}

KitLabel *vpnSettingsRowTitle(const QString &title) {
    return new KitLabel(title, KitLabel::style(FontRole::Text, 13, 500, KitColor::TextPrimary));
}

// Gives only the look of a link, with icon and chevron. What a tap does is for the caller to
// connect.
KitListTile *vpnSettingsLinkTile(const QString &title, const QString &subtitle, uint icon, const char *name) {
    auto *tile = new KitListTile(title, subtitle);
    tile->setObjectName(QString::fromLatin1(name));
    tile->setLeadingIcon(icon);
    tile->setTrailingChevron();
    styleVpnSettingsTile(tile);
    return tile;
}

} // namespace

QWidget *VpnSettingsScreen::buildContent() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(8);
    addConnectionSection(column);
    addRoutingSection(column);
    addNetworkSection(column);
    // This section is a title and a hint with no card below, as it has nothing to set.
    addVpnSettingsSection(column, QStringLiteral("Приложения"),
                          QStringLiteral("На Linux через VPN идёт трафик всех приложений: исключений по приложениям нет."));
    addAdvancedSection(column);
    // Takes up spare height, so that in a tall window the sections stay together at the top.
    column->addStretch(1);
    // Has to follow addAdvancedSection(), which creates the header and the body this call changes.
    // It makes a fresh page match mAdvancedExpanded.
    setAdvancedExpanded(mAdvancedExpanded);
    return content;
}

void VpnSettingsScreen::addConnectionSection(QVBoxLayout *column) {
    addVpnSettingsSection(column, QStringLiteral("Подключение"), QStringLiteral("Когда и как держать VPN включённым."));
    QVBoxLayout *connection = addVpnSettingsCard(column);
    connection->addWidget(switchTile(Pref::autoConnect, QStringLiteral("Автоподключение"),
                                     QStringLiteral("При запуске и когда сеть снова появилась"), "vpnSwitch.autoConnect"));
    connection->addWidget(new KitDivider);
    connection->addWidget(switchTile(Pref::killSwitch, QStringLiteral("Защита при обрыве"),
                                     QStringLiteral("Блокирует интернет и пытается переподключиться"), "vpnSwitch.killSwitch"));
}

void VpnSettingsScreen::addRoutingSection(QVBoxLayout *column) {
    addVpnSettingsSection(column, QStringLiteral("Маршрутизация"),
                          QStringLiteral("Куда направлять трафик: через VPN, напрямую или по правилам."));
    QVBoxLayout *routing = addVpnSettingsCard(column);
    routing->addWidget(buildRoutingPicker());
    routing->addWidget(new KitDivider);
    routing->addWidget(buildRulesBox());
    routing->addWidget(new KitDivider);
    routing->addWidget(switchTile(Pref::lanBypass, QStringLiteral("Локальная сеть без VPN"),
                                  QStringLiteral("Домашний Wi‑Fi и принтеры не через туннель"), "vpnSwitch.lanBypass"));
}

QWidget *VpnSettingsScreen::buildRoutingPicker() {
    QWidget *pickerBox = nullptr;
    QVBoxLayout *pickerColumn = vpnSettingsBox(pickerBox, 10, 10, 6);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(vpnSettingsRowTitle(QStringLiteral("Профиль")), 1);
    // The button and the hint below start empty; showRoutingProfile() gives them their text once
    // load() knows the profile.
    mPicker = new KitButton(QString(), KitButton::Variant::Outlined);
    mPicker->setObjectName(QStringLiteral("vpnRoutingPicker"));
    mPicker->setButtonSize(KitButton::Size::Small);
    mPicker->setIconGlyph(AppIcon::ChevronDown);
    pickerRow->addWidget(mPicker);
    pickerColumn->addLayout(pickerRow);
    mRoutingHint = new KitLabel(QString(), KitLabel::style(FontRole::Text, 11, 400, KitColor::TextSecondary));
    mRoutingHint->setObjectName(QStringLiteral("vpnRoutingHint"));
    pickerColumn->addWidget(mRoutingHint);
    connect(mPicker, &QAbstractButton::clicked, this, [this] {
        runGuarded(this, QStringLiteral("VpnSettingsScreen.pickRouting"), pickRoutingProfile());
    });
    return pickerBox;
}

QWidget *VpnSettingsScreen::buildRulesBox() {
    QWidget *rulesBox = nullptr;
    QVBoxLayout *rulesColumn = vpnSettingsBox(rulesBox, 10, 10, 6);
    rulesColumn->addWidget(vpnSettingsRowTitle(QStringLiteral("Правила с сервера")));
    rulesColumn->addWidget(vpnSettingsHint(QStringLiteral("URL из подписки или свой. Обновляется при импорте.")));
    auto *rulesRow = new QHBoxLayout;
    mRulesUrl = new KitTextField;
    mRulesUrl->setObjectName(QStringLiteral("vpnRulesUrl"));
    mRulesUrl->setLabelMode(KitTextField::LabelMode::Top);
    mRulesUrl->setPlaceholder(QStringLiteral("https://…/routing.json"));
    // Read by what it takes, not by its example address.
    mRulesUrl->lineEdit()->setAccessibleName(QStringLiteral("Адрес правил с сервера"));
    rulesRow->addWidget(mRulesUrl, 1);
    auto *save = new KitButton(QStringLiteral("Сохранить"), KitButton::Variant::Tonal);
    save->setObjectName(QStringLiteral("vpnRulesSave"));
    save->setButtonSize(KitButton::Size::Small);
    rulesRow->addWidget(save);
    rulesColumn->addLayout(rulesRow);
    connect(save, &QAbstractButton::clicked, this, &VpnSettingsScreen::saveAutorouteUrl);
    // Submitting the field does the same as pressing the button, through one method, so the two
    // cannot drift apart.
    connect(mRulesUrl, &KitFieldBase::submitted, this, [this] { saveAutorouteUrl(); });
    return rulesBox;
}

void VpnSettingsScreen::addNetworkSection(QVBoxLayout *column) {
    addVpnSettingsSection(column, QStringLiteral("Сеть"), QStringLiteral("Если провайдер или сеть режет подключение."));
    QVBoxLayout *network = addVpnSettingsCard(column);
    mFragmentTile = switchTile(Pref::tlsFragmentation, QStringLiteral("Обход DPI"),
                               QStringLiteral("Фрагментация TLS. Включите, если не коннектится"), "vpnSwitch.tlsFragmentation");
    network->addWidget(mFragmentTile);
    QWidget *coreHintBox = nullptr;
    QVBoxLayout *coreHintColumn = vpnSettingsBox(coreHintBox, 0, 10, 0);
    // If showCoreLimits() ended first, the note is already known and goes straight into the label.
    // If not, the label starts empty and is filled when the answer comes.
    mFragmentCoreHint = vpnSettingsHint(mFragmentCoreNote.value_or(QString()));
    mFragmentCoreHint->setObjectName(QStringLiteral("vpnFragmentCoreHint"));
    coreHintColumn->addWidget(mFragmentCoreHint);
    // The whole box is hidden and not just the label, so that its bottom margin of 10 leaves no
    // gap under the switch.
    coreHintBox->setVisible(mFragmentCoreNote.has_value());
    network->addWidget(coreHintBox);
    // Gives the tile its description now; showCoreLimits() calls the same method again when the
    // note arrives later.
    describeFragmentation();
}

void VpnSettingsScreen::describeFragmentation() {
    // showCoreLimits() can get here before load() has built the tile. Returning is enough, because
    // addNetworkSection() repeats the call.
    if (!mFragmentTile)
        return;
    // The warning under the switch is read with the switch, where the one who turns it on is.
    QString description = mFragmentTile->subtitleLabel()->plainText();
    // The description starts from the subtitle on each call and not from the last description, so
    // a second call does not add the note twice. Without a note it is the subtitle alone; with one
    // it reads as subtitle, full stop, note.
    if (mFragmentCoreNote)
        description += QStringLiteral(". ") + *mFragmentCoreNote;
    mFragmentTile->setAccessibleDescription(description);
}

void VpnSettingsScreen::addAdvancedSection(QVBoxLayout *column) {
    column->addSpacing(8);
    mAdvanced = new KitListTile(QStringLiteral("ДОПОЛНИТЕЛЬНО"), QStringLiteral("JSON, TV, ID устройства, быстрые ссылки"));
    mAdvanced->setObjectName(QStringLiteral("vpnAdvanced"));
    mAdvanced->setVariant(KitListTile::Variant::Card);
    styleVpnSettingsTile(mAdvanced);
    mAdvanced->setTrailingChevron();
    column->addWidget(mAdvanced);
    connect(mAdvanced, &KitTapSurface::clicked, this, [this] { setAdvancedExpanded(!mAdvancedExpanded); });

    mAdvancedBody = new KitCard(KitCard::Variant::Outlined);
    mAdvancedBody->setObjectName(QStringLiteral("vpnAdvancedBody"));
    // The member is held as a more general type, so it is cast back to reach contentLayout(). The
    // cast is valid because the KitCard was created just above.
    auto *advanced = static_cast<KitCard *>(mAdvancedBody)->contentLayout();
    advanced->setContentsMargins(0, 4, 0, 12);
    advanced->setSpacing(0);
    auto *editor = vpnSettingsLinkTile(QStringLiteral("Редактор конфига"), QStringLiteral("Полный JSON Xray для опытных"),
                                       AppIcon::Document, "vpnOpenEditor");
    connect(editor, &KitTapSurface::clicked, this, &VpnSettingsScreen::openEditor);
    advanced->addWidget(editor);
    advanced->addWidget(new KitDivider);
    auto *tv = vpnSettingsLinkTile(QStringLiteral("VPN на телевизоре"), QStringLiteral("Подписка с телефона на TV"), AppIcon::Tv,
                                   "vpnOpenTv");
    connect(tv, &KitTapSurface::clicked, this, [this] {
        RouteOptions options;
        options.name = QStringLiteral("vpn_tv");
        // The TV page is created on the tap and not with the settings. The push is a task like the
        // others here, so it too goes through runGuarded() under a name of its own.
        runGuarded(this, QStringLiteral("VpnSettingsScreen.tv"), Navigator::of(this).push(new VpnTvScreen, std::move(options)));
    });
    advanced->addWidget(tv);
    advanced->addWidget(new KitDivider);
    advanced->addWidget(buildDeviceIdBox());
    advanced->addWidget(new KitDivider);
    advanced->addWidget(buildQuickLinksBox());
    column->addWidget(mAdvancedBody);
}

QWidget *VpnSettingsScreen::buildDeviceIdBox() {
    QWidget *idBox = nullptr;
    QVBoxLayout *idColumn = vpnSettingsBox(idBox, 10, 10, 4);
    idColumn->addWidget(vpnSettingsRowTitle(QStringLiteral("ID устройства")));
    auto *idRow = new QHBoxLayout;
    // Without an id the label shows an ellipsis, and the copy button below is left out.
    mDeviceIdLabel = new KitLabel(mDeviceId.value_or(QStringLiteral("…")), KitLabel::style(vpnShieldMonoFont(12, 500), KitColor::TextSecondary));
    mDeviceIdLabel->setObjectName(QStringLiteral("vpnDeviceId"));
    // Lets the user mark and copy part of the id by hand, beside the button that copies it whole.
    mDeviceIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mDeviceIdLabel->setWordWrap(true);
    idRow->addWidget(mDeviceIdLabel, 1);
    if (mDeviceId) {
        mDeviceIdCopy = new KitIconButton(AppIcon::Copy, KitColor::TextSecondary);
        mDeviceIdCopy->setObjectName(QStringLiteral("vpnDeviceIdCopy"));
        mDeviceIdCopy->setToolTip(QStringLiteral("Копировать"));
        mDeviceIdCopy->setAccessibleName(QStringLiteral("Копировать ID устройства"));
        mDeviceIdCopy->setMetrics(32, 18);
        idRow->addWidget(mDeviceIdCopy);
        connect(mDeviceIdCopy, &QAbstractButton::clicked, this, [this] {
            // The optional can be read without a test, since this button is made only when
            // mDeviceId has a value and load() sets it before building the page.
            AppClipboard::setText(*mDeviceId);
            showVpnToast(this, QStringLiteral("ID скопирован"));
        });
    }
    idColumn->addLayout(idRow);
    return idBox;
}

QWidget *VpnSettingsScreen::buildQuickLinksBox() {
    QWidget *linksBox = nullptr;
    QVBoxLayout *linksColumn = vpnSettingsBox(linksBox, 10, 4, 4);
    linksColumn->addWidget(vpnSettingsRowTitle(QStringLiteral("Быстрые ссылки")));
    // These three lines are broken by hand, so each example keeps a line of its own; the protocol
    // list below is one long line and wraps to the width.
    auto *links = new KitLabel(QStringLiteral("Ярлык на иконке: подключить VPN.\nСсылка: thepelora://vpn/connect\nПодписка: happ://add/…"),
                               KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary, 1.45));
    links->setObjectName(QStringLiteral("vpnQuickLinks"));
    linksColumn->addWidget(links);
    auto *protocols = new KitLabel(QStringLiteral("Протоколы: VLESS, VMess, Trojan, Shadowsocks, WireGuard, Hysteria2."),
                                   KitLabel::style(FontRole::Text, 12, 400, KitColor::TextTertiary, 1.35));
    protocols->setWordWrap(true);
    linksColumn->addWidget(protocols);
    return linksBox;
}

#include "moc_vpn_settings_screen.cpp"
