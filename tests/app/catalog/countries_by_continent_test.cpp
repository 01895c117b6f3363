/*
 * Checks that country names are sorted into continent groups by a fixed table, and that the table
 * itself holds no repeats. Names go through providerCountriesByContinent, and the resulting groups
 * are flattened into one string, so a single comparison covers titles, membership and order.
 */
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

// Order comes from the table, not the input: Франция before Австрия still gives "Европа: Австрия,
// Франция". Names missing from the table vanish, and a continent left without countries gets no
// group, so Atlantis and Lemuria alone give "". Matching is case-sensitive: "германия" is dropped.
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

// A country listed twice would show in two groups of the countries sheet.
TEST(CountriesByContinent, NoCountrySitsOnTwoContinents) {
    QSet<QString> distinct;
    qsizetype total = 0;
    for (const ContinentCountries &c : continentCountryTable()) {
        total += c.countries.size();
        for (const QString &name : c.countries)
            distinct.insert(name);
    }
    // The set drops repeats while total counts them, so one name listed twice, even within a
    // single continent, makes the two differ.
    EXPECT_EQ(distinct.size(), total);
}
