/*
 * Checks which change signals a subscription list model emits when the same fixed rows are set
 * again with a different block of server nodes. One helper builds the server block, another the
 * two rows above it, and a third turns the signals raised during a change into short strings. A
 * table of cases then fills a fresh model, applies one change and compares those strings, in
 * order, with the expected ones.
 */
#include "vpn/widgets/vpn_sub_list_model.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace {

VpnSubListModel::Servers servers(int count, std::optional<QString> selected = {}, std::optional<QString> pinging = {},
                                 bool busy = false, bool lastClosesCard = true) {
    VpnSubListModel::Servers s;
    s.entry = 0;
    s.entryId = QStringLiteral("sub");
    // Ids depend on the index alone, so servers(5) and servers(3) share n0 to n2.
    for (int i = 0; i < count; ++i) {
        VpnProfile node;
        node.id = QStringLiteral("n%1").arg(i);
        s.nodes << node;
    }
    s.selectedId = std::move(selected);
    s.pingingId = std::move(pinging);
    s.busy = busy;
    s.lastClosesCard = lastClosesCard;
    return s;
}

std::vector<VpnSubListRow> fixedRows() {
    return {{VpnSubListRow::Caption, QStringLiteral("caption")}, {VpnSubListRow::Header, QStringLiteral("header:sub"), 0}};
}

// What the model said: "reset", "changed 2+3" (first row, count), "inserted ...", "removed ...".
QStringList signalsOf(VpnSubListModel &model, const std::function<void()> &change) {
    QStringList said;
    const auto record = [&said](const char *what) {
        // The pointer is kept, not the text, so it must outlive the connections; the literals
        // passed below do.
        return [&said, what](int first, int count) { said << QStringLiteral("%1 %2+%3").arg(QLatin1String(what)).arg(first).arg(count); };
    };
    const QList<QMetaObject::Connection> connections = {
        QObject::connect(&model, &LazyListModel::modelReset, [&said] { said << QStringLiteral("reset"); }),
        QObject::connect(&model, &LazyListModel::rowsChanged, record("changed")),
        QObject::connect(&model, &LazyListModel::rowsInserted, record("inserted")),
        QObject::connect(&model, &LazyListModel::rowsRemoved, record("removed")),
    };
    change();
    // The lambdas hold a reference to the local list while the model outlives this call, so a
    // connection left in place would write to a dead object on the next change.
    for (const QMetaObject::Connection &c : connections)
        QObject::disconnect(c);
    return said;
}

} // namespace

// The same nodes again with other marks: only the rows whose look moved are rebound (server n
// is row 2 + n, after the caption and the card's header), whatever the number of nodes.
TEST(VpnSubListModelTest, SameNodesWithOtherMarksChangeOnlyTheRowsWhoseLookMoved) {
    struct Case {
        const char *name;
        std::function<VpnSubListModel::Servers(const VpnSubListModel::Servers &)> next;
        // Neighbouring rows merge into one range: moving the selection from n1 to n2 touches rows
        // 3 and 4, giving "changed 3+2", while n1 to n4 touches rows 3 and 6 and gives two
        // signals. A row with two reasons to change is reported once.
        QStringList expected;
    } cases[] = {
        {"the same marks", [](auto s) { return s; }, {}},
        {"busy alone (the rows are told apart)", [](auto s) { s.busy = true; return s; }, {}},
        {"another node selected", [](auto s) { s.selectedId = QStringLiteral("n4"); return s; },
         {QStringLiteral("changed 3+1"), QStringLiteral("changed 6+1")}},
        {"the next node selected", [](auto s) { s.selectedId = QStringLiteral("n2"); return s; }, {QStringLiteral("changed 3+2")}},
        {"the selection dropped", [](auto s) { s.selectedId.reset(); return s; }, {QStringLiteral("changed 3+1")}},
        {"a node pinged", [](auto s) { s.pingingId = QStringLiteral("n0"); return s; }, {QStringLiteral("changed 2+1")}},
        {"the card's edge moved to a line below", [](auto s) { s.lastClosesCard = false; return s; },
         {QStringLiteral("changed 6+1")}},
        {"the last node selected and the edge moved", [](auto s) { s.selectedId = QStringLiteral("n4"); s.lastClosesCard = false; return s; },
         {QStringLiteral("changed 3+1"), QStringLiteral("changed 6+1")}},
        {"a new list of the same ids (a refresh)", [](auto s) { s.nodes = servers(5).nodes; return s; },
         {QStringLiteral("changed 2+5")}},
        {"other nodes", [](auto) { return servers(3, QStringLiteral("n1")); }, {QStringLiteral("removed 2+5"), QStringLiteral("inserted 2+3")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VpnSubListModel model;
        const VpnSubListModel::Servers first = servers(5, QStringLiteral("n1"));
        // Filled before recording starts, so the signals of the first fill stay out of the
        // comparison.
        model.setRows(fixedRows(), first, {});
        const QStringList said = signalsOf(model, [&] { model.setRows(fixedRows(), c.next(first), {}); });
        EXPECT_EQ(said.join(u','), c.expected.join(u','));
        EXPECT_EQ(model.count(), 2 + model.servers().nodes.size());
    }
}
