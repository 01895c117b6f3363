/*
 * Feeds canned replies to XrayCoreCalls through a FakeXrayCore and checks how each call judges
 * them. A test sets a reply, runs the call inside coreCallOutcome(), which turns the result or the
 * raised TunnelError into one line of text, and compares the start of that line. Replies are
 * Base64 around JSON, so a call can fail at three stages: reading the text, decoding its fields,
 * and accepting what it says. The error's domain tells which stage it was.
 */
#include "test_support.h"
#include "tunnel_fakes.h"
#include "xray_core_calls.h"
#include "xray_errors.h"

using OJson = nlohmann::ordered_json;

namespace {

// What a call raised: its domain and description, or "ok: " + its result.
template <typename Call>
QString coreCallOutcome(Call call) {
    // Catches TunnelError and what derives from it; an exception of another kind leaves the helper
    // and fails the test.
    try {
        // The call has to yield text, so callers whose call has no result return an empty QString
        // and expect plain "ok: ".
        return QStringLiteral("ok: ") + call();
    } catch (const TunnelError &e) {
        return e.domain() + QStringLiteral(" | ") + e.description();
    }
}

QString portsText(const QList<qint64> &ports) {
    QStringList texts;
    for (const qint64 port : ports)
        texts.append(QString::number(port));
    // The list {40000} becomes "[40000]" and an empty list "[]", so a row can tell an empty answer
    // from a refusal.
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The words a refusal is reported in: the decoded reply, never its Base64.
QString decoded(const QString &reply) { return QString::fromUtf8(QByteArray::fromBase64(reply.toLatin1())); }

// The domains the rows expect: JSONReader for text that cannot be read as JSON, JSONDecoding for
// JSON with a field of the wrong type or a required field missing, and XrayDriverError for a
// readable reply that the call does not accept.
const QString kReaderDomain = QStringLiteral("JSONReader");
const QString kDecodingDomain = QStringLiteral("JSONDecoding");
const QString kDriverDomain = QStringLiteral("XrayDriverError");

} // namespace

// These texts reach the user inside failure messages, and the rows below build their expected
// outcomes on the "Invalid response from Xray: " prefix.
TEST(XrayDriverErrorTest, DescriptionsAreTheFixedTexts) {
    EXPECT_EQ(XrayDriverError::invalidResponse(QStringLiteral("eyJ9")).description(),
              QStringLiteral("Invalid response from Xray: eyJ9"));
    EXPECT_EQ(XrayDriverError::tunnelSetupError(QStringLiteral("no client returned")).description(),
              QStringLiteral("SOCKS5 setup error: no client returned"));
    EXPECT_EQ(XrayDriverError::invalidConfig().description(), QStringLiteral("Invalid Xray configuration provided"));
    EXPECT_EQ(XrayDriverError::portAllocationError().description(),
              QStringLiteral("Failed to allocate a free port for SOCKS5 tunnel"));
}

TEST(XrayCoreCallsTest, FreePortsReplies) {
    // Kept in a variable because the expected message quotes the decoded reply itself.
    const QString successOnly = xrayReply({{"success", true}});
    const struct {
        QString reply;
        QString outcome; // a prefix of the outcome
    } cases[] = {
        // "success" is not read once "data" is there.
        {xrayReply({{"success", false}, {"data", {{"ports", {40000}}}}}), QStringLiteral("ok: [40000]")},
        {xrayReply({{"success", true}, {"data", {{"ports", OJson::array()}}}}), QStringLiteral("ok: []")},
        {successOnly, kDriverDomain + QStringLiteral(" | Invalid response from Xray: ") + decoded(successOnly)},
        {xrayReply({{"data", {{"ports", OJson::array()}}}}), kDecodingDomain},
        {xrayReply({{"success", true}, {"data", {{"ports", {1.5}}}}}), kDecodingDomain},
        {xrayReply({{"success", true}, {"data", {{"port", {1}}}}}), kDecodingDomain},
        {xrayReply({{"success", "yes"}, {"data", {{"ports", {1}}}}}), kDecodingDomain},
        {QStringLiteral("not base64!"), kReaderDomain},
        {QString(), kReaderDomain},
    };
    for (const auto &c : cases) {
        // A new core per row, so no reply or recorded count carries over from the row before.
        FakeXrayCore core;
        core.setPortsReply(c.reply);
        const QString outcome = coreCallOutcome([&] { return portsText(XrayCoreCalls::getFreePorts(core, 1)); });
        // Comparing the start lets a row give just the domain. The successful rows are still
        // exact, because portsText() ends with the closing bracket.
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << outcome.toStdString() << " for " << c.reply.toStdString();
        // The requested count reaches the core even in the rows whose reply is refused.
        EXPECT_EQ(core.lastPortCount(), 1);
    }
}

// A run needs "success" to be true. "data" may be true, null or absent, but a string there is a
// decoding error even when the run succeeded.
TEST(XrayCoreCallsTest, RunSendsTheRequestAndJudgesTheReply) {
    // With no "error" in it, the message falls back on the whole decoded reply; the row that has
    // an "error" shows just that sentence.
    const QString failed = xrayReply({{"success", false}});
    const struct {
        QString reply;
        QString outcome;
    } cases[] = {
        {xrayReply({{"success", true}, {"data", true}}), QStringLiteral("ok: ")},
        {xrayReply({{"success", true}, {"data", nullptr}}), QStringLiteral("ok: ")},
        {xrayReply({{"success", true}}), QStringLiteral("ok: ")},
        {failed, kDriverDomain + QStringLiteral(" | Invalid response from Xray: ") + decoded(failed)},
        // The core's reason, as a sentence.
        {xrayReply({{"success", false}, {"error", "the core exited with code 23: bad config"}}),
         kDriverDomain + QStringLiteral(" | Invalid response from Xray: the core exited with code 23: bad config")},
        {xrayReply({{"success", true}, {"data", "yes"}}), kDecodingDomain},
        // Not Base64: read as empty text, which the JSON reader refuses.
        {QStringLiteral("%%%%"), kReaderDomain},
        {QStringLiteral("eyJzdWNjZXNzIjp0cnVlfQ"), kReaderDomain}, // padding missing
        {QStringLiteral("eyJzdWNjZXNz\nIjp0cnVlfQ=="), kReaderDomain},
        {xrayReplyText("\xff\xfe"), kReaderDomain},
    };
    for (const auto &c : cases) {
        FakeXrayCore core;
        core.setRunReply(c.reply);
        // The run has no result, so the empty string stands in for it and "ok: " means it returned
        // without raising an error.
        const QString outcome = coreCallOutcome([&] {
            XrayCoreCalls::run(core, QStringLiteral("/data/xray_geo"), QStringLiteral("/data/final.json"));
            return QString();
        });
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << outcome.toStdString() << " for " << c.reply.toStdString();
    }
    // This core keeps its default reply. The call is not wrapped here, so a refusal would leave
    // the test as an uncaught error.
    FakeXrayCore core;
    XrayCoreCalls::run(core, QStringLiteral("/data/xray_geo"), QStringLiteral("/data/final.json"));
    // Compared byte for byte: "datDir" comes before "configPath" and there are no spaces between
    // the tokens.
    EXPECT_EQ(QByteArray::fromBase64(core.lastRunRequest().toLatin1()),
              QByteArray(R"({"datDir":"/data/xray_geo","configPath":"/data/final.json"})"));
    // QByteArray::fromBase64() skips characters outside the alphabet by default, so the comparison
    // above would not notice whitespace around the request.
    EXPECT_EQ(core.lastRunRequest(), core.lastRunRequest().trimmed()); // no line breaks
}

TEST(XrayCoreCallsTest, StopAndVersionReplies) {
    // Here "data" is present and yet the failure counts, unlike in the free ports reply, where
    // "data" outweighs "success".
    const QString stopFailed = xrayReply({{"success", false}, {"data", true}});
    const QString versionWithoutData = xrayReply({{"success", true}});
    const QString versionFailed = xrayReply({{"success", false}, {"data", "1.8.4"}});
    const struct {
        // Chooses the call and the reply it gets: true for stop(), false for xrayVersion().
        bool stop;
        QString reply;
        QString outcome;
    } cases[] = {
        {true, xrayReply({{"success", true}}), QStringLiteral("ok: ")},
        {true, stopFailed, kDriverDomain + QStringLiteral(" | Invalid response from Xray: ") + decoded(stopFailed)},
        {true, xrayReply({{"data", true}}), kDecodingDomain},
        {false, xrayReply({{"success", true}, {"data", "1.8.4"}}), QStringLiteral("ok: 1.8.4")},
        {false, versionWithoutData, kDriverDomain + QStringLiteral(" | Invalid response from Xray: ") + decoded(versionWithoutData)},
        {false, versionFailed, kDriverDomain + QStringLiteral(" | Invalid response from Xray: ") + decoded(versionFailed)},
        {false, xrayReply({{"success", true}, {"data", 184}}), kDecodingDomain},
    };
    for (const auto &c : cases) {
        FakeXrayCore core;
        (c.stop ? core.setStopReply(c.reply) : core.setVersionReply(c.reply));
        const QString outcome = coreCallOutcome([&] {
            // Both paths return a QString, because a lambda without a declared return type must
            // deduce the same one from each return.
            if (!c.stop)
                return XrayCoreCalls::xrayVersion(core);
            XrayCoreCalls::stop(core);
            return QString();
        });
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << outcome.toStdString() << " for " << c.reply.toStdString();
    }
}

TEST(XrayCoreCallsTest, JsonReaderErrorsNeverQuoteTheText) {
    FakeXrayCore core;
    // The text breaks off inside the string value, so the parser fails with the password as its
    // latest token. The JSON library's own messages quote the last token read, so passing one on
    // would leak it.
    core.setRunReply(xrayReplyText(R"({"success": true, "password": "hunter2)"));
    const QString outcome = coreCallOutcome([&] {
        XrayCoreCalls::run(core, QStringLiteral("/geo"), QStringLiteral("/final.json"));
        return QString();
    });
    // Checked first, so the absence of the password below is judged on a reader error and not on
    // some other outcome.
    EXPECT_TRUE(outcome.startsWith(kReaderDomain)) << outcome.toStdString();
    EXPECT_FALSE(outcome.contains(QStringLiteral("hunter2"))) << outcome.toStdString();
}
