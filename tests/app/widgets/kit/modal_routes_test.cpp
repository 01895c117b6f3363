/*
 * Opens sheets, menus and dialogs on a navigator and checks the value their tasks end with. A show
 * call takes a factory for the content and returns a task; a widget inside the content finishes
 * the route with a value, while the scrim, Escape or a pop ends it with none. The test acts on the
 * open modal first and runs the task afterwards to read the result. An answer queued beforehand
 * under the route's name completes the task at once, and the factory is not called.
 */
#include "window_clicks.h"
#include "window_shows.h"
#include "app/widgets/kit/kit_test_support.h"

#include "test_support.h"
#include "utils/modal_answers.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Sheet content with one button per answer; a button finishes the sheet with its own text.
QWidget *choiceContent(const QStringList &choices, int height = 120) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (const QString &choice : choices) {
        auto *button = new QPushButton(choice);
        button->setObjectName(choice);
        // The button alone is enough for finish() to find the route it sits in. Both captures are
        // copies, because the loop variable is gone by the time of the click.
        QObject::connect(button, &QPushButton::clicked, button, [button, choice] { Navigator::finish(button, choice); });
        column->addWidget(button);
    }
    content->setMinimumHeight(height);
    return content;
}

// A content factory that hands out widget, built beforehand so the test can reach it.
ModalContent handOut(QWidget *widget) {
    // Returns the same pointer on each call, so one factory serves one modal. The shown modal
    // becomes the widget's parent.
    return [widget] { return widget; };
}

// A result type of the App's own, as sheets will return them.
struct PickedTariff {
    QString providerId;
    int months = 0;
    // Comparing optionals of this type in EXPECT_EQ needs the equality operator.
    bool operator==(const PickedTariff &) const = default;
};

using ModalTest = NavigatorFixture;

} // namespace

TEST_F(ModalTest, SheetTapOnScrimOrEscapeGivesNoValue) {
    auto *content = choiceContent({QStringLiteral("b")});
    auto tapped = showSheet<QString>(nav, handOut(content), named(QStringLiteral("pick")));
    // The navigator starts with one route, so 2 means the sheet is open and 1 that it has closed.
    ASSERT_EQ(nav->depth(), 2);
    QWidget *barrier = content->parentWidget();
    ASSERT_EQ(barrier->objectName(), QStringLiteral("modalBarrier"));
    // Sits at the bottom, full width up to its limit.
    EXPECT_EQ(content->geometry().bottom(), nav->rect().bottom());
    // The content sits at the bottom of the barrier, so a point in the top left corner lands on
    // the scrim.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(tapped)), std::nullopt);

    auto *second = choiceContent({QStringLiteral("b")});
    auto escaped = showSheet<QString>(nav, handOut(second), named(QStringLiteral("pick")));
    // Escape goes to a button inside the sheet, not to the barrier, and must still close it.
    QTest::keyClick(second->findChild<QPushButton *>(QStringLiteral("b")), Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(escaped)), std::nullopt);
    // Both sheets use the same name, so the four entries are those of the two together.
    EXPECT_EQ(observer.log.filter(QStringLiteral("Sheet:pick")).size(), 4);
}

TEST_F(ModalTest, SheetGivesTheChosenValue) {
    auto *content = choiceContent({QStringLiteral("first"), QStringLiteral("second")});
    auto task = showSheet<QString>(nav, handOut(content), named(QStringLiteral("pick")));
    // A press on the sheet itself does not dismiss it.
    QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, content->geometry().center());
    // The click was sent to the barrier at a point within the content, so the barrier has to tell
    // the two areas apart by position.
    EXPECT_EQ(nav->depth(), 2);
    QTest::mouseClick(content->findChild<QPushButton *>(QStringLiteral("second")), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("second")));
    EXPECT_EQ(nav->depth(), 1);

    // A value type of the App's own.
    auto *tariffs = new QPushButton(QStringLiteral("12 months"));
    QObject::connect(tariffs, &QPushButton::clicked, tariffs,
                     [tariffs] { Navigator::finish(tariffs, PickedTariff{QStringLiteral("p1"), 12}); });
    auto picked = showSheet<PickedTariff>(nav, handOut(tariffs), named(QStringLiteral("tariff")));
    QTest::mouseClick(tariffs, Qt::LeftButton);
    // The type passed to finish() has to match the one the sheet was opened with; a mismatch ends
    // without a value.
    EXPECT_EQ(runTask(std::move(picked)), std::optional<PickedTariff>(PickedTariff{QStringLiteral("p1"), 12}));
}

TEST_F(ModalTest, SheetThatRefusesToCloseStays) {
    // An unsaved form in a sheet: the dimming and Escape ask it, and it says no.
    struct Form : QLabel, PopGuard {
        Form() : QLabel(QStringLiteral("form")) {}
        int asked = 0;
        // The guard is a coroutine, so a real form could wait for the user's answer before it
        // replies. This one refuses straight away.
        QCoro::Task<bool> mayPop() override {
            ++asked;
            co_return false;
        }
    };
    auto *form = new Form;
    auto task = showSheet<QString>(nav, handOut(form), named(QStringLiteral("edit")));
    QTest::mouseClick(form->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(form, Qt::Key_Escape);
    // One question for the scrim and one for Escape: neither way out bypasses the guard.
    EXPECT_EQ(form->asked, 2);
    EXPECT_EQ(nav->depth(), 2);
    // Finishing with a value goes through even though mayPop() would still refuse. The guard holds
    // back dismissal, not a result.
    Navigator::finish(form, QStringLiteral("saved"));
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("saved")));
}

TEST_F(ModalTest, ScrimThatIsNotDismissibleKeepsTheSheet) {
    RouteOptions options = named(QStringLiteral("locked"));
    options.barrierDismissible = false;
    auto *content = choiceContent({QStringLiteral("ok")});
    auto task = showSheet<QString>(nav, handOut(content), options);
    QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(nav->depth(), 2);
    // The option blocks the tap on the scrim; a pop from code still closes the sheet, with no
    // value.
    nav->pop();
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}

TEST_F(ModalTest, SheetHeightIsCappedByItsFactor) {
    struct Tall : QWidget {
        // Far taller than the navigator, so the cap decides the height and not the content's wish.
        QSize sizeHint() const override { return {300, 2000}; }
    };
    for (double factor : {0.5, 1.0}) {
        RouteOptions options = named(QStringLiteral("tall"));
        options.maxHeightFactor = factor;
        options.showDragHandle = true;
        auto *content = new Tall;
        auto task = showSheet<int>(nav, handOut(content), options);
        QWidget *barrier = content->parentWidget();
        // The drag handle takes the top of the surface; the content the rest.
        EXPECT_EQ(content->geometry().bottom(), barrier->rect().bottom());
        // The handle is 24 pixels high and counts towards the cap. In a navigator 700 high, a
        // factor of 0.5 caps the surface at 350 and leaves 326 for the content.
        EXPECT_EQ(content->height() + 24, int(nav->height() * factor));
        nav->pop();
        // The value doesn't matter here, but the task is still run to its end before the next
        // round opens another sheet.
        runTask(std::move(task));
    }
}

TEST_F(ModalTest, PreAnsweredModalNeverBuildsItsContent) {
    LogCapture log;
    int built = 0;
    // Counts its calls, so a test can prove that content was never built and not merely that it
    // wasn't seen.
    const ModalContent counted = [&built]() -> QWidget * {
        ++built;
        return choiceContent({QStringLiteral("b")});
    };
    ModalAnswers::setNextAnswer(QStringLiteral("pick"), QStringLiteral("b"));
    auto task = showSheet<QString>(nav, counted, named(QStringLiteral("pick")));
    // Ready as soon as the call returns, without a turn of the event loop.
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("b")));
    EXPECT_EQ(built, 0);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(ModalAnswers::wasRequested(QStringLiteral("pick")));
    // Taking an answer uses it up, so it can't leak into a later request of the same name.
    EXPECT_FALSE(ModalAnswers::hasPendingAnswer(QStringLiteral("pick")));
    // No route was pushed, so the observer has nothing to report.
    EXPECT_TRUE(observer.log.isEmpty());

    // A queue answers one request each, typed by the caller: a value, a dismissal, a custom
    // type, and an answer of the wrong type (no value, logged).
    ModalAnswers::setNextAnswers(QStringLiteral("menu"), {7, QVariant(), QVariant::fromValue(PickedTariff{"p2", 3}),
                                                          QStringLiteral("seven")});
    // Menus and dialogs draw on the same queue, as the name alone selects it. Answers go out in
    // the order of these calls, so swapping two of them would change the results.
    auto first = showMenu<int>(nav, QRect(10, 10, 40, 20), counted, named(QStringLiteral("menu")));
    auto second = showDialog<int>(nav, counted, named(QStringLiteral("menu")));
    auto third = showDialog<PickedTariff>(nav, counted, named(QStringLiteral("menu")));
    auto fourth = showDialog<int>(nav, counted, named(QStringLiteral("menu")));
    EXPECT_EQ(runTask(std::move(first)), std::optional<int>(7));
    // An empty QVariant stands for a dismissal and gives no value; unlike the wrong type in the
    // fourth answer, it is a valid reply.
    EXPECT_EQ(runTask(std::move(second)), std::nullopt);
    EXPECT_EQ(runTask(std::move(third)), std::optional<PickedTariff>(PickedTariff{"p2", 3}));
    EXPECT_EQ(runTask(std::move(fourth)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("route menu closed with a QVariant of QString where a int was awaited")));
    EXPECT_EQ(built, 0);

    // Without an answer the content is built and shown, and the request still recorded.
    auto shown = showDialog<int>(nav, counted, named(QStringLiteral("menu")));
    // The four queued answers are used up, so this dialog really opens and waits.
    EXPECT_FALSE(shown.isReady());
    EXPECT_EQ(built, 1);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(ModalAnswers::requests(), QStringList({"pick", "menu", "menu", "menu", "menu", "menu"}));
    // Four answered requests and the one that was shown.
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("menu")), 5);
    nav->pop();
    runTask(std::move(shown));
}

TEST_F(ModalTest, ConfirmDialogAnswersByItsButtons) {
    // Desktops may set the application's font in pixels, where its point size reads -1.
    const QFont appFont = QApplication::font();
    QFont pixelFont = appFont;
    // Setting a pixel size makes pointSize() return -1, so a title size worked out from the point
    // size would go wrong.
    pixelFont.setPixelSize(13);
    QApplication::setFont(pixelFont);
    // A failed ASSERT leaves the function early; the guard restores the font on that path too, or
    // later tests would run with this one.
    const auto restore = qScopeGuard([&] { QApplication::setFont(appFont); });
    struct Case {
        const char *button; // null: tap on the scrim
        bool expected;
        Qt::Key key = Qt::Key_unknown; // pressed on the focused button instead of a click
    };
    // Enter on the focused Cancel button must give false: the key presses the button that has
    // focus, not the confirming one.
    for (const Case &c : {Case{"confirmDialogConfirm", true}, Case{"confirmDialogCancel", false}, Case{nullptr, false},
                          Case{"confirmDialogConfirm", true, Qt::Key_Return}, Case{"confirmDialogCancel", false, Qt::Key_Enter},
                          Case{"confirmDialogCancel", false, Qt::Key_Space}}) {
        SCOPED_TRACE(std::string(c.button ? c.button : "scrim") + (c.key != Qt::Key_unknown ? " by key" : ""));
        ConfirmDialogOptions options;
        options.name = QStringLiteral("delete_account");
        options.title = QStringLiteral("Удалить аккаунт?");
        options.text = QStringLiteral("Без восстановления.");
        options.confirmLabel = QStringLiteral("Удалить");
        options.cancelLabel = QStringLiteral("Отмена");
        options.destructive = true;
        // Created before the dialog, so that it sees windows opened while the dialog is being
        // built.
        WindowShows shows;
        auto task = showConfirmDialog(nav, options);
        ASSERT_EQ(nav->depth(), 2);
        EXPECT_EQ(shows.text(), "") << "a part of the dialog opened as a window";
        auto *confirm = nav->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text(), QStringLiteral("Удалить"));
        EXPECT_EQ(confirm->palette().color(QPalette::ButtonText), QColor::fromRgba(kDestructiveRed));
        auto *title = nav->findChild<KitLabel *>(QStringLiteral("confirmDialogTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->plainText(), QStringLiteral("Удалить аккаунт?"));
        // The title's size is its role's, whatever unit the application's font was set in.
        EXPECT_EQ(QFontInfo(title->font()).pixelSize(), 20);
        EXPECT_GT(QFontInfo(title->font()).pixelSize(),
                  QFontInfo(nav->findChild<QWidget *>(QStringLiteral("confirmDialogText"))->font()).pixelSize());
        QWidget *content = nav->currentRoute().widget;
        // Centred in the navigator.
        EXPECT_LE(std::abs(content->geometry().center().y() - nav->rect().center().y()), 1);
        if (c.button && c.key != Qt::Key_unknown) {
            auto *button = nav->findChild<QPushButton *>(QLatin1String(c.button));
            button->setFocus(Qt::TabFocusReason);
            // Without focus on this button the key would go to another widget, and the case would
            // prove nothing about it.
            ASSERT_EQ(QApplication::focusWidget(), button);
            WindowClicks::key(c.key);
            // The key may take effect only after some turns of the event loop, so the closing is
            // waited for.
            ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; })) << "the key pressed the button";
        } else if (c.button)
            EXPECT_TRUE(WindowClicks::clickWidget(nav, nav->findChild<QPushButton *>(QLatin1String(c.button))));
        else
            WindowClicks::click(nav, QPoint(3, 3));
        EXPECT_EQ(nav->depth(), 1);
        // A confirm dialog gives a plain bool: the scrim counts as false, not as an absent value.
        EXPECT_EQ(runTask(std::move(task)), c.expected);
        // Really deletes the closed dialog. Otherwise the next case could find its old buttons by
        // the same object names.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ModalAnswers::setNextAnswer(QStringLiteral("delete_account"), true);
    auto answered = showConfirmDialog(nav, {.name = QStringLiteral("delete_account")});
    EXPECT_TRUE(answered.isReady());
    EXPECT_TRUE(runTask(std::move(answered)));
    EXPECT_EQ(nav->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm")), nullptr);
    // Six cases shown above and this answered one make seven; requests are recorded either way.
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("delete_account")), 7);
}

TEST(ModalWithoutNavigator, CompletesWithNoValueAndBuildsNothing) {
    LogCapture log;
    QWidget lonely;
    int built = 0;
    const ModalContent counted = [&built]() -> QWidget * {
        ++built;
        return new QLabel(QStringLiteral("x"));
    };
    auto task = showSheet<QString>(&lonely, counted, named(QStringLiteral("orphan")));
    // The task must be complete already: with no route to close, nothing could ever finish it
    // later and a caller would wait forever.
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("modal orphan not shown: no navigator")));
}
