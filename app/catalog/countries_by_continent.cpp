/*
 * Sorts a flat list of Russian country names into continent groups by means of a fixed table. The
 * lookup runs from the table to the input: the names become a set, then the table is walked and
 * the entries found in that set are kept. So the table alone decides the order of the result, and
 * adding or moving a country means editing only the table.
 */
#include "catalog/countries_by_continent.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

// A function-local static: built on the first call, under the thread-safe initialisation C++ gives
// such variables, and kept until the program exits, so callers may hold the reference. Each
// country stands under one continent, because a name listed under two would show in both groups.
// Countries that could go either way have a fixed place: Россия is under Europe, Турция, Кипр and
// Грузия are under Asia.
const QList<ContinentCountries> &continentCountryTable() {
    // "Кот-д’Ивуар" has the typographic apostrophe U+2019; "Папуа — Новая Гвинея" an em dash.
    static const QList<ContinentCountries> table{
        {u"europe"_s, u"Европа"_s,
         {
             u"Албания"_s, u"Андорра"_s, u"Австрия"_s, u"Беларусь"_s, u"Бельгия"_s, u"Босния и Герцеговина"_s,
             u"Болгария"_s, u"Хорватия"_s, u"Чехия"_s, u"Дания"_s, u"Эстония"_s, u"Финляндия"_s, u"Франция"_s,
             u"Германия"_s, u"Греция"_s, u"Венгрия"_s, u"Исландия"_s, u"Ирландия"_s, u"Италия"_s, u"Латвия"_s,
             u"Лихтенштейн"_s, u"Литва"_s, u"Люксембург"_s, u"Мальта"_s, u"Молдова"_s, u"Монако"_s,
             u"Черногория"_s, u"Нидерланды"_s, u"Северная Македония"_s, u"Норвегия"_s, u"Польша"_s,
             u"Португалия"_s, u"Румыния"_s, u"Россия"_s, u"Сан-Марино"_s, u"Сербия"_s, u"Словакия"_s,
             u"Словения"_s, u"Испания"_s, u"Швеция"_s, u"Швейцария"_s, u"Украина"_s, u"Великобритания"_s,
             u"Ватикан"_s
         }},
        {u"asia"_s, u"Азия"_s,
         {
             u"Афганистан"_s, u"Армения"_s, u"Азербайджан"_s, u"Бахрейн"_s, u"Бангладеш"_s, u"Бутан"_s,
             u"Бруней"_s, u"Камбоджа"_s, u"Китай"_s, u"Кипр"_s, u"Грузия"_s, u"Индия"_s, u"Индонезия"_s,
             u"Иран"_s, u"Ирак"_s, u"Израиль"_s, u"Япония"_s, u"Иордания"_s, u"Казахстан"_s, u"Кувейт"_s,
             u"Кыргызстан"_s, u"Лаос"_s, u"Ливан"_s, u"Малайзия"_s, u"Мальдивы"_s, u"Монголия"_s, u"Мьянма"_s,
             u"Непал"_s, u"Северная Корея"_s, u"Южная Корея"_s, u"Оман"_s, u"Пакистан"_s, u"Палестина"_s,
             u"Филиппины"_s, u"Катар"_s, u"Саудовская Аравия"_s, u"Сингапур"_s, u"Шри-Ланка"_s, u"Сирия"_s,
             u"Таджикистан"_s, u"Таиланд"_s, u"Тимор-Лешти"_s, u"Турция"_s, u"Туркменистан"_s, u"ОАЭ"_s,
             u"Узбекистан"_s, u"Вьетнам"_s, u"Йемен"_s
         }},
        {u"northAmerica"_s, u"Северная Америка"_s,
         {
             u"Канада"_s, u"США"_s, u"Мексика"_s, u"Гватемала"_s, u"Белиз"_s, u"Сальвадор"_s, u"Гондурас"_s,
             u"Никарагуа"_s, u"Коста-Рика"_s, u"Панама"_s, u"Куба"_s, u"Ямайка"_s, u"Гаити"_s, u"Доминикана"_s,
             u"Багамы"_s, u"Барбадос"_s
         }},
        {u"southAmerica"_s, u"Южная Америка"_s,
         {
             u"Аргентина"_s, u"Боливия"_s, u"Бразилия"_s, u"Чили"_s, u"Колумбия"_s, u"Эквадор"_s, u"Гайана"_s,
             u"Парагвай"_s, u"Перу"_s, u"Суринам"_s, u"Уругвай"_s, u"Венесуэла"_s
         }},
        {u"africa"_s, u"Африка"_s,
         {
             u"Алжир"_s, u"Ангола"_s, u"Бенин"_s, u"Ботсвана"_s, u"Буркина-Фасо"_s, u"Бурунди"_s,
             u"Кабо-Верде"_s, u"Камерун"_s, u"ЦАР"_s, u"Чад"_s, u"Коморы"_s, u"Конго"_s, u"ДР Конго"_s,
             u"Кот-д’Ивуар"_s, u"Джибути"_s, u"Египет"_s, u"Экваториальная Гвинея"_s, u"Эритрея"_s,
             u"Эсватини"_s, u"Эфиопия"_s, u"Габон"_s, u"Гамбия"_s, u"Гана"_s, u"Гвинея"_s, u"Гвинея-Бисау"_s,
             u"Кения"_s, u"Лесото"_s, u"Либерия"_s, u"Ливия"_s, u"Мадагаскар"_s, u"Малави"_s, u"Мали"_s,
             u"Мавритания"_s, u"Маврикий"_s, u"Марокко"_s, u"Мозамбик"_s, u"Намибия"_s, u"Нигер"_s,
             u"Нигерия"_s, u"Руанда"_s, u"Сан-Томе и Принсипи"_s, u"Сенегал"_s, u"Сейшелы"_s,
             u"Сьерра-Леоне"_s, u"Сомали"_s, u"ЮАР"_s, u"Южный Судан"_s, u"Судан"_s, u"Танзания"_s, u"Того"_s,
             u"Тунис"_s, u"Уганда"_s, u"Замбия"_s, u"Зимбабве"_s
         }},
        {u"oceania"_s, u"Океания"_s,
         {
             u"Австралия"_s, u"Новая Зеландия"_s, u"Фиджи"_s, u"Папуа — Новая Гвинея"_s,
             u"Соломоновы Острова"_s, u"Вануату"_s, u"Самоа"_s, u"Тонга"_s, u"Микронезия"_s, u"Науру"_s,
             u"Палау"_s, u"Кирибати"_s
         }},
    };
    return table;
}

// For example " Германия ", "Япония", "Германия" and "Germany" give two groups: Европа with
// Германия, then Азия with Япония. The repeated name counts once and "Germany" equals no entry.
QList<ContinentGroup> providerCountriesByContinent(const QStringList &countryNames) {
    // A set, since the input's order does not matter: repeats collapse and each table entry costs
    // one hash lookup instead of a scan of the list.
    QSet<QString> names;
    for (const QString &name : countryNames) {
        const QString trimmed = name.trimmed();
        // Tested after trimming, so a list of nothing but blanks leaves the set empty and takes
        // the early return below.
        if (!trimmed.isEmpty())
            names.insert(trimmed);
    }
    QList<ContinentGroup> groups;
    if (names.isEmpty())
        return groups;
    for (const ContinentCountries &continent : continentCountryTable()) {
        // Aggregate initialisation follows the member order of ContinentGroup, countries before
        // title, which is the reverse of ContinentCountries.
        ContinentGroup group{{}, continent.title};
        for (const QString &country : continent.countries) {
            if (names.contains(country))
                group.countries << country;
        }
        // A continent without a match is left out, so no group in the result has an empty country
        // list.
        if (!group.countries.isEmpty())
            groups << group;
    }
    return groups;
}
