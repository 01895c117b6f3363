#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

class QVariant;
class QWidget;
struct WebNavigationRequest;

// One load of a web page as the engine reports it.
struct WebLoadEvent {
    enum class Status { Started, Succeeded, Stopped, Failed };
    Status status = Status::Started;
    QUrl url;
    int errorCode = 0;   // Chromium's net error (Failed only)
    QString errorString; // Chromium's words, for the log only
};

// The web engine behind one web page route. Qt WebEngine lives in the module pelora_web_engine,
// opened on the first page a run shows: linked into the App, it loaded Chromium and, through its
// shared GL contexts, Mesa before the window's first frame.
class WebPageEngine : public QObject {
    Q_OBJECT
public:
    // Answers every navigation the page is about to make: true loads it.
    using NavigationHandler = std::function<bool(const WebNavigationRequest &)>;

    using QObject::QObject;

    // The page's view; it goes with this object.
    virtual QWidget *view() const = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    // Stops the load under way (the engine reports it as stopped).
    virtual void stop() = 0;
    // Links of schemes the engine does not know reach the handler too, gesture or not, instead
    // of the engine refusing those without one by itself.
    virtual void allowUnknownUrlSchemes() = 0;
    // Runs script in the page; done gets its result once the page has run everything queued
    // before it.
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
    // What a screen reader calls the page: the view, and the engine's widget in it that takes
    // the focus.
    virtual void setAccessibleName(const QString &name) = 0;

    // A page for parent (which owns it) from the engine's module, loaded on the first call;
    // null when the module cannot be loaded (logged, and said in whyNot).
    static WebPageEngine *open(QObject *parent, NavigationHandler handler, QString *whyNot = nullptr);

    // Tests: load the module from path instead of beside the App (a missing file stands for a
    // module that is not installed); empty restores it. Reset after every test.
    static void setModulePathForTesting(const QString &path);

signals:
    void loadingChanged(const WebLoadEvent &event);
    void loadProgress(int percent);
    void titleChanged(const QString &title);
    void urlChanged(const QUrl &url);
    // A link asked for a new window.
    void newWindowRequested(const QUrl &url);
};
