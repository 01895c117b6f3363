/*
 * Drives the shield zone, its background, the server rows and the shield fonts as real widgets and
 * reads back what they show, animate and announce. Zone tests push a phase, an active flag and a
 * start time through setInputs, then look at the animations, the label and the elapsed text. Time
 * comes from a virtual clock in the fixture, so an hour passes without waiting. Tests that need
 * layout, clicks or painting place the widget in a ThemedHost and show it before measuring.
 */
#include "app/vpn/screens/vpn_tab_test_support.h"
#include "app/widgets/kit/themed_host.h"
#include "drawn_colour.h"
#include "theme/app_palette.h"
#include "spoken_events.h"
#include "widgets/kit/style/app_icon.h"

#include "vpn/vpn_shield_palette.h"
#include "vpn/widgets/vpn_happ_shield_zone.h"
#include "vpn/widgets/vpn_shield_background.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "vpn/widgets/vpn_server_row.h"
#include "theme/app_theme.h"

#include <QtCore/QDir>
#include <QtGui/QAccessible>
#include <QtCore/QSet>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontDatabase>

namespace {

using Zone = VpnHappShieldZone;

// Fields not set here keep their defaults; the tap test sets acceptsTaps itself.
Zone::Inputs zoneInputs(VpnUiPhase phase, bool active, std::optional<qint64> connectedAt = std::nullopt) {
    Zone::Inputs in;
    in.phase = phase;
    in.isActive = active;
    in.connectedAtMs = connectedAt;
    return in;
}

// Which drivers run: "pulse", "orbit", "spin".
QStringList runningDrivers(const Zone &zone) {
    // Names are added in a fixed order, and the lists are compared in order, so expected lists
    // must keep pulse, orbit, spin.
    QStringList running;
    if (zone.ringPulse()->state() == QAbstractAnimation::Running)
        running << QStringLiteral("pulse");
    if (zone.orbit()->state() == QAbstractAnimation::Running)
        running << QStringLiteral("orbit");
    if (zone.spin()->state() == QAbstractAnimation::Running)
        running << QStringLiteral("spin");
    return running;
}

class VpnShieldWidgetsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so time advanced in one does not carry over
    // to the next.
    ScopedVirtualClock clock;
};

} // namespace

TEST_F(VpnShieldWidgetsTest, PhaseDecidesMotionIconAndLabel) {
    struct Case {
        VpnUiPhase phase;
        QStringList drivers;
        uint icon;
        const char *label;
    } cases[] = {
        {VpnUiPhase::idle, {QStringLiteral("pulse")}, AppIcon::Power, "VPN"},
        {VpnUiPhase::error, {QStringLiteral("pulse")}, AppIcon::Power, "VPN"},
        {VpnUiPhase::pinging, {QStringLiteral("pulse"), QStringLiteral("spin")}, AppIcon::Refresh, "WAIT"},
        {VpnUiPhase::connecting, {QStringLiteral("pulse"), QStringLiteral("spin")}, AppIcon::Refresh, "WAIT"},
        {VpnUiPhase::connected, {QStringLiteral("pulse"), QStringLiteral("orbit")}, AppIcon::VerifiedShield, "ON"},
    };
    // One zone goes through all the rows, so each row also checks what the previous phase must
    // stop: reaching connected has to end the spin that connecting ran.
    Zone zone;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        zone.setInputs(zoneInputs(c.phase, true));
        EXPECT_EQ(runningDrivers(zone), c.drivers);
        EXPECT_EQ(zone.iconCodePoint(), c.icon);
        EXPECT_EQ(zone.label(), QString::fromUtf8(c.label));
    }
    // Spin ran in earlier rows; a value left over from them would show the icon turned at rest.
    zone.setInputs(zoneInputs(VpnUiPhase::idle, true));
    EXPECT_EQ(zone.spin()->currentValue().toReal(), 0.0) << "stopped drivers are reset";
}

TEST_F(VpnShieldWidgetsTest, TheClockRunsOnlyWhileConnectedWithAStartOnAShownTab) {
    Zone zone;
    // Taken from the virtual clock, the same source that is advanced below, so the elapsed time is
    // exact.
    const qint64 start = clock->nowMs();
    zone.setInputs(zoneInputs(VpnUiPhase::ready, true, start));
    EXPECT_FALSE(zone.clockRunning());
    EXPECT_TRUE(zone.elapsedText().isEmpty()) << "a start time without the connected phase";
    zone.setInputs(zoneInputs(VpnUiPhase::connected, true));
    EXPECT_FALSE(zone.clockRunning());
    EXPECT_TRUE(zone.elapsedText().isEmpty()) << "connected without a start time";

    zone.setInputs(zoneInputs(VpnUiPhase::connected, true, start));
    EXPECT_TRUE(zone.clockRunning());
    // 3661 s is one hour, one minute and one second, so each field of the text is checked.
    clock->advance(3661'000);
    EXPECT_EQ(zone.elapsedText(), QStringLiteral("01:01:01"));

    // Read before the tab is left, to tell a paused animation from one that was reset.
    const qreal orbitAt = zone.orbit()->currentValue().toReal();
    // Only the active flag changes and the phase stays connected, so it is the hidden tab that
    // stops the clock and the motion.
    zone.setInputs(zoneInputs(VpnUiPhase::connected, false, start));
    EXPECT_FALSE(zone.clockRunning());
    EXPECT_TRUE(runningDrivers(zone).isEmpty()) << "leaving the tab stops all motion";
    EXPECT_EQ(zone.orbit()->currentValue().toReal(), orbitAt) << "values stay where they are";

    // These 60 s pass while the clock is stopped. The text on return covers 3661 + 60 = 3721 s, so
    // it has to be computed from the start time and not counted in ticks.
    clock->advance(60'000);
    zone.setInputs(zoneInputs(VpnUiPhase::connected, true, start));
    EXPECT_TRUE(zone.clockRunning());
    EXPECT_EQ(runningDrivers(zone), (QStringList{QStringLiteral("pulse"), QStringLiteral("orbit")}));
    EXPECT_EQ(zone.elapsedText(), QStringLiteral("01:02:01")) << "the full elapsed time on return";
}

TEST_F(VpnShieldWidgetsTest, TapsReachTheTabOnlyWhenAccepted) {
    ThemedHost host(ThemeMode::Dark);
    auto *zone = host.add(new Zone);
    host.show();
    int taps = 0;
    QObject::connect(zone, &Zone::tapped, [&] { ++taps; });
    // The same inputs are reused for both clicks, so acceptsTaps alone explains the different
    // result.
    Zone::Inputs in = zoneInputs(VpnUiPhase::ready, true);
    in.acceptsTaps = false;
    zone->setInputs(in);
    QTest::mouseClick(zone, Qt::LeftButton, {}, zone->rect().center());
    EXPECT_EQ(taps, 0);
    in.acceptsTaps = true;
    zone->setInputs(in);
    QTest::mouseClick(zone, Qt::LeftButton, {}, zone->rect().center());
    EXPECT_EQ(taps, 1);
}

// Connecting and disconnecting are heard: the shield is a toggle Orca voices when it changes.
TEST_F(VpnShieldWidgetsTest, TheShieldIsHeardAsAToggle) {
    ThemedHost host(ThemeMode::Dark);
    auto *zone = host.add(new Zone);
    host.show();
    // Created after the window is shown, so what is announced from here on comes from the phase
    // changes below.
    SpokenEvents spoken;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(zone)->role(), QAccessible::CheckBox);
    zone->setInputs(zoneInputs(VpnUiPhase::connecting, true));
    zone->setInputs(zoneInputs(VpnUiPhase::connected, true));
    zone->setInputs(zoneInputs(VpnUiPhase::ready, true));
    // Three phases give two announcements: connecting is not yet on, so it changes nothing,
    // connected checks the toggle and ready unchecks it.
    EXPECT_EQ(spoken.checkedChanges(), QStringList({"VPN checked", "VPN not checked"}));
}

TEST_F(VpnShieldWidgetsTest, OrbitDotsStartAtTheTopAndTurnClockwise) {
    // Offsets are from the centre of an orbit with radius 88. Widget y grows downwards, so -88 is
    // the top, and a quarter turn leading to +88 on x is clockwise.
    const QPointF top = Zone::orbitDotOffset(0, 0);
    EXPECT_NEAR(top.x(), 0, 1e-9);
    EXPECT_NEAR(top.y(), -88, 1e-9);
    const QPointF quarter = Zone::orbitDotOffset(0.25, 0);
    EXPECT_NEAR(quarter.x(), 88, 1e-9);
    EXPECT_NEAR(quarter.y(), 0, 1e-9);
    // The second argument shifts a dot by a fraction of a turn, so 0.5 puts it at the bottom when
    // the first is at the top.
    EXPECT_NEAR(Zone::orbitDotOffset(0, 0.5).y(), 88, 1e-9) << "the second dot sits opposite";
    EXPECT_DOUBLE_EQ(Zone::ringOpacity(0, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(Zone::ringOpacity(0, 0), 0.6);
}

TEST_F(VpnShieldWidgetsTest, ThemesCarryTheirShieldPalette) {
    // Installed before a host is built, so each theme in the loop has a shield palette to offer.
    VpnShieldPalette::registerWithTheme();
    for (ThemeMode mode : kBothThemes) {
        ThemedHost host(mode);
        auto *background = host.add(new VpnShieldBackground(new QWidget));
        host.show();
        const VpnShieldPalette &expected = mode == ThemeMode::Dark ? VpnShieldPalette::dark() : VpnShieldPalette::light();
        EXPECT_EQ(VpnShieldPalette::of(background), expected) << ThemedHost::name(mode);
        // The role is resolved through the host's palette, so it has to follow the theme just as
        // the direct lookup above does.
        EXPECT_EQ(vpnShieldColor(VpnRole::danger).resolve(host.palette()), expected.danger);
        // Away from the glow the background is the palette's own.
        EXPECT_EQ(pixelOf(background, QPoint(2, background->height() - 2)), expected.background);
    }
    // An empty provider stands for a theme that carries no shield palette. The host is light on
    // purpose: in a dark one the result could not be told from the theme's own choice.
    AppTheme::setVpnShieldPaletteProvider({});
    ThemedHost light(ThemeMode::Light);
    EXPECT_EQ(VpnShieldPalette::of(&light.window), VpnShieldPalette::dark()) << "a theme without one falls back to dark";
}

TEST_F(VpnShieldWidgetsTest, ServerRowsShowFlagNameProtocolAndPing) {
    ThemedHost host(ThemeMode::Dark);
    // A delay of 0 is a real measurement and prints "0ms", while -1 prints a dash. The protocol is
    // trimmed and lower-cased, so " Trojan " reads "trojan", and an empty one stays empty rather
    // than getting a default.
    struct Case {
        VpnProfile node;
        QString flag;
        QString protocol;
        QString ping;
        QColor colour;
    } cases[] = {
        {vpnTestNode(QStringLiteral("a"), QStringLiteral("Busan"), 0), QStringLiteral("🇺🇸"), QStringLiteral("vless"),
         QStringLiteral("0ms"), VpnShieldPalette::dark().accent},
        {vpnTestNode(QStringLiteral("b"), QStringLiteral("Ukraine 1"), -1, QStringLiteral(" Trojan ")), QStringLiteral("🇬🇧"),
         QStringLiteral("trojan"), QStringLiteral("—"), VpnShieldPalette::dark().textMuted},
        {vpnTestNode(QStringLiteral("c"), QStringLiteral("Server 7"), 87, QString()), QStringLiteral("🌐"), QString(),
         QStringLiteral("87ms"), VpnShieldPalette::dark().warning},
    };
    for (const Case &c : cases) {
        auto *row = host.add(new VpnServerRow);
        row->setNode(c.node, false, false, false);
        EXPECT_EQ(row->flagText(), c.flag);
        EXPECT_EQ(row->protocolText(), c.protocol);
        EXPECT_EQ(row->pingText(), c.ping);
        EXPECT_EQ(row->pingColor(), c.colour);
        // The dash or number alone would mean little to a screen reader, so the name carries a
        // label before it and the server after it.
        EXPECT_EQ(row->pingChip()->accessibleName(), QStringLiteral("Пинг: ") + c.ping + QStringLiteral(", ") + row->nameText())
            << "read with what it is and which server it measures";
    }
}

// The protocol's small text reads on a row and on a selected row's tint, in both themes.
TEST_F(VpnShieldWidgetsTest, TheProtocolReadsOnPlainAndSelectedRows) {
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemedHost host(mode);
        auto *row = host.add(new VpnServerRow);
        row->setNode(vpnTestNode(QStringLiteral("a"), QStringLiteral("Busan"), 0, QStringLiteral("vless")), true, false, false);
        const VpnShieldPalette &pal = VpnShieldPalette::of(row);
        const QColor surface = pal.color(VpnShieldPalette::Role::surface);
        // The selected tint is translucent, so it is first laid over the surface to get the opaque
        // colour the eye sees. The text colour must reach 4.5, the WCAG AA minimum for normal
        // text, on both grounds.
        for (const QColor &ground : {surface, drawnOver(pal.color(VpnShieldPalette::Role::selectedRow), surface)})
            EXPECT_GE(contrastRatio(row->protocolColor(), ground), 4.5) << ThemedHost::name(mode) << " on " << qPrintable(ground.name());
    }
}

// A name longer than the row is cut with "…" before the ping chip, which keeps its whole text;
// rows with and without a protocol are one height, as a list of uniform rows needs.
TEST_F(VpnShieldWidgetsTest, ALongNameIsCutBeforeThePingChip) {
    ThemedHost host(ThemeMode::Dark);
    // Narrow enough that the long name cannot fit; the same 320 is the limit for the row's minimum
    // width below.
    host.window.resize(320, 200);
    const QString longName = QStringLiteral("Нидерланды Амстердам премиум выделенный сервер номер 12");
    auto *row = host.add(new VpnServerRow);
    row->setNode(vpnTestNode(QStringLiteral("a"), longName, 1234, QStringLiteral("vless")), true, false, false);
    // A short name without a protocol is the comparison row: it must appear uncut and have the
    // same height as the row with two texts.
    auto *plain = host.add(new VpnServerRow);
    plain->setNode(vpnTestNode(QStringLiteral("b"), QStringLiteral("Server 7"), 87, QString()), false, false, false);
    // Shown before any geometry is read, because the layout gives the rows their final sizes only
    // then.
    host.show();

    EXPECT_EQ(row->nameText(), longName);
    EXPECT_TRUE(row->shownName().endsWith(QStringLiteral("…"))) << row->shownName().toStdString();
    EXPECT_LT(row->nameRect().right(), row->pingChip()->geometry().left());
    EXPECT_EQ(row->pingChip()->width(), row->pingChip()->sizeHint().width()) << "the chip is never squeezed";
    EXPECT_LE(row->pingChip()->geometry().right(), row->selectCircle()->geometry().left());
    EXPECT_EQ(row->pingText(), QStringLiteral("1234ms"));
    EXPECT_EQ(plain->shownName(), QStringLiteral("Server 7"));
    EXPECT_EQ(row->sizeHint().height(), plain->sizeHint().height());
    EXPECT_LE(row->minimumSizeHint().width(), 320) << "a long name does not widen the window";
    // The 18 pixels are the most the row may keep above and below the chip together.
    EXPECT_GE(row->pingChip()->height(), row->height() - 18) << "the chip takes taps over the row's whole content";

    // A ping text of another width moves the chip, and with it where the name is cut: the name
    // is drawn again, not only where the chip was.
    struct PaintedRegion : QObject {
        // A repaint may arrive as several paint events, so their regions are added up rather than
        // the last one kept.
        QRegion painted;
        // Returning false lets the event go on to the row, which still paints itself.
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder;
    // Paints still pending from showing the window are handled before the recorder is attached;
    // otherwise they would count as the repaint under test.
    QApplication::processEvents();
    // The recorder is declared after the host and so is destroyed first; Qt then drops it from the
    // row's filters.
    row->installEventFilter(&recorder);
    const QRect wideName = row->nameRect();
    // Only the ping changes, from 1234ms to 7ms. The chip gets narrower and the name gains the
    // freed width.
    row->setNode(vpnTestNode(QStringLiteral("a"), longName, 7, QStringLiteral("vless")), true, false, false);
    EXPECT_GT(row->nameRect().width(), wideName.width());
    // The difference is empty once every part of the new name area has been painted. Repainting
    // only the chip's old place would leave the rest uncovered and the wait would fail.
    ASSERT_TRUE(waitUntil([&] { return (QRegion(row->nameRect()) - recorder.painted).isEmpty(); }));
    EXPECT_TRUE(row->shownName().endsWith(QStringLiteral("…")));
}

// A fresh machine has neither face: the App ships every face the tab asks for.
TEST_F(VpnShieldWidgetsTest, EveryShieldFaceShipsWithTheApp) {
    const QDir shipped(VpnShieldFonts::kShippedFolder);
    QSet<QString> families;
    // An empty or missing folder runs no iteration, so it is the family list at the end that makes
    // that case fail.
    for (const QString &file : shipped.entryList({QStringLiteral("*.woff")}, QDir::Files)) {
        // A negative id means the file could not be loaded as a font.
        const int id = QFontDatabase::addApplicationFont(shipped.filePath(file));
        EXPECT_GE(id, 0) << file.toStdString();
        for (const QString &family : QFontDatabase::applicationFontFamilies(id))
            families.insert(family);
    }
    // Several weights are families of their own here, such as "Syne SemiBold", so finding "Syne"
    // does not prove that they are present.
    for (const char *family : {"Syne", "Syne Medium", "Syne SemiBold", "Syne ExtraBold", "DM Mono", "DM Mono Light",
                               "DM Mono Medium"})
        EXPECT_TRUE(families.contains(QString::fromUtf8(family))) << family;
}

TEST_F(VpnShieldWidgetsTest, ShieldTextIsDrawnInSyneAndDmMono) {
    // Without the loaded faces Qt would substitute another family and each row below would fail,
    // so the test stops here.
    ASSERT_TRUE(VpnShieldFonts::ensureLoaded());
    // Weight 600 selects a family by name, "Syne SemiBold" or "DM Mono Medium", while 700 stays
    // with "Syne". The mono font asked for without a weight is the medium face too.
    const struct {
        QFont font;
        const char *family;
    } cases[] = {
        {vpnShieldFont(13, 400), "Syne"},
        {vpnShieldFont(8, 700, 1.2), "Syne"},
        {vpnShieldFont(13, 600), "Syne SemiBold"},
        {vpnShieldMonoFont(11, 600), "DM Mono Medium"},
        {vpnShieldMonoFont(10), "DM Mono Medium"},
        {vpnShieldMonoFont(11, 400), "DM Mono"},
    };
    // QFontInfo reports the font Qt matched, not the one requested; asking the QFont itself would
    // pass even if the face were absent.
    for (const auto &c : cases)
        EXPECT_EQ(QFontInfo(c.font).family(), QString::fromUtf8(c.family)) << c.family << " " << c.font.weight();
    // QFont stores spacing in 64ths of a unit, so 1.2 is not held exactly; one step is about
    // 0.016, within the tolerance.
    EXPECT_NEAR(vpnShieldFont(8, 700, 1.2).letterSpacing(), 1.2, 0.02);
}

