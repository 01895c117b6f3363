#include "accounts/keyring_recovery.h"
#include "fakes/virtual_clock.h"
#include "identity/keyring_status.h"
#include "secure_storage/secure_storage.h"
#include "test_support.h"

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

namespace {

// A keyring whose default collection does not exist yet: every call puts up its "choose a
// password" prompt, which the user dismisses.
class PromptingKeyring : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(const QString &) override {
        co_await prompt();
        co_return std::nullopt;
    }
    QCoro::Task<> write(const QString &, const QString &) override { co_await prompt(); }
    QCoro::Task<> remove(const QString &) override { co_await prompt(); }

    // The user's "Cancel" on the prompt that is up.
    void dismiss() {
        if (mPrompt) {
            mPrompt->finish();
            mPrompt.reset();
        }
    }

    int prompts = 0;
    bool shown = false;

private:
    QCoro::Task<> prompt() {
        ++prompts;
        shown = true;
        mPrompt.emplace();
        mPrompt->start();
        const QFuture<void> answered = mPrompt->future();
        co_await answered;
        shown = false;
        throw SecureStorageException("prompt dismissed");
    }

    std::optional<QPromise<void>> mPrompt;
};

} // namespace

// The window comes back after every prompt; a dismissed prompt stays the user's answer until a
// long pause has passed, and a prompt still up is never joined by a second one.
TEST(KeyringRecoveryTest, ADismissedPromptIsNotAskedAgainWhenTheWindowComesBack) {
    ScopedVirtualClock clock;
    auto keyring = std::make_shared<PromptingKeyring>();
    SecureStorage::setInstance(keyring);
    KeyringStatus::instance().markUnavailable(QStringLiteral("no default collection"));
    const auto cancel = [&] {
        keyring->dismiss();
        EXPECT_TRUE(waitUntil([&] { return !keyring->shown; }));
        runPendingEvents();
    };

    KeyringRecovery::onApplicationActive();
    ASSERT_TRUE(waitUntil([&] { return keyring->shown; }));
    KeyringRecovery::onApplicationActive(); // the prompt's own window flickering the focus
    EXPECT_EQ(keyring->prompts, 1);
    cancel();
    for (int i = 0; i < 3; ++i) // the window activated again, and again
        KeyringRecovery::onApplicationActive();
    runPendingEvents();
    EXPECT_EQ(keyring->prompts, 1);
    EXPECT_FALSE(keyring->shown);

    clock->advance(std::chrono::milliseconds(KeyringRecovery::kPauseAfterFailure).count() - 1);
    KeyringRecovery::onApplicationActive();
    runPendingEvents();
    EXPECT_EQ(keyring->prompts, 1);
    clock->advance(1);
    KeyringRecovery::onApplicationActive();
    ASSERT_TRUE(waitUntil([&] { return keyring->shown; }));
    EXPECT_EQ(keyring->prompts, 2);
    cancel();
    KeyringRecovery::onApplicationActive();
    runPendingEvents();
    EXPECT_EQ(keyring->prompts, 2);
}
