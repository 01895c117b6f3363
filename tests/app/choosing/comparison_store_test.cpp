/*
 * Drives the comparison store through a full cycle: a controller's active list is written to the
 * saved_comparison table, listed as summaries and loaded into another controller. The payload
 * holds ids only, so loading needs a catalogue to turn them back into objects. Results are read
 * from raw rows, from the listing and from the controller's notifications. Ids and save times come
 * from the virtual clock, so a second save in one test succeeds only after the clock has moved.
 * Damaged rows are planted by direct INSERTs that go around the store.
 */
#include "app/choosing/comparison_test_support.h"
#include "app/data/db_test_fixture.h"
#include "choosing/comparison_store.h"
#include "fakes/virtual_clock.h"

namespace {

constexpr qint64 kComparisonStoreNow = 1'700'000'000'000;

// a: three tariffs, two of them "t2"; d: twice, with different objects; "5": a numeric id.
CatalogProviderList comparisonStoreCatalogue() {
    // The repeated ids separate two lookup rules: loading provider d yields D second, the later
    // object, while loading tariff d|t1 yields the tariff named first, from the earlier one. The
    // repeated t2 also resolves to its first entry, Pro.
    return {
        comparisonTestProvider(QStringLiteral("a"), QStringLiteral("A live"),
                               {comparisonTestTariff(QStringLiteral("t1"), QStringLiteral("Basic")),
                                comparisonTestTariff(QStringLiteral("t2"), QStringLiteral("Pro")),
                                comparisonTestTariff(QStringLiteral("t2"), QStringLiteral("Pro copy"))}),
        comparisonTestProvider(QStringLiteral("b"), QStringLiteral("B live"),
                               {comparisonTestTariff(QStringLiteral("t1"), QStringLiteral("Mini"))}),
        comparisonTestProvider(QStringLiteral("c"), QStringLiteral("C live")),
        comparisonTestProvider(QStringLiteral("d"), QStringLiteral("D first"),
                               {comparisonTestTariff(QStringLiteral("t1"), QStringLiteral("first"))}),
        comparisonTestProvider(QStringLiteral("d"), QStringLiteral("D second"),
                               {comparisonTestTariff(QStringLiteral("t1"), QStringLiteral("second"))}),
        comparisonTestProvider(QStringLiteral("5"), QStringLiteral("Five")),
    };
}

class ComparisonStoreTest : public DbTest {
protected:
    static ComparisonStore &store() { return ComparisonStore::instance(); }

    // A row written as some other version (or damage) left it; values go in as SQL literals.
    static void insertRaw(const QString &id, const QString &title, const QString &kind, const QString &payload,
                          const QString &savedAt) {
        // The five-argument arg() replaces all markers in one pass, so a %1 inside a title or
        // payload isn't expanded again. Values are pasted as SQL, so the caller has to quote text
        // itself and may pass X'..' or 15.5 to store another type.
        sqlRun(openDb(), QStringLiteral("INSERT INTO saved_comparison (id, title, kind, payload, saved_at) "
                                        "VALUES (%1, %2, %3, %4, %5)")
                             .arg(id, title, kind, payload, savedAt));
    }
    static QString quoted(const QString &text) {
        // Doubles each inner quote, so it's becomes 'it''s' and can't end the literal early.
        return QLatin1Char('\'') + QString(text).replace(u'\'', QStringLiteral("''")) + QLatin1Char('\'');
    }
    // The kind column is tariffs for each payload planted here, even one that holds providers.
    // Cases that load as providers therefore show that the kind is read from the payload and not
    // from the column.
    static void insertPayload(const QString &id, const char *payload) {
        insertRaw(quoted(id), quoted(QStringLiteral("t")), quoted(QStringLiteral("tariffs")),
                  quoted(QString::fromUtf8(payload)), QStringLiteral("1"));
    }

    static QStringList listed() {
        QStringList out;
        for (const SavedComparisonSummary &s : runTask(store().listSummaries()))
            out << s.id + u'|' + s.title + u'|' + s.kind;
        return out;
    }

    ScopedVirtualClock clock{kComparisonStoreNow};
};

} // namespace

TEST_F(ComparisonStoreTest, ProvidersSnapshotRoundTripsThroughTheLiveCatalogue) {
    ComparisonController saved;
    // Slot order is b then a, the reverse of the catalogue, so the result shows which order
    // survives. The controller stays in providers mode, which keeps the tariff out of the row.
    saved.addProvider(comparisonTestProvider(QStringLiteral("b"), QStringLiteral("B then")));
    saved.addProvider(comparisonTestProvider(QStringLiteral("a"), QStringLiteral("A then")));
    saved.addTariff(comparisonTestEntry(QStringLiteral("a"), QStringLiteral("t1")));

    const QString id = runTask(store().saveCurrent(saved));
    EXPECT_EQ(id, QStringLiteral("cmp_1700000000000"));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, title, kind, payload, saved_at FROM saved_comparison")),
              QStringList{QStringLiteral("cmp_1700000000000|Провайдеры (2)|providers|"
                                         R"({"kind":"providers","providerIds":["b","a"]}|1700000000000)")});
    EXPECT_EQ(listed(), QStringList{QStringLiteral("cmp_1700000000000|Провайдеры (2)|providers")});

    // Loaded in slot order with the catalogue's current objects; the other list stays.
    ComparisonController loaded;
    loaded.setMode(ComparisonViewMode::tariffs);
    loaded.addTariff(comparisonTestEntry(QStringLiteral("x"), QStringLiteral("t9")));
    ComparisonNotifications notes(loaded);
    runTask(store().loadIntoController(comparisonStoreCatalogue(), loaded, id));
    // Listeners see two steps: the new mode with an empty provider list, then the full list at
    // once. No state with only b in it appears. The tariff x|t9 isn't in the catalogue and still
    // stays, because only the loaded kind is replaced.
    EXPECT_EQ(notes.seen, (QStringList{QStringLiteral("providers p=[] t=[x|t9:t9]"),
                                       QStringLiteral("providers p=[b:B live,a:A live] t=[x|t9:t9]")}));
}

TEST_F(ComparisonStoreTest, TariffsSnapshotRoundTrips) {
    ComparisonController saved;
    saved.setMode(ComparisonViewMode::tariffs);
    saved.addTariff(comparisonTestEntry(QStringLiteral("a"), QStringLiteral("t2")));
    saved.addTariff(comparisonTestEntry(QStringLiteral("b"), QStringLiteral("t1")));
    saved.addProvider(comparisonTestProvider(QStringLiteral("c")));

    const QString id = runTask(store().saveCurrent(saved));
    EXPECT_EQ(rows(QStringLiteral("SELECT title, kind, payload FROM saved_comparison")),
              QStringList{QStringLiteral("Тарифы (2)|tariffs|"
                                         R"({"kind":"tariffs","tariffs":[{"providerId":"a","tariffId":"t2"},)"
                                         R"({"providerId":"b","tariffId":"t1"}]})")});

    ComparisonController loaded;
    loaded.addProvider(comparisonTestProvider(QStringLiteral("c")));
    ComparisonNotifications notes(loaded);
    runTask(store().loadIntoController(comparisonStoreCatalogue(), loaded, id));
    EXPECT_EQ(notes.seen, (QStringList{QStringLiteral("tariffs p=[c:C] t=[]"),
                                       QStringLiteral("tariffs p=[c:C] t=[a|t2:Pro,b|t1:Mini]")}));
    // The saved entry carried a provider named A; the live name shows that the object was taken
    // from the catalogue by id.
    EXPECT_EQ(loaded.tariffs().first().provider().name, QStringLiteral("A live"));
}

TEST_F(ComparisonStoreTest, EmptyComparisonsGetTheGenericTitles) {
    ComparisonController c;
    runTask(store().saveCurrent(c));
    // One millisecond is enough for a new id; without it the second save would throw, as in the
    // next test.
    clock->advance(1);
    c.setMode(ComparisonViewMode::tariffs);
    c.addProvider(comparisonTestProvider(QStringLiteral("a"))); // not what tariffs mode saves
    runTask(store().saveCurrent(c));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, title, kind, payload FROM saved_comparison ORDER BY saved_at")),
              (QStringList{QStringLiteral("cmp_1700000000000|Сравнение провайдеров|providers|"
                                          R"({"kind":"providers","providerIds":[]})"),
                           QStringLiteral("cmp_1700000000001|Сравнение тарифов|tariffs|"
                                          R"({"kind":"tariffs","tariffs":[]})")}));
}

// The id is made from the millisecond alone, so the second save clashes with the first row and
// does not overwrite it. The title still counts one provider, whereas the rejected save held two.
TEST_F(ComparisonStoreTest, ASecondSaveInTheSameMillisecondFailsAndKeepsTheFirst) {
    ComparisonController c;
    c.addProvider(comparisonTestProvider(QStringLiteral("a")));
    runTask(store().saveCurrent(c));
    c.addProvider(comparisonTestProvider(QStringLiteral("b")));
    EXPECT_THROW(runTask(store().saveCurrent(c)), LocalDbException);
    EXPECT_EQ(rows(QStringLiteral("SELECT title FROM saved_comparison")),
              QStringList{QStringLiteral("Провайдеры (1)")});
}

TEST_F(ComparisonStoreTest, ListsTheFiftyNewestNewestFirst) {
    // Inserted out of time order, so neither insertion order nor rowid can pass for the order.
    for (int i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so the 60 steps hit every offset from 0 to 59 once, starting
        // 1000, 1037, 1014.
        const int savedAt = 1000 + (i * 37) % 60;
        insertRaw(quoted(QStringLiteral("cmp_%1").arg(savedAt)), quoted(QStringLiteral("T%1").arg(savedAt)),
                  quoted(QStringLiteral("providers")), quoted(QStringLiteral("{}")), QString::number(savedAt));
    }
    QStringList expected;
    // 1059 down to 1010 is 50 ids; the ten oldest, 1000 to 1009, fall off the end.
    for (int savedAt = 1059; savedAt >= 1010; --savedAt)
        expected << QStringLiteral("cmp_%1|T%1|providers").arg(savedAt);
    EXPECT_EQ(listed(), expected);
}

TEST_F(ComparisonStoreTest, DamagedRowsAreLeftOutOfTheListAndKept) {
    // SQL literals: the id, the title and saved_at as they were stored.
    const auto row = [](const char *id, const char *title, const char *savedAt) {
        insertRaw(QString::fromUtf8(id), QString::fromUtf8(title), quoted(QStringLiteral("providers")),
                  quoted(QStringLiteral("{}")), QString::fromUtf8(savedAt));
    };
    row("'old'", "'Old'", "10");
    row("'new'", "'New'", "20");
    // Each of the next four rows has one value of the wrong type: a blob title, a text time, a
    // fractional time and a blob id. Their numeric times lie among and above the good ones, so
    // skipping them must not disturb the newest-first order.
    row("'blob title'", "X'00ff'", "30");
    row("'text time'", "'T'", "'yesterday'");
    row("'real time'", "'T'", "15.5");
    row("X'01'", "'T'", "25");

    LogCapture log;
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("new|New|providers"), QStringLiteral("old|Old|providers")}));
    // The log names the row by its id when that is text and by a fixed phrase when it isn't.
    EXPECT_TRUE(log.contains(QStringLiteral("saved comparison \"text time\" left out of the list")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("saved comparison (id not text) left out of the list")));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM saved_comparison")), QStringList{QStringLiteral("6")});
}

TEST_F(ComparisonStoreTest, LoadResolvesStoredIdsAgainstTheCatalogue) {
    // A missing kind means providers, and Tariffs is accepted despite its capital. Ids that
    // resolve to nothing are skipped and the rest close up, so a, gone, c fills two slots. In
    // providerIds the number 5 is read as the id "5", null is dropped, and a repeated a in fourth
    // place adds nothing. A tariff entry needs both ids, and both must be found, so one entry of
    // six survives in the longest case.
    const struct {
        const char *payload;
        const char *after;
    } cases[] = {
        {R"({"providerIds":["a","b"]})", "providers p=[a:A live,b:B live] t=[]"},
        {R"({"kind":"providers","providerIds":["a","gone","c"]})", "providers p=[a:A live,c:C live] t=[]"},
        {R"({"kind":"providers"})", "providers p=[] t=[]"},
        {R"({"kind":"providers","providerIds":null})", "providers p=[] t=[]"},
        {R"({"kind":"providers","providerIds":["d"]})", "providers p=[d:D second] t=[]"},
        {R"({"kind":"providers","providerIds":[5,null,"a"]})", "providers p=[5:Five,a:A live] t=[]"},
        {R"({"kind":"providers","providerIds":["a","b","c","a"]})", "providers p=[a:A live,b:B live,c:C live] t=[]"},
        {R"({"kind":"Tariffs","tariffs":[{"providerId":"a","tariffId":"t2"}]})", "tariffs p=[] t=[a|t2:Pro]"},
        {R"({"kind":"tariffs","tariffs":[{"providerId":"a"},{"tariffId":"t1"},{"providerId":"gone","tariffId":"t1"},)"
         R"({"providerId":"b","tariffId":"gone"},{"providerId":"b","tariffId":"t1"},{"providerId":null,"tariffId":"t1"}]})",
         "tariffs p=[] t=[b|t1:Mini]"},
        {R"({"kind":"tariffs","tariffs":[{"providerId":"d","tariffId":"t1"}]})", "tariffs p=[] t=[d|t1:first]"},
        {R"({"kind":"tariffs"})", "tariffs p=[] t=[]"},
        {R"({"kind":"tariffs","tariffs":[{"providerId":"gone","tariffId":"t1"}]})", "tariffs p=[] t=[]"},
    };
    int n = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.payload);
        const QString id = QStringLiteral("cmp_%1").arg(++n);
        insertPayload(id, row.payload);
        ComparisonController c;
        runTask(store().loadIntoController(comparisonStoreCatalogue(), c, id));
        EXPECT_EQ(describeComparison(c), QString::fromUtf8(row.after));
    }
}

// The payload is checked before the controller is touched: in the case with a 7 at index 1, the
// valid entry at index 0 is not loaded either. Types are strict here: a numeric tariffId is
// refused, although a number in providerIds is accepted.
TEST_F(ComparisonStoreTest, DamagedPayloadFailsClearlyAndChangesNothing) {
    const struct {
        const char *payload; // nullptr: a blob
        const char *why;
    } cases[] = {
        {R"({"kind":)", "payload is not JSON"},
        {R"(["a","b"])", "payload is not a JSON object"},
        {R"({"kind":5})", R"("kind": expected string)"},
        {R"({"kind":"providers","providerIds":"a"})", R"("providerIds": expected array)"},
        {R"({"kind":"tariffs","tariffs":{"providerId":"a"}})", R"("tariffs": expected array)"},
        {R"({"kind":"tariffs","tariffs":[{"providerId":"a","tariffId":"t1"},7]})", R"("tariffs"[1]: expected object)"},
        {R"({"kind":"tariffs","tariffs":[{"providerId":"a","tariffId":1}]})", R"("tariffId": expected string)"},
        {nullptr, "payload is not text"},
    };
    int n = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.payload ? row.payload : "blob");
        const QString id = QStringLiteral("bad_%1").arg(++n);
        if (row.payload)
            insertPayload(id, row.payload);
        else
            insertRaw(quoted(id), quoted(QStringLiteral("t")), quoted(QStringLiteral("providers")),
                      QStringLiteral("X'7b7d'"), QStringLiteral("1"));

        ComparisonController c;
        c.addProvider(comparisonTestProvider(QStringLiteral("x")));
        c.addTariff(comparisonTestEntry(QStringLiteral("x"), QStringLiteral("t1")));
        ComparisonNotifications notes(c);
        LogCapture log;
        // A try block instead of EXPECT_THROW, because the message is checked too: it has to start
        // with the row's id and then give the reason. A load that returns normally is reported by
        // ADD_FAILURE.
        try {
            runTask(store().loadIntoController(comparisonStoreCatalogue(), c, id));
            ADD_FAILURE() << "loaded";
        } catch (const FormatException &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("saved comparison \"%1\": ").arg(id)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(row.why))) << e.message().toStdString();
        }
        EXPECT_TRUE(log.contains(QStringLiteral("saved comparison \"%1\"").arg(id)));
        EXPECT_EQ(describeComparison(c), QStringLiteral("providers p=[x:X] t=[x|t1:t1]"));
        // Not even the first step of a load, the switch with an empty list, may reach a listener.
        EXPECT_TRUE(notes.seen.isEmpty());
    }
    // Nothing was dropped on the way.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM saved_comparison")), QStringList{QString::number(n)});
}

TEST_F(ComparisonStoreTest, UnknownIdLoadsNothingAndRemoveDeletesOnlyItsRow) {
    ComparisonController c;
    c.addProvider(comparisonTestProvider(QStringLiteral("a")));
    const QString first = runTask(store().saveCurrent(c));
    clock->advance(5);
    const QString second = runTask(store().saveCurrent(c));

    ComparisonController other;
    ComparisonNotifications notes(other);
    // An unknown id is not an error: the load finishes without throwing and without a single
    // notification.
    runTask(store().loadIntoController(comparisonStoreCatalogue(), other, QStringLiteral("cmp_0")));
    EXPECT_TRUE(notes.seen.isEmpty());

    runTask(store().remove(QStringLiteral("cmp_0")));
    runTask(store().remove(first));
    EXPECT_EQ(listed(), QStringList{second + QStringLiteral("|Провайдеры (1)|providers")});
}
