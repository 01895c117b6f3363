#pragma once

#include "utils/lazy_list_model.h"
#include "vpn/subscriptions/vpn_profile.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <vector>

// One row of the list as the lazy list sees it.
struct VpnSubListRow {
    enum Kind { Caption = 0, Empty = 1, Header = 2, Server = 3, Text = 4, Gap = 5 };
    int kind = Caption;
    QString key;
    int entry = -1; // index into the entries shown
    int node = -1;  // index into that entry's nodes
    bool last = false;
    size_t stamp = 0; // changes whenever what the row shows changes
    bool operator==(const VpnSubListRow &) const = default;
};

// The list's rows: fixed rows (caption, cards' headers, lines, gaps) around at most one run of
// server rows, the active card's nodes (only the active card has nodes). A server row is made
// when the lazy list asks for it: a card of 100,000 servers costs no row objects, and a change
// that keeps the nodes (a selection, a ping) looks at each node once, building nothing.
class VpnSubListModel : public LazyListModel {
public:
    struct Servers {
        int entry = -1;  // the card's index among the entries shown
        QString entryId; // empty: no servers
        QList<VpnProfile> nodes;
        quint64 idsRevision = 0;     // the controller's profileIdsRevision for nodes; 0: unknown
        bool lastClosesCard = false; // no line follows the last server
        std::optional<QString> selectedId;
        std::optional<QString> pingingId;
        bool busy = false;
    };

    using LazyListModel::LazyListModel;
    int count() const override;
    int kindAt(int row) const override;
    QString keyAt(int row) const override;
    VpnSubListRow rowAt(int row) const;
    const Servers &servers() const { return mServers; }

    // Replaces every row: before and after are the fixed rows around the servers. Emits a reset
    // when the fixed rows' keys change, a removal and an insert when only the servers do, else
    // the rows that show something new.
    void setRows(std::vector<VpnSubListRow> before, Servers servers, std::vector<VpnSubListRow> after);

private:
    int serverStart() const { return int(mBefore.size()); }
    std::vector<VpnSubListRow> mBefore;
    Servers mServers;
    std::vector<VpnSubListRow> mAfter;
};
