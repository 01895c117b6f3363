/*
 * Tests a settings navigation tile and the launching of web pages against a virtual clock, a
 * haptics recorder and a URL recorder. The fixture gives the recorder a time source relative to a
 * movable start, so expected pulses can be written as short offsets such as "light@28". Time is
 * stepped by hand, which lets the tests look at the state between two pulses.
 */
#include "app/widgets/kit/themed_host.h"
#include "test_support.h"

#include "fakes/recording_haptics.h"
#include "fakes/recording_url_launcher.h"
#include "fakes/virtual_clock.h"
#include "haptics/app_haptics.h"
#include "profile/widgets/settings_tiles.h"
#include "utils/errors.h"
#include "widgets/kit/kit_text.h"

#include <QtTest/QSignalSpy>

namespace {

class SettingsTilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        start = clock->nowMs();
        // The lambda reads start at each call, so a test can move the zero point later without
        // installing the recorder again.
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - start; });
    }

    ScopedVirtualClock clock;
    qint64 start = 0;
    std::shared_ptr<RecordingHaptics> haptics;
};

} // namespace

TEST_F(SettingsTilesTest, ANavTileStartsItsHapticAndOpensAtOnce) {
    for (bool hapticsOn : {true, false}) {
        SCOPED_TRACE(hapticsOn);
        runTask(AppHaptics::setEnabled(hapticsOn));
        haptics->clear();
        ThemedHost host(ThemeMode::Light);
        auto *tile = host.add(new SettingsNavTile(0xF2CE, QStringLiteral("Документ"), QStringLiteral("Описание")));
        host.show();
        EXPECT_EQ(qobject_cast<KitIcon *>(tile->leadingWidget())->color(), KitColor::Accent);
        EXPECT_EQ(tile->trailingKind(), KitListTile::Trailing::Chevron);

        QStringList pulsesWhenOpened;
        int opened = 0;
        QObject::connect(tile, &SettingsNavTile::tapped, tile, [&] {
            ++opened;
            // Copied inside the slot: a list read after the click could not show which pulses came
            // before the opening.
            pulsesWhenOpened = haptics->pulses();
        });
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        // Opened within the tap, after the pattern's first pulse and before its second.
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(pulsesWhenOpened, hapticsOn ? QStringList{QStringLiteral("selection@0")} : QStringList());
        clock->advance(28);
        EXPECT_EQ(haptics->pulses(),
                  hapticsOn ? (QStringList{QStringLiteral("selection@0"), QStringLiteral("light@28")}) : QStringList());
        // With the clock at 28, start becomes 1028; advancing by 1000 then makes the next tap's
        // offset 0 again.
        start = clock->nowMs() + 1000; // the next round starts clear of the minimum gap
        clock->advance(1000);
    }
}

TEST_F(SettingsTilesTest, APeloraPageOpensOutsideOnlyWhenTheLauncherCan) {
    RecordingUrlLauncher &launcher = RecordingUrlLauncher::installed();
    const struct {
        const char *url;
        bool launched;
    } rows[] = {
        {"https://thepelora.app/privacy.html", true},
        {"mailto:support@thepelora.app", false}, // not a web page: dropped without a message
        {"https:///no-host", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.url);
        launcher.clear();
        bool done = false;
        // The coroutine reaches row and done through this lambda's captures, so the lambda needs a
        // name that outlives the run.
        auto driver = [&]() -> QCoro::Task<> {
            co_await launchPeloraPage(QString::fromUtf8(row.url));
            done = true;
        };
        auto running = driver();
        EXPECT_TRUE(launcher.urls().isEmpty()); // the haptic pattern plays first
        ASSERT_TRUE(waitUntil([&] {
            // Each check steps the virtual clock by 5 ms, so the delays inside the launch come
            // due.
            clock->advance(5);
            return done;
        }));
        EXPECT_EQ(launcher.urls(), row.launched ? QList<QUrl>{QUrl(QString::fromUtf8(row.url))} : QList<QUrl>());
    }
    auto invalid = [&]() -> QCoro::Task<> { co_await launchPeloraPage(QStringLiteral("https://exa mple.com/%zz")); };
    auto failing = invalid();
    clock->advance(1000);
    // A malformed address throws, unlike the rows above, which finish quietly. The task holds the
    // exception until runTask awaits it.
    EXPECT_THROW(runTask(std::move(failing)), FormatException);
    EXPECT_TRUE(launcher.urls().isEmpty());
}
