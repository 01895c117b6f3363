/*
 * Checks the decisions behind the VPN screen by calling them with plain values, without building a
 * widget: formatting, colours, flags, card contents, shield taps, error wording, configuration
 * checks and QR reading. Expected texts are the exact strings a user sees, so rewording a message
 * means changing them here as well. QR images are drawn in memory and read back by the decoder.
 * ErrorToastGate and VpnQrDetectionGate remember earlier calls, so the order of the lines that use
 * them is part of the test.
 */
#include "vpn/config/vpn_config_editor_check.h"
#include "vpn/links/vpn_qr_decoder.h"
#include "vpn/vpn_shield_palette.h"
#include "vpn/vpn_tab_rules.h"

#include <gtest/gtest.h>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QtGui/QPainter>

namespace {

// Draws text as a black and white QR code. The edge is only the size asked of the writer; the
// image takes its size from the returned matrix, so the loops below stay in range whatever the
// writer chose.
QImage qrImageOf(const std::string &text, int edge = 200) {
    // The margin is the blank border a reader needs to tell the code from its surroundings.
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, edge, edge);
    // QImage leaves new pixels uninitialised, so the loops must write the white ones too.
    QImage image(m.width(), m.height(), QImage::Format_RGB32);
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            image.setPixel(x, y, m.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// The id is derived from the URL, so a test can pass entry.id as the active or expanded id and
// have it match. The count plays the part of the stored server count.
VpnSubscriptionEntry ruleEntry(const QString &url, qint64 count) {
    VpnSubscriptionEntry e;
    e.url = url;
    e.id = VpnSubscriptionEntry::idForUrl(url);
    e.serverCount = count;
    return e;
}

// The id doubles as the display name; the other fields keep their defaults.
VpnProfile ruleNode(const QString &id) {
    VpnProfile p;
    p.id = id;
    p.remarks = id;
    return p;
}

} // namespace

TEST(VpnShieldPaletteTest, DurationsPingsAndLerp) {
    // Part seconds are dropped, so 999 ms is still zero, and negative spans clamp to zero. Hours
    // do not roll over into days: 360000 s reads 100:00:00.
    const struct {
        qint64 ms;
        const char *text;
    } durations[] = {{59'000, "00:00:59"}, {3661'000, "01:01:01"}, {100LL * 3600'000, "100:00:00"}, {999, "00:00:00"}, {-5'000, "00:00:00"}};
    for (const auto &d : durations)
        EXPECT_EQ(formatDurationHms(d.ms), QString::fromUtf8(d.text)) << d.ms;

    const VpnShieldPalette &p = VpnShieldPalette::dark();
    // The limits belong to the slower band: 49 is accent but 50 is warning, 99 is warning but 100
    // is danger. Zero counts as a measured, fast ping, while -1 and an absent value both read as
    // muted.
    const struct {
        std::optional<int> delay;
        QColor colour;
    } pings[] = {{49, p.accent}, {0, p.accent}, {50, p.warning}, {99, p.warning}, {100, p.danger}, {-1, p.textMuted}, {std::nullopt, p.textMuted}};
    for (const auto &ping : pings)
        EXPECT_EQ(vpnPingColor(p, ping.delay), ping.colour) << ping.delay.value_or(-99);

    const VpnShieldPalette &light = VpnShieldPalette::light();
    // Addresses are compared because lerp hands back one of the two palettes and blends nothing:
    // it switches at 0.5, and without a target it stays with the palette it was called on.
    EXPECT_EQ(&p.lerp(&light, 0.49), &p);
    EXPECT_EQ(&p.lerp(&light, 0.5), &light);
    EXPECT_EQ(&p.lerp(nullptr, 0.9), &p);
    // fromRgba reads the top byte as alpha. 0x1A is 26 of 255, so this colour is a tint of about a
    // tenth, while the badge below is opaque.
    EXPECT_EQ(p.color(VpnShieldPalette::Role::selectedRow), QColor::fromRgba(0x1A4DFFC8));
    EXPECT_EQ(light.color(VpnShieldPalette::Role::accentBadge), QColor::fromRgba(0xFFDCFCE7));
}

TEST(VpnTabRulesTest, FlagsComeFromTheFirstKeyInTheName) {
    // Keys are found inside words and regardless of letter case, in Latin or Cyrillic. A name with
    // no key, or an empty one, gets the globe.
    const struct {
        const char *name;
        const char *flag;
    } cases[] = {
        {"Busan", "🇺🇸"},          // "usa" comes first
        {"Ukraine 1", "🇬🇧"},      // "uk"
        {"Server 7", "🌐"},
        {"🇩🇪 Frankfurt #2", "🇩🇪"},
        {"США Нью-Йорк", "🇺🇸"},
        {"HONG KONG premium", "🇭🇰"},
        {"Нидерланды", "🇳🇱"},
        {"Almaty, Kazakhstan", "🇰🇿"},
        {"Dubai UAE", "🇦🇪"},
        {"", "🌐"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnTabRules::flagFor(QString::fromUtf8(c.name)), QString::fromUtf8(c.flag)) << c.name;
}

TEST(VpnTabRulesTest, CardsListOnlyTheActiveSubscriptionsServers) {
    // The stored count of 7 differs from the two nodes below on purpose, so each check can tell a
    // stored count from a live one.
    const VpnSubscriptionEntry active = ruleEntry(QStringLiteral("https://a.example.com/s"), 7);
    const VpnSubscriptionEntry other = ruleEntry(QStringLiteral("https://b.example.com/s"), 5);
    const VpnSubscriptionEntry manual = ruleEntry(QStringLiteral("manual:node_0"), 1);
    const QList<VpnProfile> nodes{ruleNode(QStringLiteral("node_0")), ruleNode(QStringLiteral("node_1"))};
    const QSet<QString> expanded{active.id, other.id};
    using namespace VpnTabRules;

    // The node list belongs to the active subscription, so this card counts it and gets 2 rather
    // than 7. The current node is reported as pinging because the phase is pinging.
    SubCardState s = subCardState(active, active.id, expanded, nodes, nodes[1], VpnUiPhase::pinging);
    EXPECT_TRUE(s.active && s.expanded && s.busy);
    EXPECT_EQ(s.serverCount, 2) << "the live count";
    EXPECT_EQ(s.pingingNodeId, std::optional<QString>(QStringLiteral("node_1")));
    EXPECT_FALSE(s.bodyText);

    // The same nodes are passed, but this card is not the active one: it must not list another
    // subscription's servers, and its count comes from the entry.
    s = subCardState(other, active.id, expanded, nodes, nodes[1], VpnUiPhase::ready);
    EXPECT_TRUE(s.nodes.isEmpty());
    EXPECT_EQ(s.serverCount, 5) << "the stored count";
    EXPECT_EQ(s.bodyText, std::optional<QString>(QString::fromUtf8(kNoNodesText)));
    EXPECT_FALSE(s.pingingNodeId);

    // With no live nodes yet the count falls back to the stored 7, so the card does not drop to
    // zero while it loads.
    s = subCardState(active, active.id, expanded, {}, std::nullopt, VpnUiPhase::loadingSubscription);
    EXPECT_EQ(s.bodyText, std::optional<QString>(QString::fromUtf8(kLoadingServersText)));
    EXPECT_EQ(s.serverCount, 7);

    s = subCardState(manual, manual.id, expanded, {}, std::nullopt, VpnUiPhase::idle);
    EXPECT_EQ(s.bodyText, std::optional<QString>(QString::fromUtf8(kNoNodesText))) << "a manual entry never waits for nodes";
}

TEST(VpnTabRulesTest, ShieldAndIntentDecisions) {
    using namespace VpnTabRules;
    using Tap = ShieldTap;
    // The first flag outranks the others: even a verified connection yields the toast. After it, a
    // verified connection or the connecting phase means disconnect, and otherwise the last flag
    // chooses between connecting and the import menu.
    EXPECT_EQ(shieldTap(true, true, VpnUiPhase::connected, true), Tap::showUnavailableToast);
    EXPECT_EQ(shieldTap(false, true, VpnUiPhase::connected, true), Tap::disconnect);
    EXPECT_EQ(shieldTap(false, false, VpnUiPhase::connecting, true), Tap::disconnect);
    EXPECT_EQ(shieldTap(false, false, VpnUiPhase::ready, true), Tap::connect);
    EXPECT_EQ(shieldTap(false, false, VpnUiPhase::connected, true), Tap::connect) << "connected but unverified";
    EXPECT_EQ(shieldTap(false, false, VpnUiPhase::idle, false), Tap::openImportMenu);
    // With nodes and no engine a tap says why (it used to be ignored).
    EXPECT_EQ(shieldTap(true, false, VpnUiPhase::ready, true), Tap::showUnavailableToast);

    // candidate answers what would be shown, and markShown records it. The text is trimmed before
    // it is returned, so the padded message and the recorded one are the same.
    ErrorToastGate gate;
    EXPECT_EQ(gate.candidate(QStringLiteral("  Ошибка ")), std::optional<QString>(QStringLiteral("Ошибка")));
    gate.markShown(QStringLiteral("Ошибка"));
    EXPECT_FALSE(gate.candidate(QStringLiteral("Ошибка")));
    // Without forget, a second tap that fails for the same reason would show nothing.
    gate.forget();
    EXPECT_TRUE(gate.candidate(QStringLiteral("Ошибка"))) << "a new tap may say it again";
    // Never a state error's prefix or an exception on screen, whoever set the error.
    EXPECT_EQ(gate.candidate(QStringLiteral("Bad state: Выберите сервер")), std::optional<QString>(QStringLiteral("Выберите сервер")));
    // Technical text is replaced by a general sentence instead of being dropped, so the user still
    // learns that the tap failed.
    EXPECT_EQ(gate.candidate(QStringLiteral("TimeoutException after 45000ms")),
              std::optional<QString>(QStringLiteral("Что-то пошло не так. Попробуйте ещё раз.")));
    // Blank and absent errors are both no message, so no empty toast appears.
    EXPECT_FALSE(gate.candidate(QStringLiteral("   ")));
    EXPECT_FALSE(gate.candidate(std::nullopt));
}

// The status line and the import message read a failure as the user may: no "Bad state:", no
// exception's class and never a subscription's address with its key.
TEST(VpnTabRulesTest, FailuresReadAsSentencesWithoutAddresses) {
    // The first row loses its prefix and the address with its "URL:" label, while the words before
    // and after stay, "end" included. In the third, removing the prefix leaves only English
    // technical text, so the fallback is used. The two outputs differ only in that fallback
    // wording.
    const struct {
        QString error;
        QString status;
        QString import;
    } cases[] = {
        {QStringLiteral("Bad state: Нет связи с сервером подписки (sub.example). URL: "
                        "https://sub.example/api/v1/public/subscription/0f1e2d3c4b5a6978 end"),
         QStringLiteral("Нет связи с сервером подписки (sub.example). end"),
         QStringLiteral("Нет связи с сервером подписки (sub.example). end")},
        {QStringLiteral("ApiNetworkException(ApiNetworkErrorKind.offline, POST /api/v1/x, req=7, cause=down)"),
         QStringLiteral("Ошибка"), QStringLiteral("Ошибка импорта")},
        {QStringLiteral("Bad state: connection refused"), QStringLiteral("Ошибка"), QStringLiteral("Ошибка импорта")},
        {QStringLiteral("Выберите сервер в списке"), QStringLiteral("Выберите сервер в списке"),
         QStringLiteral("Выберите сервер в списке")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VpnTabRules::statusLine(VpnUiPhase::error, true, c.error, std::nullopt).text, c.status)
            << c.error.toStdString();
        EXPECT_EQ(VpnTabRules::importOutcomeMessage(VpnUiPhase::error, c.error, 0), c.import) << c.error.toStdString();
    }
}

TEST(VpnConfigEditorCheckTest, TheTemplateAndNonObjectsAreRefused) {
    using namespace VpnConfigEditorCheck;
    // The template parses as an object but names no server, so saving it unedited must be refused.
    EXPECT_EQ(validate(templateText()), std::optional<QString>(QStringLiteral("Не найден адрес VPN-сервера в outbounds")));
    // The array holds a plausible configuration, yet the top level has to be an object.
    EXPECT_EQ(validate(QStringLiteral(R"([{"outbounds":[{"protocol":"vless"}]}])")), std::optional<QString>(QStringLiteral("Ожидается JSON-объект")));
    EXPECT_EQ(validate(QStringLiteral("42")), std::optional<QString>(QStringLiteral("Ожидается JSON-объект")));
    // Positions count from 1: the brace that should not follow "[" is the 16th character.
    const std::optional<QString> broken = validate(QStringLiteral("{\"outbounds\": [}"));
    ASSERT_TRUE(broken);
    EXPECT_EQ(*broken, QStringLiteral("Некорректный JSON: ошибка в строке 1, позиция 16")) << "where, never the parser's English";
    // Only the start of the message is compared, so the reported position is left open. value_or
    // turns a missing message into a failed check instead of reading an empty optional.
    EXPECT_TRUE(validate(QString(600, QLatin1Char('['))).value_or(QString()).startsWith(QStringLiteral("Некорректный JSON: ")));
    // No value means the configuration is accepted; here the outbound names an address and a port.
    EXPECT_EQ(validate(QStringLiteral(
                  R"({"outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"fi.example.com","port":443,"password":"p"}]}}]})")),
              std::nullopt);
}

TEST(VpnQrDecoderTest, DecodesCodesInOrderAndTheGateTakesOne) {
    EXPECT_EQ(VpnQrDecoder::decode(qrImageOf("vless://id@nl.example.com:443#NL")),
              QStringList{QStringLiteral("vless://id@nl.example.com:443#NL")});
    // A large frame is scaled down and still read; a frame without a code gives nothing.
    EXPECT_EQ(VpnQrDecoder::decode(qrImageOf("https://sub.example.com/x", 2400)), QStringList{QStringLiteral("https://sub.example.com/x")});
    // Filled explicitly, since a fresh QImage holds arbitrary pixels.
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(VpnQrDecoder::decode(blank).isEmpty());
    EXPECT_TRUE(VpnQrDecoder::decode(QImage()).isEmpty());

    // A frame with only blank texts does not use the gate up. The first text with content is
    // trimmed, returned and closes it, so a later code is ignored and one scan cannot import
    // twice.
    VpnQrDetectionGate gate;
    EXPECT_FALSE(gate.take({QStringLiteral(" ")}));
    EXPECT_FALSE(gate.done());
    EXPECT_EQ(gate.take({QString(), QStringLiteral(" https://x ")}), std::optional<QString>(QStringLiteral("https://x")));
    EXPECT_FALSE(gate.take({QStringLiteral("https://y")}));
}
