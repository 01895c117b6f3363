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

// Whether server n of the same nodes shows the same in both (marks, the card's closing edge).
bool vpnSameServerLook(const VpnSubListModel::Servers &a, const VpnSubListModel::Servers &b, qsizetype n) {
    const VpnProfile &x = a.nodes[n];
    const VpnProfile &y = b.nodes[n];
    const bool last = n == a.nodes.size() - 1;
    return (a.selectedId == x.id) == (b.selectedId == y.id) && (a.pingingId == x.id) == (b.pingingId == y.id) &&
           (!last || a.lastClosesCard == b.lastClosesCard);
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
        const bool allChanged = !old.nodes.isSharedWith(mServers.nodes);
        for (qsizetype n = 0; n < mServers.nodes.size();) {
            if (!allChanged && vpnSameServerLook(old, mServers, n)) {
                ++n;
                continue;
            }
            qsizetype end = n + 1;
            while (end < mServers.nodes.size() && (allChanged || !vpnSameServerLook(old, mServers, end)))
                ++end;
            Q_EMIT rowsChanged(start + int(n), int(end - n));
            n = end;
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
