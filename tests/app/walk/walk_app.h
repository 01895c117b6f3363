#pragma once

#include "catalog/catalog_models.h"
#include "fake_backend.h"
#include "test_support.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FakeSecureStorage;
class MainShell;
class QMainWindow;
class WindowShows;

// The whole App in this process as the host starts it: a main window handed to appMain with the
// default start-up steps, against the fake backend (the development override), the real
// preferences file and the real SQLite database in the test's XDG folders, and the test fakes
// for the keyring, the VPN engine, launchers and pickers. stop() tears it down as the end of the
// process would (every singleton back to its first state); start() again finds the same files
// and the same keyring, like a new start of the program.
// A page the walks visit: how to open it from the shell (false when it did not open) and how to
// go back to the shell.
struct WalkVisit {
    QString label;
    std::function<bool()> open;
    std::function<void()> close;
    // Puts back what a press on the page may have changed of its state (the comparison emptied by
    // its remove badges); none for a page a press cannot change.
    std::function<void()> restore;
    // The route of the page walked, when no route table names it (a page pushed by a press).
    QString route;
};

class WalkApp {
public:
    static constexpr const char *kSampleToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c";
    // The node the sample session imported by hand (a share link of one server), on a closed
    // port of loopback as the sample subscription's are (see start).
    static constexpr const char *kSampleShareLink =
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@127.0.0.1:1?type=tcp&security=tls&sni=se.node.example.com#Stockholm";

    explicit WalkApp(FakeBackend &backend);
    ~WalkApp();

    // Starts the App in a window width px wide and waits for its shell (false on time-out).
    bool start(int width = 750, int height = 900);
    void stop();

    QMainWindow *window() const { return mWindow.data(); }
    MainShell *shell() const;

    // Clicks tab index of the shell (0 support ... 5 profile) where the bar or rail draws it.
    bool clickTab(int index);
    // Selects tab index and waits until what the tab loads when first shown is in (the VPN tab's
    // stored subscriptions and the active one's servers); false when it did not come.
    bool showTab(int index);
    // Runs the event loop (real time) until pred holds; false on time-out. pred may be an action
    // that reports whether it could be done: it is not called again once it returned true.
    static bool runUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs the event loop for about ms of real time (lets animations and short timers run).
    static void settle(int ms = 50);
    // Runs the event loop until the window is quiet (WindowQuiet::settle): slides, layouts and
    // lazy rows done. False when it still moved after the cap.
    bool settleWindow();
    // Once the started window is quiet, "Позже" on an account offer over it, if one shows.
    void dismissStartOffer();

    // The text of the message bar shown now (empty when none).
    QString messageBarText() const;
    // The URL of the sample subscription, or of token, on the fake backend.
    QString subscriptionUrl(const QString &token = QString::fromLatin1(kSampleToken)) const;

    // Widgets other than the main window that were shown as windows of their own since the
    // first start ("Class objectName", each once); the App opens none (its modals live in the
    // window).
    QStringList strayWindows() const;

    // The sample session the page walks start from (the account offer put off, a stored
    // subscription and a share link imported after it, the catalogue loaded), then every tab of
    // the shell and every named route, with samples for the routes that take an argument (a
    // route added without one fails to open). Empty when the catalogue did not load.
    // The first standard and the first premium provider of the sample catalogue that have tariffs.
    std::pair<std::optional<CatalogProvider>, std::optional<CatalogProvider>> sampleProviders();
    QList<WalkVisit> sampleRouteVisits();
    // Opens route name with args on the root navigator; closeRoute closes what is open over the
    // shell (the page and what it opened over itself).
    bool openRoute(const QString &name, const std::any &args);
    void closeRoute();

    // A ticket of the session's user about providerId waiting for the user's answer, so the
    // question shows over everything (false when it did not within 20 s); "Позже" on it (nothing to
    // do when it shows no more).
    bool showTicketQuestion(const QString &providerId);
    bool putOffTicketQuestion();

    // Google's sign-in as the desktop runs it, in place of the fake that answers at once: a press
    // hands Google's page to the (recording) browser and shows the wait dialog over the window,
    // which closed cancels the sign-in. For walks that close what a press opens.
    void useDesktopGoogleSignIn();

    // Signs in as the sample account through the profile tab's form (e-mail and password typed
    // into the window). False when the form did not end signed in.
    bool signInThroughProfile();
    // Signed in as the sample account, through the profile's form unless signed in already; then
    // nothing over the shell. False when it could not sign in.
    bool ensureSignedIn();

private:
    FakeBackend &mBackend;
    std::shared_ptr<FakeSecureStorage> mKeyring;
    QPointer<QMainWindow> mWindow;
    bool mRunning = false;
    std::unique_ptr<WindowShows> mWindowShows;
};
