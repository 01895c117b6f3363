#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// What closing the window does. The tunnel lives as long as this process (tunvale stops when
// the application's pipe closes, a crash included), so a tunnel or a signed-in user's notices
// survive a closed window only while the process goes on behind a tray icon; with no tray, a
// close that would end a running tunnel asks first.
enum class WindowCloseAction {
    Quit,           // nothing runs that the user would miss: the application ends
    KeepInTray,     // the window hides; the tray icon brings it back or ends the application
    AskToDisconnect // no tray and a tunnel runs: "disconnect and quit?", or the window stays
};

// Failed: the tunnel ended or a connect failed without the user asking for it.
enum class TrayVpnState { Off, Connecting, Connected, Failed };

WindowCloseAction windowCloseAction(bool trayAvailable, TrayVpnState vpn, bool signedIn);
// The tray's state line ("VPN подключён", ...).
QString trayVpnStateText(TrayVpnState vpn);
// The tray icon for the VPN's state: the application's icon, grey while the VPN is off, with a
// badge whose shape tells the rest apart without colour (a filled disc connected, a ring
// connecting, a bar failed).
QIcon trayVpnIcon(const QIcon &base, TrayVpnState vpn);

// Watches the main window's close: ends the application, hides the window into the system
// tray (StatusNotifierItem, through QSystemTrayIcon) or asks whether to disconnect, as
// windowCloseAction says. While a tray exists it shows an icon with the VPN's state and
// "Открыть", "Отключить VPN" and "Выйти". The application then ends through quit(), never by its
// last window closing.
class WindowCloseGuard : public QObject {
    Q_OBJECT
public:
    // Every hook may be left empty: the real tray, VPN service, sign-in state and application.
    struct Hooks {
        std::function<bool()> trayAvailable;
        std::function<TrayVpnState()> vpnState;
        std::function<bool()> signedIn;
        std::function<QCoro::Task<>()> disconnect;
        std::function<void()> quit;
    };

    static constexpr const char *kAskName = "close_window_disconnect";
    static constexpr qint64 kDisconnectWaitMs = 15'000;

    // window: the top-level window; modalContext: where the question is shown (null: the
    // navigator of the App's root in the window).
    WindowCloseGuard(QWidget *window, QWidget *modalContext = nullptr, Hooks hooks = {});
    ~WindowCloseGuard() override;

    QSystemTrayIcon *trayIcon() const { return mTray.get(); }
    QMenu *trayMenu() const { return mMenu.get(); }
    // The tray's actions (objectNames trayOpen, trayDisconnect, trayQuit).
    QAction *openAction() const { return mOpen; }
    QAction *disconnectAction() const { return mDisconnect; }
    QAction *quitAction() const { return mQuit; }
    // Refreshes the tray's icon, state line, tooltip and "Отключить VPN" (the VPN's status changed).
    void refreshTray();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TrayVpnState vpnState();
    bool signedIn() const;
    bool trayAvailable() const;
    void ensureTray();
    QWidget *modalContext() const;
    void quit();
    QCoro::Task<> disconnectVpn();
    QCoro::Task<> askToDisconnect();

    QPointer<QWidget> mWindow;
    QPointer<QWidget> mModalContext;
    Hooks mHooks;
    bool mQuitOnLastWindowClosedBefore = true;
    bool mAsking = false;
    // What the service said last, to tell an end the user did not ask for.
    TrayVpnState mLastVpn = TrayVpnState::Off;
    std::optional<TrayVpnState> mShownVpn;
    std::unique_ptr<QMenu> mMenu;
    std::unique_ptr<QSystemTrayIcon> mTray;
    QAction *mState = nullptr;
    QAction *mOpen = nullptr;
    QAction *mDisconnect = nullptr;
    QAction *mQuit = nullptr;
};
