/*
 * Holds the help texts as data and opens support on behalf of the help page. The list of sections
 * is assembled on the first request and kept for the rest of the program, so callers read one
 * shared, constant list. The support action goes through AppShellService instead of a page of its
 * own.
 */
#include "profile/guide_faq_content.h"

#include "navigation/app_shell_service.h"

namespace {

// Takes narrow literals and decodes them as UTF-8, which the Cyrillic text needs. Long answers are
// written as adjacent literals that the compiler joins with nothing between them, so each piece
// that continues must keep the space at its end.
GuideFaqItem guideFaqItem(const char *question, const char *answer) {
    return {QString::fromUtf8(question), QString::fromUtf8(answer)};
}

// The nesting is section, then title and item list, then question and answer. The order written
// here is the order in the returned list, so moving an entry moves it for the reader too.
QList<GuideFaqSection> buildGuideFaqSections() {
    return {
        {QStringLiteral("О приложении"),
         {
             // The application carries a VPN client for imported subscriptions; the answer says
             // so rather than deny it.
             guideFaqItem("ThePelora — это VPN-клиент?",
                          "Да, но не только. На вкладке «VPN» есть встроенный VPN-клиент: он импортирует "
                          "подписки — купленные в приложении или добавленные по ссылке — и подключается к "
                          "серверам провайдера из подписки. Ещё это каталог и инструмент сравнения независимых "
                          "провайдеров, запросов коммерческих предложений и поддержки."),
             guideFaqItem("Чем приложение отличается от сайта?",
                          "В приложении: подбор VPN по критериям, сравнение провайдеров и тарифов, сохранение "
                          "сравнений, отслеживание запросов КП, чат поддержки с вложениями, push-уведомления и "
                          "офлайн-доступ к сохранённому каталогу."),
         }},
        {QStringLiteral("Подбор и сравнение"),
         {
             guideFaqItem("Как работает «Подбор VPN»?",
                          "Вы отвечаете на вопросы о сценарии, регионе, LTE, бюджете и устройствах. Приложение "
                          "рассчитывает топ-3 провайдера с пояснением, почему они подходят."),
             guideFaqItem("Можно ли сравнить тарифы?",
                          "Да. На вкладке «Сравнение» переключите режим «Тарифы» и добавьте до трёх тарифов из "
                          "разных провайдеров."),
         }},
        {QStringLiteral("Запросы и поддержка"),
         {
             guideFaqItem("Что такое запрос коммерческого предложения (КП)?",
                          "Вы выбираете тариф и отправляете запрос с email. Сервер передаёт заявку выбранному "
                          "провайдеру. Статус можно отслеживать в разделе «Моя активность»."),
             guideFaqItem("Как связаться с поддержкой?",
                          "Вкладка «Поддержка» — чат по провайдеру с текстом и фото. Ответы приходят "
                          "push-уведомлениями, если они включены в настройках."),
             guideFaqItem("Кто отвечает: провайдер или ThePelora?",
                          "По тарифу и заказу отвечает провайдер в отдельном чате. Споры, жалобы и баги "
                          "приложения — в обращении ThePelora (платформа). Из чата с провайдером можно "
                          "эскалировать в ThePelora, если вопрос не решён."),
         }},
        {QStringLiteral("Аккаунт и данные"),
         {
             guideFaqItem("Как удалить аккаунт?",
                          "Профиль → «Аккаунт и данные» → удаление аккаунта. Действие необратимо."),
         }},
    };
}

} // namespace

// The reference stays valid after the call because the list is a function-local static. C++
// initialises it once, even if several threads make the first call together.
const QList<GuideFaqSection> &guideFaqSections() {
    static const QList<GuideFaqSection> sections = buildGuideFaqSections();
    return sections;
}

// Only source is named in the request, so its remaining fields, if it has any, keep their
// defaults. The value marks the request as coming from the help page.
void openSupportFromGuideFaq() { AppShellService::instance().openSupport({.source = QStringLiteral("faq")}); }
