/*
 * Checks the rows of the comparison table as text, then the texts around the table, the provider
 * search and the storing of the shared picture. Providers or tariffs go into a row builder, which
 * returns rows with a label, one value per slot and the index of the best column. The helpers
 * print such a row with a star on that column, so values and highlight are compared in one string.
 * The picture test stands apart: it works on real files under a temporary cache folder and looks
 * at permissions and links.
 */
#include "app/choosing/comparison_test_support.h"
#include "choosing/comparison_share_image.h"
#include "choosing/comparison_table_model.h"
#include "test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Defaults let a case name just the fields it varies. Designated initialisers must follow
// declaration order, so moving a field here can break the cases that set it.
struct TableProvider {
    QString id;
    QString price = QStringLiteral("₽100");
    double rating = 0;
    qint64 reviews = 0;
    QString devices = QStringLiteral("3");
    ProviderCatalogTier tier = ProviderCatalogTier::standard;
    QStringList countries;
    QString geo;
    QList<qint64> speeds = {100};
};

CatalogProvider tableProvider(const TableProvider &s) {
    QList<CatalogTariff> tariffs;
    // One tariff per speed, so an empty speeds list makes a provider without tariffs, a different
    // input from tariffs of speed 0.
    for (int i = 0; i < s.speeds.size(); ++i)
        tariffs << comparisonTestTariff(QStringLiteral("t%1").arg(i + 1), {}, s.speeds.at(i));
    CatalogProvider p = comparisonTestProvider(s.id, {}, tariffs);
    p.priceFromLabel = s.price;
    p.rating = s.rating;
    p.reviewCount = s.reviews;
    p.devicesLabel = s.devices;
    p.catalogTier = s.tier;
    p.catalogCountryLabels = s.countries;
    p.geo = s.geo;
    return p;
}

// "label: a | b* | c": the values in slot order, the highlighted one starred.
QString describeRow(const CompareRowData &row) {
    QStringList cells;
    // A bestIndex that equals no column leaves the row without a star, which is how the cases show
    // that nothing is highlighted.
    for (int i = 0; i < row.values.size(); ++i)
        cells << row.values.at(i) + (i == row.bestIndex ? QStringLiteral("*") : QString());
    return row.label + QStringLiteral(": ") + cells.join(QStringLiteral(" | "));
}

QString rowOf(const QList<CompareRowData> &rows, const QString &label) {
    for (const CompareRowData &row : rows) {
        if (row.label == label)
            return describeRow(row);
    }
    return QStringLiteral("no row ") + label;
}

} // namespace

TEST(ComparisonTableModel, ProviderRowsInOrderWithTheirBestColumns) {
    // Prices are read out of their labels: ₽300 and от ₽300/мес both give 300. The review count
    // follows the rating in brackets unless it is 0. Speed is the highest among the tariffs, so
    // 100 and 300 show as 300. The geo of b splits at both semicolon and comma into three names,
    // one more than a's two labels.
    const QList<CompareRowData> rows = providerComparisonRows({
        tableProvider({.id = "a", .price = "₽300", .rating = 4, .reviews = 0, .devices = "5",
                       .tier = ProviderCatalogTier::alwaysOnline, .countries = {"Германия", "Латвия"}, .speeds = {100, 300}}),
        tableProvider({.id = "b", .price = "от ₽300/мес", .rating = 4.25, .reviews = 12, .devices = " БезЛимит ",
                       .geo = "Европа; ;Азия, США", .speeds = {1000}}),
        tableProvider({.id = "c", .price = "—", .rating = 4.25, .reviews = 3, .devices = "100", .speeds = {}}),
    });
    QStringList shown;
    for (const CompareRowData &row : rows)
        shown << describeRow(row);
    EXPECT_EQ(shown, QStringList({
                         // A tie goes to the leftmost; a label without digits is never best.
                         "Цена от: ₽300* | от ₽300/мес | —",
                         // Shortest exact decimal, one decimal at least; a tie keeps the left one.
                         "Рейтинг: 4.0 | 4.25 (12)* | 4.25 (3)",
                         // "безлимит" in any case beats every number.
                         "Устройства: 5 |  БезЛимит * | 100", // the label as it came
                         "Тип: LTE | Wi-Fi | Wi-Fi",
                         // Labels first, else the non-blank names in geo; none shows a dash.
                         "Стран: 2 | 3* | —",
                         "Скорость: 300 Мбит/с | 1000 Мбит/с* | —",
                     }))
        << shown.join(u'\n').toStdString();
    EXPECT_EQ(rows.at(0).icon, 0xF264u);
}

TEST(ComparisonTableModel, BestColumnEdges) {
    // Rows differ in what they do when nothing can win. Price and speed show no highlight, while
    // ratings, devices and countries star the first column of the tie at 0. A device label such as
    // до 5 is not read as a number and counts as 0, whereas a price joins its digits: ₽2.5 reads
    // as 25, still below 30.
    const struct {
        const char *what;
        QList<TableProvider> providers;
        const char *label;
        const char *expected;
    } cases[] = {
        {"no price has a digit: no highlight", {{.id = "a", .price = "—"}, {.id = "b", .price = "по запросу"}},
         "Цена от", "Цена от: — | по запросу"},
        {"a decimal point is just another non-digit", {{.id = "a", .price = "₽2.5"}, {.id = "b", .price = "₽30"}},
         "Цена от", "Цена от: ₽2.5* | ₽30"},
        {"digits beyond 64 bits take no part", {{.id = "a", .price = "99999999999999999999"}, {.id = "b", .price = "₽999"}},
         "Цена от", "Цена от: 99999999999999999999 | ₽999*"},
        {"every rating 0.0: the first column", {{.id = "a"}, {.id = "b"}}, "Рейтинг", "Рейтинг: 0.0* | 0.0"},
        {"device counts all 0 or unreadable: the first column",
         {{.id = "a", .devices = "—"}, {.id = "b", .devices = "до 5"}}, "Устройства", "Устройства: —* | до 5"},
        {"no countries anywhere: the first column", {{.id = "a", .geo = "  "}, {.id = "b"}}, "Стран", "Стран: —* | —"},
        {"every speed 0: a dash and no highlight", {{.id = "a", .speeds = {0, 0}}, {.id = "b", .speeds = {0}}},
         "Скорость", "Скорость: — | —"},
    };
    for (const auto &c : cases) {
        CatalogProviderList providers;
        for (const TableProvider &p : c.providers)
            providers << tableProvider(p);
        EXPECT_EQ(rowOf(providerComparisonRows(providers), QString::fromUtf8(c.label)), QString::fromUtf8(c.expected))
            << c.what;
    }
}

TEST(ComparisonTableModel, TariffRowsReadThePriceWithoutItsPeriod) {
    const auto entry = [](const QString &id, const QString &price, const QString &period, qint64 speed, bool lte) {
        CatalogTariff t = comparisonTestTariff(id, {}, speed);
        t.price = price;
        t.pricePeriodLabel = period;
        t.subscription = QStringLiteral("1 месяц");
        t.traffic = QStringLiteral("безлимит");
        t.devices = QStringLiteral("3 устройства");
        t.isLte = lte;
        return ComparisonTariffEntry(comparisonTestProvider(QStringLiteral("p")), t);
    };
    // Read with its period, "₽100/12 мес" would be 10012 and lose to ₽200.
    const QList<CompareRowData> rows = tariffComparisonRows(
        {entry("y", "₽100", "/12 мес", 0, true), entry("m", "₽200", "/мес", 0, false), entry("x", "₽100", "/мес", 300, false)});
    // y and x both cost 100, and the left one is starred although its period is longer; the period
    // takes no part in the ranking.
    QStringList shown;
    for (const CompareRowData &row : rows)
        shown << describeRow(row);
    EXPECT_EQ(shown, QStringList({
                         "Цена: ₽100/12 мес* | ₽200/мес | ₽100/мес",
                         "Период: 1 месяц | 1 месяц | 1 месяц",
                         "Трафик: безлимит | безлимит | безлимит",
                         "Устройства: 3 устройства | 3 устройства | 3 устройства",
                         "Скорость: 0 Мбит/с | 0 Мбит/с | 300 Мбит/с*",
                         "LTE: Да | Нет | Нет",
                     }))
        << shown.join(u'\n').toStdString();
    // A tariff speed of 0 is printed as it is, unlike the dash in the provider table, but it earns
    // no star even when alone.
    EXPECT_EQ(rowOf(tariffComparisonRows({entry("z", "₽1", "", 0, false)}), QStringLiteral("Скорость")),
              QStringLiteral("Скорость: 0 Мбит/с"));
}

TEST(ComparisonTableModel, ModeTextsAndTheProviderQuestion) {
    EXPECT_EQ(comparisonSubtitle(ComparisonViewMode::providers), QStringLiteral("Провайдеры · до 3"));
    EXPECT_EQ(comparisonSubtitle(ComparisonViewMode::tariffs), QStringLiteral("Тарифы · до 3"));
    EXPECT_EQ(comparisonAddSlotLabel(ComparisonViewMode::providers), QStringLiteral("Добавить"));
    EXPECT_EQ(comparisonAddSlotLabel(ComparisonViewMode::tariffs), QStringLiteral("Тариф"));

    ComparisonController c;
    c.addProvider(comparisonTestProvider(QStringLiteral("a")));
    EXPECT_TRUE(comparisonOffersProviderQuestion(c));
    c.setMode(ComparisonViewMode::tariffs);
    EXPECT_FALSE(comparisonOffersProviderQuestion(c)) << "the tariff table never asks a provider";
    // Back in providers mode, so the second provider is the only reason left for the answer to
    // turn false.
    c.setMode(ComparisonViewMode::providers);
    c.addProvider(comparisonTestProvider(QStringLiteral("b")));
    EXPECT_FALSE(comparisonOffersProviderQuestion(c));
}

TEST(ComparisonTableModel, ProviderSearchMatchesNameOrGeoWithoutTrimming) {
    CatalogProvider alpha = comparisonTestProvider(QStringLiteral("a"), QStringLiteral("Alpha VPN"));
    alpha.geo = QStringLiteral("Европа");
    CatalogProvider kedr = comparisonTestProvider(QStringLiteral("k"), QStringLiteral("Кедр"));
    kedr.geo = QStringLiteral("СНГ и Европа");
    CatalogProvider solo = comparisonTestProvider(QStringLiteral("s"), QStringLiteral("Solo"));
    solo.geo = QStringLiteral("США");
    const CatalogProviderList all{alpha, kedr, solo};
    const auto ids = [&](const QString &query) {
        QStringList out;
        for (const CatalogProvider &p : filterComparisonProviders(all, query))
            out << p.id;
        return out.join(u',');
    };
    EXPECT_EQ(ids(QString()), QStringLiteral("a,k,s"));
    // Case is ignored for Cyrillic too, and the match may be anywhere in the geo, so СНГ и Европа
    // is found as well.
    EXPECT_EQ(ids(QStringLiteral("ЕВРОПА")), QStringLiteral("a,k"));
    EXPECT_EQ(ids(QStringLiteral("alpha")), QStringLiteral("a"));
    EXPECT_EQ(ids(QStringLiteral(" ")), QStringLiteral("a,k")) << "a lone space filters: names and geos with a blank";
    EXPECT_EQ(ids(QStringLiteral(" solo")), QString()) << "the query is not trimmed";
}

TEST(ComparisonShareImageTest, StoresThePictureInAPrivateFolderAndNeverThroughALink) {
    TempXdg xdg;
    // Under this mask a file created with the usual 0666 would end up as 0644, so the 0600 below
    // has to come from explicit rights.
    ScopedUmask umask(0022);
    const QString folder = ComparisonShareImage::folder();
    ASSERT_TRUE(folder.startsWith(xdg.cacheHome())) << folder.toStdString();
    // An older, wider folder is narrowed; a link left at the file's name is not followed.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Qt's permission bits have four hex digits: owner, current user, group and others. 0x7755 is
    // therefore mode 0755, wider than the 0700 expected after the store.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
    const QString victim = xdg.path() + QStringLiteral("/victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString expected = folder + QStringLiteral("/thepelora_compare.png");
    // The link sits where the picture goes and points at victim.txt. A plain open for writing
    // would follow it and overwrite that file.
    ASSERT_TRUE(QFile::link(victim, expected));

    // The length of 10 is \x89 plus the nine characters after it; the escape ends at P, which is
    // no hex digit.
    const QString path = ComparisonShareImage::store(QByteArray("\x89PNG first", 10));
    EXPECT_EQ(path, expected);
    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));

    // The next share replaces the file.
    EXPECT_EQ(ComparisonShareImage::store(QByteArray("second")), expected);
    // The second content has 6 bytes against 10, so a rewrite without truncation would leave four
    // old bytes behind and fail here.
    QFile stored(expected);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("second"));
}
