/*
 * Finds new support replies and order status changes by comparing each reading with the previous
 * one, and hands the differences to the push notification path. The triggers and the timer all
 * enter through checkSoon, which starts runChecks or asks the running one for another pass;
 * checkOnce does one reading and runChecks then sets the next timer. Order lists arrive by signal
 * and are compared apart from this cycle. The epoch ties the asynchronous part together: reset
 * bumps it, and a check that resumes under another epoch drops its result.
 */
#include "support/support_message_notifier.h"

#include "accounts/auth_state_notifier.h"
#include "connectivity/connectivity.h"
#include "net/api_client.h"
#include "orders/active_subscriptions_notifier.h"
#include "orders/my_orders_service.h"
#include "orders/order_models.h"
#include "support/support_user_tickets_listener.h"
#include "reset_registry.h"
#include "identity/firebase_bootstrap.h"
#include "support/firestore_support_tickets_listener.h"
#include "support/push_notification_service.h"
#include "support/support_hub_labels.h"
#include "support/support_log.h"
#include "support/support_unread_service.h"
#include "utils/detach.h"

#include <QtGui/QGuiApplication>

#include <algorithm>

namespace {

struct ListedTicket {
    QString ticketId;
    QString providerId;
    int unread = 0;
    QString preview;
};

// The ticket list with what the rows of the support tab leave out: each ticket's unread count
// and its last message. None when it could not be read.
QCoro::Task<std::optional<QList<ListedTicket>>> listTicketsWithUnread(TextMap headers) {
    ApiClient client;
    const QString path = QStringLiteral("/api/v1/me/support/tickets");
    const std::optional<TextMap> noQuery;
    const ApiResponse response = co_await client.get(path, headers, noQuery);
    client.close();
    // A refusal or an unreadable body gives no list rather than an empty one, because an empty
    // list would wipe the known counts and make old messages look new later.
    if (response.statusCode < 200 || response.statusCode > 299) {
        qCWarning(lcSupport) << "support tickets refused:" << response.statusCode;
        co_return std::nullopt;
    }
    const std::optional<Json> decoded = json::tryParse(response.body);
    if (!decoded || !decoded->is_object()) {
        qCWarning(lcSupport) << "support tickets answer is no JSON object";
        co_return std::nullopt;
    }
    QList<ListedTicket> tickets;
    // An object without a "tickets" array still counts as a successful, empty listing.
    const Json *list = json::find(*decoded, "tickets");
    if (list && list->is_array()) {
        for (const Json &row : *list) {
            if (!row.is_object())
                continue;
            // A negative count becomes 0, so it compares like a ticket with nothing unread.
            ListedTicket ticket{json::stringOr(row, "ticketId").trimmed(), json::stringOr(row, "providerId").trimmed(),
                                int(std::max<qint64>(0, json::integerOr(row, "unreadCount"))),
                                json::stringOr(row, "lastMessagePreview")};
            // The id is the key of the unread map, so a row without one can't be followed.
            if (!ticket.ticketId.isEmpty())
                tickets << std::move(ticket);
        }
    }
    co_return tickets;
}

bool signedInNow() { return FirebaseBootstrap::authenticated(); }

} // namespace

SupportMessageNotifier &SupportMessageNotifier::instance() {
    static SupportMessageNotifier *notifier = new SupportMessageNotifier; // never destroyed
    PELORA_REGISTER_RESET("SupportMessageNotifier", [] { SupportMessageNotifier::instance().stop(); });
    return *notifier;
}

QString SupportMessageNotifier::messageStart(const QString &text) {
    // Blanks are collapsed before control characters are removed; the other way round, a line
    // break between two words would vanish and join them.
    QString plain = text.simplified();
    plain.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    if (plain.size() <= kBodyMaxChars)
        return plain;
    // One place is kept for the ellipsis, so a cut text has at most 159 + 1 = 160 characters.
    int cut = kBodyMaxChars - 1;
    // Never half of a surrogate pair; at a blank when one is near.
    if (plain.at(cut - 1).isHighSurrogate())
        --cut;
    // The search starts at the cut itself, so a word ending exactly there stays whole. A blank
    // counts as near only beyond index 106 (160 * 2 / 3); an earlier one would lose too much text,
    // and the word is split instead.
    const int blank = plain.lastIndexOf(QLatin1Char(' '), cut);
    if (blank > kBodyMaxChars * 2 / 3)
        cut = blank;
    return plain.left(cut).trimmed() + QChar(0x2026);
}

void SupportMessageNotifier::start(Hooks hooks) {
    // Hooks are replaced even when already started, while the connections below are made only
    // once.
    mHooks = std::move(hooks);
    if (mStarted)
        return;
    mStarted = true;
    reset();
    // The reset comes first: it makes a running check stale, and checkSoon then leaves the request
    // that runChecks picks up when it drops that check.
    mConnections << connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this, [this] {
        reset();
        checkSoon();
    });
    // The cast fails under a plain QCoreApplication, which has no window activation to follow.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        mConnections << connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                checkSoon();
        });
    }
    // A failure here costs only the network trigger; the other connections and the periodic check
    // still get set up.
    try {
        mConnections << connect(&Connectivity::instance(), &Connectivity::connectivityChanged, this,
                                [this](const QStringList &kinds) {
                                    if (!kinds.isEmpty() && !kinds.contains(Connectivity::none()))
                                        checkSoon();
                                });
    } catch (...) {
        logCaughtFailure(lcSupport(), QStringLiteral("following the network for support messages"));
    }
    // Only the Firestore listener has the documentsChanged signal; with another implementation the
    // timer and the other triggers remain.
    if (auto *tickets = dynamic_cast<FirestoreSupportTicketsListener *>(&SupportUserTicketsListener::instance())) {
        mConnections << connect(tickets, &FirestoreSupportTicketsListener::documentsChanged, this,
                                &SupportMessageNotifier::checkSoon);
    }
    mConnections << connect(&ActiveSubscriptionsNotifier::instance(), &ActiveSubscriptionsNotifier::ordersListed, this,
                            &SupportMessageNotifier::onOrdersListed);
    checkSoon();
}

void SupportMessageNotifier::stop() {
    for (const QMetaObject::Connection &c : std::as_const(mConnections))
        disconnect(c);
    mConnections.clear();
    mStarted = false;
    mHooks = {};
    // Bumping the epoch makes a check that is still waiting for an answer drop it when it resumes.
    reset();
    mRunning = false;
    mAgain = false;
}

// Forgets everything known about the account, so the next reading is a baseline again. mRunning
// and mAgain are left alone, because a check may still be suspended and a new request has to queue
// behind it.
void SupportMessageNotifier::reset() {
    ++mEpoch;
    if (mTimer)
        AppClock::cancel(mTimer);
    mTimer.reset();
    mFailures = 0;
    mLastCount.reset();
    mTicketUnread.clear();
    mReadWhileChecking.clear();
    mOrderStatus.reset();
}

void SupportMessageNotifier::noteTicketRead(const QString &ticketId) {
    if (!mStarted || ticketId.isEmpty())
        return;
    // With 2 known unread, a read sets 0, so a reply listed as 1 is a rise; against the old 2 it
    // would stay silent. An unlisted ticket already counts as 0.
    if (mTicketUnread.contains(ticketId))
        mTicketUnread.insert(ticketId, 0);
    // The running check may hold a listing from before the read, so it is told to store 0 for this
    // ticket and to run once more.
    if (mRunning) {
        mReadWhileChecking.insert(ticketId);
        mAgain = true;
    }
}

qint64 SupportMessageNotifier::currentIntervalMs() const {
    qint64 interval = kPeriodMs;
    // The wait is 60 s after a success, then 120, 240 and 480 s after one, two and three failures.
    // Stopping at the cap also keeps a long row of failures from overflowing the product.
    for (int i = 0; i < mFailures && interval < kMaxBackoffMs; ++i)
        interval *= 2;
    return std::min(interval, kMaxBackoffMs);
}

void SupportMessageNotifier::schedule() {
    // Cancelling the pending timer keeps a single periodic check waiting, however many triggers
    // ran in between.
    if (mTimer)
        AppClock::cancel(mTimer);
    mTimer = AppClock::singleShot(currentIntervalMs(), this, [this] { checkSoon(); });
}

void SupportMessageNotifier::checkSoon() {
    if (!mStarted)
        return;
    if (mRunning) {
        mAgain = true;
        return;
    }
    detachTask(lcSupport(), QStringLiteral("support messages check"), runChecks());
}

QCoro::Task<> SupportMessageNotifier::runChecks() {
    const quint64 epoch = mEpoch;
    // A QCoro task runs at once up to its first suspension, so this flag is set before checkSoon
    // returns and a second call can't start a parallel run.
    mRunning = true;
    bool ok = false;
    do {
        // Cleared before the reading, not after, so a request that arrives during it survives to
        // the loop condition.
        mAgain = false;
        try {
            ok = co_await checkOnce();
        } catch (...) {
            logCaughtFailure(lcSupport(), QStringLiteral("support messages check"));
            ok = false;
        }
        // The result belongs to an earlier sign-in state, so it touches neither the failure count
        // nor the timer.
        if (epoch != mEpoch) {
            // A sign-in change or a stop came meanwhile; it asked for its own check.
            const bool again = mAgain;
            mRunning = false;
            if (again)
                checkSoon();
            co_return;
        }
    } while (mAgain);
    mRunning = false;
    // Only the last pass counts: several failed passes in one run add one failure.
    mFailures = ok ? 0 : mFailures + 1;
    if (signedInNow())
        schedule();
}

QCoro::Task<bool> SupportMessageNotifier::checkOnce() {
    const quint64 epoch = mEpoch;
    mReadWhileChecking.clear();
    const TextMap headers = co_await firebaseBearerHeaders();
    // Members may change during any wait, so the epoch is compared after the waits before a result
    // is used or stored.
    if (epoch != mEpoch)
        co_return false;
    if (!headers.contains(QStringLiteral("Authorization"))) {
        // This bumps the epoch too, so runChecks leaves through its stale branch without setting a
        // timer; the next sign-in change starts checking again.
        reset();
        co_await SupportUnreadService::instance().refresh(); // the dot goes
        co_return true;
    }
    using Outcome = SupportUnreadService::Reading::Outcome;
    const SupportUnreadService::Reading reading = co_await SupportUnreadService::instance().refreshCount();
    if (epoch != mEpoch)
        co_return false;
    if (reading.outcome == Outcome::Superseded) {
        // Another refresh read it at the same time; ours comes with the next period.
        co_return true;
    }
    // The known counts stay as they were, so replies that came during a failure are still a rise
    // at the next good reading.
    if (reading.outcome != Outcome::Read)
        co_return false;
    const int count = reading.count;
    // Without an earlier reading the counts below are only stored. Rises are judged per ticket,
    // not from the total.
    const bool announce = mLastCount.has_value();
    QList<ListedTicket> tickets;
    // With nothing unread the listing is skipped and the map ends up empty, so any later unread
    // message is a rise from 0.
    if (count > 0) {
        const std::optional<QList<ListedTicket>> listed = co_await listTicketsWithUnread(headers);
        if (epoch != mEpoch || !listed)
            co_return false;
        tickets = *listed;
    }
    QList<PushMessage> messages;
    QHash<QString, int> unread;
    for (const ListedTicket &ticket : std::as_const(tickets)) {
        // Stored before the tests below, so a message skipped because its conversation is in view
        // is not announced at the next check. A rise from 2 to 3 is announced; a fall to 1 is only
        // stored and becomes the new level.
        unread.insert(ticket.ticketId, ticket.unread);
        if (!announce || ticket.unread <= mTicketUnread.value(ticket.ticketId, 0))
            continue;
        if (mHooks.conversationInView && mHooks.conversationInView(ticket.providerId, ticket.ticketId))
            continue;
        PushMessage message;
        // The count is part of the id, so a later rise of the same ticket gets an id of its own.
        message.messageId = QStringLiteral("unread:%1:%2").arg(ticket.ticketId).arg(ticket.unread);
        QString body = messageStart(ticket.preview);
        if (body.isEmpty())
            body = QStringLiteral("Новое сообщение");
        message.data = {{QStringLiteral("type"), QStringLiteral("support_message")},
                        {QStringLiteral("providerId"), ticket.providerId},
                        {QStringLiteral("ticketId"), ticket.ticketId},
                        {QStringLiteral("title"), providerName(ticket.providerId)},
                        {QStringLiteral("body"), body}};
        messages << std::move(message);
    }
    // A listing from before a read of the same moment would hold the read messages as unread.
    for (const QString &read : std::as_const(mReadWhileChecking))
        unread.insert(read, 0);
    mReadWhileChecking.clear();
    // The new state is stored before the notifications start, so whatever they set off already
    // sees it. The map is replaced whole, which drops tickets no longer listed.
    mTicketUnread = std::move(unread);
    mLastCount = count;
    for (PushMessage &message : messages)
        detachTask(lcSupport(), QStringLiteral("support message notification"),
                   PushNotificationService::showInFront(std::move(message)));
    co_return true;
}

void SupportMessageNotifier::onOrdersListed(const QList<TariffProposalRequestItem> &orders) {
    if (!mStarted || !signedInNow())
        return;
    QHash<QString, QString> statuses;
    // Normalised statuses are compared, so another spelling of the same status is not news.
    for (const TariffProposalRequestItem &order : orders)
        statuses.insert(order.id, normalizedOrderStatus(order.orderStatus));
    // The new list replaces the old one even when it is the first, which then serves only as the
    // baseline. An order that left the list is forgotten and counts as new if it returns.
    const std::optional<QHash<QString, QString>> before = std::exchange(mOrderStatus, statuses);
    if (!before)
        return;
    for (const TariffProposalRequestItem &order : orders) {
        const auto was = before->constFind(order.id);
        // A new order is the user's own doing; only a change of a known one is news.
        if (was == before->constEnd() || *was == statuses.value(order.id))
            continue;
        const QString provider = order.providerId.value_or(QString()).trimmed();
        PushMessage message;
        message.messageId = QStringLiteral("order:%1:%2").arg(order.id, statuses.value(order.id));
        QMap<QString, QString> data{{QStringLiteral("type"), QStringLiteral("proposal_status")},
                                    {QStringLiteral("orderId"), order.id},
                                    {QStringLiteral("title"), order.providerName.value_or(providerName(provider))},
                                    {QStringLiteral("body"), QStringLiteral("Статус запроса КП: ")
                                                                 + orderStatusLabel(order.orderStatus)}};
        if (!provider.isEmpty())
            data.insert(QStringLiteral("providerId"), provider);
        message.data = std::move(data);
        detachTask(lcSupport(), QStringLiteral("order status notification"),
                   PushNotificationService::showInFront(std::move(message)));
    }
}

QString SupportMessageNotifier::providerName(const QString &providerId) const {
    // Without a catalogue the id serves as the name; the default title is used only when the
    // result is empty.
    const QString name = supportProviderDisplayName(mHooks.catalog ? mHooks.catalog() : nullptr, providerId);
    return name.isEmpty() ? QString::fromUtf8(PushNotificationService::kDefaultTitle) : name;
}

#include "moc_support_message_notifier.cpp"
