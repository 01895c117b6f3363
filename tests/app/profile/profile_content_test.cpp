/*
 * Pins the fixed texts of the help and of the activity list, and what choosing an entry does to
 * the shell. The texts are compared item by item with tables written out here, so a change of
 * wording or order has to be made in both places. The navigation tests call the functions
 * directly, without widgets, and read the effect from the AppShellService singleton: its tab, its
 * support signal and the pending intent that names the source of a request. The two groups have to
 * agree: the targets marked as leaving are those that switch to the support tab.
 */
#include "profile/guide_faq_content.h"
#include "profile/my_activity_entries.h"
#include "navigation/app_shell_service.h"

#include <gtest/gtest.h>

namespace {

// Gives UTF-8 bytes, so the Russian texts can be compared with the plain literals of the tables
// and printed readably on a mismatch.
std::string faqText(const QString &s) { return s.toStdString(); }

} // namespace

// Every text of the help, in order: a changed word shows here.
TEST(GuideFaqContentTest, SectionsQuestionsAndAnswersInOrder) {
    struct Expected {
        const char *section;
        // Question first, answer second.
        std::vector<std::pair<const char *, const char *>> items;
    };
    // Neighbouring literals are joined with nothing between them, so the space at the end of a
    // piece is part of the text: without it two words would run together.
    const std::vector<Expected> expected = {
        {"О приложении",
         {{"ThePelora — это VPN-клиент?",
           "Да, но не только. На вкладке «VPN» есть встроенный VPN-клиент: он импортирует подписки — купленные в "
           "приложении или добавленные по ссылке — и подключается к серверам провайдера из подписки. Ещё это каталог и "
           "инструмент сравнения независимых провайдеров, запросов коммерческих предложений и поддержки."},
          {"Чем приложение отличается от сайта?",
           "В приложении: подбор VPN по критериям, сравнение провайдеров и тарифов, сохранение сравнений, отслеживание "
           "запросов КП, чат поддержки с вложениями, push-уведомления и офлайн-доступ к сохранённому каталогу."}}},
        {"Подбор и сравнение",
         {{"Как работает «Подбор VPN»?",
           "Вы отвечаете на вопросы о сценарии, регионе, LTE, бюджете и устройствах. Приложение рассчитывает топ-3 "
           "провайдера с пояснением, почему они подходят."},
          {"Можно ли сравнить тарифы?",
           "Да. На вкладке «Сравнение» переключите режим «Тарифы» и добавьте до трёх тарифов из разных провайдеров."}}},
        {"Запросы и поддержка",
         {{"Что такое запрос коммерческого предложения (КП)?",
           "Вы выбираете тариф и отправляете запрос с email. Сервер передаёт заявку выбранному провайдеру. Статус можно "
           "отслеживать в разделе «Моя активность»."},
          {"Как связаться с поддержкой?",
           "Вкладка «Поддержка» — чат по провайдеру с текстом и фото. Ответы приходят push-уведомлениями, если они "
           "включены в настройках."},
          {"Кто отвечает: провайдер или ThePelora?",
           "По тарифу и заказу отвечает провайдер в отдельном чате. Споры, жалобы и баги приложения — в обращении "
           "ThePelora (платформа). Из чата с провайдером можно эскалировать в ThePelora, если вопрос не решён."}}},
        {"Аккаунт и данные",
         {{"Как удалить аккаунт?", "Профиль → «Аккаунт и данные» → удаление аккаунта. Действие необратимо."}}},
    };
    const QList<GuideFaqSection> &sections = guideFaqSections();
    // Stops here if the counts differ, because the loop indexes the real list by the size of the
    // expected one. The same guard stands before the inner loop.
    ASSERT_EQ(sections.size(), qsizetype(expected.size()));
    for (size_t s = 0; s < expected.size(); ++s) {
        SCOPED_TRACE(expected[s].section);
        EXPECT_EQ(faqText(sections[s].title), expected[s].section);
        ASSERT_EQ(sections[s].items.size(), qsizetype(expected[s].items.size()));
        for (size_t i = 0; i < expected[s].items.size(); ++i) {
            EXPECT_EQ(faqText(sections[s].items[i].question), expected[s].items[i].first);
            EXPECT_EQ(faqText(sections[s].items[i].answer), expected[s].items[i].second);
        }
    }
}

// The application has a VPN client for imported subscriptions: the help must not deny it.
TEST(GuideFaqContentTest, TheVpnClientQuestionIsAnsweredTruthfully) {
    const GuideFaqItem &item = guideFaqSections().first().items.first();
    // The item is found by position, so its question is asserted first: had another item moved to
    // the front, the checks below would be about the wrong answer.
    ASSERT_EQ(item.question, QStringLiteral("ThePelora — это VPN-клиент?"));
    EXPECT_TRUE(item.answer.startsWith(QStringLiteral("Да")));
    EXPECT_TRUE(item.answer.contains(QStringLiteral("VPN-клиент")));
    EXPECT_TRUE(item.answer.contains(QStringLiteral("подписки")));
    EXPECT_FALSE(item.answer.startsWith(QStringLiteral("Нет")));
    // Looked for in the whole answer and not just at its start, since a denial further down would
    // contradict the opening yes.
    EXPECT_FALSE(item.answer.contains(QStringLiteral("не устанавливает VPN")));
    EXPECT_FALSE(item.answer.contains(QStringLiteral("не маршрутизирует трафик")));
}

TEST(GuideFaqContentTest, WritingToSupportLeavesARequestFromTheHelp) {
    AppShellService &shell = AppShellService::instance();
    openSupportFromGuideFaq();
    EXPECT_EQ(shell.tab().value(), AppShellService::SupportTab);
    // An absolute 1, so this relies on a signal that starts from 0. The activity cases below share
    // one shell in a loop and compare differences instead.
    EXPECT_EQ(shell.supportSignal().value(), 1);
    EXPECT_EQ(shell.takePendingSupportIntent(), (SupportOpenIntent{.source = QStringLiteral("faq")}));
}

TEST(MyActivityEntriesTest, FourEntriesInOrder) {
    struct Expected {
        uint icon;
        const char *title;
        const char *subtitle;
        MyActivityTarget target;
        bool leaves;
    };
    const Expected expected[] = {
        {0xF397, "Мои подписки", "Покупки, ссылки и подключение VPN", MyActivityTarget::SubscriptionsHub, false},
        {0xF2D3, "Мои покупки", "Заказы и оплата в приложении", MyActivityTarget::Purchases, false},
        {0xF3CD, "Чаты поддержки", "Переписка с провайдерами", MyActivityTarget::SupportChats, true},
        {0xF45F, "Новое обращение", "Тип обращения и выбор провайдера", MyActivityTarget::NewSupportRequest, true},
    };
    const QList<MyActivityEntry> &entries = myActivityEntries();
    // The loop indexes up to 3, so another count has to end the test here.
    ASSERT_EQ(entries.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(entries[i].icon, expected[i].icon);
        EXPECT_EQ(faqText(entries[i].title), expected[i].title);
        EXPECT_EQ(faqText(entries[i].subtitle), expected[i].subtitle);
        EXPECT_EQ(entries[i].target, expected[i].target);
        EXPECT_EQ(myActivityLeavesForSupport(entries[i].target), expected[i].leaves);
    }
}

TEST(MyActivityEntriesTest, SupportEntriesAskTheShellForTheSupportTab) {
    struct Case {
        const char *name;
        MyActivityTarget target;
        int tab;
        // How far the signal moves in the case, not its value: 1 for a new request, 0 for the
        // others.
        int supportSignal;
        std::optional<SupportOpenIntent> pending;
    };
    const Case cases[] = {
        {"chats switch tabs only", MyActivityTarget::SupportChats, AppShellService::SupportTab, 0, std::nullopt},
        {"a new request carries its source", MyActivityTarget::NewSupportRequest, AppShellService::SupportTab, 1,
         SupportOpenIntent{.source = QStringLiteral("activity")}},
        {"subscriptions leave the shell alone", MyActivityTarget::SubscriptionsHub, AppShellService::ProfileTab, 0,
         std::nullopt},
        {"purchases leave the shell alone", MyActivityTarget::Purchases, AppShellService::ProfileTab, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppShellService &shell = AppShellService::instance();
        // Each case starts from the profile tab, so an entry that leaves the shell alone is seen
        // to stay there and a support entry is seen to move.
        shell.setTab(AppShellService::ProfileTab);
        // The singleton keeps its signal between cases: those after the new request start from a
        // raised value, so only the difference is compared.
        const int signalBefore = shell.supportSignal().value();
        applyMyActivitySupportEntry(c.target);
        EXPECT_EQ(shell.tab().value(), c.tab);
        EXPECT_EQ(shell.supportSignal().value() - signalBefore, c.supportSignal);
        // Only the new request leaves an intent. The cases after it expect none, so it must not
        // carry over from one to the next.
        EXPECT_EQ(shell.takePendingSupportIntent(), c.pending);
    }
}
