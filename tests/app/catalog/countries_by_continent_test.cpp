#include "catalog/countries_by_continent.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <vector>

namespace {

// "Европа: Австрия, Франция / Азия: Япония"
std::string continentGroups(const std::vector<const char *> &names) {
    QStringList input;
    for (const char *n : names)
        input << QString::fromUtf8(n);
    QStringList groups;
    for (const ContinentGroup &g : providerCountriesByContinent(input))
        groups << g.title + QStringLiteral(": ") + g.countries.join(QStringLiteral(", "));
    return groups.join(QStringLiteral(" / ")).toStdString();
}

} // namespace

TEST(CountriesByContinent, GroupsFollowTheTable) {
    const struct {
        std::vector<const char *> names;
        const char *groups;
    } cases[] = {
        {{"Германия", "Япония", "Atlantis"}, "Европа: Германия / Азия: Япония"},
        {{"Atlantis", "Lemuria"}, ""},
        {{" Германия ", "Германия"}, "Европа: Германия"},
        {{"Франция", "Австрия"}, "Европа: Австрия, Франция"},
        {{"Кирибати", "Чили", "ЮАР", "США", "Турция", "Украина"},
         "Европа: Украина / Азия: Турция / Северная Америка: США / Южная Америка: Чили / Африка: ЮАР / Океания: Кирибати"},
        {{"Кот-д’Ивуар", "Кот-д'Ивуар"}, "Африка: Кот-д’Ивуар"},
        {{"Папуа — Новая Гвинея", "Папуа - Новая Гвинея"}, "Океания: Папуа — Новая Гвинея"},
        {{"германия", "Северная  Македония", "Босния и Герцеговина"}, "Европа: Босния и Герцеговина"},
        {{"", "  "}, ""},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(continentGroups(c.names), c.groups) << c.groups;
}

TEST(CountriesByContinent, TableShape) {
    const QList<ContinentCountries> &table = continentCountryTable();
    QStringList shape;
    QSet<QString> distinct;
    qsizetype total = 0;
    for (const ContinentCountries &c : table) {
        shape << c.key + u'=' + QString::number(c.countries.size());
        total += c.countries.size();
        for (const QString &name : c.countries)
            distinct.insert(name);
    }
    EXPECT_EQ(shape.join(u' ').toStdString(), "europe=44 asia=48 northAmerica=16 southAmerica=12 africa=54 oceania=12");
    EXPECT_EQ(distinct.size(), total); // no country sits on two continents
}
