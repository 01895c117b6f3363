/*
 * Gates the support request behind a full account: the coroutine suspends while the user is asked,
 * and only a granted account with the page still there leads on to openSupport.
 */
#include "reviews/widgets/report_navigation_service.h"

#include "accounts/screens/account_gate.h"
#include "navigation/app_shell_service.h"
#include "widgets/kit/lifetime/widget_guard.h"

QCoro::Task<> openPeloraReportFlow(QWidget *context, QString providerId, QString source) {
    // Taken before the wait, because the page can be destroyed while the coroutine is suspended.
    WidgetGuard guard(context);
    FullAccountOptions options;
    options.title = QStringLiteral("Нужен аккаунт");
    options.description = QStringLiteral("Чтобы отправить жалобу, создайте аккаунт — мы свяжемся с вами по почте, "
                                         "если потребуется уточнить детали.");
    const bool granted = co_await ensureFullAccount(context, std::move(options));
    if (!granted || !guard)
        co_return;
    AppShellService::instance().openSupport(
        {.openReport = true, .reportSource = source, .contextProviderId = providerId});
}
