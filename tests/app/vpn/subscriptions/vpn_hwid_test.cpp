/*
 * Checks how the device id and device info sent with subscription requests are chosen, and which
 * request headers come out of them. A fake engine supplies queued or standing answers, and an
 * in-memory preferences store plays the part of the disk. The code under test keeps results for
 * the process, so a test calls resetForTesting() to imitate a new run while the store stays.
 * Counting the engine's calls shows whether a value came from the engine or was already known.
 */
#include "memory_prefs_test.h"
#include "test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/subscriptions/vpn_hwid.h"
#include "vpn/subscriptions/vpn_subscription_fetch_headers.h"

#include <QtCore/QRegularExpression>

namespace {

using Answer = FakeVpnEngine::Answer;

class VpnHwidTest : public MemoryPrefsTest {
protected:
    void SetUp() override {
        // The base goes first, as it provides the preferences the tests use.
        MemoryPrefsTest::SetUp();
        engine = FakeVpnEngine::install();
    }

    static VpnDeviceIdentity deviceAnswer(const char *hwid, const char *os = "linux", const char *version = "12",
                                          const char *model = "ThinkPad") {
        return VpnDeviceIdentity{QString::fromUtf8(hwid), QString::fromUtf8(os), QString::fromUtf8(version), QString::fromUtf8(model)};
    }

    // Reads the store directly, past the id held in memory, so it shows what was really written.
    std::optional<QString> storedId() const { return prefs->getString(QString::fromLatin1(VpnHwid::kStoredKey)); }

    // This share keeps the fake alive even after a test clears the engine instance.
    std::shared_ptr<FakeVpnEngine> engine;
};

bool isGeneratedHwid(const QString &id) {
    // \A and \z tie the match to the whole text; a $ would also accept a trailing newline.
    // Uppercase hex does not match.
    static const QRegularExpression form(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    return form.match(id).hasMatch();
}

} // namespace

TEST_F(VpnHwidTest, AStoredIdOfEightCharactersIsKeptWithoutAskingTheEngine) {
    // Eight characters is the shortest length accepted; the next test shows seven being refused.
    prefs->setString(QString::fromLatin1(VpnHwid::kStoredKey), QStringLiteral("12345678"));
    EXPECT_EQ(runTask(VpnHwid::get()), QStringLiteral("12345678"));
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(VpnHwidTest, AShortOrForeignStoredIdIsReplacedByTheEnginesHwid) {
    // One character too short, empty, and a number. The number would pass the length check if it
    // were turned into text, so the stored type counts too.
    for (const QVariant &stored : {QVariant(QStringLiteral("1234567")), QVariant(QString()), QVariant(12345678)}) {
        SCOPED_TRACE(qPrintable(stored.toString()));
        // Without this, the second round would get the first round's id from memory and never look
        // at the stored value.
        VpnHwid::resetForTesting();
        prefs->setValue(QString::fromLatin1(VpnHwid::kStoredKey), stored);
        engine->queue(&VpnEnginePlatform::getDeviceInfo, Answer::of(deviceAnswer("  machine-abc  ")));
        EXPECT_EQ(runTask(VpnHwid::get()), QStringLiteral("machine-abc"));
        EXPECT_EQ(storedId(), QStringLiteral("machine-abc"));
    }
}

TEST_F(VpnHwidTest, WithoutAnEngineHwidAGeneratedIdStaysAcrossRuns) {
    // Only spaces, which trim to nothing and so count as no id from the engine.
    engine->setAnswer(&VpnEnginePlatform::getDeviceInfo, Answer::of(deviceAnswer("   ")));
    const QString first = runTask(VpnHwid::get());
    EXPECT_TRUE(isGeneratedHwid(first)) << qPrintable(first);
    EXPECT_EQ(storedId(), first);
    EXPECT_EQ(runTask(VpnHwid::get()), first);

    // A new run reads it back; another installation draws another one.
    VpnHwid::resetForTesting();
    EXPECT_EQ(runTask(VpnHwid::get()), first);
    // One question for all three reads: the second came from memory, the third from the store.
    EXPECT_EQ(engine->methods(), QList{FakeVpnEngine::method(&VpnEnginePlatform::getDeviceInfo)});

    VpnHwid::resetForTesting();
    // Both steps are needed for a new installation: the reset drops the id in memory, and the
    // fresh store no longer holds the old one.
    prefs = MemoryPreferencesStore::install();
    const QString other = runTask(VpnHwid::get());
    EXPECT_TRUE(isGeneratedHwid(other));
    EXPECT_NE(other, first);
}

TEST_F(VpnHwidTest, AnIdThatCannotBeStoredIsStillUsedForTheRun) {
    LogCapture log;
    prefs->failWrites = true;
    // With no engine to ask, the id has to be generated, and the failing store cannot keep it.
    VpnEnginePlatform::setInstance(nullptr);
    const QString id = runTask(VpnHwid::get());
    EXPECT_TRUE(isGeneratedHwid(id));
    // The store holds nothing, so an equal id can only come from memory.
    EXPECT_EQ(runTask(VpnHwid::get()), id);
    EXPECT_EQ(runTask(VpnHwid::get()), id); // the cached id survives being handed out
    EXPECT_TRUE(log.contains(QStringLiteral("storing the device id"))) << qPrintable(log.lines().join('\n'));
    EXPECT_FALSE(log.contains(id)); // the id itself is never logged
}

TEST_F(VpnHwidTest, DeviceInfoReadRules) {
    const VpnDeviceInfo fb = VpnDeviceInfo::fallback();
    // The expected values below are built from the fallback, so a wrong one ends the test here.
    ASSERT_EQ(fb.os, QStringLiteral("macos"));
    ASSERT_EQ(fb.model, QStringLiteral("Android"));
    ASSERT_FALSE(fb.osVersion.isEmpty());
    // Blank os, version and model each take their own fallback, while a blank hwid stays empty. A
    // control character in one field discards the whole answer, good fields included: these values
    // become request headers, where a line break would end the header.
    const struct {
        const char *name;
        Answer answer;
        VpnDeviceInfo expected;
    } cases[] = {
        {"full map, trimmed", Answer::of(deviceAnswer(" h1 ", " linux ", " 12 ", " X1 ")), {"h1", "linux", "12", "X1"}},
        {"blank fields fall back one by one", Answer::of(deviceAnswer("h1", " ", "", "M")), {"h1", fb.os, fb.osVersion, "M"}},
        {"empty fields", Answer::of(deviceAnswer("", "", "", "M")), {"", fb.os, fb.osVersion, "M"}},
        {"all empty", Answer::of(VpnDeviceIdentity()), {"", fb.os, fb.osVersion, fb.model}},
        {"a control character", Answer::of(deviceAnswer("h1\r\nX-Injected: 1")), fb},
        {"null", Answer::of(nullptr), fb},
        {"platform error", Answer::error(VpnEngineFailure::Code::unavailable, QStringLiteral("no device")), fb},
        {"no engine", Answer::unavailable(), fb},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must ask the engine anew; otherwise the first case's info would answer for all
        // of them.
        VpnHwid::resetForTesting();
        engine->queue(&VpnEnginePlatform::getDeviceInfo, c.answer);
        EXPECT_EQ(runTask(VpnHwid::deviceInfo()), c.expected);
        // Answered from the cache the second time, unchanged.
        EXPECT_EQ(runTask(VpnHwid::deviceInfo()), c.expected);
    }
    VpnHwid::resetForTesting();
    // No engine instance at all, unlike the case above where an engine is present but answers as
    // unavailable.
    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_EQ(runTask(VpnHwid::deviceInfo()), fb);
}

TEST_F(VpnHwidTest, AnEngineSilentForThreeSecondsLeavesTheFallbackForTheProcess) {
    ScopedVirtualClock clock;
    engine->queue(&VpnEnginePlatform::getDeviceInfo, Answer::never());
    // The queued silence is used up by the first question. A second question would get this
    // answer, whose os is "linux", and the comparisons with the fallback would fail.
    engine->setAnswer(&VpnEnginePlatform::getDeviceInfo, Answer::of(deviceAnswer("late")));

    // Two first callers at once share one question.
    auto first = VpnHwid::deviceInfo();
    auto second = VpnHwid::deviceInfo();
    // One millisecond short of the limit the caller still waits; the next step lands exactly on it
    // and ends the wait.
    clock->advance(VpnEngine::kDeviceInfoTimeoutMs - 1);
    EXPECT_FALSE(first.isReady());
    clock->advance(1);
    ASSERT_TRUE(first.isReady());
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(runTask(std::move(first)), VpnDeviceInfo::fallback());
    EXPECT_EQ(runTask(std::move(second)), VpnDeviceInfo::fallback());

    // The timeout's result is kept: a later call neither asks again nor picks up the answer now
    // available.
    EXPECT_EQ(runTask(VpnHwid::deviceInfo()), VpnDeviceInfo::fallback());
    EXPECT_EQ(engine->calls.size(), 1);
}

TEST_F(VpnHwidTest, SubscriptionRequestHeaders) {
    // Joins the headers in their own order, so the comparisons below check order as well as names
    // and values.
    const auto describe = [](const TextMap &headers) {
        QStringList lines;
        for (const auto &[name, value] : headers.entries())
            lines << name + QStringLiteral(": ") + value;
        return lines.join(QLatin1Char('\n'));
    };
    const QString base = QStringLiteral("Accept: */*\nAccept-Encoding: identity\nUser-Agent: ");
    EXPECT_EQ(describe(VpnSubscriptionFetchHeaders::baseGet()), base + QStringLiteral("ThePelora/1.0"));
    // An empty agent gives the same default as leaving it out.
    EXPECT_EQ(describe(VpnSubscriptionFetchHeaders::baseGet(QString())), base + QStringLiteral("ThePelora/1.0"));
    EXPECT_EQ(describe(VpnSubscriptionFetchHeaders::baseGet(QStringLiteral("Happ/2.0"))), base + QStringLiteral("Happ/2.0"));

    // The empty model comes back as the fallback "Android", while os and version stay the engine's
    // own. The same id fills both X-HWID and X-Device-ID.
    engine->queue(&VpnEnginePlatform::getDeviceInfo, Answer::of(deviceAnswer("machine-abc", "linux", "12", "")));
    EXPECT_EQ(describe(runTask(VpnSubscriptionFetchHeaders::forMirrorGet(QStringLiteral("Happ/2.0")))),
              base + QStringLiteral("Happ/2.0\nX-HWID: machine-abc\nX-Device-ID: machine-abc\nX-Device-OS: linux\n"
                                    "X-Ver-OS: 12\nX-Device-Model: Android"));
    // The id and the device info share a single engine answer.
    EXPECT_EQ(engine->calls.size(), 1);
}
