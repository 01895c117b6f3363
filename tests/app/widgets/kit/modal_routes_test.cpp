#include "app/widgets/kit/kit_test_support.h"

#include "test_support.h"
#include "utils/modal_answers.h"
#include "widgets/kit/kit_painting.h"
#include "widgets/kit/modal_routes.h"
#include "widgets/kit/widget_guard.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Sheet content with one button per answer; a button pops with its own text.
QWidget *choiceContent(const QStringList &choices, int height = 120) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (const QString &choice : choices) {
        auto *button = new QPushButton(choice);
        button->setObjectName(choice);
        QObject::connect(button, &QPushButton::clicked, button, [button, choice] {
            Navigator::of(button).pop(choice);
        });
        column->addWidget(button);
    }
    content->setMinimumHeight(height);
    return content;
}

using ModalTest = NavigatorFixture;

} // namespace

TEST_F(ModalTest, SheetTapOnScrimOrEscapeGivesNoResult) {
    auto *content = choiceContent({QStringLiteral("b")});
    auto tapped = showModalBottomSheet(nav, content, named(QStringLiteral("pick")));
    ASSERT_EQ(nav->depth(), 2);
    QWidget *barrier = content->parentWidget();
    ASSERT_EQ(barrier->objectName(), QStringLiteral("modalBarrier"));
    // Sits at the bottom, full width up to its limit.
    EXPECT_EQ(content->geometry().bottom(), nav->rect().bottom());
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(runTask(std::move(tapped)).isValid());

    auto *second = choiceContent({QStringLiteral("b")});
    auto escaped = showModalBottomSheet(nav, second, named(QStringLiteral("pick")));
    QTest::keyClick(second->findChild<QPushButton *>(QStringLiteral("b")), Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(runTask(std::move(escaped)).isValid());
    EXPECT_EQ(observer.log.filter(QStringLiteral("Sheet:pick")).size(), 4);
}

TEST_F(ModalTest, SheetGivesTheChosenAnswer) {
    auto *content = choiceContent({QStringLiteral("first"), QStringLiteral("second")});
    auto task = showModalBottomSheet(nav, content, named(QStringLiteral("pick")));
    // A press on the sheet itself does not dismiss it.
    QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, content->geometry().center());
    EXPECT_EQ(nav->depth(), 2);
    QTest::mouseClick(content->findChild<QPushButton *>(QStringLiteral("second")), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(task)), QVariant(QStringLiteral("second")));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(ModalTest, ScrimThatIsNotDismissibleKeepsTheSheet) {
    RouteOptions options = named(QStringLiteral("locked"));
    options.barrierDismissible = false;
    auto *content = choiceContent({QStringLiteral("ok")});
    auto task = showModalBottomSheet(nav, content, options);
    QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(nav->depth(), 2);
    nav->pop();
    EXPECT_FALSE(runTask(std::move(task)).isValid());
}

TEST_F(ModalTest, SheetHeightIsCappedByItsFactor) {
    struct Tall : QWidget {
        QSize sizeHint() const override { return {300, 2000}; }
    };
    for (double factor : {0.5, 1.0}) {
        RouteOptions options = named(QStringLiteral("tall"));
        options.maxHeightFactor = factor;
        options.showDragHandle = true;
        auto *content = new Tall;
        auto task = showModalBottomSheet(nav, content, options);
        QWidget *barrier = content->parentWidget();
        // The drag handle takes the top of the surface; the content the rest.
        EXPECT_EQ(content->geometry().bottom(), barrier->rect().bottom());
        EXPECT_EQ(content->height() + 24, int(nav->height() * factor));
        nav->pop();
        runTask(std::move(task));
    }
}

TEST_F(ModalTest, PreAnsweredModalReturnsAtOnceAndIsRecorded) {
    ModalAnswers::setNextAnswer(QStringLiteral("pick"), 7);
    QPointer<QWidget> content = choiceContent({QStringLiteral("b")});
    auto task = showModalBottomSheet(nav, content, named(QStringLiteral("pick")));
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(task)), QVariant(7));
    EXPECT_TRUE(ModalAnswers::wasRequested(QStringLiteral("pick")));
    EXPECT_FALSE(ModalAnswers::hasPendingAnswer(QStringLiteral("pick")));
    EXPECT_TRUE(observer.log.isEmpty());

    // A queue answers one request each; an invalid answer is a dismissal.
    ModalAnswers::setNextAnswers(QStringLiteral("menu"), {QStringLiteral("url"), QVariant()});
    auto first = showAppMenu(nav, QRect(10, 10, 40, 20), new QLabel(QStringLiteral("m")), named(QStringLiteral("menu")));
    auto second = showAppDialog(nav, new QLabel(QStringLiteral("d")), named(QStringLiteral("menu")));
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(runTask(std::move(first)), QVariant(QStringLiteral("url")));
    EXPECT_FALSE(runTask(std::move(second)).isValid());

    // Without an answer the modal is shown, and still recorded.
    auto shown = showAppDialog(nav, new QLabel(QStringLiteral("d")), named(QStringLiteral("menu")));
    EXPECT_FALSE(shown.isReady());
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(ModalAnswers::requests(),
              QStringList({QStringLiteral("pick"), QStringLiteral("menu"), QStringLiteral("menu"), QStringLiteral("menu")}));
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("menu")), 3);
    nav->pop();
    runTask(std::move(shown));
}

TEST_F(ModalTest, ConfirmDialogAnswersByItsButtons) {
    struct Case {
        const char *button; // null: tap on the scrim
        bool expected;
    };
    for (const Case &c : {Case{"confirmDialogConfirm", true}, Case{"confirmDialogCancel", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.button ? c.button : "scrim");
        ConfirmDialogOptions options;
        options.name = QStringLiteral("delete_account");
        options.title = QStringLiteral("Удалить аккаунт?");
        options.text = QStringLiteral("Без восстановления.");
        options.confirmLabel = QStringLiteral("Удалить");
        options.cancelLabel = QStringLiteral("Отмена");
        options.destructive = true;
        auto task = showConfirmDialog(nav, options);
        ASSERT_EQ(nav->depth(), 2);
        auto *confirm = nav->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text(), QStringLiteral("Удалить"));
        EXPECT_EQ(confirm->palette().color(QPalette::ButtonText), QColor::fromRgba(kDestructiveRed));
        auto *title = nav->findChild<QLabel *>(QStringLiteral("confirmDialogTitle"));
        EXPECT_EQ(title->text(), QStringLiteral("Удалить аккаунт?"));
        QWidget *content = nav->currentRoute().widget;
        // Centred in the navigator.
        EXPECT_LE(std::abs(content->geometry().center().y() - nav->rect().center().y()), 1);
        if (c.button)
            QTest::mouseClick(nav->findChild<QPushButton *>(QLatin1String(c.button)), Qt::LeftButton);
        else
            QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_EQ(nav->depth(), 1);
        EXPECT_EQ(runTask(std::move(task)), c.expected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ModalAnswers::setNextAnswer(QStringLiteral("delete_account"), true);
    auto answered = showConfirmDialog(nav, {.name = QStringLiteral("delete_account")});
    EXPECT_TRUE(answered.isReady());
    EXPECT_TRUE(runTask(std::move(answered)));
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("delete_account")), 4);
}

TEST(ModalWithoutNavigator, CompletesWithNoResult) {
    LogCapture log;
    QWidget lonely;
    QPointer<QWidget> content = new QLabel(QStringLiteral("x"));
    auto task = showModalBottomSheet(&lonely, content, named(QStringLiteral("orphan")));
    EXPECT_TRUE(task.isReady());
    EXPECT_FALSE(runTask(std::move(task)).isValid());
    EXPECT_TRUE(log.contains(QStringLiteral("orphan")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(content.isNull());
}
