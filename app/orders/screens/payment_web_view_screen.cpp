#include "orders/screens/payment_web_view_screen.h"

#include "config/app_config.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/modal_answers.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/top_window_watch.h"
#include "widgets/kit/platform/url_launcher.h"
#include "widgets/kit/web/web_page_engine.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtGui/QGuiApplication>

struct PaymentRuleCell {
    PaymentWebViewScreen *screen = nullptr;
};

namespace {

const QString kPaymentBankAppMissing = QStringLiteral("Не удалось открыть приложение банка. Установите приложение вашего банка.");

// What the log may show of an address: its scheme and host, never the path or query (pay
// links carry order tokens).
QString paymentUrlForLog(const QUrl &url) {
    const QString host = url.host();
    return host.isEmpty() ? url.scheme() + QLatin1Char(':') : url.scheme() + QStringLiteral("://") + host;
}

} // namespace

std::optional<PaymentWebViewOutcome> paymentOutcomeFromUrl(const QUrl &url, const QString &apiBaseUrl) {
    // Only the backend can say how a payment ended: a page's own data:, blob: or relative
    // address saying "payment/done" is no outcome.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !url.path().toLower().contains(QStringLiteral("payment/done")))
        return std::nullopt;
    const QUrl api(apiBaseUrl.trimmed(), QUrl::StrictMode);
    const QString apiHost = api.isValid() ? api.host().toLower() : QString();
    if (apiHost.isEmpty() || url.host().toLower() != apiHost)
        return std::nullopt;
    const QString outcome = QUrlQuery(url).queryItemValue(QStringLiteral("outcome"), QUrl::FullyDecoded).toLower();
    if (outcome == QLatin1String("success"))
        return PaymentWebViewOutcome::success;
    if (outcome == QLatin1String("cancel") || outcome == QLatin1String("failure") || outcome == QLatin1String("failed"))
        return PaymentWebViewOutcome::cancel;
    return PaymentWebViewOutcome::unknown;
}

PaymentNavigation classifyPaymentNavigation(const QUrl &url, const QString &apiBaseUrl) {
    if (const auto outcome = paymentOutcomeFromUrl(url, apiBaseUrl))
        return {PaymentNavigationAction::Finish, *outcome};
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return {PaymentNavigationAction::Load};
    // Pages the engine makes itself (blank frames, inline images, generated files) stay in it.
    if (scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return {PaymentNavigationAction::Load};
    // Only what a payment needs goes to the system: a page that could hand on any scheme could
    // start whatever handler the desktop has registered (file managers, remote shells, package
    // installers), and a deny-list never knows them all.
    if (isPaymentAppScheme(scheme))
        return {PaymentNavigationAction::External};
    return {PaymentNavigationAction::Refuse};
}

bool isPaymentAppScheme(const QString &scheme) {
    // A bank's application as the Faster Payments System (СБП) names it: "bank" and the bank's
    // twelve-digit member id.
    static const QRegularExpression sbpBank(QStringLiteral("^bank[0-9]{12}$"));
    // Banks' and payment services' own schemes, and a mail or a call to the shop's support.
    static const QStringList named = {
        QStringLiteral("sberpay"),     QStringLiteral("sbolpay"),  QStringLiteral("sberbankonline"),
        QStringLiteral("tinkoffbank"), QStringLiteral("tbank"),    QStringLiteral("alfabank"),
        QStringLiteral("vtb"),         QStringLiteral("yoomoney"), QStringLiteral("mailto"),
        QStringLiteral("tel"),
    };
    const QString lower = scheme.toLower();
    return named.contains(lower) || sbpBank.match(lower).hasMatch();
}

namespace {

WebPageOptions paymentPageOptions(const QString &paymentUrl, const std::shared_ptr<PaymentRuleCell> &cell) {
    WebPageOptions options;
    // The address comes from a pay link and is loaded as it is.
    options.url = QUrl(paymentUrl);
    options.title = QStringLiteral("Оплата");
    options.closeResult = QVariant::fromValue(PaymentWebViewOutcome::cancel);
    options.showReload = true;
    options.centredSpinner = true;
    options.errorTitle = QStringLiteral("Не удалось открыть страницу оплаты");
    // A provider's page that never answers would spin for ever.
    options.loadTimeoutMs = PaymentWebViewScreen::kLoadTimeoutMs;
    options.timeoutText = QStringLiteral("Страница оплаты не отвечает. Повторите попытку или откройте её в браузере.");
    options.offerBrowser = true;
    options.name = QString::fromLatin1(PaymentWebViewScreen::kRouteName);
    options.fullscreenDialog = true;
    std::weak_ptr<PaymentRuleCell> weak = cell;
    options.rule = [weak](const WebNavigationRequest &request) {
        const auto held = weak.lock();
        return held && held->screen ? held->screen->decideForRule(request) : WebNavigationDecision::block();
    };
    return options;
}

} // namespace

PaymentWebViewScreen::PaymentWebViewScreen(QString paymentUrl, QWidget *parent)
    : PaymentWebViewScreen(paymentUrl, std::make_shared<PaymentRuleCell>(), parent) {}

PaymentWebViewScreen::PaymentWebViewScreen(const QString &paymentUrl, std::shared_ptr<PaymentRuleCell> cell,
                                           QWidget *parent)
    : WebPageRoute(paymentPageOptions(paymentUrl, cell), parent), mCell(std::move(cell)) {
    setObjectName(QStringLiteral("paymentWebView"));
    mWindowWatch = std::make_unique<TopWindowWatch>(this, [this] { windowStateMayHaveChanged(); });
    mCell->screen = this;
    // Loaded as it comes; one that is no address leaves the page empty, to be closed.
    if (!options().url.isValid())
        qCWarning(lcPurchase) << "payment page: the pay link is not a valid address";
    // Every link of another scheme reaches the rule as a navigation request, gesture or not,
    // and is refused there: the engine itself never hands a link to the system.
    // Without a web engine the page shows its error with the pay link for the browser.
    if (!page())
        return;
    page()->allowUnknownUrlSchemes();
    // Single-page checkouts change their address without a navigation.
    connect(page(), &WebPageEngine::urlChanged, this, &PaymentWebViewScreen::handleUrlChanged);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            applicationPaused();
        else if (state == Qt::ApplicationActive && !TopWindowWatch::isAway(window()))
            applicationResumed();
        // Inactive alone (focus went to another window) changes nothing.
    });
}

PaymentWebViewScreen::~PaymentWebViewScreen() {
    if (mCell)
        mCell->screen = nullptr;
}

WebNavigationDecision PaymentWebViewScreen::decideForRule(const WebNavigationRequest &request) {
    const PaymentNavigation what = classifyPaymentNavigation(request.url, AppConfig::apiBaseUrl());
    switch (what.action) {
    case PaymentNavigationAction::Finish:
        return WebNavigationDecision::finishWith(what.outcome);
    case PaymentNavigationAction::Load:
        return WebNavigationDecision::allow();
    case PaymentNavigationAction::Refuse:
        qCWarning(lcPurchase).noquote() << "payment page: refused a navigation to" << paymentUrlForLog(request.url);
        return WebNavigationDecision::block();
    case PaymentNavigationAction::External:
        openExternal(request.url);
        return WebNavigationDecision::block();
    }
    return WebNavigationDecision::block();
}

void PaymentWebViewScreen::handleUrlChanged(const QUrl &url) {
    if (isFinished() || url.isEmpty())
        return;
    const PaymentNavigation what = classifyPaymentNavigation(url, AppConfig::apiBaseUrl());
    if (what.action == PaymentNavigationAction::Finish)
        finish(QVariant::fromValue(what.outcome));
    else if (what.action == PaymentNavigationAction::External)
        openExternal(url);
}

void PaymentWebViewScreen::openExternal(const QUrl &url) {
    // The engine may report one link twice (the request, then its aborted load).
    if (isFinished() || url == mExternalAsking)
        return;
    mExternalAsking = url;
    // From the event loop: the engine is inside its own navigation call.
    QMetaObject::invokeMethod(
        this, [this, url] { runGuarded(this, QStringLiteral("payment page: external link"), askAndLaunch(url)); },
        Qt::QueuedConnection);
}

QCoro::Task<> PaymentWebViewScreen::askAndLaunch(QUrl url) {
    WidgetGuard guard(this);
    const QString scheme = url.scheme().toLower();
    ConfirmDialogOptions dialog;
    dialog.name = QString::fromLatin1(kExternalDialog);
    dialog.title = QStringLiteral("Открыть приложение?");
    dialog.text = QStringLiteral("Страница оплаты открывает ссылку «%1:» в другом приложении, например в приложении банка.")
                      .arg(scheme);
    dialog.confirmLabel = QStringLiteral("Открыть");
    dialog.cancelLabel = QStringLiteral("Отмена");
    bool confirmed = false;
    try {
        confirmed = co_await showConfirmDialog(this, std::move(dialog));
    } catch (...) {
        logCaughtFailure(lcPurchase(), QStringLiteral("payment page: the external-link dialog"));
    }
    if (!guard)
        co_return;
    mExternalAsking.clear();
    if (isFinished())
        co_return;
    if (!confirmed) {
        qCInfo(lcPurchase).noquote() << "payment page: the user kept" << paymentUrlForLog(url) << "closed";
        co_return;
    }
    const QStringList allowed{scheme};
    if (!launchUrl(url, allowed))
        MessageBar::show(this, kPaymentBankAppMissing);
}

void PaymentWebViewScreen::applicationPaused() { mPausedAtMs = AppClock::nowMs(); }

void PaymentWebViewScreen::applicationResumed() {
    if (!mPausedAtMs)
        return;
    const qint64 away = AppClock::nowMs() - *mPausedAtMs;
    mPausedAtMs.reset();
    if (away / 1000 * 1000 < kReloadAfterBackgroundMs || isFinished() || !isMounted(this))
        return;
    reload();
}

void PaymentWebViewScreen::windowStateMayHaveChanged() {
    const bool away = TopWindowWatch::isAway(mWindowWatch->window());
    if (away && !mPausedAtMs)
        applicationPaused();
    else if (!away && mPausedAtMs)
        applicationResumed();
}

QCoro::Task<std::optional<PaymentWebViewOutcome>> PaymentWebViewScreen::open(QWidget *context, QString paymentUrl) {
    const QString name = QString::fromLatin1(kRouteName);
    std::optional<QVariant> answered = ModalAnswers::intercept(name);
    if (answered) {
        if (answered->metaType() == QMetaType::fromType<PaymentWebViewOutcome>())
            co_return answered->value<PaymentWebViewOutcome>();
        co_return std::nullopt;
    }
    Navigator *navigator = Navigator::maybeOf(context, true);
    if (!navigator) {
        qCWarning(lcPurchase) << "payment page not shown: no navigator";
        co_return std::nullopt;
    }
    RouteOptions route;
    route.kind = RouteKind::Page;
    route.name = name;
    route.fullscreenDialog = true;
    auto *page = new PaymentWebViewScreen(paymentUrl);
    const std::optional<QVariant> result = co_await navigator->push<QVariant>(page, std::move(route));
    if (!result || result->metaType() != QMetaType::fromType<PaymentWebViewOutcome>())
        co_return std::nullopt;
    co_return result->value<PaymentWebViewOutcome>();
}

#include "moc_payment_web_view_screen.cpp"
