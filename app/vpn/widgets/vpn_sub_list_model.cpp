#include "vpn/widgets/vpn_sub_list_model.h"

#include <algorithm>
#include <utility>

namespace {

bool vpnSameRowKeys(const std::vector<VpnSubListRow> &a, const std::vector<VpnSubListRow> &b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const VpnSubListRow &x, const VpnSubListRow &y) { return x.kind == y.kind && x.key == y.key; });
}

// The same servers in the same order: the rows keep their keys.
bool vpnSameServerKeys(const VpnSubListModel::Servers &a, const VpnSubListModel::Servers &b) {
    if (a.entryId != b.entryId || a.nodes.size() != b.nodes.size())
        return false;
    if (a.nodes.isSharedWith(b.nodes) || (a.idsRevision != 0 && a.idsRevision == b.idsRevision))
        return true;
    return std::equal(a.nodes.cbegin(), a.nodes.cend(), b.nodes.cbegin(),
                      [](const VpnProfile &x, const VpnProfile &y) { return x.id == y.id; });
}

// The server rows whose look differs between a and b, the same nodes in the same order: only a
// node selected or pinged in one and not the other, and the last one when the card's closing
// edge moved. Found by those few ids, so a change of marks costs a walk of id comparisons at
// most, and one that moves no mark (a phase alone) costs nothing per node.
std::vector<qsizetype> vpnServersLookingDifferent(const VpnSubListModel::Servers &a, const VpnSubListModel::Servers &b) {
    QStringList moved;
    for (const auto &[was, now] : {std::pair{&a.selectedId, &b.selectedId}, std::pair{&a.pingingId, &b.pingingId}}) {
        if (*was == *now)
            continue;
        for (const std::optional<QString> *id : {was, now})
            if (*id && !moved.contains(**id))
                moved << **id;
    }
    std::vector<qsizetype> rows;
    const qsizetype n = b.nodes.size();
    if (!moved.isEmpty()) {
        for (qsizetype i = 0; i < n && qsizetype(rows.size()) < moved.size(); ++i)
            if (moved.contains(b.nodes[i].id))
                rows.push_back(i);
    }
    if (n > 0 && a.lastClosesCard != b.lastClosesCard && (rows.empty() || rows.back() != n - 1))
        rows.push_back(n - 1);
    return rows;
}

} // namespace

int VpnSubListModel::count() const { return int(mBefore.size() + size_t(mServers.nodes.size()) + mAfter.size()); }

VpnSubListRow VpnSubListModel::rowAt(int row) const {
    if (row < serverStart())
        return mBefore.at(size_t(row));
    const int n = row - serverStart();
    if (n < mServers.nodes.size())
        return {VpnSubListRow::Server, keyAt(row), mServers.entry, n, n == mServers.nodes.size() - 1 && mServers.lastClosesCard};
    return mAfter.at(size_t(n - mServers.nodes.size()));
}

int VpnSubListModel::kindAt(int row) const {
    const int n = row - serverStart();
    if (n >= 0 && n < mServers.nodes.size())
        return VpnSubListRow::Server;
    return rowAt(row).kind;
}

QString VpnSubListModel::keyAt(int row) const {
    const int n = row - serverStart();
    if (n >= 0 && n < mServers.nodes.size())
        return mServers.nodes[n].id; // unique within a card, and apart from the fixed rows' "kind:" keys; no copy
    return rowAt(row).key;
}

void VpnSubListModel::setRows(std::vector<VpnSubListRow> before, Servers servers, std::vector<VpnSubListRow> after) {
    if (!vpnSameRowKeys(mBefore, before) || !vpnSameRowKeys(mAfter, after)) {
        mBefore = std::move(before);
        mServers = std::move(servers);
        mAfter = std::move(after);
        Q_EMIT modelReset();
        return;
    }
    const int start = serverStart();
    if (!vpnSameServerKeys(mServers, servers)) {
        if (const int removed = int(mServers.nodes.size()); removed > 0) {
            mServers.nodes.clear();
            Q_EMIT rowsRemoved(start, removed);
        }
        mServers = std::move(servers);
        if (const int inserted = int(mServers.nodes.size()); inserted > 0)
            Q_EMIT rowsInserted(start, inserted);
    } else {
        const Servers old = std::exchange(mServers, std::move(servers));
        // A new list of the same nodes (a refresh) is one change of them all: the list binds
        // only the rows on screen again, where comparing each node would cost the whole list.
        // Busy alone changes no row's look: the list's owner tells the rows built (see rebuild).
        if (!old.nodes.isSharedWith(mServers.nodes)) {
            if (!mServers.nodes.isEmpty())
                Q_EMIT rowsChanged(start, int(mServers.nodes.size()));
        } else {
            const std::vector<qsizetype> rows = vpnServersLookingDifferent(old, mServers);
            for (size_t i = 0; i < rows.size();) {
                size_t end = i + 1;
                while (end < rows.size() && rows[end] == rows[end - 1] + 1)
                    ++end;
                Q_EMIT rowsChanged(start + int(rows[i]), int(end - i));
                i = end;
            }
        }
    }
    // The fixed rows keep their keys; those that show something new are rebound.
    const auto changedRows = [this](std::vector<VpnSubListRow> &held, std::vector<VpnSubListRow> &next, int first) {
        for (size_t i = 0; i < next.size(); ++i) {
            if (held[i] == next[i])
                continue;
            held[i] = std::move(next[i]);
            Q_EMIT rowsChanged(first + int(i), 1);
        }
    };
    changedRows(mBefore, before, 0);
    changedRows(mAfter, after, start + int(mServers.nodes.size()));
}
