/*
 * Checks the tiles and rows of settings lists, and the helper that opens a web page after a haptic
 * pattern. The tests share a virtual clock and a haptics recorder that stamps each pulse with the
 * milliseconds since the test began. They act, look at what has happened already, then advance the
 * clock and look again, which separates immediate effects from delayed ones. Link tests also read
 * the addresses that reached a recording launcher.
 */
#include "app/widgets/kit/themed_host.h"

#include "catalog/catalog_models.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "fakes/recording_haptics.h"
#include "fakes/recording_url_launcher.h"
#include "fakes/virtual_clock.h"
#include "haptics/app_haptics.h"
#include "profile/screens/settings_cards.h"
#include "catalog/widgets/favorite_provider_tile.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "test_support.h"
#include "utils/errors.h"
#include "widgets/kit/text/kit_text.h"

#include <QtTest/QTest>

namespace {

// Subtracted from clock readings, so that expected pulses can be written as short offsets such as
// "light@28".
constexpr qint64 kTilesClockStart = 1'700'000'000'000;

// The click point is worked out from the current size, so the tile has to be in a shown host
// before this is called.
void tapTile(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

CatalogProvider tileProvider(const QString &priceFrom) {
    CatalogProvider p;
    p.id = QStringLiteral("nordline");
    p.name = QStringLiteral("NordLine");
    p.initials = QStringLiteral("NL");
    p.priceFromLabel = priceFrom;
    return p;
}

// Tiles on the virtual clock with recording haptics (times from the test's start).
class SettingsTilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kTilesClockStart; });
    }

    // Members are destroyed in reverse order, so the fixture lets go of the recorder while the
    // clock read by its time source still exists.
    ScopedVirtualClock clock{kTilesClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
};

} // namespace

TEST_F(SettingsTilesTest, NavTileShowsItsEntryInTheThemesColours) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *tile = host.add(new SettingsNavTile(0xF397, QStringLiteral("Мои подписки"),
                                                  QStringLiteral("Покупки, ссылки и подключение VPN"), [] {}));
        host.show();
        // Expected colours come from the palette of the same host, so a tile with colours fixed
        // for one theme would fail in the other pass.
        const AppPalette &p = host.palette();
        EXPECT_EQ(tile->title(), QStringLiteral("Мои подписки"));
        EXPECT_EQ(tile->subtitle(), QStringLiteral("Покупки, ссылки и подключение VPN"));
        EXPECT_EQ(tile->titleLabel()->textColor(), p.textPrimary);
        EXPECT_EQ(tile->titleLabel()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(tile->subtitleLabel()->textColor(), p.textSecondary);
        EXPECT_LT(tile->subtitleLabel()->font().pixelSize(), tile->titleLabel()->font().pixelSize());
        auto *icon = qobject_cast<KitIcon *>(tile->leadingWidget());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon(), 0xF397u);
        EXPECT_EQ(icon->color(), KitColor::Accent);
        ASSERT_EQ(tile->trailingKind(), KitListTile::Trailing::Chevron);
        // This cast is unchecked and relies on the assertion above: only a chevron is taken to be
        // a KitIcon.
        EXPECT_EQ(static_cast<KitIcon *>(tile->trailingWidget())->color(), KitColor::TextTertiary);
        EXPECT_EQ(tile->variant(), KitListTile::Variant::Card);
        EXPECT_EQ(tile->outlineWidth(), 0.5);
        EXPECT_EQ(pixelOf(tile, QPoint(tile->width() / 2, tile->height() / 2)), p.surface);
    }
}

TEST_F(SettingsTilesTest, TilesPlayTheirPatternAndOpenAtOnceWithOrWithoutHaptics) {
    struct Case {
        const char *name;
        bool hapticsOn;
        bool favourite;
        QStringList pulsesAtTap; // what has played when onTap runs
        QStringList pulsesAfter;
    };
    // The nav tile's pattern has a second pulse 28 ms after the first. The callback must see just
    // "selection@0", which proves that opening does not wait for the rest. With haptics off both
    // lists are empty, but the tap still has to count.
    const Case cases[] = {
        {"nav tile", true, false, {QStringLiteral("selection@0")}, {QStringLiteral("selection@0"), QStringLiteral("light@28")}},
        {"favourite tile", true, true, {QStringLiteral("light@0")}, {QStringLiteral("light@0")}},
        {"nav tile, haptics off", false, false, {}, {}},
        {"favourite tile, haptics off", false, true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The haptics setting outlives a single case, so each one starts from a reset and sets its
        // own value. Clearing the recorder afterwards leaves only the pulses of the tap.
        AppHaptics::resetForTesting();
        runTask(AppHaptics::setEnabled(c.hapticsOn));
        haptics->clear();
        // The clock keeps running from case to case, and each case moves it on by 500 ms. Without
        // this offset, a pulse played at once in the second case would not read as "light@0".
        const qint64 start = clock->nowMs() - kTilesClockStart;
        auto shifted = [&] {
            QStringList out;
            for (const RecordingHaptics::Event &e : haptics->events())
                out << QStringLiteral("%1@%2").arg(hapticPulseName(e.pulse)).arg(e.atMs - start);
            return out;
        };
        int taps = 0;
        QStringList atTap;
        // Takes a snapshot inside the callback. Reading the recorder after the click could not
        // tell which pulses came before the callback and which after it.
        auto onTap = [&] {
            ++taps;
            atTap = shifted();
        };
        ThemedHost host(ThemeMode::Light);
        // The two tiles are unrelated branches of the conditional, so one is cast to give both the
        // common type QWidget pointer.
        QWidget *tile = c.favourite
                            ? static_cast<QWidget *>(new FavoriteProviderTile(tileProvider(QStringLiteral("₽199")), onTap))
                            : new SettingsNavTile(0xF2D3, QStringLiteral("Мои покупки"),
                                                  QStringLiteral("Заказы и оплата в приложении"), onTap);
        host.add(tile);
        host.show();
        QStringList atSignal;
        auto onSignal = [&] { atSignal = shifted(); };
        // The tile is also the receiver of its own connection, so the connection ends with the
        // tile when the host goes away at the end of the case.
        if (auto *nav = qobject_cast<SettingsNavTile *>(tile))
            QObject::connect(nav, &SettingsNavTile::tapped, nav, onSignal);
        else
            QObject::connect(static_cast<FavoriteProviderTile *>(tile), &FavoriteProviderTile::tapped, tile, onSignal);
        tapTile(tile);
        EXPECT_EQ(taps, 1); // at once, not after the pattern
        EXPECT_EQ(atTap, c.pulsesAtTap);
        EXPECT_EQ(atSignal, c.pulsesAtTap); // the signal comes with the callback
        // Goes well past the 28 ms of the second pulse, so a late pulse or a second callback would
        // show up in the checks below.
        clock->advance(500);
        EXPECT_EQ(shifted(), c.pulsesAfter);
        EXPECT_EQ(taps, 1);
    }
}

TEST_F(SettingsTilesTest, FavouriteTileShowsInitialsNameAndStartingPrice) {
    // The prefix is added to whatever label the provider carries, so a dash gives "от —" and is
    // not treated as a missing price.
    for (const QString &price : {QStringLiteral("₽199"), QStringLiteral("—")}) {
        SCOPED_TRACE(price.toStdString());
        ThemedHost host(ThemeMode::Dark);
        auto *tile = host.add(new FavoriteProviderTile(tileProvider(price), [] {}));
        host.show();
        EXPECT_EQ(tile->providerId(), QStringLiteral("nordline"));
        EXPECT_EQ(tile->title(), QStringLiteral("NordLine"));
        EXPECT_EQ(tile->subtitle(), QStringLiteral("от ") + price);
        EXPECT_EQ(tile->titleLabel()->font().weight(), QFont::Medium);
        EXPECT_EQ(tile->subtitleLabel()->textColor(), host.palette().textSecondary);
        ProviderAvatarTile *avatar = tile->avatar();
        ASSERT_EQ(tile->leadingWidget(), avatar);
        EXPECT_EQ(avatar->inputs().size, 36);
        EXPECT_EQ(avatar->inputs().cornerRadius, 8);
        EXPECT_EQ(avatar->inputs().initials, QStringLiteral("NL"));
        EXPECT_TRUE(avatar->showsInitials());
        EXPECT_EQ(avatar->initialsBackground(), providerAvatarColor(avatar->inputs().providerId));
        EXPECT_EQ(avatar->inputs().foregroundColor, QColor(Qt::white));
        EXPECT_EQ(tile->trailingKind(), KitListTile::Trailing::Chevron);
    }
}

// --- launchPeloraPage ---

TEST_F(SettingsTilesTest, PeloraPageLeavesOnlyForWebAddressesAfterTheLinkPattern) {
    struct Case {
        const char *url;
        bool opened;
    };
    const Case cases[] = {
        {"https://thepelora.app/legal/privacy", true},
        {"http://thepelora.app/legal/terms", true},
        {"mailto:support@thepelora.app", false},
        {"tg://resolve?domain=thepelora", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"/legal/terms", false},
        {"https:///no-host", false},
    };
    RecordingUrlLauncher &launcher = RecordingUrlLauncher::installed();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        launcher.clear();
        haptics->clear();
        bool done = false;
        // The coroutine reads its captures through this lambda object, so the lambda has to live
        // at least as long as the running task. Declaring it first ensures that.
        auto driver = [&]() -> QCoro::Task<> {
            co_await launchPeloraPage(QString::fromUtf8(c.url));
            done = true;
        };
        // The task starts at once and runs up to its first suspension, so the checks below see it
        // partway, with the launch still to come.
        auto running = driver();
        // The page waits for the pattern to end.
        EXPECT_FALSE(done);
        EXPECT_TRUE(launcher.urls().isEmpty());
        clock->advance(1000);
        ASSERT_TRUE(done);
        // Refused addresses play both pulses too; the only difference is that nothing reaches the
        // launcher.
        EXPECT_EQ(haptics->pulses().size(), 2);
        EXPECT_EQ(launcher.urls(), c.opened ? QList<QUrl>{QUrl(QString::fromUtf8(c.url))} : QList<QUrl>());
    }
}

TEST_F(SettingsTilesTest, PeloraPageWithTextThatIsNoUrlFailsTowardsTheCaller) {
    // The exception is caught inside the coroutine and kept, so that it can be thrown again in the
    // test body, where its type is checked.
    std::exception_ptr failure;
    auto driver = [&]() -> QCoro::Task<> {
        try {
            // The space in the host makes this text unparsable as a URL. Unlike the refused
            // addresses above, which end quietly, it has to reach the caller as an exception.
            co_await launchPeloraPage(QStringLiteral("https://thepelora app/legal"));
        } catch (...) {
            failure = std::current_exception();
        }
    };
    auto running = driver();
    clock->advance(1000);
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), FormatException);
    EXPECT_TRUE(RecordingUrlLauncher::installed().urls().isEmpty());
}

// --- the profile's cards ---

TEST_F(SettingsTilesTest, ActionRowsReactOnlyWithATapAndPlayNoPattern) {
    ThemedHost host(ThemeMode::Light);
    host.window.resize(360, 400);
    int taps = 0;
    auto *withTap = new SettingsActionRow(0xF26C, QStringLiteral("Сброс пароля"), QStringLiteral("Ссылка на вашу почту"),
                                          [&] { ++taps; });
    // An empty callback is what makes a row passive: it is not clickable, and a tap on it leaves
    // the counter at 1.
    auto *plain = new SettingsActionRow(0xF3B4, QStringLiteral("Версия"), std::nullopt, {});
    auto *card = host.add(new SettingsCard({withTap, new SettingsRowDivider, plain}));
    // The stretch takes up the spare height of the 400 px window, so the card keeps its natural
    // height and the exact sums below hold.
    host.layout->addStretch(1);
    host.show();

    tapTile(withTap);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(withTap->isClickable());
    tapTile(plain);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(plain->isClickable());
    // Gives a delayed pulse time to appear, so the empty list also rules out a pattern that starts
    // late.
    clock->advance(500);
    EXPECT_TRUE(haptics->events().isEmpty());

    // Without subtitle a row is one line (its title's or its 20 px chevron's) between the margins.
    EXPECT_EQ(plain->subtitleLabel(), nullptr);
    // For example, a title hint of 18 px loses to the 20 px chevron and gives 14 + 20 + 14 = 48.
    EXPECT_EQ(plain->height(), 14 + std::max(plain->titleLabel()->sizeHint().height(), 20) + 14);
    EXPECT_GT(withTap->height(), plain->height());
    EXPECT_EQ(plain->iconWidget()->color(), KitColor::TextSecondary);
    EXPECT_EQ(plain->titleLabel()->geometry().left(), SettingsActionRow::kTextInset);
    EXPECT_EQ(withTap->subtitleLabel()->textColor(), host.palette().textSecondary);

    // The divider takes no height: the card is as tall as its two rows.
    EXPECT_EQ(card->height(), withTap->height() + plain->height());
    // QRect::bottom() is the last row of pixels inside the rectangle, so adding 1 gives the first
    // row below it. Equality means that the two rows touch with no gap for the divider.
    EXPECT_EQ(plain->geometry().top(), withTap->geometry().bottom() + 1);
    // Its hairline starts where the text starts.
    const int y = plain->geometry().top();
    // The hairline is drawn over the first pixel row of the lower action row. At x = 20 the plain
    // surface still shows, while the middle of the card is already on the line.
    const QImage image = card->grab().toImage();
    EXPECT_EQ(image.pixelColor(20, y), host.palette().surface);
    EXPECT_NE(image.pixelColor(card->width() / 2, y), host.palette().surface);
}
