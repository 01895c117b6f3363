/*
 * Checks that LazyVectorModel reports its edits as row signals a list view can follow. The
 * parameterised test gives the model old and new rows through setItems, compares the logged
 * signals with the expected text, and replays them on a separate key list that must end up equal
 * to the model. Further tests cover direct edits with rows out of range, and items that cannot be
 * compared. Rows are written as short texts that modelTestItems turns into items.
 */
#include "utils/lazy_list_model.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

namespace {

struct ModelTestItem {
    QString key;
    int kind = 0;
    int value = 0;
    // Lets the model notice a changed value in a row whose key and kind stayed the same.
    bool operator==(const ModelTestItem &) const = default;
};

// Items written as "a b c2 d:1": key, then an optional value digit, ":kind".
std::vector<ModelTestItem> modelTestItems(const QString &text) {
    std::vector<ModelTestItem> items;
    // Skipping empty parts makes "" an empty list, which the FromEmpty and ToEmpty cases need.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ModelTestItem item;
        QString rest = word;
        // The kind is cut off first, so that a digit at the end of what remains is the value:
        // "b:1" gives key "b" and kind 1, "c2" gives key "c" and value 2.
        if (const int colon = rest.indexOf(QLatin1Char(':')); colon >= 0) {
            item.kind = rest.mid(colon + 1).toInt();
            rest = rest.left(colon);
        }
        // A word of one character is kept whole as the key, even if it is a digit.
        if (rest.size() > 1 && rest.back().isDigit()) {
            item.value = rest.back().digitValue();
            rest.chop(1);
        }
        item.key = rest;
        items.push_back(item);
    }
    return items;
}

// Every signal of model into log as "insert 0 2".
void recordModelSignals(LazyVectorModel<ModelTestItem> &model, QStringList &log) {
    QObject::connect(&model, &LazyListModel::rowsInserted, &model,
                     [&log](int first, int n) { log << QStringLiteral("insert %1 %2").arg(first).arg(n); });
    QObject::connect(&model, &LazyListModel::rowsRemoved, &model,
                     [&log](int first, int n) { log << QStringLiteral("remove %1 %2").arg(first).arg(n); });
    QObject::connect(&model, &LazyListModel::rowsChanged, &model,
                     [&log](int first, int n) { log << QStringLiteral("change %1 %2").arg(first).arg(n); });
    QObject::connect(&model, &LazyListModel::modelReset, &model, [&log] { log << QStringLiteral("reset"); });
}

// One old and new row list with the signals expected between them. The name becomes part of the
// test name, so it must be unique and made of letters and digits.
struct SetItemsCase {
    const char *name;
    const char *before;
    const char *after;
    const char *expected; // signals, joined by ", "
};

class LazyVectorModelSetItems : public ::testing::TestWithParam<SetItemsCase> {};

} // namespace

TEST_P(LazyVectorModelSetItems, EmitsTheSmallestEditAndEndsWithTheNewRows) {
    const SetItemsCase &c = GetParam();
    // The first function gives a row's kind, the second its key; setItems matches rows by these.
    LazyVectorModel<ModelTestItem> model([](const ModelTestItem &i) { return i.kind; },
                                         [](const ModelTestItem &i) { return i.key; });
    // Filled before the signals are connected, so this reset is not in the log. A later "reset"
    // would mean setItems gave up on a finer edit.
    model.reset(modelTestItems(QString::fromUtf8(c.before)));

    // Replays the signals on a copy of the old keys: it must arrive at the new ones.
    QStringList mirror;
    for (int r = 0; r < model.count(); ++r)
        mirror << model.keyAt(r);
    QStringList log;
    QObject::connect(&model, &LazyListModel::rowsInserted, &model, [&](int first, int n) {
        log << QStringLiteral("insert %1 %2").arg(first).arg(n);
        // Reads the keys from the model inside the signal, so the new rows must already be in
        // place when it is emitted. Going upwards keeps each insert position right.
        for (int r = first; r < first + n; ++r)
            mirror.insert(r, model.keyAt(r));
    });
    QObject::connect(&model, &LazyListModel::rowsRemoved, &model, [&](int first, int n) {
        log << QStringLiteral("remove %1 %2").arg(first).arg(n);
        mirror.remove(first, n);
        // The model must have dropped the rows, and not yet added new ones, when it reports a
        // removal. In MiddleReplaced both sides hold 2 rows here, not the final 5.
        EXPECT_EQ(mirror.size(), model.count());
    });
    // A change leaves keys and positions alone, so the mirror has nothing to do.
    QObject::connect(&model, &LazyListModel::rowsChanged, &model,
                     [&](int first, int n) { log << QStringLiteral("change %1 %2").arg(first).arg(n); });
    QObject::connect(&model, &LazyListModel::modelReset, &model, [&] { log << QStringLiteral("reset"); });

    const std::vector<ModelTestItem> after = modelTestItems(QString::fromUtf8(c.after));
    model.setItems(after);

    EXPECT_EQ(log.join(QStringLiteral(", ")), QString::fromUtf8(c.expected));
    EXPECT_EQ(model.items(), after);
    QStringList keys;
    for (int r = 0; r < model.count(); ++r) {
        keys << model.keyAt(r);
        EXPECT_EQ(model.kindAt(r), after[size_t(r)].kind);
    }
    // Equal keys prove that the signals alone, applied in order, lead from the old rows to the
    // new.
    EXPECT_EQ(mirror, keys);
}

// Rows kept at the start and end are left alone and the middle is replaced: "a b c d" to "a x y z
// d" keeps a and d, removes 2 rows at 1 and inserts 3 there. Kept rows with new values are
// reported in runs, so a, b and d changing gives "change 0 2" and "change 3 1". A new kind makes a
// row count as another one even under the same key. Moves are not tracked: with no common start or
// end, Shuffled replaces all three rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, LazyVectorModelSetItems,
    ::testing::Values(SetItemsCase{"Same", "a b c", "a b c", ""},
                      SetItemsCase{"OlderPageOfAChat", "c d e", "a b c d e", "insert 0 2"},
                      SetItemsCase{"NewMessage", "a b", "a b c", "insert 2 1"},
                      SetItemsCase{"FromEmpty", "", "a b", "insert 0 2"},
                      SetItemsCase{"ToEmpty", "a b", "", "remove 0 2"},
                      SetItemsCase{"OneGoneInTheMiddle", "a b c d", "a b d", "remove 2 1"},
                      SetItemsCase{"MiddleReplaced", "a b c d", "a x y z d", "remove 1 2, insert 1 3"},
                      SetItemsCase{"ValuesChangedInKeptRows", "a b c d", "a1 b2 c d5", "change 0 2, change 3 1"},
                      SetItemsCase{"KindChangedInAKeptRow", "a b c", "a b:1 c", "remove 1 1, insert 1 1"},
                      SetItemsCase{"Shuffled", "a b c", "c a b", "remove 0 3, insert 0 3"}),
    [](const ::testing::TestParamInfo<SetItemsCase> &info) { return std::string(info.param.name); });

TEST(LazyVectorModel, EditsReportThemselvesAndRejectRowsOutOfRange) {
    LazyVectorModel<ModelTestItem> model([](const ModelTestItem &i) { return i.kind; },
                                         [](const ModelTestItem &i) { return i.key; });
    QStringList log;
    recordModelSignals(model, log);
    // The keys go through a b, then a x b, then a x b z. The replacements give a y b z, removing
    // row 0 leaves y b z, and the last removal leaves y.
    model.append(modelTestItems(QStringLiteral("a b")));
    model.insert(1, modelTestItems(QStringLiteral("x")));
    model.insert(99, modelTestItems(QStringLiteral("z"))); // clamped to the end
    // Same key and kind with another value, so the row is reported as changed in place.
    model.replace(1, modelTestItems(QStringLiteral("x3")).front());
    model.replace(1, modelTestItems(QStringLiteral("y")).front()); // new key: another row
    model.remove(0);
    // Rows past the end or below zero are ignored without a signal.
    model.remove(7);
    model.remove(-1);
    // Three rows are left here, so the count of 10 is cut to the 2 from row 1 on.
    model.remove(1, 10);
    // Replacing a row that does not exist is ignored as well; it does not append.
    model.replace(5, ModelTestItem{});
    EXPECT_EQ(log.join(QStringLiteral(", ")), QStringLiteral("insert 0 2, insert 1 1, insert 3 1, change 1 1, "
                                                             "remove 1 1, insert 1 1, remove 0 1, remove 1 2"));
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(model.keyAt(0), QStringLiteral("y"));
}

TEST(LazyVectorModel, WithoutEqualityEveryKeptRowCountsAsChanged) {
    // Has no operator==, so the model cannot tell whether a kept row is still the same and must
    // report it as changed.
    struct Opaque {
        QString key;
    };
    LazyVectorModel<Opaque> model([](const Opaque &) { return 0; }, [](const Opaque &o) { return o.key; });
    model.reset({{QStringLiteral("a")}, {QStringLiteral("b")}});
    QStringList log;
    QObject::connect(&model, &LazyListModel::rowsInserted, &model,
                     [&log](int first, int n) { log << QStringLiteral("insert %1 %2").arg(first).arg(n); });
    QObject::connect(&model, &LazyListModel::rowsChanged, &model,
                     [&log](int first, int n) { log << QStringLiteral("change %1 %2").arg(first).arg(n); });
    model.setItems({{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
    // The insertion comes first, then the change covering the two kept rows a and b; the new row c
    // is not in it.
    EXPECT_EQ(log.join(QStringLiteral(", ")), QStringLiteral("insert 2 1, change 0 2"));
}
