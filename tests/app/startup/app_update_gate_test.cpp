/*
 * Checks how the update gate uses remote configuration: not at all when told it is not ready, once
 * when the fetch succeeds, and a second and last time two seconds after a failure. A fake
 * configuration records the calls and can fail or delay fetches, and the timing tests step a
 * virtual clock to the millisecond around each deadline.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"

#include "choosing/store_listing_urls.h"
#include "fakes/fake_remote_config.h"
#include "startup/app_update_gate.h"
#include "utils/app_clock.h"

#include <chrono>

namespace {

class AppUpdateGateTest : public ::testing::Test {
protected:
    // Each test gets a new fake, so call counts and planned failures do not carry over. The
    // fixture keeps its own reference to set it up and read it back.
    void SetUp() override {
        config = std::make_shared<FakeRemoteConfig>();
        RemoteConfig::setInstance(config);
    }
    std::shared_ptr<FakeRemoteConfig> config;
};

} // namespace

TEST_F(AppUpdateGateTest, NotReadyAnswersAtOnceWithoutRemoteConfig) {
    auto task = AppUpdateGate::evaluate(false);
    // Ready before anything has run the task, so the answer came without suspending.
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runTask(std::move(task)), AppUpdateGateResult::noUpdate());
    EXPECT_TRUE(config->calls.isEmpty());
}

TEST_F(AppUpdateGateTest, SuccessOnFirstAttemptFetchesOnce) {
    ScopedVirtualClock clock(0);
    auto task = AppUpdateGate::evaluate(true);
    ASSERT_TRUE(task.isReady());
    EXPECT_FALSE(runTask(std::move(task)).updateRequired);
    // The order matters: settings and defaults have to be in place before the fetch.
    EXPECT_EQ(config->calls, (QStringList{QStringLiteral("settings"), QStringLiteral("defaults"), QStringLiteral("fetch")}));
    EXPECT_EQ(config->fetchTimeout, std::chrono::seconds(30));
    EXPECT_EQ(config->minimumFetchInterval, std::chrono::seconds(900));
    EXPECT_EQ(config->defaults.size(), 8);
    EXPECT_EQ(config->defaults.value(QStringLiteral("min_build_ios")), QStringLiteral("0"));
    EXPECT_EQ(config->defaults.value(QStringLiteral("force_update_title")), QStringLiteral("Нужно обновление"));
    EXPECT_EQ(config->defaults.value(QStringLiteral("update_url_android_apk")), StoreListingUrls::builtInPlayUrl());
    EXPECT_EQ(config->defaults.value(QStringLiteral("update_url_ios")), QString());
}

TEST_F(AppUpdateGateTest, SecondAttemptTwoSecondsAfterAFailure) {
    ScopedVirtualClock clock(0);
    config->failFetches = 1;
    auto task = AppUpdateGate::evaluate(true);
    EXPECT_EQ(config->fetchCount, 1);
    // One millisecond short of the pause: the second fetch must not have started.
    clock->advance(1999);
    EXPECT_EQ(config->fetchCount, 1);
    EXPECT_FALSE(task.isReady());
    clock->advance(1);
    EXPECT_EQ(config->fetchCount, 2);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runTask(std::move(task)), AppUpdateGateResult::noUpdate());
}

TEST_F(AppUpdateGateTest, TwoSlowFailuresGiveUpAfterTheSecond) {
    ScopedVirtualClock clock(0);
    // More failures than the gate has attempts, so it stops by its own limit and not because a
    // fetch succeeded.
    config->failFetches = 5;
    config->beforeFetch = []() -> QCoro::Task<> { co_await AppClock::delay(30'000); };
    auto task = AppUpdateGate::evaluate(true);
    // The first fetch fails at 30,000 ms and the second starts at 32,000 and fails at 62,000. This
    // stops at 61,999, so the task is still pending.
    clock->advance(30'000 + 2'000 + 29'999);
    EXPECT_EQ(config->fetchCount, 2);
    EXPECT_FALSE(task.isReady());
    clock->advance(1);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runTask(std::move(task)), AppUpdateGateResult::noUpdate());
    EXPECT_EQ(config->fetchCount, 2);
}
