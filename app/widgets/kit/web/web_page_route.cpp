/*
 * Shows a web page with a title bar, load feedback and an error view, and closes with a result
 * when the user or the navigation rule ends it. The engine's callbacks drive it: navigation
 * requests pass through the gate, and load events go to setLoading or showError, which both end in
 * updateBody, where the visible widget is chosen. mLoading and mErrorText hold that visible state,
 * while mDone marks the route as ended and makes later loads and load events no-ops. When no
 * engine starts, mPage stays null and the same widget offers the external browser instead.
 */
#include "widgets/kit/web/web_page_route.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "utils/modal_answers.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/platform/url_launcher.h"
#include "widgets/kit/web/web_page_engine.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <unistd.h>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <exception>

namespace {
constexpr int kWebBarIconSize = 22;
constexpr int kWebProgressHeight = 3;
// What the page says when it could not load: what happened and what to do.
const QString kWebLoadFailedText =
    QStringLiteral("Страница не загрузилась. Проверьте подключение к интернету и нажмите «Повторить».");
// Chromium's net::ERR_ABORTED: a load replaced or cancelled (also every link of a scheme the
// engine does not load), not a failure to show.
constexpr int kWebLoadAborted = -3;

// Compares exactly, so callers pass the scheme in lower case.
bool isWebLoadScheme(const QString &scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Leaves path and query out of the log, since they can carry personal data. A URL without a host,
// such as a mailto one, is logged as its scheme and a colon.
QString webUrlForLog(const QUrl &url) {
    const QString host = url.host();
    return host.isEmpty() ? url.scheme() + QLatin1Char(':') : url.scheme() + QStringLiteral("://") + host;
}

} // namespace

WebNavigationDecision defaultWebNavigation(const WebNavigationRequest &request) {
    const QString scheme = request.url.scheme().toLower();
    if (isWebLoadScheme(scheme))
        return WebNavigationDecision::allow();
    const bool inPage = scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
    // A request with failedLoad set reports a link the engine has already stopped, so there is
    // nothing in the page left to allow for these schemes.
    if (inPage && !request.failedLoad)
        return WebNavigationDecision::allow();
    qCInfo(lcKit).noquote() << "web page: blocked a navigation to" << (scheme.isEmpty() ? QStringLiteral("a URL without scheme") : scheme + QLatin1Char(':'));
    return WebNavigationDecision::block();
}

// Finish is final: it sets mFinished, and later requests are blocked without asking the rule
// again, so a redirect arriving after it cannot produce a second result. A rule that throws counts
// as a block.
WebNavigationDecision WebNavigationGate::decide(const WebNavigationRequest &request) {
    if (mFinished)
        return WebNavigationDecision::block();
    WebNavigationDecision decision;
    try {
        decision = mRule ? mRule(request) : defaultWebNavigation(request);
    } catch (const std::exception &e) {
        qCWarning(lcKit).noquote() << "web page: the navigation rule failed for" << webUrlForLog(request.url) << "-" << e.what();
        return WebNavigationDecision::block();
    } catch (...) {
        // Nothing may escape into the web engine's callback: it would end the program.
        qCWarning(lcKit).noquote() << "web page: the navigation rule failed for" << webUrlForLog(request.url);
        return WebNavigationDecision::block();
    }
    if (decision.action == WebNavigationDecision::Action::Finish)
        mFinished = true;
    return decision;
}

// The build order matters. openEngine creates mStack and settles whether mPage or mNoEngine is
// set; buildErrorView reads mNoEngine and adds its page to that stack; buildBody then places the
// finished stack in the column.
WebPageRoute::WebPageRoute(WebPageOptions options, QWidget *parent)
    : QWidget(parent), mOptions(std::move(options)), mGate(mOptions.rule) {
    setObjectName(QStringLiteral("webPageRoute"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildBar());
    column->addWidget(buildProgressBar());
    const QString noEngineText = openEngine();
    buildErrorView();
    column->addWidget(buildBody(), 1);

    connect(mClose, &QToolButton::clicked, this, [this] { finish(mOptions.closeResult); });
    connect(mReload, &QToolButton::clicked, this, &WebPageRoute::reload);
    // Leaves before the connections below, which need mPage. The close button is already
    // connected, so the route can still be closed.
    if (mNoEngine) {
        showError(noEngineText);
        return;
    }
    connect(mRetry, &QAbstractButton::clicked, this, [this] { load(mOptions.url); });
    connect(mPage, &WebPageEngine::loadingChanged, this, &WebPageRoute::onLoadingChanged);
    connect(mPage, &WebPageEngine::loadProgress, mProgress, &QProgressBar::setValue);
    // A link that asks for a new window opens in this page, through the same rule.
    connect(mPage, &WebPageEngine::newWindowRequested, this, &WebPageRoute::load);
    // A screen reader hears the page by the bar's title: the fixed one, else the page's own.
    mPage->setAccessibleName(mOptions.title);
    if (mOptions.title.isEmpty())
        connect(mPage, &WebPageEngine::titleChanged, this, [this](const QString &title) {
            mTitle->setText(title);
            mPage->setAccessibleName(title);
        });

    // An invalid address starts no load; the view stays empty until load is called.
    if (mOptions.url.isValid())
        load(mOptions.url);
}

// The close button, the title and the reload button.
QWidget *WebPageRoute::buildBar() {
    const AppPalette &palette = AppPalette::of(this);
    mBar = new QWidget;
    mBar->setObjectName(QStringLiteral("webPageBar"));
    auto *bar = new QHBoxLayout(mBar);
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(8);
    mClose = new QToolButton;
    mClose->setObjectName(QStringLiteral("webPageClose"));
    mClose->setAutoRaise(true);
    mClose->setIcon(AppIcons::icon(AppIcon::Close, palette.textPrimary, kWebBarIconSize));
    mClose->setIconSize(QSize(kWebBarIconSize, kWebBarIconSize));
    mClose->setToolTip(QStringLiteral("Закрыть"));
    bar->addWidget(mClose);
    mTitle = new QLabel(mOptions.title);
    mTitle->setObjectName(QStringLiteral("webPageTitle"));
    const TextStyle titleStyle = AppTypography::navTitle(palette);
    mTitle->setFont(titleStyle.font);
    mTitle->setAlignment(Qt::AlignCenter);
    mTitle->setTextInteractionFlags(Qt::NoTextInteraction);
    bar->addWidget(mTitle, 1);
    mReload = new QToolButton;
    mReload->setObjectName(QStringLiteral("webPageReload"));
    mReload->setAutoRaise(true);
    mReload->setIcon(AppIcons::icon(AppIcon::Refresh, palette.textPrimary, kWebBarIconSize));
    mReload->setIconSize(QSize(kWebBarIconSize, kWebBarIconSize));
    mReload->setToolTip(QStringLiteral("Обновить"));
    // Hidden, it keeps its place, so the title stays centred.
    QSizePolicy keepReload = mReload->sizePolicy();
    keepReload.setRetainSizeWhenHidden(true);
    mReload->setSizePolicy(keepReload);
    mReload->setVisible(mOptions.showReload);
    bar->addWidget(mReload);
    return mBar;
}

QProgressBar *WebPageRoute::buildProgressBar() {
    mProgress = new QProgressBar;
    mProgress->setObjectName(QStringLiteral("webPageProgress"));
    mProgress->setRange(0, 100);
    mProgress->setTextVisible(false);
    mProgress->setFixedHeight(kWebProgressHeight);
    // Keeps its height while hidden, so the page does not jump when a load ends.
    QSizePolicy keep = mProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    mProgress->setSizePolicy(keep);
    mProgress->hide();
    return mProgress;
}

// The page's engine in the stack, or a blank in its place when none starts; returns what the page
// then says (it offers the browser instead).
QString WebPageRoute::openEngine() {
    mStack = new QStackedWidget;
    QString noEngineText;
    // Asked before the module is opened, so a process that cannot run the engine does not load it.
    if (const QString noEngine = engineUnavailableReason(); !noEngine.isEmpty()) {
        qCWarning(lcKit).noquote() << "web page: the web engine cannot start:" << noEngine;
        noEngineText = QStringLiteral("Встроенный браузер не запускается от имени root. Откройте страницу в браузере.");
    } else {
        mPage = WebPageEngine::open(this, [this](const WebNavigationRequest &request) { return onNavigationRequest(request); });
        if (!mPage)
            noEngineText = QStringLiteral("Встроенный браузер недоступен. Откройте страницу в браузере.");
    }
    // From here on exactly one of mPage and mNoEngine is set. updateBody relies on this to have a
    // content widget for the stack.
    if (mPage) {
        mPage->view()->setObjectName(QStringLiteral("webPageView"));
        mStack->addWidget(mPage->view());
    } else {
        mNoEngine = new QWidget;
        mStack->addWidget(mNoEngine);
    }

    return noEngineText;
}

// A failed load's title and error, with "Повторить" and the browser.
void WebPageRoute::buildErrorView() {
    const AppPalette &palette = AppPalette::of(this);
    mError = new QWidget;
    mError->setObjectName(QStringLiteral("webPageError"));
    auto *errorColumn = new QVBoxLayout(mError);
    errorColumn->setContentsMargins(24, 24, 24, 24);
    errorColumn->setSpacing(8);
    errorColumn->addStretch(1);
    auto *errorTitle = new QLabel(mOptions.errorTitle.isEmpty() ? QStringLiteral("Не удалось открыть страницу") : mOptions.errorTitle);
    errorTitle->setFont(AppTypography::stepTitle(palette).font);
    errorTitle->setAlignment(Qt::AlignCenter);
    errorTitle->setWordWrap(true);
    errorColumn->addWidget(errorTitle);
    mErrorLabel = new QLabel;
    mErrorLabel->setObjectName(QStringLiteral("webPageErrorText"));
    mErrorLabel->setFont(AppTypography::bodySecondary(palette).font);
    mErrorLabel->setAlignment(Qt::AlignCenter);
    mErrorLabel->setWordWrap(true);
    errorColumn->addWidget(mErrorLabel);
    errorColumn->addSpacing(8);
    mRetry = new KitButton(QStringLiteral("Повторить"), KitButton::Variant::Filled);
    mRetry->setObjectName(QStringLiteral("webPageRetry"));
    errorColumn->addWidget(mRetry, 0, Qt::AlignHCenter);
    // Without an engine this is the one action left on the error view, so it takes the filled look
    // that "Повторить" has otherwise.
    auto *browser = new KitButton(QString::fromUtf8(kOpenInBrowser),
                                  mNoEngine ? KitButton::Variant::Filled : KitButton::Variant::Text);
    browser->setObjectName(QStringLiteral("webPageOpenInBrowser"));
    browser->setEnabled(canLaunchUrl(mOptions.url));
    errorColumn->addWidget(browser, 0, Qt::AlignHCenter);
    // Without an engine there is nothing to retry: the address goes to the browser instead.
    mRetry->setVisible(!mNoEngine);
    browser->setVisible(mNoEngine || mOptions.offerBrowser);
    connect(browser, &QAbstractButton::clicked, this, [this] { launchUrl(mOptions.url); });
    errorColumn->addStretch(1);
    mStack->addWidget(mError);
}

// Creates mSpinner only for the centred variant. updateBody takes its presence as the choice
// between the spinner and the progress bar.
QWidget *WebPageRoute::buildBody() {
    if (mOptions.centredSpinner) {
        // The spinner shares the page's cell and lies above it.
        auto *body = new QWidget;
        auto *cell = new QGridLayout(body);
        cell->setContentsMargins(0, 0, 0, 0);
        cell->addWidget(mStack, 0, 0);
        mSpinner = new KitSpinner(32);
        mSpinner->setObjectName(QStringLiteral("webPageSpinner"));
        mSpinner->hide();
        cell->addWidget(mSpinner, 0, 0, Qt::AlignCenter);
        mSpinner->raise();
        return body;
    }
    return mStack;

}

WebPageRoute::~WebPageRoute() {
    // Stops a pending timeout first, as its callback uses mPage.
    AppClock::cancel(mLoadTimeout);
    // The engine takes its view with it, page first, before the layout would delete the view.
    delete mPage;
}

// Chromium refuses to start as root with its sandbox on. An empty answer means the engine may be
// tried: for an ordinary user, or for root when the environment turns the sandbox off. The flags
// are split at spaces, so --no-sandbox has to stand as a whole word.
QString WebPageRoute::engineUnavailableReason() {
    if (::geteuid() != 0)
        return {};
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' ')).contains(QStringLiteral("--no-sandbox")))
        return {};
    return QStringLiteral("running as root with the sandbox on");
}

QWidget *WebPageRoute::view() const { return mPage ? mPage->view() : nullptr; }

// Entry point for the first address, the retry button and links that ask for a new window. The old
// error is cleared first, so the error view gives way to the page. updateBody is called explicitly
// because setLoading returns early when a load is already running.
void WebPageRoute::load(const QUrl &url) {
    if (mDone || !mPage)
        return;
    mErrorText.clear();
    setLoading(true);
    updateBody();
    mPage->load(url);
}

void WebPageRoute::reload() {
    if (mDone || !mPage)
        return;
    // An empty address means the engine has no page to reload, for instance when none was loaded
    // yet, so the original address is loaded instead.
    if (mPage->url().isEmpty()) {
        load(mOptions.url);
        return;
    }
    mErrorText.clear();
    setLoading(true);
    updateBody();
    mPage->reload();
}

// Ends the route once. mDone is set before setLoading emits its signal, so a listener that calls
// finish again from there gets no second result.
void WebPageRoute::finish(const QVariant &result) {
    if (mDone)
        return;
    mDone = true;
    mGate.close();
    setLoading(false);
    closeWith(result);
}

// Announces the result, then takes the page off its navigator. Listeners of finished may delete
// this widget, and popping routes may delete it or the navigator, hence the guarded pointers
// checked after each such step.
void WebPageRoute::closeWith(const QVariant &result) {
    QPointer<WebPageRoute> self(this);
    emit finished(result);
    if (!self)
        return;
    QPointer<Navigator> navigator = Navigator::maybeOf(this);
    if (!navigator)
        return;
    // The page may sit inside a navigator without being one of its routes. The loop below would
    // then pop routes in search of a match that never comes, so such a page stops at the signal.
    bool listed = false;
    for (const NavRoute &route : navigator->routes())
        listed = listed || route.widget == this;
    if (!listed)
        return;
    // A dialog or sheet opened above the page closes with it.
    while (self && navigator && navigator->currentRoute().widget != this && navigator->pop()) {
    }
    // The result goes with this pop alone; the routes above were popped without one.
    if (self && navigator && navigator->currentRoute().widget == this)
        navigator->pop(result);
}

bool WebPageRoute::onNavigationRequest(const WebNavigationRequest &request) {
    // Remembers what the rule was asked about, so that onLoadingChanged does not ask again when
    // the engine reports the same address as stopped. Reports replayed from there carry failedLoad
    // and are not recorded.
    if (request.mainFrame && !request.failedLoad)
        mLastAskedUrl = request.url;
    const WebNavigationDecision decision = mGate.decide(request);
    switch (decision.action) {
    case WebNavigationDecision::Action::Allow:
        return true;
    case WebNavigationDecision::Action::Block:
        return false;
    case WebNavigationDecision::Action::Finish:
        // Set at once although the closing is queued: until closeWith runs, load events, the
        // timeout and the close button find the route done, and the rule's result is the one
        // delivered. The queued call is dropped if this widget is deleted first.
        mDone = true;
        setLoading(false);
        // From the event loop: the engine is inside its own navigation call.
        QMetaObject::invokeMethod(this, [this, result = decision.result] { closeWith(result); }, Qt::QueuedConnection);
        return false;
    }
    return false;
}

void WebPageRoute::onLoadingChanged(const WebLoadEvent &info) {
    if (mDone)
        return;
    const QUrl url = info.url;
    const WebLoadEvent::Status status = info.status;
    if (!isWebLoadScheme(url.scheme().toLower())) {
        // A link of another scheme followed without a user gesture: the engine stops it
        // without asking, so it goes through the rule here (which may finish the route or hand
        // the link to the system). The page stays as it was.
        const bool ended = status == WebLoadEvent::Status::Stopped || status == WebLoadEvent::Status::Failed;
        // A blocked link click was recorded in onNavigationRequest, so its address matches here
        // and the rule is not run twice. A link the engine stopped by itself does not match and is
        // put to the rule now, with failedLoad set.
        if (ended && !url.isEmpty() && url != mLastAskedUrl)
            onNavigationRequest({url, WebNavigationType::Other, true, true});
        // Forgotten after the end of the load, so the same link followed again later reaches the
        // rule again.
        if (ended)
            mLastAskedUrl.clear();
        return;
    }
    switch (status) {
    case WebLoadEvent::Status::Started:
        mErrorText.clear();
        setLoading(true);
        updateBody();
        return;
    // A stop is no error by itself. After a timeout this event also arrives, and as mErrorText is
    // left alone here the timeout message stays visible.
    case WebLoadEvent::Status::Succeeded:
    case WebLoadEvent::Status::Stopped:
        setLoading(false);
        return;
    case WebLoadEvent::Status::Failed:
        break;
    }
    // Ends the loading state but keeps the current page. A link blocked by the rule or a load
    // replaced by another must not bring up the error view.
    if (info.errorCode == kWebLoadAborted) {
        setLoading(false);
        return;
    }
    qCInfo(lcKit).noquote() << "web page: loading" << webUrlForLog(url) << "failed:" << info.errorCode << info.errorString;
    // Chromium's own words ("net::ERR_…") stay in the log.
    showError(kWebLoadFailedText);
}

// Cancels before arming, so at most one timer is pending. A limit of 0 or less means no timeout.
void WebPageRoute::armLoadTimeout(bool loading) {
    AppClock::cancel(mLoadTimeout);
    mLoadTimeout.reset();
    if (!loading || mOptions.loadTimeoutMs <= 0 || !mPage)
        return;
    mLoadTimeout = AppClock::singleShot(mOptions.loadTimeoutMs, this, [this] {
        // The load may have ended or the route closed by the time the timer fires; a late call
        // must not replace a loaded page with an error.
        if (mDone || !mLoading)
            return;
        qCInfo(lcKit).noquote() << "web page: no answer within" << mOptions.loadTimeoutMs << "ms; the load is stopped";
        mPage->stop();
        showError(mOptions.timeoutText);
    });
}

// Acts on changes alone, so the Started event that follows load neither resets the progress nor
// extends the deadline. With a limit of 10000 ms, another Started at 8000 ms still leaves the
// timeout at 10000 ms.
void WebPageRoute::setLoading(bool loading) {
    if (mLoading == loading)
        return;
    mLoading = loading;
    armLoadTimeout(loading);
    if (loading)
        mProgress->setValue(0);
    updateBody();
    emit loadingChanged(loading);
}

// Derives the visible widgets from mLoading, mErrorText and mSpinner, so it can be called at any
// time and repeatedly. The error view needs both a text and no running load; during a retry the
// page shows.
void WebPageRoute::updateBody() {
    mProgress->setVisible(mLoading && !mSpinner);
    if (mSpinner)
        mSpinner->setVisible(mLoading);
    QWidget *content = mPage ? mPage->view() : mNoEngine;
    mStack->setCurrentWidget(!mLoading && !mErrorText.isEmpty() ? mError : content);
}

// Sets mLoading directly instead of through setLoading, which would return early when nothing is
// loading, as in the constructor without an engine. The state is complete before the signals go
// out, so listeners see the error already in place. An empty text becomes the general failure
// message.
void WebPageRoute::showError(const QString &text) {
    mErrorText = text.isEmpty() ? kWebLoadFailedText : text;
    mErrorLabel->setText(mErrorText);
    mLoading = false;
    armLoadTimeout(false);
    updateBody();
    emit loadingChanged(false);
    emit loadFailed(mErrorText);
}

// Shows the page on the navigator around context and suspends until it is popped. The name gets
// its default first because both the intercepted answers and the route use it; an intercepted
// answer returns before a page is created.
QCoro::Task<QVariant> WebPageRoute::open(QWidget *context, WebPageOptions options) {
    if (options.name.isEmpty())
        options.name = QStringLiteral("web_page");
    if (auto answer = ModalAnswers::intercept(options.name))
        co_return *answer;
    Navigator *navigator = Navigator::maybeOf(context);
    if (!navigator) {
        qCWarning(lcKit).noquote() << "web page" << options.name << "not shown: no navigator";
        co_return QVariant();
    }
    // Filled in before options is moved into the page, since name and fullscreenDialog are read
    // from it here.
    RouteOptions route;
    route.kind = RouteKind::Page;
    route.name = options.name;
    route.fullscreenDialog = options.fullscreenDialog;
    auto *page = new WebPageRoute(std::move(options));
    const std::optional<QVariant> result = co_await navigator->push<QVariant>(page, std::move(route));
    // A pop without a result gives an invalid QVariant, the same value as when no navigator was
    // found.
    co_return result.value_or(QVariant());
}

#include "moc_web_page_route.cpp"
