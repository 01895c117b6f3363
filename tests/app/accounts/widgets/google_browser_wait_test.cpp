/*
 * Exercises the dialog that stands in front of the app while a browser sign-in runs. Each
 * showGoogleBrowserWait call takes a callback, here one that counts cancels, and returns a
 * function that takes the dialog down. Route depth tells whether the dialog is up: 1 is the page
 * alone, 2 is the page with the dialog over it. The last test covers the hook through which
 * start-up puts the dialog in place.
 */
#include "app/widgets/kit/kit_test_support.h"

#include "accounts/widgets/google_browser_wait.h"
#include "sign_in/browser_google_sign_in.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"

#include "test_support.h"

#include <QtTest/QTest>

namespace {

class GoogleBrowserWaitTest : public NavigatorFixture {
protected:
    QWidget *dialog() const { return nav->findChild<QWidget *>(QStringLiteral("googleBrowserWait")); }
    int cancels = 0;
    // The callback holds a bare pointer to the fixture, so it must not run after the test has
    // ended.
    std::function<void()> onCancel() {
        return [this] { ++cancels; };
    }
};

} // namespace

TEST_F(GoogleBrowserWaitTest, CancelInTheDialogCountsAsNoAccount) {
    const auto close = showGoogleBrowserWait(onCancel());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(nav->depth(), 2);
    auto *cancel = dialog()->findChild<KitButton *>(QStringLiteral("googleBrowserWaitCancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return cancels == 1; }));
    EXPECT_EQ(nav->depth(), 1);
    close(); // the flow takes it down afterwards: nothing more happens
    // Lets events queued by close() run first, so that a late second cancel would show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(cancels, 1);
}

TEST_F(GoogleBrowserWaitTest, TheFlowClosingTheDialogIsNoCancel) {
    const auto close = showGoogleBrowserWait(onCancel());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    close();
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(cancels, 0);
}

TEST_F(GoogleBrowserWaitTest, APreAnsweredOrWindowlessWaitEndsAtOnce) {
    // The answer has to be set before the call it is meant for. An invalid QVariant stands for a
    // cancel.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kGoogleBrowserWaitDialog), QVariant());
    showGoogleBrowserWait(onCancel());
    ASSERT_TRUE(waitUntil([&] { return cancels == 1; }));
    EXPECT_EQ(nav->depth(), 1);

    // With no window to show it on, nothing is shown and nothing is cancelled.
    nav->hide();
    LogCapture log;
    // The second pair of parentheses calls the returned function at once: it must be callable even
    // when no dialog came up.
    showGoogleBrowserWait(onCancel())();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("no window to show the browser wait on")));
}

TEST(GoogleBrowserWaitInstall, StartUpInstallsTheDialogAsTheBrowserWait) {
    // Needs the hook still empty, so nothing earlier in the same process may have installed it.
    EXPECT_FALSE(GoogleBrowserSeams::current().showWaiting);
    installGoogleBrowserWaitDialog();
    EXPECT_TRUE(bool(GoogleBrowserSeams::current().showWaiting));
}
