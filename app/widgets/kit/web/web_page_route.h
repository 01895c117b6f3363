#pragma once

#include "utils/app_clock.h"

#include <QtCore/QMetaType>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class KitButton;
class KitSpinner;
class WebPageEngine;
struct WebLoadEvent;

// How a navigation inside a web page started.
enum class WebNavigationType { Link, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

// One navigation the web page is about to make. failedLoad: the engine gave up on the URL
// before asking (a link of a scheme it cannot load, followed without a user gesture); allowing
// such a request does nothing.
struct WebNavigationRequest {
    QUrl url;
    WebNavigationType type = WebNavigationType::Other;
    bool mainFrame = true;
    bool failedLoad = false;
};

// What the page does with a navigation: load it, drop it, or close the route with result.
struct WebNavigationDecision {
    enum class Action { Allow, Block, Finish };
    Action action = Action::Allow;
    QVariant result; // Finish only

    static WebNavigationDecision allow() { return {Action::Allow, {}}; }
    static WebNavigationDecision block() { return {Action::Block, {}}; }
    static WebNavigationDecision finish(QVariant result) { return {Action::Finish, std::move(result)}; }
    template <typename T>
    static WebNavigationDecision finishWith(const T &value) {
        return finish(QVariant::fromValue(value));
    }
};

using WebNavigationRule = std::function<WebNavigationDecision(const WebNavigationRequest &)>;

// The rule of a page that names none: the web's own schemes (http, https, and about, data and
// blob inside the page) load; every other scheme is blocked and logged, so the engine never
// hands a link to the system by itself (use launchUrl from a rule for that).
WebNavigationDecision defaultWebNavigation(const WebNavigationRequest &request);

// The decision half of a web page route, without the engine: asks the rule (or the default
// one), and once a rule has finished the route blocks every later navigation, so the result is
// given once. A rule that throws blocks the navigation (logged).
class WebNavigationGate {
public:
    explicit WebNavigationGate(WebNavigationRule rule = {}) : mRule(std::move(rule)) {}
    WebNavigationDecision decide(const WebNavigationRequest &request);
    // Ends the gate without a rule (the close button): later navigations are blocked.
    void close() { mFinished = true; }
    bool isFinished() const { return mFinished; }

private:
    WebNavigationRule mRule;
    bool mFinished = false;
};

struct WebPageOptions {
    QUrl url;
    QString title;            // fixed title; empty: the loaded page's own title
    WebNavigationRule rule;   // empty: defaultWebNavigation
    QVariant closeResult;     // what the close button finishes with; invalid: no result
    bool showReload = false;  // a reload button in the bar
    bool centredSpinner = false; // while loading, a spinner centred over the page instead of the thin bar
    QString errorTitle;       // above the error of a failed load; empty: "Не удалось открыть страницу"
    // Bound of one load on the App's clock; 0: none. A load that has not ended by then is stopped
    // and shows timeoutText as its error.
    qint64 loadTimeoutMs = 0;
    QString timeoutText;
    // The error offers the address in the browser beside "Повторить".
    bool offerBrowser = false;
    QString name;             // route name and ModalAnswers key; empty: "web_page"
    bool fullscreenDialog = false;
};

// A web page as a route: a bar (close button, title, optional reload), a thin loading bar and
// the page itself over Qt WebEngine (opened on the first page, see WebPageEngine), every
// navigation passing through the options' rule. The
// route closes with the result of the first rule that finishes, with closeResult from the close
// button, or with no result when it is closed otherwise (a back request). A failed load shows
// its error with a retry button that loads the first URL again; a route whose engine cannot
// start shows why with its address to open in the browser. Pages share one off-the-record
// profile: nothing a page stores outlives the process.
//
// Objects tests find: "webPageBar", "webPageClose", "webPageTitle", "webPageReload",
// "webPageProgress", "webPageSpinner", "webPageView", "webPageError", "webPageErrorText",
// "webPageRetry", "webPageOpenInBrowser" (kit buttons).
class WebPageRoute : public QWidget {
    Q_OBJECT
public:
    explicit WebPageRoute(WebPageOptions options, QWidget *parent = nullptr);
    ~WebPageRoute() override;

    // Pushes a route for options on the navigator of context and completes with its result.
    // Asks ModalAnswers first (options.name): a queued answer is the result and nothing is
    // loaded. Without a navigator: logged, no result.
    static QCoro::Task<QVariant> open(QWidget *context, WebPageOptions options);
    // open with a typed result: none unless the route finished with a T.
    template <typename T>
    static QCoro::Task<std::optional<T>> openFor(QWidget *context, WebPageOptions options);

    // Why no web engine can start in this process, empty when it can: run as root, Chromium
    // ends the whole program unless its sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1 or
    // --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS). A route then makes no engine at all.
    static QString engineUnavailableReason();
    static constexpr const char *kOpenInBrowser = "Открыть в браузере";

    // Null when the engine is unavailable.
    QWidget *view() const;
    WebPageEngine *page() const { return mPage; }
    const WebPageOptions &options() const { return mOptions; }
    bool isLoading() const { return mLoading; }
    QString errorText() const { return mErrorText; }
    bool isFinished() const { return mDone; }

    void load(const QUrl &url);
    // Reloads the current page (the first URL when nothing loaded yet); nothing once finished.
    void reload();
    // Closes the route with result, once; later calls do nothing. Routes above it close first.
    void finish(const QVariant &result);

signals:
    void loadingChanged(bool loading);
    void loadFailed(const QString &errorText);
    void finished(const QVariant &result);

private:
    QWidget *buildBar();
    QProgressBar *buildProgressBar();
    QString openEngine();
    void buildErrorView();
    QWidget *buildBody();
    bool onNavigationRequest(const WebNavigationRequest &request);
    void onLoadingChanged(const WebLoadEvent &event);
    void closeWith(const QVariant &result);
    void setLoading(bool loading);
    void updateBody();
    void showError(const QString &text);
    void armLoadTimeout(bool loading);

    WebPageOptions mOptions;
    WebNavigationGate mGate;
    QWidget *mBar = nullptr;
    QToolButton *mClose = nullptr;
    QToolButton *mReload = nullptr;
    KitButton *mRetry = nullptr;
    QLabel *mTitle = nullptr;
    QProgressBar *mProgress = nullptr;
    KitSpinner *mSpinner = nullptr;
    QStackedWidget *mStack = nullptr;
    WebPageEngine *mPage = nullptr;
    QWidget *mError = nullptr;
    QLabel *mErrorLabel = nullptr;
    QWidget *mNoEngine = nullptr; // in the view's place when the engine is unavailable
    bool mLoading = false;
    bool mDone = false;
    QString mErrorText;
    QUrl mLastAskedUrl; // the last URL the engine asked about, so its aborted load is not asked twice
    ClockTimer mLoadTimeout;
};

template <typename T>
QCoro::Task<std::optional<T>> WebPageRoute::openFor(QWidget *context, WebPageOptions options) {
    const QVariant result = co_await open(context, std::move(options));
    if (result.metaType() != QMetaType::fromType<T>())
        co_return std::nullopt;
    co_return result.value<T>();
}
