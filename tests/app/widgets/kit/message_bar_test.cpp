/*
 * Shows message bars, announcements and field errors in a real window and checks what is seen, hit
 * and spoken. Time moves by the virtual clock, so a time-out is reached by advancing it instead of
 * waiting. Bars are shown through the page, and the bar now on screen is asked of the window.
 * Speech is gathered by a recorder that listens to accessibility events for as long as it lives,
 * so it has to be created before the message is shown.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"
#include "app/widgets/kit/themed_host.h"
#include "control_sweep.h"
#include "utils/app_clock.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/root_overlay.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

class MessageBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 700);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        page = new QPushButton(QStringLiteral("page"));
        // A push button keeps its own height by default. Expanding makes the page fill the window,
        // so a point such as (200, 100) hits it when nothing lies on top.
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(page);
        window.show();
    }

    // Declared before the window, so it is destroyed after it: widgets that still have timers
    // running go first.
    ScopedVirtualClock clock;
    QWidget window;
    QPushButton *page = nullptr;
};

// What Orca reads as it is shown: each shown notification's texts (its name, else the texts inside).
class ShownNotifications {
public:
    // Qt takes a plain function as its handler, so the instance is reached through a static
    // pointer. Two recorders alive at once would overwrite it; keep one per test.
    ShownNotifications() {
        sCurrent = this;
        mPrevious = QAccessible::installUpdateHandler(&ShownNotifications::record);
    }
    ~ShownNotifications() {
        // The old handler goes back before the pointer is cleared, so an event can't reach
        // record() with no instance behind it.
        QAccessible::installUpdateHandler(mPrevious);
        sCurrent = nullptr;
    }
    QStringList said;

private:
    static void record(QAccessibleEvent *event) {
        if (event->type() == QAccessible::ObjectShow)
            if (QAccessibleInterface *a = event->accessibleInterface(); a && a->role() == QAccessible::Notification) {
                QString text = a->text(QAccessible::Name);
                // Stops at the first child with a name. If neither the notification nor its
                // children have one, an empty string is recorded, so a silent notification still
                // shows up in the list.
                for (int i = 0; text.isEmpty() && i < a->childCount(); ++i)
                    text = a->child(i)->text(QAccessible::Name);
                sCurrent->said << text;
            }
        // Passes the event on, whether recorded or not, so a handler installed earlier keeps
        // working. There may be none, hence the check.
        if (sCurrent->mPrevious)
            sCurrent->mPrevious(event);
    }
    static inline ShownNotifications *sCurrent = nullptr;
    QAccessible::UpdateHandler mPrevious = nullptr;
    ControlSweep::FocusEvents mListening; // turns the events on, as a screen reader does
};

} // namespace

TEST_F(MessageBarTest, IsHeardAsANotificationWhenShown) {
    ShownNotifications heard;
    MessageBar::show(page, QStringLiteral("Ссылка скопирована"));
    // Comparing the whole list also proves that the text is said once and not repeated.
    EXPECT_EQ(heard.said, QStringList{QStringLiteral("Ссылка скопирована")});
}

// Errors shown in place and other texts the focus does not reach go through ScreenReader::announce:
// one utterance for what one pass of the event loop said, so none cuts off another.
TEST_F(MessageBarTest, AnnouncementsOfOnePassAreSaidTogetherOnce) {
    ShownNotifications heard;
    ScreenReader::announce(page, QStringLiteral("Введите email"));
    // Outer spaces are trimmed and the line break becomes one space, giving "Введите пароль". The
    // repeated email text and the blank one add nothing, so two parts are left, joined with ". ".
    ScreenReader::announce(page, QStringLiteral("  Введите\nпароль "));
    ScreenReader::announce(page, QStringLiteral("Введите email"));
    ScreenReader::announce(page, QStringLiteral(" "));
    // Announcements wait for the event loop; nothing is said during the calls themselves.
    EXPECT_TRUE(heard.said.isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(heard.said, QStringList{QStringLiteral("Введите email. Введите пароль")});
    ScreenReader::announce(nullptr, QStringLiteral("no window"));
    // Repeats are dropped within one pass only: this text was said before and is said again. The
    // null source above adds no utterance, so the list grows from one entry to two.
    ScreenReader::announce(page, QStringLiteral("Введите email"));
    QApplication::processEvents();
    EXPECT_EQ(heard.said.size(), 2);
    // The announcer is never shown: no room, no click, no Tab stop.
    QWidget *announcer = ScreenReader::announcerOf(page);
    EXPECT_FALSE(announcer->isVisible());
    EXPECT_EQ(announcer->focusPolicy(), Qt::NoFocus);
}

TEST_F(MessageBarTest, AFieldsErrorIsSaidAndReadWithTheField) {
    ShownNotifications heard;
    auto *field = new KitTextField(QStringLiteral("Email"));
    field->setPlaceholder(QStringLiteral("name@example.com"));
    window.layout()->addWidget(field);
    // A layout shows a widget added to a visible window from the event loop, so this pass lets the
    // field appear before its error is set.
    QApplication::processEvents();
    field->setErrorText(QStringLiteral("Введите email"));
    QApplication::processEvents();
    EXPECT_EQ(heard.said, QStringList{QStringLiteral("Введите email")});
    EXPECT_EQ(field->lineEdit()->accessibleDescription(), QStringLiteral("Введите email"));
    // Clearing the error has to empty the description too, or a reader would go on reading the old
    // error with the field.
    field->setErrorText({});
    EXPECT_EQ(field->lineEdit()->accessibleDescription(), QString());
}

TEST_F(MessageBarTest, LeavesAfterFourSecondsOfClockTime) {
    MessageBar *bar = MessageBar::show(page, QStringLiteral("Ссылка скопирована"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(MessageBar::current(&window), bar);
    EXPECT_EQ(bar->text(), QStringLiteral("Ссылка скопирована"));
    EXPECT_TRUE(bar->isVisible());
    // At the bottom of the window.
    EXPECT_EQ(bar->mapTo(&window, QPoint(0, bar->height())).y(), window.height() - 16);

    // 3900 ms leaves the bar in place; 100 more makes exactly 4000, and at that moment it is
    // already gone.
    clock->advance(3900);
    EXPECT_EQ(MessageBar::current(&window), bar);
    clock->advance(100);
    EXPECT_EQ(MessageBar::current(&window), nullptr);
}

TEST_F(MessageBarTest, StaysForTheGivenDuration) {
    MessageBar::show(page, QStringLiteral("Оплата отменена"), {.durationMs = 5000});
    clock->advance(4999);
    EXPECT_NE(MessageBar::current(&window), nullptr);
    clock->advance(1);
    EXPECT_EQ(MessageBar::current(&window), nullptr);
}

TEST_F(MessageBarTest, PersistentBarStaysAndRunsItsAction) {
    int calls = 0;
    MessageBar *bar = MessageBar::show(page, QStringLiteral("Открыть чат с провайдером?"),
                                       {.persistent = true, .actionLabel = QStringLiteral("Чат"), .onAction = [&] { ++calls; }});
    // Fifteen times the default four seconds, so a time-out still running would have fired.
    clock->advance(60'000);
    ASSERT_EQ(MessageBar::current(&window), bar);
    auto *action = bar->findChild<QPushButton *>(QStringLiteral("messageBarAction"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Чат"));
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    // The bar stops being current at once, but the object must outlive the click, since it is
    // called again below.
    EXPECT_EQ(MessageBar::current(&window), nullptr);
    // A second tap on the closing bar does nothing more.
    bar->triggerAction();
    EXPECT_EQ(calls, 1);
}

TEST_F(MessageBarTest, NewMessageReplacesTheShownOne) {
    // Held by QPointer because the bar is deleted before the test ends.
    QPointer<MessageBar> first = MessageBar::show(page, QStringLiteral("first"));
    clock->advance(3000);
    MessageBar *second = MessageBar::show(page, QStringLiteral("second"), {.error = true});
    EXPECT_TRUE(first->isDismissed());
    EXPECT_EQ(MessageBar::current(&window), second);
    EXPECT_TRUE(second->isError());
    // The first bar's time-out does not take the second one away.
    clock->advance(1500);
    EXPECT_EQ(MessageBar::current(&window), second);
    // The second bar was shown at 3000, so it leaves at 7000. The step to 4500 passed the first
    // bar's end at 4000; this one reaches 7000 exactly.
    clock->advance(2500);
    EXPECT_EQ(MessageBar::current(&window), nullptr);
    // Deferred deletion needs an event loop or this explicit flush. Until then a dismissed bar is
    // still a live object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(MessageBarTest, OverlayTakesInputOnlyWhereItsItemsAre) {
    MessageBar *bar = MessageBar::show(page, QStringLiteral("hello"));
    const QPoint inBar = bar->mapTo(&window, bar->rect().center());
    // childAt() returns the deepest widget, which may be a label inside the bar, so a descendant
    // counts as a hit as well.
    QWidget *hit = window.childAt(inBar);
    EXPECT_TRUE(hit == bar || bar->isAncestorOf(hit));
    EXPECT_EQ(window.childAt(QPoint(200, 100)), page);

    // A full-window item covers everything; removing it frees the window again.
    RootOverlay *overlay = RootOverlay::of(page);
    auto *cover = new QLabel(QStringLiteral("cover"));
    overlay->insert(cover);
    EXPECT_EQ(cover->geometry(), window.rect());
    EXPECT_EQ(window.childAt(QPoint(200, 100)), cover);
    overlay->remove(cover);
    EXPECT_EQ(window.childAt(QPoint(200, 100)), page);

    // Stays above what the window adds later.
    auto *late = new QLabel(QStringLiteral("late"), &window);
    late->setGeometry(window.rect());
    late->show();
    // The late label covers the whole window and was added last, so by plain stacking order it
    // would be hit here instead of the bar.
    EXPECT_EQ(window.childAt(inBar) == bar || bar->isAncestorOf(window.childAt(inBar)), true);
    MessageBar::hideCurrent(&window);
    // With its last item gone, the overlay hides itself.
    EXPECT_FALSE(overlay->isVisible());
}

// A message that is not an error looks the same wherever it is told: on the theme's surface with
// its text colour (the inverse look put a white bar on the dark theme).
TEST(MessageBarLookTest, PlainMessagesTakeTheThemesSurfaceInBothThemes) {
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        host.window.resize(400, 300);
        auto *page = host.add(new QWidget);
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        host.show();
        MessageBar *bar = MessageBar::show(page, QStringLiteral("Вы вышли из аккаунта"));
        ASSERT_NE(bar, nullptr);
        // Sampled near the left edge at half height, to read the bar's background and not its
        // text.
        EXPECT_EQ(pixelOf(bar, QPoint(8, bar->height() / 2)), host.palette().surface);
        auto *text = bar->findChild<QLabel *>(QStringLiteral("messageBarText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->palette().color(QPalette::WindowText), host.palette().textPrimary);
        MessageBar::hideCurrent(page);
    }
}
