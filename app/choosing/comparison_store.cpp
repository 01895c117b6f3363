/*
 * Saves the comparison as a row of identifiers in the local database and turns such a row back
 * into a comparison. Saving runs from the controller through comparisonPayload() to JSON text and
 * an INSERT; loading runs from a SELECT through resolveComparisonSnapshot(), which looks the ids
 * up in the catalogue passed in, to the controller's setters. The writer and the resolvers share
 * the JSON keys, so a key renamed on one side must be renamed on the other, and rows already saved
 * keep the old one. The database methods are coroutines that may suspend while the database opens,
 * so whatever they use afterwards has to be their own copy or be guarded.
 */
#include "choosing/comparison_store.h"

#include "choosing/comparison_controller.h"
#include "data/app_local_db.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/json_reader.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <algorithm>

namespace {

// Written into payloads and compared again on load. If this text changed, rows saved with the old
// one would no longer equal it and would be resolved as tariffs.
const QString kProvidersKind = QStringLiteral("providers");
const QString kTariffsKind = QStringLiteral("tariffs");

// The title is fixed at the time of saving: three providers give "Провайдеры (3)", an empty list
// gives the wording without a number. Any kind other than kProvidersKind gets the tariff title.
QString comparisonDefaultTitle(const QString &kind, const ComparisonController &controller) {
    if (kind == kProvidersKind) {
        const qsizetype n = controller.providers().size();
        return n > 0 ? QStringLiteral("Провайдеры (%1)").arg(n) : QStringLiteral("Сравнение провайдеров");
    }
    const qsizetype n = controller.tariffs().size();
    return n > 0 ? QStringLiteral("Тарифы (%1)").arg(n) : QStringLiteral("Сравнение тарифов");
}

// Only the list of the current mode is written, in its order. One compared tariff gives
// {"kind":"tariffs","tariffs":[{"providerId":"a","tariffId":"b"}]}.
Json comparisonPayload(const ComparisonController &controller) {
    Json payload = Json::object();
    if (controller.mode() == ComparisonViewMode::providers) {
        payload["kind"] = kProvidersKind.toStdString();
        Json ids = Json::array();
        for (const CatalogProvider &provider : controller.providers())
            ids.push_back(json::fromQString(provider.id));
        payload["providerIds"] = std::move(ids);
    } else {
        payload["kind"] = kTariffsKind.toStdString();
        Json tariffs = Json::array();
        for (const ComparisonTariffEntry &entry : controller.tariffs()) {
            Json item = Json::object();
            // Both ids are needed, because on load the tariff is searched for only among the
            // tariffs of its own provider.
            item["providerId"] = json::fromQString(entry.provider().id);
            item["tariffId"] = json::fromQString(entry.tariff().tariffId);
            tariffs.push_back(std::move(item));
        }
        payload["tariffs"] = std::move(tariffs);
    }
    return payload;
}

// What a snapshot resolves to against the live catalogue.
struct ResolvedComparisonSnapshot {
    // Tells which of the two lists is meaningful; resolveComparisonSnapshot() fills that one and
    // leaves the other empty.
    ComparisonViewMode mode = ComparisonViewMode::providers;
    CatalogProviderList providers;
    ComparisonTariffList tariffs;
};

// Stored ids are meant to be texts; anything else is read as its JSON text, which matches no
// provider in practice but does not fail the snapshot.
QString snapshotIdText(const Json &value) {
    // A string is taken without its JSON quotes; dumping it would keep them, and the id would not
    // equal the catalogue's.
    return value.is_string() ? json::toQString(value) : json::dumpQ(value);
}

// Walks the stored ids rather than the catalogue, so the saved column order survives: stored b, x,
// a against a catalogue of a and b gives b, a. An id stored twice yields its provider twice.
CatalogProviderList resolveSnapshotProviders(const Json &payload, const CatalogProviderList &catalogue) {
    QHash<QString, CatalogProvider> byId;
    for (const CatalogProvider &provider : catalogue)
        byId.insert(provider.id, provider); // a later duplicate wins
    CatalogProviderList out;
    if (const Json *ids = json::array(payload, "providerIds")) {
        for (const Json &value : *ids) {
            auto it = byId.constFind(snapshotIdText(value));
            if (it != byId.constEnd())
                out.append(*it);
        }
    }
    return out;
}

// An element that is not an object fails the whole snapshot, while an entry that lacks an id, or
// whose provider or tariff has left the catalogue, is dropped alone.
ComparisonTariffList resolveSnapshotTariffs(const Json &payload, const CatalogProviderList &catalogue) {
    ComparisonTariffList out;
    const Json *items = json::array(payload, "tariffs");
    if (!items)
        return out;
    qsizetype index = 0;
    for (const Json &item : *items) {
        if (!item.is_object())
            throw JsonFormatException(QStringLiteral("\"tariffs\"[%1]: expected object, got %2")
                                          .arg(index)
                                          .arg(QLatin1String(item.type_name())));
        // Counted before any of the skips below, so the index in the error message is the
        // zero-based position in the stored array and not in the result.
        ++index;
        const std::optional<QString> providerId = json::optString(item, "providerId");
        const std::optional<QString> tariffId = json::optString(item, "tariffId");
        if (!providerId || !tariffId)
            continue;
        // Here the first provider with the id is used, as the first tariff with the id is.
        const auto provider = std::find_if(catalogue.cbegin(), catalogue.cend(),
                                           [&](const CatalogProvider &p) { return p.id == *providerId; });
        if (provider == catalogue.cend())
            continue;
        const auto tariff = std::find_if(provider->tariffs.cbegin(), provider->tariffs.cend(),
                                         [&](const CatalogTariff &t) { return t.tariffId == *tariffId; });
        if (tariff == provider->tariffs.cend())
            continue;
        out.append(ComparisonTariffEntry(*provider, *tariff));
    }
    return out;
}

// Throws FormatException naming the snapshot when the payload is not of the stored shape.
ResolvedComparisonSnapshot resolveComparisonSnapshot(const QString &id, const QVariant &payloadValue,
                                                     const CatalogProviderList &catalogue) {
    // Builds the exception and leaves the throw to the caller, so each exit stays visible where it
    // happens.
    const auto fail = [&](const QString &why) {
        return FormatException(QStringLiteral("saved comparison \"%1\": %2").arg(id, why));
    };
    // Tested before toString(), which would quietly convert a number to text and hide the wrong
    // column type.
    if (payloadValue.typeId() != QMetaType::QString)
        throw fail(QStringLiteral("payload is not text"));
    const std::optional<Json> payload = json::tryParse(payloadValue.toString());
    if (!payload)
        throw fail(QStringLiteral("payload is not JSON"));
    // Text such as [] or 5 is valid JSON and gets past the parser, so the shape is checked before
    // any key is read.
    if (!payload->is_object())
        throw fail(QStringLiteral("payload is not a JSON object"));
    // The readers' errors know the key but not the row. They are rethrown as FormatException with
    // the snapshot's id, the type loadIntoController() catches and logs.
    try {
        ResolvedComparisonSnapshot out;
        // A payload without "kind" is a providers snapshot; any kind but "providers" is tariffs.
        const QString kind = json::optString(*payload, "kind").value_or(kProvidersKind);
        if (kind == kProvidersKind) {
            out.providers = resolveSnapshotProviders(*payload, catalogue);
        } else {
            out.mode = ComparisonViewMode::tariffs;
            out.tariffs = resolveSnapshotTariffs(*payload, catalogue);
        }
        return out;
    } catch (const JsonFormatException &e) {
        throw fail(e.message());
    }
}

} // namespace

ComparisonStore &ComparisonStore::instance() {
    // Constructed on the first call; C++ guarantees that this happens once even when callers race.
    static ComparisonStore store;
    return store;
}

// A QCoro task starts running at once, so the reads below take place inside the call, while the
// reference is still valid. After the await only local strings are used, and the controller may
// change or go away.
QCoro::Task<QString> ComparisonStore::saveCurrent(const ComparisonController &controller) {
    // Everything is read from the controller before the first await.
    const QString id = QStringLiteral("cmp_%1").arg(AppClock::nowMs());
    // The kind is stored twice: in its own column, so that the list needs no JSON parsing, and in
    // the payload, which is what loading goes by.
    const QString kind = comparisonViewModeName(controller.mode());
    const QString payload = json::dumpQ(comparisonPayload(controller));
    const QString title = comparisonDefaultTitle(kind, controller);

    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    // The clock is read again here, so saved_at can be later than the time in the id when opening
    // the database took a while. The bound values must follow the column order.
    sqlRun(db,
           QStringLiteral("INSERT INTO saved_comparison (id, title, kind, payload, saved_at) VALUES (?, ?, ?, ?, ?)"),
           {id, title, kind, payload, AppClock::nowMs()});
    co_return id;
}

QCoro::Task<QList<SavedComparisonSummary>> ComparisonStore::listSummaries() {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    // The limit applies before damaged rows are dropped: if 2 of the 50 rows fetched are damaged,
    // 48 are listed, even when older rows exist.
    QSqlQuery q = sqlRun(db, QStringLiteral("SELECT id, title, kind, saved_at FROM saved_comparison "
                                            "ORDER BY saved_at DESC LIMIT %1")
                                 .arg(listLimit));
    QList<SavedComparisonSummary> out;
    while (q.next()) {
        const QVariant id = q.value(0);
        const QVariant title = q.value(1);
        const QVariant kind = q.value(2);
        const QVariant savedAt = q.value(3);
        if (id.typeId() != QMetaType::QString || title.typeId() != QMetaType::QString
            || kind.typeId() != QMetaType::QString || savedAt.typeId() != QMetaType::LongLong) {
            // One damaged row must not hide the others; it stays in the table untouched.
            qCWarning(lcLocalDb).noquote()
                << QStringLiteral("saved comparison %1 left out of the list: its columns are %2, %3, %4, %5")
                       .arg(id.typeId() == QMetaType::QString ? QLatin1Char('"') + id.toString() + QLatin1Char('"')
                                                             : QStringLiteral("(id not text)"),
                            QLatin1String(id.typeName()), QLatin1String(title.typeName()),
                            QLatin1String(kind.typeName()), QLatin1String(savedAt.typeName()));
            continue;
        }
        // Filled by position, and all three fields are texts, so a swapped order would still
        // compile.
        out.append({id.toString(), title.toString(), kind.toString()});
    }
    co_return out;
}

// The catalogue and the id are taken by value because they are used after the await, when the
// caller's own may no longer exist.
QCoro::Task<> ComparisonStore::loadIntoController(CatalogProviderList catalogProviders,
                                                  ComparisonController &controller, QString id) {
    // Must be made before the first await. It turns null when the controller is destroyed, so the
    // code below goes through it and not through the reference.
    const QPointer<ComparisonController> guard(&controller);
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    QSqlQuery q = sqlRun(db, QStringLiteral("SELECT payload FROM saved_comparison WHERE id = ? LIMIT 1"), {id});
    if (!q.next())
        co_return;
    ResolvedComparisonSnapshot snapshot;
    try {
        snapshot = resolveComparisonSnapshot(id, q.value(0), catalogProviders);
    } catch (const FormatException &e) {
        // Logged here and passed on unchanged, so the awaiting caller still learns that the load
        // failed.
        qCWarning(lcLocalDb).noquote() << e.message();
        throw;
    }
    // Comes after resolving, so a damaged payload is reported even when the controller has gone.
    // An await added below this check would need another one.
    if (!guard) {
        qCDebug(lcLocalDb).noquote() << "saved comparison" << id << "not loaded: the comparison is gone";
        co_return;
    }
    // The mode first: a listener may be told twice, once for each.
    guard->setMode(snapshot.mode);
    // An empty list is handed over too, when none of the saved ids is in the catalogue any more.
    if (snapshot.mode == ComparisonViewMode::providers)
        guard->setProviders(snapshot.providers);
    else
        guard->setTariffs(snapshot.tariffs);
}

QCoro::Task<> ComparisonStore::remove(QString id) {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    sqlRun(db, QStringLiteral("DELETE FROM saved_comparison WHERE id = ?"), {id});
}
