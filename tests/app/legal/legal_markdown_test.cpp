/*
 * Runs raw legal texts through the cleaning step and compares the body and the lifted meta lines
 * with what each case expects. One table covers the cleaning rules and the order in which they
 * act; a second test fills the meta structure by hand to check how it treats empty values.
 */
#include "test_support.h"

#include "legal/legal_markdown.h"

namespace {

const QString kPrivacyTitle = QStringLiteral("Политика конфиденциальности");

struct LegalMarkdownCase {
    const char *name;
    QString raw;
    // A cleaned body ends in exactly one line feed. The raw text used as a fallback is trimmed and
    // has none.
    QString expectedBody;
    // Always in the order version, date, operator, whatever their order in the raw text.
    QStringList expectedChips;
};

} // namespace

TEST(LegalMarkdown, PrepareCleansTheBodyAndLiftsTheMetaLines) {
    // Some cases pin the order of the steps. Gaps between bullets collapse before a hyphen gets
    // its blank, so "-a", blank, "-b" keeps its blank line, while "- a", blank, "- b" loses it.
    // Meta lines are picked up even inside a table of contents that is itself dropped. When
    // nothing is left after cleaning, the body falls back to the trimmed raw text, title and meta
    // lines included, and the chips are still filled. A line holding only spaces or a carriage
    // return counts as blank.
    const LegalMarkdownCase cases[] = {
        {"title heading in other capitalisation and spacing goes",
         QStringLiteral("#   ПОЛИТИКА \t конфиденциальности \nТекст"), QStringLiteral("Текст\n"), {}},
        {"another first-level heading stays", QStringLiteral("# Общие положения\nТекст"),
         QStringLiteral("# Общие положения\nТекст\n"), {}},
        {"a second-level heading with the title stays", QStringLiteral("## Политика конфиденциальности\nТекст"),
         QStringLiteral("## Политика конфиденциальности\nТекст\n"), {}},
        {"meta lines leave the body in any order, the later date wins",
         QStringLiteral("Оператор: ООО Ромашка\nДата: 01.01.2025\n  Версия 2.0\nДата: 02.02.2026\nТекст"),
         QStringLiteral("Текст\n"),
         {QStringLiteral("Версия 2.0"), QStringLiteral("Дата: 02.02.2026"), QStringLiteral("Оператор: ООО Ромашка")}},
        {"a version line needs its blank", QStringLiteral("Версия:1\nВерсии 2\nТекст"),
         QStringLiteral("Версия:1\nВерсии 2\nТекст\n"), {}},
        {"a table of contents goes up to the next second-level heading",
         QStringLiteral("Вступление\nСодержание\n- Раздел 1\n\n1. Раздел 2\n### Не раздел\n## Раздел 1\nТекст раздела"),
         QStringLiteral("Вступление\n## Раздел 1\nТекст раздела\n"), {}},
        {"meta lines inside the contents still count",
         QStringLiteral("Содержание:\nВерсия 3\nindex.html\n- a\n## Раздел\nТекст"), QStringLiteral("## Раздел\nТекст\n"),
         {QStringLiteral("Версия 3")}},
        {"lines naming an html file go, sentences mentioning one stay",
         QStringLiteral("privacy.html\nTERMS-Summary.HTML\n  data_safety.html  \nСм. privacy.html на сайте\nТекст"),
         QStringLiteral("См. privacy.html на сайте\nТекст\n"), {}},
        {"a hyphen before a word gets its blank",
         QStringLiteral("-Пункт\n- Уже с пробелом\n-\nТекст -слово\n--x"),
         QStringLiteral("- Пункт\n- Уже с пробелом\n-\nТекст -слово\n- -x\n"), {}},
        {"one blank line between bullets goes, two leave one",
         QStringLiteral("- a\n\n- b\n\n\n- c\n  \n- d"), QStringLiteral("- a\n- b\n\n- c\n- d\n"), {}},
        {"bullets without their blank are not yet bullets when gaps collapse", QStringLiteral("-a\n\n-b"),
         QStringLiteral("- a\n\n- b\n"), {}},
        {"runs of blank lines shrink to one", QStringLiteral("\n\na\n\n\n\nb\n\n\n"), QStringLiteral("a\n\nb\n"), {}},
        {"only meta lines and the title: the raw text, trimmed",
         QStringLiteral("\n# Политика конфиденциальности\nВерсия 1\nДата: 2\n\n"),
         QStringLiteral("# Политика конфиденциальности\nВерсия 1\nДата: 2"),
         {QStringLiteral("Версия 1"), QStringLiteral("Дата: 2")}},
        {"Windows line ends: split at line feeds, carriage returns stay in kept lines",
         QStringLiteral("# Политика конфиденциальности\r\nВерсия 1\r\nТекст\r\n- a\r\n\r\n- b\r\n"),
         QStringLiteral("Текст\r\n- a\r\n- b\n"), {QStringLiteral("Версия 1")}},
        {"empty text", QString(), QString(), {}},
    };
    for (const LegalMarkdownCase &c : cases) {
        const LegalPreparedDocument prepared = LegalMarkdown::prepare(c.raw, kPrivacyTitle);
        // Compared as UTF-8 std::string, so that a failure prints the Cyrillic text and its line
        // breaks legibly.
        EXPECT_EQ(prepared.body.toStdString(), c.expectedBody.toStdString()) << c.name;
        EXPECT_EQ(prepared.meta.chips().join(QLatin1Char('|')).toStdString(), c.expectedChips.join(QLatin1Char('|')).toStdString())
            << c.name;
        // hasAny() has to agree with the chips: true exactly when at least one is expected.
        EXPECT_EQ(prepared.meta.hasAny(), !c.expectedChips.isEmpty()) << c.name;
    }
}

TEST(LegalMarkdown, EmptyMetaLinesAreNoChips) {
    LegalDocMeta meta;
    // Assigning an empty date must count the same as having none.
    meta.date = QString();
    EXPECT_FALSE(meta.hasAny());
    EXPECT_TRUE(meta.chips().isEmpty());
    meta.operatorLine = QStringLiteral("Оператор: X");
    EXPECT_TRUE(meta.hasAny());
    // The empty date set above adds no blank chip beside the operator's, whose line is shown
    // whole, label included.
    EXPECT_EQ(meta.chips(), QStringList{QStringLiteral("Оператор: X")});
}
