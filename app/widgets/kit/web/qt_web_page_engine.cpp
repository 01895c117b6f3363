// The web page route's engine over Qt WebEngine, built as the module pelora_web_engine:
// WebPageEngine::open loads it on the first page, so a run that shows none never loads Chromium.
#include "widgets/kit/web/web_page_engine.h"

#include "widgets/kit/web/web_page_route.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

WebNavigationType webNavigationType(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return WebNavigationType::Link;
    case QWebEnginePage::NavigationTypeTyped:
        return WebNavigationType::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return WebNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return WebNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return WebNavigationType::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
        return WebNavigationType::Redirect;
    case QWebEnginePage::NavigationTypeOther:
        break;
    }
    return WebNavigationType::Other;
}

WebLoadEvent::Status loadStatus(QWebEngineLoadingInfo::LoadStatus status) {
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return WebLoadEvent::Status::Started;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        return WebLoadEvent::Status::Succeeded;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return WebLoadEvent::Status::Stopped;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    return WebLoadEvent::Status::Failed;
}

// One off-the-record profile for every page: cookies and caches live in memory and go with the
// process, so nothing lands in the user's data folders.
QWebEngineProfile *sharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile)
        profile = new QWebEngineProfile(QCoreApplication::instance());
    return profile;
}

// Every navigation request goes to the handler.
class HandledPage : public QWebEnginePage {
public:
    HandledPage(WebPageEngine::NavigationHandler handler, QObject *parent)
        : QWebEnginePage(sharedProfile(), parent), mHandler(std::move(handler)) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
        return mHandler && mHandler({url, webNavigationType(type), isMainFrame, false});
    }

private:
    WebPageEngine::NavigationHandler mHandler;
};

class QtWebPageEngine : public WebPageEngine {
public:
    QtWebPageEngine(QObject *parent, NavigationHandler handler)
        : WebPageEngine(parent), mView(new QWebEngineView), mPage(new HandledPage(std::move(handler), this)) {
        mView->setPage(mPage);
        connect(mPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            emit loadingChanged({loadStatus(info.status()), info.url(), info.errorCode(), info.errorString()});
        });
        connect(mPage, &QWebEnginePage::loadProgress, this, &WebPageEngine::loadProgress);
        connect(mPage, &QWebEnginePage::titleChanged, this, &WebPageEngine::titleChanged);
        connect(mPage, &QWebEnginePage::urlChanged, this, &WebPageEngine::urlChanged);
        connect(mPage, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest &request) { emit newWindowRequested(request.requestedUrl()); });
    }

    ~QtWebPageEngine() override {
        // The page goes before the view that shows it (the engine warns otherwise).
        if (mView)
            mView->setPage(nullptr);
        delete mPage;
        delete mView.data();
    }

    QWidget *view() const override { return mView; }
    QUrl url() const override { return mPage->url(); }
    QString title() const override { return mPage->title(); }
    void load(const QUrl &url) override { mPage->load(url); }
    void reload() override { mPage->triggerAction(QWebEnginePage::Reload); }
    void stop() override { mPage->triggerAction(QWebEnginePage::Stop); }
    void allowUnknownUrlSchemes() override {
        mPage->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    }
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) override {
        mPage->runJavaScript(script, std::move(done));
    }

private:
    QPointer<QWebEngineView> mView; // in the route's layout, which may delete it first
    HandledPage *mPage;
};

} // namespace

extern "C" Q_DECL_EXPORT WebPageEngine *peloraOpenWebPage(QObject *parent, WebPageEngine::NavigationHandler handler) {
    return new QtWebPageEngine(parent, std::move(handler));
}
