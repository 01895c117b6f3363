/*
 * Checks small shared helpers: Russian plural forms, the error text with its fixed lead, change
 * notification, and the lookup of a scope published for an object or for the whole process.
 */
#include "utils/errors.h"
#include "utils/observable.h"
#include "utils/russian_plural.h"
#include "utils/scope_registry.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

TEST(RussianPlural, PicksFormByCount) {
    const QString one = QStringLiteral("провайдер"), few = QStringLiteral("провайдера"),
                  many = QStringLiteral("провайдеров");
    struct Case { qint64 n; QString expected; };
    // Endings 11 to 14 are settled before the last digit: 111 takes `many`, while 21 and 101 take
    // `one`. The sign is ignored, so -3 goes as 3.
    const Case cases[] = {{0, many}, {1, one}, {2, few}, {4, few}, {5, many}, {11, many}, {12, many},
                          {14, many}, {21, one}, {22, few}, {101, one}, {111, many}, {112, many}, {-3, few}};
    for (const auto &c : cases)
        EXPECT_EQ(russianPlural(c.n, one, few, many), c.expected) << c.n;
    EXPECT_EQ(russianCount(5, one, few, many), QStringLiteral("5 провайдеров"));
}

TEST(StateErrorTest, TextStartsWithBadState) {
    StateError e(QStringLiteral("closed"));
    EXPECT_EQ(e.message(), QStringLiteral("Bad state: closed"));
    EXPECT_STREQ(e.what(), "Bad state: closed");
}

TEST(ObservableTest, NotifiesOnlyOnChange) {
    Observable<int> v(1);
    QSignalSpy spy(&v, &ObservableBase::changed);
    v.setValue(1);
    v.setValue(2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(v.value(), 2);
}

namespace {
class DemoScope : public QObject {
    Q_OBJECT
};
} // namespace

TEST(ScopeRegistryTest, NearestAnchorWinsThenProcessDefault) {
    DemoScope appWide, windowScope;
    QObject window;
    QObject child(&window);
    EXPECT_EQ(ScopeOf<DemoScope>::maybeOf(&child), nullptr);
    EXPECT_THROW(ScopeOf<DemoScope>::of(&child), StateError);
    ScopeOf<DemoScope>::publish(&appWide);
    EXPECT_EQ(ScopeOf<DemoScope>::maybeOf(&child), &appWide);
    // Anchored to `window`, the parent of `child`, so the lookup from the child meets it before
    // the process-wide one.
    ScopeOf<DemoScope>::publish(&windowScope, &window);
    EXPECT_EQ(ScopeOf<DemoScope>::maybeOf(&child), &windowScope);
}

#include "utils_test.moc"
