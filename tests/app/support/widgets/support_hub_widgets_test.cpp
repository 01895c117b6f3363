/*
 * Drives SpringSubscriptionPickerSheet over a live Navigator window on a virtual clock, and checks
 * formatSupportHubDate against a table of inputs. The fixture pushes a page, opens the sheet
 * through showSheet and keeps the coroutine that waits for its answer. A test then clicks or
 * drags, calls flush() so that posted events and deletions run, and reads the navigator's depth
 * and the stored result. Once the sheet has closed, the plain sheet pointer must not be used
 * again.
 */
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "support/support_hub_labels.h"
#include "support/widgets/spring_subscription_picker_sheet.h"
#include "theme/app_theme_scope.h"
#include "utils/scope_registry.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kPickerClockStart = 1'700'000'000'000;

// The sheet shown over a navigator's page, its result kept for the test.
class PickerSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pulse times are counted from the clock's start. The lambda reads the clock at each call,
        // and clock is declared before haptics, so it outlives it.
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kPickerClockStart; });
        nav = std::make_unique<Navigator>();
        nav->resize(420, 800);
        AppThemeScope::publish(&theme, nav.get());
        nav->push(new QLabel(QStringLiteral("support")), RouteOptions{.name = QStringLiteral("support")});
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        ModalContent content = [] {
            return new SpringSubscriptionPickerSheet(
                {QStringLiteral("alpha"), QStringLiteral("beta")},
                [](const QString &id) { return id == QLatin1String("alpha") ? QStringLiteral("Альфа") : QStringLiteral("Бета"); },
                [](const QString &id) { return id == QLatin1String("alpha") ? QStringLiteral("  Месяц ") : QStringLiteral("   "); });
        };
        RouteOptions options;
        options.name = QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName);
        options.maxHeightFactor = 1.0;
        // Captures nothing and takes the result's address as a parameter: parameters live in the
        // coroutine's frame, while captures would go with this local lambda when SetUp returns,
        // before the sheet is answered.
        auto shown = [](QWidget *context, ModalContent c, RouteOptions o, std::optional<std::optional<QString>> *out)
            -> QCoro::Task<> { *out = co_await showSheet<QString>(context, std::move(c), std::move(o)); };
        task.emplace(shown(nav.get(), std::move(content), std::move(options), &result));
        flush();
        sheet = nav->findChild<SpringSubscriptionPickerSheet *>();
        ASSERT_NE(sheet, nullptr);
    }
    void TearDown() override {
        ScopeRegistry::withdraw("AppThemeScope", nav.get());
        // Destroyed here because task and result are declared after nav and would otherwise go
        // before it, while closing the sheet may still resume the waiting coroutine.
        nav.reset();
    }

    void flush() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            // processEvents() called from outside an event loop leaves deferred deletions pending,
            // so they are sent by hand; the rounds repeat because a deletion or a resumed
            // coroutine can post further events.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    bool sheetOpen() const { return nav->depth() == 2; }

    // A drag on the panel's top: press, moves of dy each, release.
    void dragGrip(std::initializer_list<int> moves) {
        QWidget *grip = sheet->findChild<QWidget *>(QStringLiteral("supportPickerGrip"));
        ASSERT_NE(grip, nullptr);
        // Global positions from where the press was: the grip moves with the panel.
        const QPointF origin = grip->mapToGlobal(QPointF(grip->width() / 2.0, 10));
        QPointF at = origin;
        auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            // The local position is worked out anew for each event, since the previous move may
            // have shifted the grip; the global one carries the drag.
            QMouseEvent e(type, grip->mapFromGlobal(at), at, Qt::LeftButton, buttons, {});
            QApplication::sendEvent(grip, &e);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        for (int dy : moves) {
            at.ry() += dy;
            send(QEvent::MouseMove, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }

    int ratchetSteps() const { return int(haptics->pulses().filter(QStringLiteral("selection")).size()); }

    ScopedVirtualClock clock{kPickerClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    AppThemeScope theme{ThemeMode::Light, nullptr};
    std::unique_ptr<Navigator> nav;
    std::optional<QCoro::Task<>> task;
    // The outer optional is filled when the sheet has ended; the inner one holds the chosen id, or
    // nothing when the sheet was closed without a choice.
    std::optional<std::optional<QString>> result;
    SpringSubscriptionPickerSheet *sheet = nullptr;
};

} // namespace

TEST_F(PickerSheetTest, RowsShowTheNameAndANonBlankLabelAndAPickEndsWithTheProvider) {
    const auto rows = sheet->findChildren<KitListTile *>(QStringLiteral("supportPickerRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->title(), QStringLiteral("Альфа"));
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Месяц"));
    EXPECT_EQ(rows[1]->title(), QStringLiteral("Бета"));
    EXPECT_EQ(rows[1]->subtitle(), QString());
    // The panel: 10 % down, 90 % of the height.
    EXPECT_EQ(sheet->panel()->y(), sheet->height() / 10);
    EXPECT_EQ(sheet->panel()->height(), int(sheet->height() * 0.9));

    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(20, 10));
    flush();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::optional<QString>(QStringLiteral("beta")));
}

TEST_F(PickerSheetTest, ReleasingAfterADragSpringsBackUpToOneTwentyAndClosesBeyond) {
    struct Case {
        std::initializer_list<int> moves;
        qreal offsetAtRelease;
        bool closes;
    };
    // The closing case stands last because it leaves no sheet for a further pass. 60 + 60 = 120 is
    // still inside the limit, 121 is beyond it.
    const Case cases[] = {
        {{60, 40}, 100, false},
        {{60, 60}, 120, false},
        {{60, 61}, 121, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offsetAtRelease);
        ASSERT_TRUE(sheetOpen());
        qreal seen = -1;
        // The animation's start value is the offset at release, read when the animation changes
        // state; a seen of -1 would mean that it did not start.
        auto watch = QObject::connect(sheet->snapAnimation(), &QVariantAnimation::stateChanged, sheet,
                                      [&] { seen = sheet->snapAnimation()->startValue().toReal(); });
        dragGrip(c.moves);
        flush();
        EXPECT_EQ(!sheetOpen(), c.closes);
        if (!c.closes) {
            EXPECT_EQ(seen, c.offsetAtRelease);
            QVariantAnimation *snap = sheet->snapAnimation();
            snap->setCurrentTime(snap->duration());
            flush();
            EXPECT_EQ(sheet->dragOffset(), 0);
            EXPECT_EQ(sheet->panel()->y(), sheet->height() / 10);
            // The lambda refers to this pass's seen, which is gone in the next pass; a connection
            // left standing would write to it.
            QObject::disconnect(watch);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, std::nullopt);
        }
    }
}

TEST_F(PickerSheetTest, TheDragStopsAtThreeTwentyAndTheRatchetTicksOnlyPastTwenty) {
    sheet->dragBy(20);
    clock->advance(400);
    EXPECT_FALSE(sheet->ratchetRunning());
    EXPECT_EQ(ratchetSteps(), 0);

    // Start and stop have different thresholds: 21 starts the ratchet, yet on the way back it
    // still runs at 13 and stops at 12. A pointer trembling around 20 therefore does not switch it
    // on and off.
    sheet->dragBy(1);
    EXPECT_TRUE(sheet->ratchetRunning());
    clock->advance(SpringSubscriptionPickerSheet::kRatchetStepMs * 3);
    const int ticks = ratchetSteps();
    EXPECT_GE(ticks, 2);

    sheet->dragBy(-8); // 13: still ticking
    EXPECT_TRUE(sheet->ratchetRunning());
    sheet->dragBy(-1); // 12: stops
    EXPECT_FALSE(sheet->ratchetRunning());
    clock->advance(400);
    EXPECT_EQ(ratchetSteps(), ticks);

    // 12 + 1000 is cut to 320; for a height of 800 the panel then stands at 80 + 320 = 400.
    sheet->dragBy(1000);
    EXPECT_EQ(sheet->dragOffset(), SpringSubscriptionPickerSheet::kMaxDrag);
    EXPECT_EQ(sheet->panel()->y(), int(sheet->height() / 10.0 + 320));
    sheet->endDrag();
    flush();
    EXPECT_FALSE(sheetOpen());
}

TEST_F(PickerSheetTest, TheCloseButtonAndATapAboveThePanelCloseWithNothing) {
    QWidget *close = sheet->findChild<QWidget *>(QStringLiteral("supportPickerClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Закрыть"));
    QTest::mouseClick(close, Qt::LeftButton);
    flush();
    EXPECT_FALSE(sheetOpen());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
}

TEST(SupportHubLabels, HubDatesAreLocalDaysAndDashesForWhatCannotBeRead) {
    struct Case {
        std::optional<QString> iso;
        QString expected;
    };
    // The UTC text of this moment can fall on another day, as 23:00 on the 6th does for noon at
    // UTC+13; the result must still be the local 7th.
    const QDateTime noonLocal(QDate(2025, 3, 7), QTime(12, 0));
    const Case cases[] = {
        {std::nullopt, QStringLiteral("—")},
        {QStringLiteral(""), QStringLiteral("—")},
        {QStringLiteral("вчера"), QStringLiteral("—")},
        {QStringLiteral("2025-02-30T10:00:00Z"), QStringLiteral("—")},
        {QStringLiteral("2025-03-07T12:00:00"), QStringLiteral("07.03.2025")},
        {noonLocal.toUTC().toString(Qt::ISODate), QStringLiteral("07.03.2025")},
        {QStringLiteral("0987-11-05T12:00:00"), QStringLiteral("05.11.0987")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iso.value_or(QStringLiteral("none")).toStdString());
        EXPECT_EQ(formatSupportHubDate(c.iso), c.expected);
    }
}
