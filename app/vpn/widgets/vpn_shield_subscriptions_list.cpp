/*
 * Turns the controller's subscriptions into rows of a lazy list. rebuild() computes one state per
 * card, stores entries and states in two parallel lists and hands the model rows that carry
 * indices into them; the callbacks set up by bindRowKinds() use those indices to fill widgets as
 * the list asks for them. Taps travel back through the Actions callbacks, with the "more" button
 * going through a sheet first. The lookup methods lay the list out and then search its bound
 * widgets, so they find only rows that currently have one.
 */
#include "vpn/widgets/vpn_shield_subscriptions_list.h"

#include "utils/app_clock.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/widgets/vpn_row_fade.h"
#include "vpn/widgets/vpn_server_row.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "vpn/widgets/vpn_sub_actions_sheet.h"
#include "vpn/widgets/vpn_sub_card_header.h"
#include "vpn/widgets/vpn_sub_list_lines.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>

#include <limits>
#include <utility>

namespace {

// A header's or a line's stamp (server rows are compared by their node and their marks).
size_t vpnRowStamp(const VpnSubscriptionEntry &entry, const VpnTabRules::SubCardState &s, bool last) {
    // Hashes what the card shows, so that a change in any of these values gives a different stamp.
    // Absent optionals are hashed as empty strings, so the two count as equal.
    return qHashMulti(0, entry.displayTitle(), entry.displaySubtitle(s.serverCount), s.active, s.expanded, s.busy,
                      s.selectedNodeId.value_or(QString()), s.pingingNodeId.value_or(QString()),
                      s.bodyText.value_or(QString()), last);
}

// A row's request goes to the tab's action, where the tab gave one (the actions are fixed when
// the list is made).
template <typename Row, typename Signal, typename Action>
void passOn(Row *row, Signal signal, const QObject *list, const Action &action) {
    // Calling an empty std::function throws, so a missing action leaves the signal unconnected.
    // The list is the connection's context, which ends the connection with the list as well as
    // with the row.
    if (action)
        QObject::connect(row, signal, list, action);
}

} // namespace

VpnShieldSubscriptionsList::VpnShieldSubscriptionsList(Actions actions, QWidget *parent)
    : QWidget(parent), mActions(std::move(actions)), mList(new LazyList) {
    setObjectName(QStringLiteral("vpnSubscriptionsList"));
    mList->setObjectName(QStringLiteral("vpnSubscriptionsLazyList"));
    mList->setFrameShape(QFrame::NoFrame);
    mList->viewport()->setAutoFillBackground(false);
    mList->setContentPadding(QMargins(16, 4, 16, 24));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mList);
    bindRowKinds();
    mList->setModel(&mRows);
}

void VpnShieldSubscriptionsList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (mServerRowWarmed)
        return;
    // Set before the timer fires, so hiding and showing the list again in between does not queue a
    // second warm-up. The timer's context is the list, so nothing runs if it is destroyed first.
    mServerRowWarmed = true;
    QTimer::singleShot(0, this, [this] { warmRows(); });
}

// The first card and server row drawn load the faces they need (the mono one, the colour emoji
// of a flag, the badge's) and shape their first texts: ~15 ms, done here at idle once the list
// is first shown rather than inside the frame of the first import, with the server rows.
void VpnShieldSubscriptionsList::warmRows() {
    // Sample data for the drawing below; it never enters mEntries or the model. The header and row
    // made from it are locals that leave their parent again when the function returns.
    VpnSubscriptionEntry entry;
    entry.id = QStringLiteral("warm");
    entry.url = QStringLiteral("https://example.com/sub");
    VpnTabRules::SubCardState state;
    state.active = true;
    state.expanded = true;
    state.serverCount = 100;
    VpnProfile sample;
    sample.id = QStringLiteral("warm");
    sample.remarks = QStringLiteral("Сервер 1");
    sample.protocolLabel = QStringLiteral("vless");
    sample.delayMs = 120;
    // Laid out and drawn hidden, into nothing that is shown.
    VpnSubCardHeader header(this);
    header.hide();
    header.setEntry(entry, state);
    VpnServerRow row(this);
    row.hide();
    row.setNode(sample, false, false, false, false);
    const int width = qMax(this->width(), 320);
    for (QWidget *w : std::initializer_list<QWidget *>{&header, &row}) {
        // Nothing lays out these hidden widgets, so they get their size by hand: the height for
        // this width where they support it, otherwise the height of the size hint.
        w->resize(width, w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height());
        // The pixmap is sized in device pixels, so the texts are shaped at the screen's scale: a
        // 320 x 60 widget at ratio 2 gets a 640 x 120 canvas.
        QPixmap canvas(w->size() * devicePixelRatio());
        canvas.setDevicePixelRatio(devicePixelRatio());
        canvas.fill(Qt::transparent);
        w->render(&canvas);
    }
    // A subscription's servers arrive as a screenful of new rows in one frame: built here, that
    // frame only binds them.
    const int rows = (mList->viewport()->height() + 2 * mList->cacheExtent()) / qMax(1, row.height()) + 1;
    // The count covers the viewport plus the cache extent above and below it, and one more for a
    // partly visible row. With a viewport of 600, an extent of 200 and rows of 50 that is 1000 /
    // 50 + 1 = 21. The row's height is valid only after the loop above has resized it.
    mList->prebuildRows(VpnSubListRow::Server, rows);
}

// A kind's create makes a widget and connects its signals once; its bind fills it for a row index
// and may run again on the same widget. Connecting in bind would therefore deliver a tap several
// times. The caption, the empty line and the gap have fixed content and need no bind.
void VpnShieldSubscriptionsList::bindRowKinds() {
    LazyRowKind caption;
    caption.create = [] {
        return new VpnSubListLine(QStringLiteral("Подписки"), vpnShieldTextStyle(10, VpnRole::textMuted, 700, 2.0),
                                  "vpnSubsCaption", false);
    };
    mList->setRowKind(VpnSubListRow::Caption, std::move(caption));

    LazyRowKind empty;
    empty.create = [] {
        return new VpnSubListLine(QStringLiteral("Нет подписок. Нажмите «+» или вставьте URL."),
                                  vpnShieldTextStyle(13, VpnRole::textSecondary), "vpnSubsEmpty", true);
    };
    mList->setRowKind(VpnSubListRow::Empty, std::move(empty));

    LazyRowKind header;
    header.create = [this] {
        auto *h = new VpnSubCardHeader;
        passOn(h, &VpnSubCardHeader::toggleRequested, this, mActions.toggleExpand);
        passOn(h, &VpnSubCardHeader::refreshRequested, this, mActions.refresh);
        connect(h, &VpnSubCardHeader::moreRequested, this, [this](const VpnSubscriptionEntry &e) {
            runGuarded(this, QStringLiteral("VpnSubCard.actions"), openActions(e));
        });
        return h;
    };
    header.bind = [this](QWidget *w, int row) {
        // The model's row gives the index of the entry, valid in both mEntries and mStates because
        // rebuild() fills them in step.
        const VpnSubListRow r = mRows.rowAt(row);
        static_cast<VpnSubCardHeader *>(w)->setEntry(mEntries.at(r.entry), mStates.at(r.entry));
    };
    mList->setRowKind(VpnSubListRow::Header, std::move(header));

    LazyRowKind server;
    server.create = [this] {
        auto *s = new VpnServerRow;
        passOn(s, &VpnServerRow::selectRequested, this, mActions.select);
        passOn(s, &VpnServerRow::pingRequested, this, mActions.ping);
        return s;
    };
    server.bind = [this](QWidget *w, int row) {
        const VpnSubListRow r = mRows.rowAt(row);
        const VpnTabRules::SubCardState &state = mStates.at(r.entry);
        const VpnProfile &node = state.nodes.at(r.node);
        auto *serverRow = static_cast<VpnServerRow *>(w);
        // The name and the property are set on each bind, since the widget may have shown another
        // node before. The property has to be in place before fadeIn(), which reads it, and
        // serverRows() finds rows by it.
        serverRow->setObjectName(QStringLiteral("vpnServerRow.") + node.id);
        serverRow->setProperty("vpnEntryId", mEntries.at(r.entry).id);
        // An empty optional compares unequal to any id, so without a selected or pinged node no
        // row gets that mark.
        serverRow->setNode(node, state.selectedNodeId == node.id, state.pingingNodeId == node.id, state.busy, r.last);
        fadeIn(w);
    };
    server.uniformHeight = true;
    mList->setRowKind(VpnSubListRow::Server, std::move(server));

    LazyRowKind text;
    text.create = [] { return new VpnSubCardText; };
    text.bind = [this](QWidget *w, int row) {
        const VpnSubListRow r = mRows.rowAt(row);
        auto *line = static_cast<VpnSubCardText *>(w);
        line->setObjectName(QStringLiteral("vpnSubText.") + mEntries.at(r.entry).id);
        line->setProperty("vpnEntryId", mEntries.at(r.entry).id);
        line->setText(mStates.at(r.entry).bodyText.value_or(QString()));
        fadeIn(w);
    };
    mList->setRowKind(VpnSubListRow::Text, std::move(text));

    LazyRowKind gap;
    gap.create = [] {
        auto *g = new QWidget;
        g->setFixedHeight(kCardGap);
        return g;
    };
    mList->setRowKind(VpnSubListRow::Gap, std::move(gap));
}

// A card's body fades in over kBodyFadeMs after the card was expanded; rows bound later (scrolled
// into view) show at once.
void VpnShieldSubscriptionsList::fadeIn(QWidget *row) {
    const QString entryId = row->property("vpnEntryId").toString();
    // Milliseconds since the card was expanded: expanded at 1000 and bound at 1100 gives 100 of
    // the 350. An entry without a recorded time gets a huge value, long past the fade. The default
    // is half the minimum because subtracting the full minimum from a positive time would
    // overflow.
    const qint64 since = AppClock::nowMs() - mExpandedAt.value(entryId, std::numeric_limits<qint64>::min() / 2);
    fadeVpnRowIn(row, since, kBodyFadeMs);
}

void VpnShieldSubscriptionsList::rebuild(const AbstractVpnTabController &controller, const QSet<QString> &expanded) {
    const QList<VpnSubscriptionEntry> entries = controller.subscriptions();
    const QList<VpnProfile> profiles = controller.profiles();
    const quint64 idsRevision = controller.profileIdsRevision();
    const std::optional<VpnProfile> selected = controller.selectedProfile();
    const std::optional<QString> activeId = controller.activeSubscriptionId();
    const VpnUiPhase phase = controller.phase();

    QList<VpnSubscriptionEntry> shown;
    QList<VpnTabRules::SubCardState> states;
    QSet<QString> seen;
    for (const VpnSubscriptionEntry &entry : entries) {
        // The first entry with an id wins. Unique ids also keep the row keys built from them below
        // unique.
        if (seen.contains(entry.id))
            continue; // one card per id, as the store keeps one entry per id
        seen.insert(entry.id);
        VpnTabRules::SubCardState state = VpnTabRules::subCardState(entry, activeId, expanded, profiles, selected, phase);
        // cardState() still answers from the previous build here, as mEntries and mStates are
        // replaced only further down. A card that did not exist before counts as collapsed, so one
        // that first appears expanded fades in too.
        const bool wasExpanded = cardState(entry.id).value_or(VpnTabRules::SubCardState()).expanded;
        if (state.expanded && !wasExpanded)
            mExpandedAt.insert(entry.id, AppClock::nowMs());
        shown << entry;
        states << std::move(state);
    }

    // The rows before the servers, then after them once the servers are placed.
    std::vector<VpnSubListRow> before;
    std::vector<VpnSubListRow> after;
    VpnSubListModel::Servers servers;
    std::vector<VpnSubListRow> *rows = &before;
    rows->push_back({VpnSubListRow::Caption, QStringLiteral("caption")});
    if (shown.isEmpty())
        rows->push_back({VpnSubListRow::Empty, QStringLiteral("empty")});
    for (int i = 0; i < shown.size(); ++i) {
        const VpnSubscriptionEntry &entry = shown[i];
        const VpnTabRules::SubCardState &state = states[i];
        if (i > 0)
            rows->push_back({VpnSubListRow::Gap, QStringLiteral("gap:") + entry.id});
        // The key comes from the entry's id, not its position, so it stays the same when cards
        // move. A collapsed card ends with its header, hence the last flag is set when the card is
        // not expanded.
        rows->push_back({VpnSubListRow::Header, QStringLiteral("header:") + entry.id, i, -1, !state.expanded,
                         vpnRowStamp(entry, state, !state.expanded)});
        if (!state.expanded)
            continue;
        // Only one run of servers is handed over, from the first expanded card that has nodes.
        // Rows pushed from then on go to the second list: with card A open on three nodes and B
        // closed, caption and header A come before, the gap and header B after. The last server
        // ends the card only when no text line follows it.
        if (!state.nodes.isEmpty() && servers.entryId.isEmpty()) {
            servers = {i, entry.id, state.nodes, idsRevision, !state.bodyText, state.selectedNodeId, state.pingingNodeId, state.busy};
            rows = &after;
        }
        if (state.bodyText)
            rows->push_back({VpnSubListRow::Text, QStringLiteral("text:") + entry.id, i, -1, true, vpnRowStamp(entry, state, true)});
    }
    // Both flags are read before setRows(), which replaces the model's old servers and takes the
    // new ones by move.
    const bool busyWas = mRows.servers().busy;
    const bool busy = servers.busy;
    // The entries and states go in before the rows, whose indices refer to these new lists; a bind
    // started by setRows() would otherwise read the old ones.
    mEntries = shown;
    mStates = states;
    mRows.setRows(std::move(before), std::move(servers), std::move(after));
    // A refresh starting or ending only turns the server rows' ping off or on: told to the rows
    // built, not by binding a screenful of rows again (rows bound later read it from the state).
    if (busy != busyWas)
        for (VpnServerRow *row : mList->viewport()->findChildren<VpnServerRow *>(QString(), Qt::FindDirectChildrenOnly))
            row->setBusy(busy);
}

std::optional<VpnTabRules::SubCardState> VpnShieldSubscriptionsList::cardState(const QString &entryId) const {
    for (int i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].id == entryId)
            return mStates[i];
    return std::nullopt;
}

VpnSubCardHeader *VpnShieldSubscriptionsList::header(const QString &entryId) const {
    // Brings any pending layout up to date first, so the search sees the widgets of the latest
    // rows. A header scrolled out of reach gives null even though its card exists.
    mList->layoutNow();
    for (QWidget *w : mList->boundRowWidgets())
        if (auto *h = qobject_cast<VpnSubCardHeader *>(w); h && h->entry().id == entryId)
            return h;
    return nullptr;
}

QList<VpnServerRow *> VpnShieldSubscriptionsList::serverRows(const QString &entryId) const {
    mList->layoutNow();
    QList<VpnServerRow *> found;
    for (QWidget *w : mList->boundRowWidgets())
        if (auto *r = qobject_cast<VpnServerRow *>(w); r && r->property("vpnEntryId").toString() == entryId)
            found << r;
    return found;
}

VpnServerRow *VpnShieldSubscriptionsList::serverRow(const QString &entryId, const QString &nodeId) const {
    for (VpnServerRow *r : serverRows(entryId))
        if (r->node().id == nodeId)
            return r;
    return nullptr;
}

VpnSubCardText *VpnShieldSubscriptionsList::cardText(const QString &entryId) const {
    mList->layoutNow();
    for (QWidget *w : mList->boundRowWidgets())
        if (auto *t = qobject_cast<VpnSubCardText *>(w); t && t->property("vpnEntryId").toString() == entryId)
            return t;
    return nullptr;
}

// Answers for what has a widget now, not for the card's state: an expanded card whose body is
// scrolled far away gives false.
bool VpnShieldSubscriptionsList::bodyShown(const QString &entryId) const {
    return !serverRows(entryId).isEmpty() || cardText(entryId);
}

// The entry is taken by value, so the coroutine keeps its own copy while the sheet is open, even
// if rebuild() replaces mEntries meanwhile.
QCoro::Task<> VpnShieldSubscriptionsList::openActions(VpnSubscriptionEntry entry) {
    WidgetGuard guard(this);
    const std::optional<QString> choice = co_await showVpnSubActionsSheet(this, entry.displayTitle());
    // The list may be destroyed while the sheet is open, so this check has to come before mActions
    // is touched.
    guard.check();
    if (!choice)
        co_return;
    // A choice whose action the tab did not supply falls through all the branches and does
    // nothing.
    if (*choice == QLatin1String("refresh") && mActions.refresh)
        mActions.refresh(entry);
    else if (*choice == QLatin1String("url") && mActions.copyUrl)
        mActions.copyUrl(entry);
    else if (*choice == QLatin1String("delete") && mActions.remove)
        mActions.remove(entry);
}

#include "moc_vpn_shield_subscriptions_list.cpp"
