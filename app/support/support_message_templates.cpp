/*
 * Holds the ready-made first messages for a support conversation and fills in the provider's name.
 * A caller takes a template from the list or by its id and then asks it for the finished body; the
 * stored templates stay unchanged.
 */
#include "support/support_message_templates.h"

QString SupportMessageTemplate::bodyForProvider(const QString &providerName) const {
    // QString::replace edits in place, so it works on a copy and the template can serve the next
    // provider. With the name "Demo", "({provider})" becomes "(Demo)".
    QString text = body;
    return text.replace(QStringLiteral("{provider}"), providerName);
}

const QList<SupportMessageTemplate> &SupportMessageTemplates::all() {
    static const QList<SupportMessageTemplate> templates = {
        {QStringLiteral("tariff_question"), QStringLiteral("Вопрос по тарифу"),
         QStringLiteral("Здравствуйте! Подскажите, пожалуйста, по тарифу провайдера {provider}.")},
        {QStringLiteral("kp_status"), QStringLiteral("Статус КП / заказа"),
         QStringLiteral("Здравствуйте! Уточняю статус коммерческого предложения ({provider}).")},
        {QStringLiteral("compare_clarify"), QStringLiteral("Уточнение перед выбором"),
         QStringLiteral("Здравствуйте! Хочу уточнить условия тарифа ({provider}) перед выбором.")},
        {QStringLiteral("technical"), QStringLiteral("Технический вопрос"),
         QStringLiteral("Здравствуйте! Вопрос по подключению / настройке ({provider}).")},
        {QStringLiteral("billing"), QStringLiteral("Оплата и продление"),
         QStringLiteral("Здравствуйте! Вопрос по оплате или продлению ({provider}).")},
    };
    return templates;
}

std::optional<SupportMessageTemplate> SupportMessageTemplates::byId(const QString &id) {
    // Only the requested id is trimmed, and letter case matters: " billing " finds a template,
    // "Billing" doesn't.
    const QString wanted = id.trimmed();
    for (const SupportMessageTemplate &t : all()) {
        if (t.id == wanted)
            return t;
    }
    return std::nullopt;
}
