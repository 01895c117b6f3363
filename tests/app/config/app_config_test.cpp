/*
 * Checks which API base URL the application ends up with when it can come from the built-in
 * origin, a value set at run time, remote config or an environment override. A case feeds a string
 * to the normaliser, or sets a value and reads back both the runtime value, which is empty when
 * nothing was accepted, and the effective base, which then falls back to the default. The remote
 * cases store a value in the fake, run the apply task to its end and look at the same getters. The
 * fake and the environment variable are shared process state, so the fixture renews the one and
 * clears the other.
 */
#include "config/app_config.h"
#include "config/build_settings.h"
#include "firebase_core/firebase_core.h"
#include "fakes/fake_remote_config.h"
#include "test_support.h"

#include <QtCore/QUrl>

#include <gtest/gtest.h>

namespace {

const QString kDefault = QString::fromUtf8(BuildSettings::defaultApiOrigin);
// The host comes from the build setting, so the cases below follow a changed default origin.
const QString kHost = QUrl(kDefault).host();
const QString kKey = QStringLiteral("vps_api_base_url");

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new fake, so recorded calls and stored values do not reach the next
        // one. The pointer is kept because tests fill the fake after it has been installed.
        remote = std::make_shared<FakeRemoteConfig>();
        RemoteConfig::setInstance(remote);
    }
    void TearDown() override { qunsetenv("THEPELORA_DEV_BACKEND"); }
    // Not part of SetUp, because the last test needs a run in which no Firebase app was started.
    static void startFirebase() {
        FirebaseOptions options;
        options.apiKey = QStringLiteral("key");
        options.projectId = QStringLiteral("project");
        runTask(FirebaseCore::initializeApp(options));
    }

    std::shared_ptr<FakeRemoteConfig> remote;
};

} // namespace

TEST_F(ConfigTest, NormalisesOnlyAllowedHttpsBases) {
    const QString upper = QStringLiteral("https://") + kHost.toUpper();
    const QString placeholder = QString::fromUtf8(BuildSettings::configPlaceholderHost);
    struct Case {
        QString input;
        std::optional<QString> expected;
    };
    // Blanks go first, then trailing slashes: two blanks, the default and "///  " give the bare
    // default, while "/v2/" loses only its last slash. The host is matched without regard to case,
    // yet the result keeps the caller's spelling. The allowed host as a mere prefix of a longer
    // one is refused, and so is the placeholder, even in the path. "  //  " has nothing left after
    // trimming.
    const Case cases[] = {
        {kDefault, kDefault},
        {kDefault + QStringLiteral("/"), kDefault},
        {QStringLiteral("  ") + kDefault + QStringLiteral("///  "), kDefault},
        {kDefault + QStringLiteral("/v2/"), kDefault + QStringLiteral("/v2")},
        {upper + QStringLiteral("/"), upper},
        {QStringLiteral("http://") + kHost, std::nullopt},
        {QStringLiteral("https://other.example.com"), std::nullopt},
        {QStringLiteral("https://") + kHost + QStringLiteral(".evil.example"), std::nullopt},
        {QStringLiteral("https://") + placeholder, std::nullopt},
        {kDefault + QStringLiteral("/") + placeholder, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("  //  "), std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
        {QStringLiteral("not a url"), std::nullopt},
        {QStringLiteral("https://exa mple.com"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppConfig::normalizeAllowedBase(c.input), c.expected) << c.input.toStdString();
}

TEST_F(ConfigTest, RejectedValueAfterAcceptedFallsBackToDefault) {
    EXPECT_EQ(AppConfig::runtimeApiBaseUrl(), std::nullopt);
    EXPECT_EQ(AppConfig::apiBaseUrl(), kDefault);
    EXPECT_TRUE(AppConfig::apiBaseUrlConfigured());

    // The upper-case host is allowed but differs from the default as a string, so the getters show
    // which of the two they return.
    const QString upper = QStringLiteral("https://") + kHost.toUpper();
    AppConfig::setRuntimeApiBaseUrl(upper + QStringLiteral("//"));
    EXPECT_EQ(AppConfig::runtimeApiBaseUrl(), upper);
    EXPECT_EQ(AppConfig::apiBaseUrl(), upper);

    // A refused value also clears the one accepted before it; otherwise the upper-case base would
    // still be in force here.
    AppConfig::setRuntimeApiBaseUrl(QStringLiteral("http://") + kHost);
    EXPECT_EQ(AppConfig::runtimeApiBaseUrl(), std::nullopt);
    EXPECT_EQ(AppConfig::apiBaseUrl(), kDefault);
}

TEST_F(ConfigTest, DevelopmentOverrideAllowsOnlyItsOwnOrigin) {
    qputenv("THEPELORA_DEV_BACKEND", "http://127.0.0.1:8080/");
    EXPECT_EQ(AppConfig::defaultApiOrigin(), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(AppConfig::apiBaseUrl(), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(AppConfig::normalizeAllowedBase(QStringLiteral("http://127.0.0.1:8080/")),
              QStringLiteral("http://127.0.0.1:8080"));
    // While the override is in force it replaces the allow-list instead of adding to it, so even
    // the built-in origin is refused. The next three differ from the override in port, scheme and
    // host name alone.
    EXPECT_EQ(AppConfig::normalizeAllowedBase(kDefault), std::nullopt);
    EXPECT_EQ(AppConfig::normalizeAllowedBase(QStringLiteral("http://127.0.0.1:9090")), std::nullopt);
    EXPECT_EQ(AppConfig::normalizeAllowedBase(QStringLiteral("https://127.0.0.1:8080")), std::nullopt);
    EXPECT_EQ(AppConfig::normalizeAllowedBase(QStringLiteral("http://localhost:8080")), std::nullopt);

    // Not a loopback origin: ignored, production rules apply.
    qputenv("THEPELORA_DEV_BACKEND", "http://example.com:8080");
    EXPECT_EQ(AppConfig::apiBaseUrl(), kDefault);

    qunsetenv("THEPELORA_DEV_BACKEND");
    EXPECT_EQ(AppConfig::apiBaseUrl(), kDefault);
    EXPECT_EQ(AppConfig::normalizeAllowedBase(QStringLiteral("http://127.0.0.1:8080")), std::nullopt);
    EXPECT_EQ(AppConfig::normalizeAllowedBase(kDefault), kDefault);
}

TEST_F(ConfigTest, RemoteValueBecomesBaseUrl) {
    startFirebase();
    const QString upper = QStringLiteral("https://") + kHost.toUpper() + QStringLiteral("/api");
    // The blanks and the slash show that a remote value passes through the same normalisation as
    // one set directly.
    remote->remoteValues.insert(kKey, QStringLiteral("  ") + upper + QStringLiteral("/ "));
    runTask(applyHttpApiBaseFromRemoteConfig());

    // The order counts as well: settings and defaults have to be in place before the fetch.
    EXPECT_EQ(remote->calls, (QStringList{QStringLiteral("settings"), QStringLiteral("defaults"), QStringLiteral("fetch")}));
    EXPECT_EQ(remote->fetchTimeout, std::chrono::seconds(30));
    EXPECT_EQ(remote->minimumFetchInterval, std::chrono::seconds(900));
    EXPECT_EQ(remote->defaults, (QHash<QString, QString>{{kKey, kDefault}}));
    EXPECT_EQ(AppConfig::apiBaseUrl(), upper);
}

TEST_F(ConfigTest, RemoteValueRejectedOrBlockedOrFailing) {
    startFirebase();
    const QString accepted = kDefault + QStringLiteral("/v1");

    // The VPN server's host is replaced with the default origin.
    AppConfig::setRuntimeApiBaseUrl(accepted);
    remote->remoteValues.insert(kKey, QStringLiteral("https://") + QString::fromUtf8(BuildSettings::blockedVpnHost));
    runTask(applyHttpApiBaseFromRemoteConfig());
    // The blocked host leaves the default as an explicit runtime value, whereas the refused host
    // below leaves no runtime value at all.
    EXPECT_EQ(AppConfig::runtimeApiBaseUrl(), kDefault);

    // A host outside the allow-list is never used.
    remote->remoteValues.insert(kKey, QStringLiteral("https://other.example.com"));
    runTask(applyHttpApiBaseFromRemoteConfig());
    EXPECT_EQ(AppConfig::runtimeApiBaseUrl(), std::nullopt);
    EXPECT_EQ(AppConfig::apiBaseUrl(), kDefault);

    // A failed fetch is swallowed and changes nothing.
    AppConfig::setRuntimeApiBaseUrl(accepted);
    // Had this value been applied, it would have cleared the accepted base, so the unchanged base
    // shows that it was not.
    remote->remoteValues.insert(kKey, QStringLiteral("https://other.example.com"));
    remote->failFetches = 1;
    EXPECT_NO_THROW(runTask(applyHttpApiBaseFromRemoteConfig()));
    EXPECT_EQ(AppConfig::apiBaseUrl(), accepted);
}

TEST_F(ConfigTest, NothingHappensWithoutFirebaseApp) {
    // This value would be accepted if it were fetched, so the empty runtime value is not due to a
    // refusal.
    remote->remoteValues.insert(kKey, kDefault + QStringLiteral("/v1"));
    runTask(applyHttpApiBaseFromRemoteConfig());
    EXPECT_TRUE(remote->calls.isEmpty());
    EXPECT_EQ(AppConfig::runtimeApiBaseUrl(), std::nullopt);
}
