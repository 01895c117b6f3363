// The web page route's engine over Qt WebEngine, built as the module pelora_web_engine:
// WebPageEngine::open loads it on the first page, so a run that shows none never loads Chromium.
#include "widgets/kit/web/web_page_engine.h"

#include "widgets/kit/web/web_page_route.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickWidgets/QQuickWidget>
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

// The engine shows the page in a QQuickWidget of its own inside the view (one for each renderer
// process the page has lived in), whose one item hands the focus and the keys to the page.
QQuickItem *pageItemOf(QQuickWidget *widget) {
    QQuickItem *root = widget->rootObject();
    const QList<QQuickItem *> items = root ? root->childItems() : QList<QQuickItem *>();
    return items.isEmpty() ? nullptr : items.first();
}

// Called as the widget takes the focus, before it hands it to its scene. QQuickWidget makes its
// scene anew whenever its window changes (put into the view; the window itself made anew for GPU
// drawing), and the page's item, focused in the old scene, is not the new scene's focus: the
// focus would stop at the scene's root, the page would never know it has it (no focus ring, no
// focus events, Tab moving unseen through its links). Focused once, it is the scene's focus
// again (the page hears a focus and a blur), and the widget's own focus reaches it with its
// reason: Tab starts at the page's first stop, Shift+Tab at its last.
// (The page's item is the engine's own class, built without type information: the sanitised
// build's check of a call's dynamic type cannot read it and would stop every focus.)
__attribute__((no_sanitize("vptr"))) void refocusScene(QQuickWidget *widget) {
    QQuickItem *page = pageItemOf(widget);
    QQuickItem *scene = widget->quickWindow() ? widget->quickWindow()->contentItem() : nullptr;
    if (!page || !scene || scene->scopedFocusItem() == page)
        return;
    page->forceActiveFocus();
    scene->setFocus(false);
}

class QtWebPageEngine : public WebPageEngine {
public:
    QtWebPageEngine(QObject *parent, NavigationHandler handler)
        : WebPageEngine(parent), mView(new QWebEngineView), mViewObject(mView.data()),
          mPage(new HandledPage(std::move(handler), this)) {
        mView->setPage(mPage);
        // A load keeps the keyboard where it is (on the page's bar): the page takes it by Tab.
        mPage->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        mView->installEventFilter(this);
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
        // The page goes before the view that shows it (the engine warns otherwise); the filter
        // goes first, so the view's end is no event of ours.
        if (mView) {
            for (QQuickWidget *widget : mView->findChildren<QQuickWidget *>(Qt::FindDirectChildrenOnly))
                widget->removeEventFilter(this);
            mView->removeEventFilter(this);
            mView->setPage(nullptr);
        }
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
    void setAccessibleName(const QString &name) override {
        mView->setAccessibleName(name);
        for (QQuickWidget *widget : mView->findChildren<QQuickWidget *>(Qt::FindDirectChildrenOnly))
            widget->setAccessibleName(name);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        // (Compared as an object: the view may be ending, deleted by the route's layout first,
        // and is then no view to cast to.)
        if ((type == QEvent::ChildAdded || type == QEvent::ChildPolished) && watched == mViewObject) {
            // (Made with the view as its parent, it is no QQuickWidget yet when added: polished, it is.)
            if (auto *widget = qobject_cast<QQuickWidget *>(static_cast<QChildEvent *>(event)->child())) {
                widget->removeEventFilter(this);
                widget->installEventFilter(this);
                widget->setAccessibleName(mView->accessibleName());
            }
        } else if (type == QEvent::FocusIn) {
            if (auto *widget = qobject_cast<QQuickWidget *>(watched))
                refocusScene(widget);
        } else if (type == QEvent::KeyPress && qobject_cast<QQuickWidget *>(watched)) {
            // Escape comes with its character (ESC) as text, and the engine then hands the page
            // that character too and never tells when the page left the key alone. Without it,
            // an Escape the page does not use comes back out of the view like any other key, on
            // to the window: the navigator's back.
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && !key->text().isEmpty()) {
                QKeyEvent bare(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                               key->nativeModifiers(), QString(), key->isAutoRepeat(), key->count(), key->device());
                QCoreApplication::sendEvent(watched, &bare);
                event->setAccepted(bare.isAccepted());
                return true;
            }
        }
        return WebPageEngine::eventFilter(watched, event);
    }

private:
    QPointer<QWebEngineView> mView; // in the route's layout, which may delete it first
    const QObject *mViewObject;
    HandledPage *mPage;
};

} // namespace

extern "C" Q_DECL_EXPORT WebPageEngine *peloraOpenWebPage(QObject *parent, WebPageEngine::NavigationHandler handler) {
    return new QtWebPageEngine(parent, std::move(handler));
}
