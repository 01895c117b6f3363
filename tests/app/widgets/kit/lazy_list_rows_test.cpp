#include "widgets/kit/lists/lazy_list_rows.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <vector>

// The rows' bookkeeping alone: heights, estimates, offsets and the height cache, with no widget
// built. The layout's part (what it binds and where it scrolls) is tested through LazyList.

namespace {

enum RowsTestKind { kRowsCard = 0, kRowsHeader = 1, kRowsLine = 2 };

struct RowsTestItem {
    QString key;
    int kind = kRowsCard;
    bool operator==(const RowsTestItem &) const = default;
};

std::vector<RowsTestItem> rowsItems(const QString &kinds, int from = 0) {
    std::vector<RowsTestItem> items;
    for (int i = 0; i < kinds.size(); ++i) {
        const int kind = kinds[i] == u'h' ? kRowsHeader : kinds[i] == u'l' ? kRowsLine : kRowsCard;
        items.push_back({QStringLiteral("r%1").arg(from + i), kind});
    }
    return items;
}

class LazyListRowsTest : public ::testing::Test {
protected:
    LazyListRowsTest() {
        rows.setModel(&model);
        LazyRowKind header;
        header.estimatedHeight = 40;
        rows.setKind(kRowsHeader, header);
        rows.setKind(kRowsCard, LazyRowKind{});
        LazyRowKind line;
        line.uniformHeight = true;
        rows.setKind(kRowsLine, line);
    }

    void show(const QString &kinds) {
        model.reset(rowsItems(kinds));
        rows.reset();
        rows.ensureOffsets();
    }

    // "top+height" of each row.
    QString tops() {
        rows.ensureOffsets();
        QStringList out;
        for (int r = 0; r < rows.size(); ++r)
            out << QStringLiteral("%1+%2").arg(rows.top(r)).arg(rows.height(r));
        return out.join(u' ');
    }

    LazyVectorModel<RowsTestItem> model{[](const RowsTestItem &i) { return i.kind; },
                                        [](const RowsTestItem &i) { return i.key; }};
    LazyListRows rows;
};

} // namespace

TEST_F(LazyListRowsTest, UnmeasuredRowsCountWithTheirKindsEstimateAndMeasuredOnesWithTheirHeight) {
    rows.setPadding(QMargins(0, 10, 0, 6));
    rows.setSpacing(4);
    show(QStringLiteral("hccll"));
    // Header: its estimate; cards: the fallback before any was measured; lines: nothing measured.
    EXPECT_EQ(tops(), "10+40 54+100 158+100 262+100 366+100");
    EXPECT_EQ(rows.contentHeight(), 10 + 456 + 6);

    EXPECT_TRUE(rows.setMeasured(1, kRowsCard, 60));
    EXPECT_FALSE(rows.setMeasured(1, kRowsCard, 60)) << "the same height again changes nothing";
    EXPECT_TRUE(rows.setMeasured(3, kRowsLine, 24));
    rows.invalidateOffsets();
    // The other card counts with the average of the measured cards, the other line with the
    // height the measured line had.
    EXPECT_EQ(tops(), "10+40 54+60 118+60 182+24 210+24");
    EXPECT_EQ(rows.uniformHeightNow(kRowsLine), 24);
    EXPECT_TRUE(rows.isMeasuredNow(1));

    // A new width: every measure is stale, the heights stay until measured again.
    rows.startGeneration();
    EXPECT_FALSE(rows.isMeasuredNow(1));
    EXPECT_EQ(rows.uniformHeightNow(kRowsLine), std::nullopt);
    EXPECT_EQ(tops(), "10+40 54+60 118+60 182+24 210+24");

    // Rows meeting a band of content, the spacing between rows belonging to neither.
    const struct {
        int top, bottom, first, last;
    } bands[] = {{0, 1, 0, 0}, {50, 54, 1, 1}, {54, 118, 1, 1}, {49, 119, 0, 2}, {53, 119, 1, 2}, {230, 400, 4, 4}};
    for (const auto &b : bands) {
        SCOPED_TRACE(b.top);
        EXPECT_EQ(rows.rowsBetween(b.top, b.bottom), std::make_pair(b.first, b.last));
    }
}

TEST_F(LazyListRowsTest, AMeasuredRowKeepsItsHeightByKeyThroughRemovalAndReset) {
    show(QStringLiteral("cccc"));
    rows.setMeasured(2, kRowsCard, 70);
    rows.setRemeasured(3, kRowsCard, 90);
    // r2 and r3 go and come back at the top: they are known before they are bound again.
    model.remove(2, 2);
    rows.remove(2, 2);
    std::vector<RowsTestItem> back = rowsItems(QStringLiteral("cc"), 2);
    back.insert(back.end(), model.items().begin(), model.items().end());
    model.reset(back);
    rows.reset();
    EXPECT_EQ(tops(), "0+70 70+90 160+70 230+70") << "the others count with the measured cards' average";
    EXPECT_EQ(rows.findKey(QStringLiteral("r3")), 1);

    // Another model's keys may name other things: nothing is kept.
    LazyVectorModel<RowsTestItem> other{[](const RowsTestItem &i) { return i.kind; },
                                        [](const RowsTestItem &i) { return i.key; }};
    other.reset(rowsItems(QStringLiteral("cc"), 2));
    rows.setModel(&other);
    rows.reset();
    EXPECT_EQ(rows.cachedHeightCount(), 0);
}

TEST_F(LazyListRowsTest, AFeedThatKeepsChangingKeepsItsHeightCacheBounded) {
    // A chat that keeps the newest 20 messages: old keys never come back.
    show(QString(20, u'c'));
    for (int r = 0; r < 20; ++r)
        rows.setMeasured(r, kRowsCard, 50 + r);
    for (int i = 20; i < 1020; ++i) {
        model.append(rowsItems(QStringLiteral("c"), i));
        rows.insert(model.count() - 1, 1);
        rows.setMeasured(model.count() - 1, kRowsCard, 50);
        model.remove(0);
        rows.remove(0, 1);
    }
    EXPECT_EQ(rows.size(), 20);
    EXPECT_LE(rows.cachedHeightCount(), 2 * model.count() + 64);
}
