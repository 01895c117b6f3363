/*
 * Turns the signed-in user's Firestore ticket documents into two published values: one status per
 * provider, and the tickets that wait for the user's confirmation. A sign-in change leads to
 * attach(), which replaces the watch; its snapshots replace mDocs, and republish() derives both
 * values anew from mDocs and the statuses the backend reported. Whatever changes one of these two
 * sources calls republish() afterwards. ensureStarted() has to run once before anything is
 * watched.
 */
#include "support/firestore_support_tickets_listener.h"

#include "accounts/auth_state_notifier.h"
#include "firestore/firestore.h"
#include "identity/identity_auth.h"
#include "identity/firebase_bootstrap.h"
#include "net/backend_reachability.h"
#include "support/support_log.h"
#include "utils/detach.h"

#include <QtCore/QSet>

#include <algorithm>
#include <map>

Q_LOGGING_CATEGORY(lcSupportTickets, "support/tickets")

namespace {

const QString kTicketsProvidersPrefix = QStringLiteral("providers/");

// The provider of a ticket document: the rest of a "providers/..." reference; empty when the
// document has none.
QString ticketDocumentProvider(const FirestoreDocument &doc) {
    // Only a reference value counts, a plain text does not. "providers/abc" gives "abc"; a bare
    // "providers/" gives the empty text, like a missing field, and callers skip such a document.
    const FirestoreValue ref = doc.field(QStringLiteral("provider_ref"));
    if (!ref.isReference())
        return QString();
    const QString path = ref.toString();
    if (!path.startsWith(kTicketsProvidersPrefix) || path.size() <= kTicketsProvidersPrefix.size())
        return QString();
    return path.mid(kTicketsProvidersPrefix.size());
}

// A missing or differently typed time counts as 0, which puts the ticket behind those with a real
// date.
qint64 ticketDocumentCreatedMs(const FirestoreDocument &doc) {
    const FirestoreValue created = doc.field(QStringLiteral("created_at"));
    return created.isTimestamp() ? created.toTimestamp().toMillis() : 0;
}

// A missing status, or one that is not a text, is normalised as an empty text rather than as an
// absent value.
QString ticketDocumentStatus(const FirestoreDocument &doc) {
    const FirestoreValue status = doc.field(QStringLiteral("status"));
    return SupportUserTicketsListener::normalizeTicketStatus(status.isString() ? std::optional(status.toString())
                                                                               : std::optional<QString>(QString()));
}

// Per provider: the newest ticket that is not closed, else the newest one.
SupportStatusByProvider ticketStatusesOfDocuments(const QList<FirestoreDocument> &docs) {
    std::map<QString, QList<FirestoreDocument>> byProvider;
    for (const FirestoreDocument &doc : docs) {
        const QString provider = ticketDocumentProvider(doc);
        if (!provider.isEmpty())
            byProvider[provider] << doc;
    }
    SupportStatusByProvider statuses;
    for (auto &[provider, group] : byProvider) {
        // Newest first; tickets of equal time keep the order of the snapshot. With a closed ticket
        // at 300 and open ones at 200 and 100, the search below passes over the first and reports
        // the status of the one at 200.
        std::stable_sort(group.begin(), group.end(), [](const FirestoreDocument &a, const FirestoreDocument &b) {
            return ticketDocumentCreatedMs(a) > ticketDocumentCreatedMs(b);
        });
        const auto open = std::find_if(group.begin(), group.end(), [](const FirestoreDocument &d) {
            return ticketDocumentStatus(d) != QLatin1String("closed");
        });
        // A group exists only because a document was put into it, so first() has an element to
        // return when all are closed.
        statuses.insert(provider, ticketDocumentStatus(open != group.end() ? *open : group.first()));
    }
    return statuses;
}

// Lists each waiting ticket, not one per provider: two waiting tickets of the same provider give
// two entries, in snapshot order. A ticket without a provider is left out, as it is from the
// statuses.
SupportTicketsAwaitingConfirm ticketsAwaitingConfirm(const QList<FirestoreDocument> &docs) {
    SupportTicketsAwaitingConfirm waiting;
    for (const FirestoreDocument &doc : docs) {
        const QString provider = ticketDocumentProvider(doc);
        if (!provider.isEmpty() && ticketDocumentStatus(doc) == QLatin1String("user_confirm_wait"))
            waiting << SupportTicketAwaitingConfirm{doc.id(), provider};
    }
    return waiting;
}

QCoro::Task<std::optional<QString>> ticketsIdToken() { co_return co_await IdentityAuth::getIdToken(); }

} // namespace

FirestoreSupportTicketsListener::FirestoreSupportTicketsListener() = default;
FirestoreSupportTicketsListener::~FirestoreSupportTicketsListener() = default;

// Later calls return at once; a second connection would attach twice for each sign-in change.
void FirestoreSupportTicketsListener::ensureStarted() {
    if (mStarted)
        return;
    mStarted = true;
    // Every change of the sign-in state, an account switch included, attaches anew.
    connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this, &FirestoreSupportTicketsListener::attach);
    // The signal reports only later changes, so the session that exists already is picked up here.
    attach();
}

// Drops the current watch and starts one for the present user, or none when nobody is signed in.
// Raising the generation first makes snapshots bound to an earlier attachment recognisable as
// stale.
void FirestoreSupportTicketsListener::attach() {
    // Synchronous from start to end, so the newest attachment is the only one subscribed.
    const quint64 generation = ++mAttachGeneration;
    mWatch.reset();
    mSnapshotSeen = false;
    const QString uid = FirebaseBootstrap::authenticated() ? FirebaseBootstrap::activeUid().value_or(QString()) : QString();
    // The same user attaching again keeps the documents and backend statuses, so the display does
    // not go blank until the new watch answers. An empty uid takes this branch even when it was
    // empty before, so the first attach without a session publishes the empty state.
    if (uid != mAttachedUid || uid.isEmpty()) {
        // Nothing of the previous user stays shown or confirmable while the new one's documents load.
        mAttachedUid = uid;
        mDocs.clear();
        mApiStatusByProvider.clear();
        republish();
    }
    if (uid.isEmpty())
        return;
    FirestoreQuery query;
    query.collectionId = QStringLiteral("support_chats");
    // user_ref is matched as a reference value; a text of the same path is a different Firestore
    // type and would match nothing.
    query.where.push_back({QStringLiteral("user_ref"), FirestoreValue::reference(QStringLiteral("users/") + uid)});
    query.limit = kMaxTicketDocuments;
    try {
        mWatch = Firestore::instance().watch(std::move(query), ticketsIdToken);
    } catch (...) {
        // mWatch stays empty after a failure here, and the next sign-in change is what tries
        // again. Values kept for the same user remain published.
        logCaughtFailure(lcSupportTickets(), QStringLiteral("watching the ticket documents"));
        return;
    }
    // The generation is captured by value: the handler compares the one this watch was made under
    // with the current one.
    connect(mWatch.get(), &FirestoreWatch::snapshot, this,
            [this, generation](const QList<FirestoreDocument> &documents) { onTicketsSnapshot(generation, documents); });
    // The watch reads every few seconds: its answers tell waiting work that the backend is back.
    connect(mWatch.get(), &FirestoreWatch::answered, this, [] { BackendReachability::instance().noteAnswered(); });
    connect(mWatch.get(), &FirestoreWatch::failed, this, [](const QString &code, const QString &message) {
        qCWarning(lcSupportTickets).noquote() << "ticket documents watch failed:" << code << message;
    });
}

void FirestoreSupportTicketsListener::onTicketsSnapshot(quint64 generation, const QList<FirestoreDocument> &documents) {
    if (generation != mAttachGeneration)
        return; // a snapshot of an earlier user's watch
    // Compared before mDocs is overwritten. The first snapshot of an attachment is not a change,
    // however much it differs from the kept documents: it is the starting point that later ones
    // are measured against.
    const bool changed = mSnapshotSeen && documents != mDocs;
    mSnapshotSeen = true;
    mDocs = documents;
    // Published before documentsChanged is emitted, so whoever reacts to the signal finds the new
    // statuses in place.
    republish();
    if (changed)
        Q_EMIT documentsChanged();
}

// Lays a status reported by the backend over the one read from the documents. A status that
// normalises to empty lifts the overlay, and the documents' status shows again. For a provider
// without a ticket document the entry is inserted and then erased by republish() in the same call,
// so it has no effect.
void FirestoreSupportTicketsListener::applyApiTicketStatus(const QString &providerId, const QString &status) {
    const QString provider = providerId.trimmed();
    if (provider.isEmpty())
        return;
    const QString normalized = normalizeTicketStatus(status);
    if (normalized.isEmpty())
        mApiStatusByProvider.remove(provider);
    else
        mApiStatusByProvider.insert(provider, normalized);
    republish();
}

// Recomputes both published values from scratch. A backend status wins over the documents' status
// for its provider, while the list awaiting confirmation comes from the documents alone.
void FirestoreSupportTicketsListener::republish() {
    SupportStatusByProvider statuses = ticketStatusesOfDocuments(mDocs);
    QSet<QString> withDocuments;
    for (const FirestoreDocument &doc : mDocs) {
        if (const QString provider = ticketDocumentProvider(doc); !provider.isEmpty())
            withDocuments.insert(provider);
    }
    // A backend status lives only as long as its provider has a ticket document.
    for (auto it = mApiStatusByProvider.begin(); it != mApiStatusByProvider.end();) {
        if (withDocuments.contains(it.key())) {
            statuses.insert(it.key(), it.value());
            ++it;
        } else {
            // erase() returns the following entry, so the iterator is advanced in only one of the
            // two branches.
            it = mApiStatusByProvider.erase(it);
        }
    }
    publishStatusByProvider(std::move(statuses));
    publishAwaitingConfirm(ticketsAwaitingConfirm(mDocs));
}

// The parameters are taken by value because the coroutine goes on after the caller's own variables
// may be gone. A bad id, a failed token request or a failed update reaches whoever awaits the
// task.
QCoro::Task<> FirestoreSupportTicketsListener::submitConfirmChoice(bool solved, QString ticketId) {
    // One document of the collection, never a path below it.
    if (ticketId.isEmpty() || ticketId.contains(QLatin1Char('/')))
        throw FirestoreException(QStringLiteral("invalid-argument"), QStringLiteral("not a ticket id: ") + ticketId);
    const std::optional<QString> token = co_await IdentityAuth::getIdToken();
    const QString idToken = token.value_or(QString());
    const QString path = QStringLiteral("support_chats/") + ticketId;
    FirestoreValue::Fields fields;
    // Only the status is written, "closed" or "reopen". Nothing local is touched: mDocs and the
    // published values follow when the watch delivers the changed document.
    fields.emplace_back(QStringLiteral("status"),
                        FirestoreValue::string(solved ? QStringLiteral("closed") : QStringLiteral("reopen")));
    co_await Firestore::instance().update(path, std::move(fields), idToken);
}

#include "moc_firestore_support_tickets_listener.cpp"
