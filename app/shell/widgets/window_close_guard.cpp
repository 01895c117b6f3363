/*
 * Decides what a close of the main window does and runs the tray icon that stands in for the
 * hidden window. The event filter catches the close, asks windowCloseAction, and then lets it
 * through, hides the window or starts a coroutine that asks the user. The tray is built at
 * construction or at the first close that needs it, and refreshTray brings it in line with
 * vpnState. Coroutines may outlive the guard, so after each wait they check a QPointer before
 * touching it.
 */
#include "shell/widgets/window_close_guard.h"

#include "accounts/auth_state_notifier.h"
#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/detach.h"
#include "vpn/connection/vpn_connection_service.h"
#include "widgets/kit/lifetime/top_window_watch.h"
#include "widgets/kit/navigation/modal_routes.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>

namespace {

// Gives a task without a result the value true, so that the caller of awaitWithin can tell a
// finished task from one that ran out of time.
QCoro::Task<bool> stopped(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// The application's icon; a plain disc where no theme has it (a build tree, a test).
QIcon trayIconImage(const QWidget *window) {
    // An icon can be non-null and still offer no sizes, which would draw nothing; such an icon
    // falls through to the theme.
    QIcon icon = window ? window->windowIcon() : QIcon();
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon;
    icon = QIcon::fromTheme(QStringLiteral("thepelora"));
    if (!icon.isNull())
        return icon;
    QPixmap disc(32, 32);
    disc.fill(Qt::transparent);
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4C, 0x6F, 0xFF));
    p.drawEllipse(2, 2, 28, 28);
    return QIcon(disc);
}

constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48, 64};

QPixmap trayVpnPixmap(const QIcon &base, TrayVpnState vpn, int size) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Only Connected uses the normal icon; Connecting and Failed are greyed as Off is, and differ
    // from it by their badge.
    const QIcon::Mode mode = vpn == TrayVpnState::Connected ? QIcon::Normal : QIcon::Disabled;
    // QIcon may return a smaller pixmap than asked for, so it is scaled to fill the square.
    p.drawPixmap(0, 0, base.pixmap(QSize(size, size), 1.0, mode).scaled(size, size));
    if (vpn == TrayVpnState::Off)
        return out;
    // The badge sits in the lower right quarter, on a white rim so it reads on any panel.
    const qreal d = size * 0.5;
    const QRectF badge(size - d, size - d, d, d);
    // At size 32 the badge is 16 wide at (16, 16), the rim is 2 and the inner part 12 wide. At 16
    // and below the rim stays at 1.
    const qreal rim = qMax<qreal>(1.0, size / 16.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(badge);
    const QRectF inner = badge.adjusted(rim, rim, -rim, -rim);
    switch (vpn) {
    case TrayVpnState::Connected:
        p.setBrush(QColor(0x1E, 0x9E, 0x4A));
        p.drawEllipse(inner);
        break;
    case TrayVpnState::Connecting: {
        const qreal w = qMax<qreal>(1.5, inner.width() * 0.28);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0xC7, 0x7C, 0x02), w));
        // A pen is centred on the outline, so the ellipse shrinks by half the pen's width to keep
        // the ring inside the rim. An inner width of 12 gives a pen of 3.36.
        p.drawEllipse(inner.adjusted(w / 2, w / 2, -w / 2, -w / 2));
        break;
    }
    case TrayVpnState::Failed: {
        p.setBrush(QColor(0xD3, 0x2F, 0x2F));
        p.drawEllipse(inner);
        const qreal h = qMax<qreal>(1.0, inner.height() * 0.22);
        p.setBrush(Qt::white);
        // The bar leaves a fifth free on each side: for an inner width of 12 it starts 2.4 in and
        // is 7.2 wide.
        p.drawRect(QRectF(inner.left() + inner.width() * 0.2, inner.center().y() - h / 2, inner.width() * 0.6, h));
        break;
    }
    case TrayVpnState::Off:
        break;
    }
    return out;
}

} // namespace

QIcon trayVpnIcon(const QIcon &base, TrayVpnState vpn) {
    QIcon icon;
    for (const int size : kTrayIconSizes)
        icon.addPixmap(trayVpnPixmap(base, vpn, size));
    return icon;
}

// Failed does not count as a tunnel. With a tray, a signed-in user is kept there even with the VPN
// off, while a signed-out one quits unless a tunnel is up or starting. Without a tray signing in
// makes no difference; only the tunnel decides.
WindowCloseAction windowCloseAction(bool trayAvailable, TrayVpnState vpn, bool signedIn) {
    const bool tunnel = vpn == TrayVpnState::Connecting || vpn == TrayVpnState::Connected;
    if (trayAvailable)
        return tunnel || signedIn ? WindowCloseAction::KeepInTray : WindowCloseAction::Quit;
    return tunnel ? WindowCloseAction::AskToDisconnect : WindowCloseAction::Quit;
}

QString trayVpnStateText(TrayVpnState vpn) {
    switch (vpn) {
    case TrayVpnState::Connected:
        return QStringLiteral("VPN подключён");
    case TrayVpnState::Connecting:
        return QStringLiteral("VPN подключается…");
    case TrayVpnState::Failed:
        return QStringLiteral("VPN отключился из-за ошибки");
    case TrayVpnState::Off:
        break;
    }
    return QStringLiteral("VPN отключён");
}

// The window is also the QObject parent, so the guard is destroyed with it at the latest. The
// quit-on-last-window setting belongs to the whole application, so its old value is kept for the
// destructor to restore.
WindowCloseGuard::WindowCloseGuard(QWidget *window, QWidget *modalContext, Hooks hooks)
    : QObject(window), mWindow(window), mModalContext(modalContext), mHooks(std::move(hooks)) {
    // The window's close decides; a hidden last window must not end the tunnel behind it.
    mQuitOnLastWindowClosedBefore = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (mWindow)
        mWindow->installEventFilter(this);
    if (trayAvailable())
        ensureTray();
}

// QSystemTrayIcon does not own its context menu. mTray is declared after mMenu and so is destroyed
// first, before the menu it points to; keep that order.
WindowCloseGuard::~WindowCloseGuard() {
    if (mTray)
        mTray->hide();
    QGuiApplication::setQuitOnLastWindowClosed(mQuitOnLastWindowClosedBefore);
}

// Each call also updates mLastVpn, because the service does not report a failure directly here:
// Failed is worked out. A tunnel last seen Connected or Connecting that is now down without a user
// stop becomes Failed, and stays so on later calls until a new connect or a user stop. From Off it
// stays Off, so a fresh start shows no failure. A hook's answer bypasses this memory.
TrayVpnState WindowCloseGuard::vpnState() {
    if (mHooks.vpnState)
        return mHooks.vpnState();
    const VpnConnectionService &service = VpnConnectionService::instance();
    TrayVpnState now = TrayVpnState::Off;
    if (service.state().isTunnelUp())
        now = TrayVpnState::Connected;
    else if (service.state().connecting() || service.state().reconnecting() || service.state().status().state == VpnEngineState::connecting)
        now = TrayVpnState::Connecting;
    else if (!service.state().userStop()
             && (mLastVpn == TrayVpnState::Connected || mLastVpn == TrayVpnState::Connecting
                 || mLastVpn == TrayVpnState::Failed))
        now = TrayVpnState::Failed;
    mLastVpn = now;
    return now;
}

bool WindowCloseGuard::signedIn() const {
    return mHooks.signedIn ? mHooks.signedIn() : AuthStateNotifier::instance().snapshot().isFullAccount();
}

bool WindowCloseGuard::trayAvailable() const {
    return mHooks.trayAvailable ? mHooks.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

// Builds the tray once; later calls return at once. The close handler calls it too, since a tray
// may have appeared after construction.
void WindowCloseGuard::ensureTray() {
    if (mTray)
        return;
    mMenu = std::make_unique<QMenu>();
    mState = mMenu->addAction(QString());
    mState->setEnabled(false);
    mMenu->addSeparator();
    mOpen = mMenu->addAction(QStringLiteral("Открыть"));
    mOpen->setObjectName(QStringLiteral("trayOpen"));
    mDisconnect = mMenu->addAction(QStringLiteral("Отключить VPN"));
    mDisconnect->setObjectName(QStringLiteral("trayDisconnect"));
    mMenu->addSeparator();
    mQuit = mMenu->addAction(QStringLiteral("Выйти"));
    mQuit->setObjectName(QStringLiteral("trayQuit"));
    connect(mOpen, &QAction::triggered, this, [this] { bringWindowToFront(mWindow); });
    connect(mDisconnect, &QAction::triggered, this,
            [this] { detachTask(lcVpn(), QStringLiteral("tray: disconnect"), disconnectVpn()); });
    connect(mQuit, &QAction::triggered, this, &WindowCloseGuard::quit);
    // The menu is also refreshed as it opens, which is the update it gets when a vpnState hook is
    // set and the service's signal is not connected.
    connect(mMenu.get(), &QMenu::aboutToShow, this, &WindowCloseGuard::refreshTray);
    if (!mHooks.vpnState)
        connect(&VpnConnectionService::instance(), &VpnConnectionService::statusChanged, this,
                &WindowCloseGuard::refreshTray);

    mTray = std::make_unique<QSystemTrayIcon>();
    mTray->setContextMenu(mMenu.get());
    connect(mTray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            bringWindowToFront(mWindow);
    });
    // Before show(), so that the tray icon has an image when it appears. mShownVpn is still empty
    // and differs from any state, so this first call sets the icon.
    refreshTray();
    mTray->show();
}

void WindowCloseGuard::refreshTray() {
    // The actions exist only once ensureTray has run, so this check also guards mState and
    // mDisconnect below. It lets disconnectVpn call here with no tray.
    if (!mTray)
        return;
    const TrayVpnState vpn = vpnState();
    mState->setText(trayVpnStateText(vpn));
    mDisconnect->setEnabled(vpn == TrayVpnState::Connecting || vpn == TrayVpnState::Connected);
    // Drawn anew only when the state changes: a status burst would otherwise re-send the icon
    // to the panel each time.
    if (mShownVpn != vpn) {
        mTray->setIcon(trayVpnIcon(trayIconImage(mWindow), vpn));
        mShownVpn = vpn;
    }
    mTray->setToolTip(QStringLiteral("The Pelora VPN: ") + trayVpnStateText(vpn));
}

// Returning true keeps the close from the window, and ignore() tells Qt the window stays open.
// Returning false lets the window handle the close itself.
bool WindowCloseGuard::eventFilter(QObject *watched, QEvent *event) {
    if (watched != mWindow || event->type() != QEvent::Close)
        return false;
    const bool tray = trayAvailable();
    switch (windowCloseAction(tray, vpnState(), signedIn())) {
    case WindowCloseAction::Quit:
        // Closed as before; the application ends once the window has gone (a page may still
        // refuse the close).
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!mWindow || !mWindow->isVisible())
                    quit();
            },
            Qt::QueuedConnection);
        return false;
    case WindowCloseAction::KeepInTray:
        event->ignore();
        // The tray must be there before the window hides, as it is the user's way back to it.
        ensureTray();
        refreshTray();
        mWindow->hide();
        return true;
    case WindowCloseAction::AskToDisconnect:
        event->ignore();
        // exchange sets the flag and returns its old value, so a second close while the question
        // is open is swallowed without a second dialog. askToDisconnect clears it once answered.
        if (!std::exchange(mAsking, true))
            detachTask(lcVpn(), QStringLiteral("close: ask to disconnect"), askToDisconnect());
        return true;
    }
    return false;
}

QCoro::Task<> WindowCloseGuard::askToDisconnect() {
    QPointer<WindowCloseGuard> self(this);
    ConfirmDialogOptions options;
    options.name = QString::fromLatin1(kAskName);
    options.title = QStringLiteral("Отключить VPN?");
    options.text = QStringLiteral("VPN работает, пока открыто приложение. Если закрыть окно, VPN отключится.");
    options.confirmLabel = QStringLiteral("Отключить и выйти");
    options.cancelLabel = QStringLiteral("Отмена");
    options.destructive = true;
    const bool confirmed = co_await showConfirmDialog(modalContext(), options);
    if (!self)
        co_return;
    // Cleared for either answer. After a cancel the window simply remains, as its close was
    // already ignored, and the next close asks again.
    mAsking = false;
    if (!confirmed)
        co_return;
    co_await disconnectVpn();
    if (self)
        quit();
}

QCoro::Task<> WindowCloseGuard::disconnectVpn() {
    QPointer<WindowCloseGuard> self(this);
    QCoro::Task<> stop = mHooks.disconnect ? mHooks.disconnect() : VpnConnectionService::instance().sequence().disconnect();
    // The wait is limited to 15 seconds so that a stuck disconnect cannot hold up quitting. A
    // timeout is only logged: this returns normally, and askToDisconnect goes on to quit.
    const auto done = co_await awaitWithin(stopped(std::move(stop)), kDisconnectWaitMs, lcVpn(),
                                           QStringLiteral("close: disconnect"));
    if (!done)
        qCInfo(lcVpn) << "close: the tunnel did not stop within" << kDisconnectWaitMs << "ms";
    if (self)
        refreshTray();
}

// Looked up at each call, in this order: the context given at construction, a Navigator directly
// under appRoot, the window. Only direct children are searched, so a navigator nested deeper is
// not taken for the root one. The result is null if the window is gone.
QWidget *WindowCloseGuard::modalContext() const {
    if (mModalContext)
        return mModalContext;
    // The App's root navigator, once the App has put its root in the window.
    QWidget *root = mWindow ? mWindow->findChild<QWidget *>(QStringLiteral("appRoot")) : nullptr;
    if (auto *navigator = root ? root->findChild<Navigator *>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
        return navigator;
    return mWindow;
}

// The end of both the tray's quit action and the close paths; a hook replaces the real quit
// entirely.
void WindowCloseGuard::quit() {
    if (mHooks.quit) {
        mHooks.quit();
        return;
    }
    QCoreApplication::quit();
}

#include "moc_window_close_guard.cpp"
