/*
 * Drives the page for writing a review as a user would, with taps and keys in a real window, while
 * the store, the eligibility check, the haptics and the clock are replaced by test doubles. A test
 * chooses the session and the scripted answers first, then opens the page, because the check is
 * made on opening. It acts, lets virtual time pass with settle, and reads the outcome from the
 * page, the message bar, the spoken notifications, the store's list and the value the page closed
 * with.
 */
#include "window_clicks.h"
#include "spoken_events.h"
#include "app/widgets/kit/themed_host.h"
#include "test_support.h"

#include "accounts/auth_state_notifier.h"
#include "fakes/fake_reviews.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "reviews/screens/add_review_screen.h"
#include "reviews/widgets/review_tag_chip.h"
#include "identity/firebase_bootstrap.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

namespace {

// Pulse names only: the patterns' own pauses are not what these tests are about.
QStringList addReviewPulseNames(const RecordingHaptics &haptics) {
    QStringList names;
    // Each recorded line holds the name before an "@"; a line without one is kept whole.
    for (const QString &line : haptics.pulses())
        names << line.section(u'@', 0, 0);
    return names;
}

// The page pushed on a navigator in a themed window, with a registered user, a scripted store
// and an eligibility check the test answers.
class AddReviewScreenTest : public ::testing::Test {
protected:
    // The doubles must be in place before any page is built. The published snapshot makes the user
    // registered, but it gives no backend session: that is a separate step, so tests can have one
    // without the other.
    void SetUp() override {
        haptics = RecordingHaptics::install([this] { return clock.nowMs(); });
        store = ScriptedReviewsStore::install();
        eligibility = HeldReviewEligibility::install();
        AuthSnapshot registered;
        registered.stage = AuthStage::registered;
        registered.uid = QStringLiteral("u1");
        registered.isGuest = false;
        AuthStateNotifier::instance().publish(registered);
    }

    // Call it before open. Without it the page skips the eligibility check and shows the form at
    // once. The uid is the same as in the published snapshot.
    void signInToBackend() {
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
    }

    void open(std::optional<QString> tariff = std::nullopt) {
        host = std::make_unique<ThemedHost>(ThemeMode::Light);
        host->window.resize(420, 900);
        nav = host->add(new Navigator);
        // A page beneath, so that the review page has something to return to when it closes.
        nav->push(new QWidget);
        screen = new AddReviewScreen(QStringLiteral("p1"), std::move(tariff));
        // The outer optional is empty while the page is open. Once it closes, the inner one holds
        // the value it closed with, or nothing if it closed without one. Flattening the two would
        // make an open page look like a dismissed one.
        result = std::make_shared<std::optional<std::optional<bool>>>();
        // Everything is passed as a parameter and nothing is captured: parameters are kept in the
        // coroutine's frame, whereas captures would die with the temporary lambda at the first
        // suspension. The shared pointer keeps the slot alive until the page closes.
        [](Navigator *n, QWidget *page, std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<> {
            *out = co_await n->push<bool>(page);
        }(nav, screen, result);
        host->show();
        QApplication::processEvents();
    }

    void settle() {
        // Twenty steps of 100 ms make two virtual seconds. Events run after each step, so work
        // that one step starts can go on in the next.
        for (int i = 0; i < 20; ++i) {
            clock.advance(100);
            QApplication::processEvents();
        }
    }

    QString barText() const {
        MessageBar *bar = MessageBar::current(nav);
        // No bar reads as an empty text, so a test can check for silence without a null check.
        return bar ? bar->text() : QString();
    }

    // Declared first because the reference below is bound to it and the haptics read the time
    // through that reference; members are destroyed in reverse order, so the clock outlives them.
    ScopedVirtualClock clockScope;
    VirtualClock &clock = *clockScope;
    std::shared_ptr<RecordingHaptics> haptics;
    std::shared_ptr<ScriptedReviewsStore> store;
    std::shared_ptr<HeldReviewEligibility> eligibility;
    std::unique_ptr<ThemedHost> host;
    Navigator *nav = nullptr;
    AddReviewScreen *screen = nullptr;
    std::shared_ptr<std::optional<std::optional<bool>>> result;
};

} // namespace

TEST_F(AddReviewScreenTest, SpinnerWhileAskedThenTheRefusalPageWhoseButtonClosesWithoutAValue) {
    signInToBackend();
    open(QStringLiteral("t1"));
    EXPECT_EQ(screen->shownBody(), AddReviewModel::Body::loading);
    // The answer is held back until the test gives it, which is what keeps the spinner on screen
    // long enough to be checked.
    ASSERT_EQ(eligibility->calls.size(), 1);
    EXPECT_EQ(eligibility->calls[0].tariffId, std::optional<QString>(QStringLiteral("t1")));

    // The neutral result does not allow a review, so the page turns to the refusal.
    eligibility->answer(ReviewEligibilityResult::neutral());
    settle();
    EXPECT_EQ(screen->shownBody(), AddReviewModel::Body::notEligible);
    EXPECT_EQ(eligibility->calls.size(), 1); // asked once per opening

    ASSERT_TRUE(WindowClicks::tap(screen->findChild<KitButton *>(QStringLiteral("addReviewUnderstood"))));
    settle();
    // Closed, but without a value: the outer optional is filled and the inner one is empty.
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(result->value().has_value());
}

TEST_F(AddReviewScreenTest, WithoutBackendSessionTheFormShowsAtOnceAndPublishingEndsInTheConnectionMessage) {
    open();
    EXPECT_EQ(screen->shownBody(), AddReviewModel::Body::form);
    EXPECT_TRUE(eligibility->calls.isEmpty());

    screen->commentField()->setText(QStringLiteral("Работает"));
    ASSERT_TRUE(WindowClicks::tap(screen->submitButton()));
    settle();
    EXPECT_EQ(barText(), QStringLiteral("Нет подключения к Firebase. Проверьте сеть и настройки."));
    // The attempt stops before the store is reached. The button stays usable and the text stays in
    // the field, so the user can try again without retyping.
    EXPECT_TRUE(store->added.isEmpty());
    EXPECT_TRUE(screen->submitButton()->isEnabled());
    EXPECT_EQ(screen->commentField()->text(), QStringLiteral("Работает"));
}

// Nothing to send: the button can still be found by Tab and says what it waits for; a press
// sends nothing, shows nothing and is answered in speech only.
TEST_F(AddReviewScreenTest, BlankCommentKeepsPublishFindableAndSendsNothing) {
    open();
    KitButton *submit = screen->submitButton();
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(submit)->text(QAccessible::Description),
              AddReviewScreen::blankCommentText());
    // Blanks and line breaks alone still count as no comment.
    screen->commentField()->setText(QStringLiteral("   \n  "));
    // Created just before the press, so that it holds only what the press itself causes.
    SpokenEvents spoken;
    submit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(submit, Qt::Key_Space);
    settle();
    EXPECT_TRUE(barText().isEmpty());
    EXPECT_TRUE(store->added.isEmpty());
    EXPECT_EQ(spoken.notifications(), QStringList{AddReviewScreen::blankCommentText()});
    // Once there is something to send, the hint must go, or a screen reader would go on naming a
    // reason that no longer holds.
    screen->commentField()->setText(QStringLiteral("Работает"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(submit)->text(QAccessible::Description), QString());
}

// The comment is a field like any other: Tab leaves it for the next control, Shift+Tab for the
// one before, and no tab character is written.
TEST_F(AddReviewScreenTest, TabLeavesTheCommentBothWays) {
    open();
    QPlainTextEdit *editor = screen->commentField()->editor();
    editor->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), editor);
    // Sent to whichever widget has the focus, as a real key press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), editor);
    EXPECT_FALSE(screen->commentField()->text().contains(u'\t'));
    editor->setFocus(Qt::TabFocusReason);
    // Qt reports Shift+Tab as the Backtab key with the Shift modifier.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), editor);
    EXPECT_TRUE(screen->commentField()->text().isEmpty());
}

TEST_F(AddReviewScreenTest, PublishedReviewClosesWithTrue) {
    signInToBackend();
    // Answers the check at once, so the form is there after the first settle and nothing has to be
    // released by hand.
    eligibility->immediate = ReviewEligibilityResult{true, ReviewEligibilityReason::canReview};
    open();
    settle();
    ASSERT_EQ(screen->shownBody(), AddReviewModel::Body::form);

    // Tapped in reverse list order: the review keeps the list's order.
    ASSERT_TRUE(WindowClicks::tap(screen->proChips()[3]));
    ASSERT_TRUE(WindowClicks::tap(screen->proChips()[1]));
    ASSERT_TRUE(WindowClicks::tap(screen->conChips()[0]));
    ASSERT_TRUE(WindowClicks::tap(screen->conChips()[0])); // and off again
    EXPECT_TRUE(screen->proChips()[3]->isSelected());
    EXPECT_FALSE(screen->conChips()[0]->isSelected());
    screen->commentField()->setText(QStringLiteral("  Стабильно \n"));
    // Starts after the chips were tapped, so anything spoken for those taps is not counted.
    SpokenEvents spoken;
    ASSERT_TRUE(WindowClicks::tap(screen->submitButton()));
    settle();
    // The page closes: that it went is said, not only the page beneath taking the focus back.
    EXPECT_EQ(spoken.notifications(), QStringList{AddReviewScreen::publishedText()});

    ASSERT_EQ(store->added.size(), 1);
    const ProviderReview &review = store->added[0].review;
    EXPECT_EQ(store->added[0].authorUid, QStringLiteral("u1"));
    // No star was tapped: 4 is the rating the form opens with.
    EXPECT_EQ(review.rating, 4.0);
    EXPECT_EQ(review.comment, QStringLiteral("Стабильно"));
    // The options at 1 and 3 come out in that order although 3 was tapped first.
    EXPECT_EQ(review.pros, (QStringList{AddReviewModel::prosOptions()[1], AddReviewModel::prosOptions()[3]}));
    EXPECT_TRUE(review.cons.isEmpty());
    EXPECT_FALSE(review.author.isEmpty());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(result->value(), std::optional<bool>(true));
}

TEST_F(AddReviewScreenTest, RefusalShowsTheStoresStateErrorAndEnablesTheFormAgain) {
    signInToBackend();
    eligibility->immediate = ReviewEligibilityResult{true, ReviewEligibilityReason::canReview};
    // Makes the store refuse the review although the eligibility check allowed it.
    store->addRefusal = QStringLiteral("Отзыв недоступен: нет подтверждения или лимит достигнут.");
    open();
    settle();
    screen->commentField()->setText(QStringLiteral("Текст"));
    ASSERT_TRUE(WindowClicks::tap(screen->submitButton()));
    settle();
    EXPECT_EQ(barText(), QStringLiteral("Не опубликовано. Отзыв недоступен: нет подтверждения или "
                                        "лимит достигнут.")) << "no \"Bad state:\" before the sentence";
    EXPECT_TRUE(screen->submitButton()->isEnabled());
    EXPECT_EQ(screen->submitButton()->text(), QStringLiteral("Опубликовать"));
    // The outer optional is still empty, so the page has stayed open for another try.
    EXPECT_FALSE(result->has_value());
}

TEST_F(AddReviewScreenTest, FifthStarFromFourPopsAndGlowsButNotAgainAtFive) {
    open();
    // The buttons are counted from 0 and the pops from 1, so index 4 and pop 5 are the same star.
    // The form opens at 4, which makes this tap a real step up to five.
    ASSERT_TRUE(WindowClicks::tap(screen->starButtons()[4]));
    EXPECT_EQ(screen->model()->rating(), 5);
    EXPECT_EQ(screen->starPop(5)->state(), QAbstractAnimation::Running);
    EXPECT_NE(screen->starPop(4)->state(), QAbstractAnimation::Running);
    EXPECT_EQ(screen->jackpotGlow()->state(), QAbstractAnimation::Running);
    // Stopped by hand, since the clock does not move here: a glow still running from the first tap
    // could not be told from one started by the second.
    screen->jackpotGlow()->stop();
    ASSERT_TRUE(WindowClicks::tap(screen->starButtons()[4]));
    EXPECT_EQ(screen->starPop(5)->state(), QAbstractAnimation::Running);
    EXPECT_NE(screen->jackpotGlow()->state(), QAbstractAnimation::Running);
}

TEST_F(AddReviewScreenTest, CommentStopsAt500AndEachLandingOnTheLimitFlashes) {
    open();
    QPlainTextEdit *edit = screen->commentField()->editor();
    edit->setFocus();
    // Leaves room for two characters, so of the five pasted next only "bc" fits: 498 + 2 = 500.
    edit->insertPlainText(QString(498, u'a'));
    // Forgets the pulses of the setup, so that those counted below come from landing on the limit.
    haptics->clear();
    edit->insertPlainText(QStringLiteral("bcdef")); // a paste past the limit is cut
    EXPECT_EQ(screen->commentField()->text().size(), 500);
    EXPECT_TRUE(screen->commentField()->text().endsWith(QStringLiteral("abc")));
    EXPECT_EQ(screen->counterLabel()->plainText(), QStringLiteral("500/500"));
    EXPECT_TRUE(screen->model()->counterFlash());
    EXPECT_EQ(addReviewPulseNames(*haptics), QStringList{QStringLiteral("heavy")});
    // The flash is over once 140 ms have passed, and the events must run for the timer to take
    // effect.
    clock.advance(140);
    QApplication::processEvents();
    EXPECT_FALSE(screen->model()->counterFlash());

    QTest::keyClick(edit, Qt::Key_X); // refused at the limit: no change, no haptic
    EXPECT_EQ(screen->commentField()->text().size(), 500);
    EXPECT_EQ(haptics->pulses().size(), 1);

    // Stepping down to 499 arms the limit again: the next character lands on 500 and brings a
    // second flash and a second pulse.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(screen->counterLabel()->plainText(), QStringLiteral("499/500"));
    QTest::keyClick(edit, Qt::Key_Y);
    EXPECT_EQ(screen->counterLabel()->plainText(), QStringLiteral("500/500"));
    EXPECT_TRUE(screen->model()->counterFlash());
    EXPECT_EQ(addReviewPulseNames(*haptics), (QStringList{QStringLiteral("heavy"), QStringLiteral("heavy")}));
}

TEST_F(AddReviewScreenTest, TabComesToTheChosenStarAndTheArrowsChooseTheOneBeside) {
    open();
    const QList<QWidget *> stars = screen->starButtons();
    ASSERT_TRUE(WindowClicks::tap(stars[3]));
    ASSERT_EQ(screen->model()->rating(), 4);
    // The row is one group: Tab leaves it from the chosen star, and comes back to that star.
    stars[3]->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Tab);
    QWidget *after = QApplication::focusWidget();
    // Stops here if the focus went nowhere, because the next lines read from this widget.
    ASSERT_TRUE(after);
    EXPECT_FALSE(stars.contains(after)) << qPrintable(after->objectName());
    WindowClicks::key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), stars[3]);
    // An arrow moves the rating and the focus together, from 4 to 5 here. The two presses to the
    // left below go through 4 to 3, whose button has index 2.
    WindowClicks::key(Qt::Key_Right);
    EXPECT_EQ(screen->model()->rating(), 5);
    EXPECT_EQ(QApplication::focusWidget(), stars[4]);
    WindowClicks::key(Qt::Key_Left);
    WindowClicks::key(Qt::Key_Left);
    EXPECT_EQ(screen->model()->rating(), 3);
    EXPECT_EQ(QApplication::focusWidget(), stars[2]);
}
