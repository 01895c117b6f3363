/*
 * Checks the comparison controller, which holds up to three providers, up to three tariffs and a
 * mode that says which list is in view. Most operations run through one table: a row prepares a
 * controller, performs one action, then compares the return value, a text of the whole state and
 * the number of notifications. The remaining tests cover how emptiness depends on the mode, how
 * membership does not, and how a controller is found from an object below the one it was published
 * on.
 */
#include "app/choosing/comparison_test_support.h"
#include "test_support.h"

#include <functional>
#include <optional>

namespace {

using Controller = ComparisonController;

// Fills all the provider slots, so that a further add is refused and index 3 is the first one past
// the end.
void arrangeThreeProviders(Controller &c) {
    c.setProviders({comparisonTestProvider(QStringLiteral("a")), comparisonTestProvider(QStringLiteral("b")),
                    comparisonTestProvider(QStringLiteral("c"))});
}

// Provider a has two tariffs and b repeats the id t1, so the list is valid only if a slot is
// identified by provider and tariff together.
void arrangeThreeTariffs(Controller &c) {
    c.setTariffs({comparisonTestEntry(QStringLiteral("a"), QStringLiteral("t1")),
                  comparisonTestEntry(QStringLiteral("a"), QStringLiteral("t2")),
                  comparisonTestEntry(QStringLiteral("b"), QStringLiteral("t1"))});
}

// One row of the table. The arrange step runs before notifications are counted, so only those
// caused by act have to match.
struct ComparisonOpCase {
    const char *name;
    std::function<void(Controller &)> arrange;
    std::function<std::optional<bool>(Controller &)> act;
    std::optional<bool> result; // nullopt for operations without one
    // The whole state as text: the mode, then providers as id:name, then tariffs as
    // provider|tariff:name. "tariffs p=[a:A] t=[]" is tariff mode with one provider and no tariff.
    const char *after;
    int notifications;
};

// The returned function keeps the bare pointers, not copies of the text, so the arguments must
// outlive it. String literals, as used in the table, do.
std::function<std::optional<bool>(Controller &)> addProviderOp(const char *id, const char *name = "") {
    return [=](Controller &c) {
        return c.addProvider(comparisonTestProvider(QString::fromUtf8(id), QString::fromUtf8(name)));
    };
}

std::function<std::optional<bool>(Controller &)> addTariffOp(const char *providerId, const char *tariffId,
                                                             const char *tariffName = "") {
    return [=](Controller &c) {
        return c.addTariff(comparisonTestEntry(QString::fromUtf8(providerId), QString::fromUtf8(tariffId),
                                               QString::fromUtf8(tariffName)));
    };
}

// Gives an action without a return value the signature of the others. Its nullopt equals only a
// nullopt in the row, so it cannot be mistaken for a refused add, which is false.
template <typename F>
std::function<std::optional<bool>(Controller &)> voidOp(F f) {
    return [f](Controller &c) -> std::optional<bool> {
        f(c);
        return std::nullopt;
    };
}

} // namespace

TEST(ComparisonController, OperationTable) {
    const auto none = [](Controller &) {};
    // A refused add returns false, leaves the state alone and notifies nobody. Adding a known id
    // does not update the entry either: "Other" is lost and the old name stays. Setting a list
    // notifies even when nothing changes, while setting the current mode does not.
    const ComparisonOpCase cases[] = {
        {"add a provider", none, addProviderOp("a"), true, "providers p=[a:A] t=[]", 1},
        {"a fourth provider", arrangeThreeProviders, addProviderOp("d"), false, "providers p=[a:A,b:B,c:C] t=[]", 0},
        {"a provider whose id is compared",
         [](Controller &c) { c.addProvider(comparisonTestProvider(QStringLiteral("a"))); }, addProviderOp("a", "Other"),
         false, "providers p=[a:A] t=[]", 0},
        {"adding a provider keeps the tariff mode",
         [](Controller &c) { c.setMode(ComparisonViewMode::tariffs); }, addProviderOp("a"), true,
         "tariffs p=[a:A] t=[]", 1},
        {"add a tariff", none, addTariffOp("a", "t1", "Basic"), true, "providers p=[] t=[a|t1:Basic]", 1},
        {"a fourth tariff", arrangeThreeTariffs, addTariffOp("c", "t1"), false,
         "providers p=[] t=[a|t1:t1,a|t2:t2,b|t1:t1]", 0},
        {"another tariff object with a compared slot key",
         [](Controller &c) { c.addTariff(comparisonTestEntry(QStringLiteral("a"), QStringLiteral("t2"))); },
         addTariffOp("a", "t2", "Other"), false, "providers p=[] t=[a|t2:t2]", 0},
        {"the same tariff id under another provider",
         [](Controller &c) { c.addTariff(comparisonTestEntry(QStringLiteral("a"), QStringLiteral("t1"))); },
         addTariffOp("b", "t1"), true, "providers p=[] t=[a|t1:t1,b|t1:t1]", 1},
        {"setProviders keeps the first three", none, voidOp([](Controller &c) {
             // Surplus entries are cut off without an error, and the listener still hears of one
             // change, not one for each entry.
             CatalogProviderList five;
             for (const char *id : {"a", "b", "c", "d", "e"})
                 five << comparisonTestProvider(QString::fromLatin1(id));
             c.setProviders(five);
         }),
         std::nullopt, "providers p=[a:A,b:B,c:C] t=[]", 1},
        {"setProviders keeps a repeat", none, voidOp([](Controller &c) {
             // Replacing the list does not look for repeats, unlike adding one provider at a time,
             // so the same id can fill two of the three slots.
             const CatalogProvider a = comparisonTestProvider(QStringLiteral("a"));
             c.setProviders({a, a, comparisonTestProvider(QStringLiteral("b"))});
         }),
         std::nullopt, "providers p=[a:A,a:A,b:B] t=[]", 1},
        {"setProviders notifies even without a change", arrangeThreeProviders,
         voidOp([](Controller &c) { c.setProviders(c.providers()); }), std::nullopt,
         "providers p=[a:A,b:B,c:C] t=[]", 1},
        {"setTariffs keeps the first three", none, voidOp([](Controller &c) {
             ComparisonTariffList four;
             for (const char *id : {"t1", "t2", "t3", "t4"})
                 four << comparisonTestEntry(QStringLiteral("a"), QString::fromLatin1(id));
             c.setTariffs(four);
         }),
         std::nullopt, "providers p=[] t=[a|t1:t1,a|t2:t2,a|t3:t3]", 1},
        {"setMode to the current mode", arrangeThreeProviders,
         voidOp([](Controller &c) { c.setMode(ComparisonViewMode::providers); }), std::nullopt,
         "providers p=[a:A,b:B,c:C] t=[]", 0},
        {"setMode keeps both lists",
         [](Controller &c) {
             // Fills both lists before the switch, so the expected text would reveal a mode change
             // that clears either of them.
             arrangeThreeProviders(c);
             arrangeThreeTariffs(c);
         },
         voidOp([](Controller &c) { c.setMode(ComparisonViewMode::tariffs); }), std::nullopt,
         "tariffs p=[a:A,b:B,c:C] t=[a|t1:t1,a|t2:t2,b|t1:t1]", 1},
        {"remove the middle provider", arrangeThreeProviders, voidOp([](Controller &c) { c.removeProviderAt(1); }),
         std::nullopt, "providers p=[a:A,c:C] t=[]", 1},
        {"remove provider -1", arrangeThreeProviders, voidOp([](Controller &c) { c.removeProviderAt(-1); }),
         std::nullopt, "providers p=[a:A,b:B,c:C] t=[]", 0},
        {"remove provider 3 of three", arrangeThreeProviders, voidOp([](Controller &c) { c.removeProviderAt(3); }),
         std::nullopt, "providers p=[a:A,b:B,c:C] t=[]", 0},
        {"remove tariff -1", arrangeThreeTariffs, voidOp([](Controller &c) { c.removeTariffAt(-1); }), std::nullopt,
         "providers p=[] t=[a|t1:t1,a|t2:t2,b|t1:t1]", 0},
        {"remove tariff 3 of three", arrangeThreeTariffs, voidOp([](Controller &c) { c.removeTariffAt(3); }),
         std::nullopt, "providers p=[] t=[a|t1:t1,a|t2:t2,b|t1:t1]", 0},
        {"remove the first tariff", arrangeThreeTariffs, voidOp([](Controller &c) { c.removeTariffAt(0); }),
         std::nullopt, "providers p=[] t=[a|t2:t2,b|t1:t1]", 1},
        {"remove from an empty list", none, voidOp([](Controller &c) {
             // Index 0 is already past the end of an empty list. Both removals are ignored, so the
             // expected count of 0 covers the two calls together.
             c.removeProviderAt(0);
             c.removeTariffAt(0);
         }),
         std::nullopt, "providers p=[] t=[]", 0},
    };
    for (const ComparisonOpCase &row : cases) {
        SCOPED_TRACE(row.name);
        // A new controller for each row keeps the rows independent, so they can be reordered or
        // removed freely.
        Controller c;
        row.arrange(c);
        // Attached after the arrange step and before the action; if it were created earlier, the
        // setup calls would be counted too.
        ComparisonNotifications notes(c);
        EXPECT_EQ(row.act(c), row.result);
        const QString after = QString::fromUtf8(row.after);
        EXPECT_EQ(describeComparison(c), after);
        EXPECT_EQ(notes.seen.size(), row.notifications) << notes.seen.join(u'\n').toStdString();
        // Listeners are told after the change, so the last one saw the final state.
        if (!notes.seen.isEmpty()) {
            EXPECT_EQ(notes.seen.last(), after);
        }
    }
}

TEST(ComparisonController, EmptinessFollowsTheMode) {
    Controller c;
    EXPECT_EQ(describeComparison(c), QStringLiteral("providers p=[] t=[]"));
    EXPECT_TRUE(c.isEmpty());

    arrangeThreeProviders(c);
    EXPECT_TRUE(c.hasProviders());
    EXPECT_FALSE(c.hasTariffs());
    EXPECT_FALSE(c.isEmpty());
    // Emptiness is asked of the list in view. The three providers are still there, but the tariff
    // list is empty, so the answer turns from false to true.
    c.setMode(ComparisonViewMode::tariffs);
    EXPECT_TRUE(c.isEmpty()); // three providers, no tariff

    c.addTariff(comparisonTestEntry(QStringLiteral("a"), QStringLiteral("t1")));
    EXPECT_FALSE(c.isEmpty());
    // Clears the providers while tariffs are in view, then switches back. The controller now
    // counts as empty although it still holds a tariff.
    c.setProviders({});
    c.setMode(ComparisonViewMode::providers);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_TRUE(c.hasTariffs());
}

TEST(ComparisonController, ProviderMembershipIgnoresModeAndTariffSlots) {
    Controller c;
    EXPECT_FALSE(c.isProviderInComparison(QStringLiteral("a")));
    // A null id asked of an empty comparison is simply not found.
    EXPECT_FALSE(c.isProviderInComparison(QString()));

    c.addProvider(comparisonTestProvider(QStringLiteral("a")));
    // Provider b is present only through its tariff, which must not make it a compared provider in
    // either mode.
    c.addTariff(comparisonTestEntry(QStringLiteral("b"), QStringLiteral("t1")));
    for (ComparisonViewMode mode : {ComparisonViewMode::providers, ComparisonViewMode::tariffs}) {
        c.setMode(mode);
        EXPECT_TRUE(c.isProviderInComparison(QStringLiteral("a")));
        EXPECT_FALSE(c.isProviderInComparison(QStringLiteral("A"))); // ids compare exactly
        EXPECT_FALSE(c.isProviderInComparison(QStringLiteral("b"))); // only in a tariff slot
    }
    // The loop ends in tariff mode, so this also shows that a provider can be removed while the
    // other list is in view.
    c.removeProviderAt(0);
    EXPECT_FALSE(c.isProviderInComparison(QStringLiteral("a")));
}

TEST(ComparisonController, ScopeFindsTheNearestPublishedController) {
    QObject root;
    // Declared after its parent on purpose: it is destroyed first and leaves the parent's child
    // list. In the other order the parent would try to delete an object on the stack.
    QObject child(&root);
    QObject elsewhere;
    Controller controller;
    // Published on the root only, so the lookups from the child succeed by going up to its parent.
    // The third object has no parent and therefore finds nothing.
    ComparisonScope::publish(&controller, &root);

    EXPECT_EQ(ComparisonScope::maybeOf(&child), &controller);
    EXPECT_EQ(&ComparisonScope::of(&child), &controller);
    EXPECT_EQ(ComparisonScope::maybeOf(&elsewhere), nullptr);
    // The two lookups differ only in how they report a miss: maybeOf() returns null, while of()
    // throws, because it returns a reference and has no empty value to give.
    EXPECT_THROW(ComparisonScope::of(&elsewhere), StateError);
}
