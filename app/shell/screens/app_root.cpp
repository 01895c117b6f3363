#include "shell/screens/app_root.h"

#include "accounts/auth_state_notifier.h"
#include "data/onboarding_seen_store.h"
#include "link_receiver/link_receiver.h"
#include "shell/screens/main_shell.h"
#include "shell/screens/onboarding_screen.h"
#include "shell/screens/shell_screens.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/top_window_watch.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <exception>

namespace {

constexpr int kFabPadding = 32;
constexpr int kFabWideMinWidth = 600;

// Owns the check while its task runs: a coroutine lambda keeps its captures in the closure,
// which must outlive the coroutine (the caller's std::function dies with the constructor).
QCoro::Task<bool> runHomeGateSeenCheck(AppHomeGate::SeenCheck check) { co_return co_await check(); }

} // namespace

AppRoot::AppRoot(QWidget *parent) : QWidget(parent), mNavigator(new Navigator(this)) {
    setObjectName(QStringLiteral("appRoot"));
    mNavigator->addObserver(&mHapticsObserver);
    RouteOptions home;
    home.name = ShellRoutes::kHome.name();
    runGuarded(this, "home route", mNavigator->push(new AppHomeGate, home));
    if (QWidget *layer = ShellScreens::instance().supportTicketConfirmLayer()) {
        layer->setParent(this);
        layer->raise();
        mConfirmLayer = layer;
    }
    qApp->installEventFilter(this);
    // The user started the program again: this window is what they are looking for.
    connect(&LinkReceiver::instance(), &LinkReceiver::activationRequested, this, [this] { bringWindowToFront(this); });
}

AppRoot::~AppRoot() {
    qApp->removeEventFilter(this);
    mNavigator->removeObserver(&mHapticsObserver);
}

void AppRoot::resizeEvent(QResizeEvent *) {
    mNavigator->setGeometry(rect());
    if (mConfirmLayer)
        mConfirmLayer->setGeometry(rect());
}

bool AppRoot::eventFilter(QObject *watched, QEvent *event) {
    // A tap anywhere takes the keyboard focus away from the focused field; the tap itself goes on.
    // Only from a field: a button keeps it (else a tap on a backdrop or the page's ground would
    // leave the keyboard nowhere, and Tab with it).
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        QWidget *focused = QApplication::focusWidget();
        if (focused && focused->testAttribute(Qt::WA_InputMethodEnabled) && isAncestorOf(target) && isAncestorOf(focused) &&
            focused != target &&
            !focused->isAncestorOf(target))
            focused->clearFocus();
    }
    return false;
}

int AppRoot::bottomSafeAreaInset(const QWidget *) { return 0; }

int AppRoot::subscriptionsFabBottomPadding(const QWidget *context) {
    const QWidget *window = context ? context->window() : nullptr;
    if (!window || window->width() < kFabWideMinWidth)
        return kFabPadding;
    return bottomSafeAreaInset(context) + kFabPadding;
}

AppHomeGate::AppHomeGate(SeenCheck check, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appHomeGate"));
    repaintOnThemeChange(this);
    AuthStateNotifier::instance().bind();
    if (!check)
        check = [] { return OnboardingSeenStore::isSeen(); };
    // A failed check shows onboarding.
    runGuarded(
        this, "onboarding check", runHomeGateSeenCheck(std::move(check)), [this](bool seen) { showContent(seen); },
        [this](const std::exception &) { showContent(false); });
}

void AppHomeGate::showContent(bool seen) {
    mState = seen ? State::Shell : State::Onboarding;
    QWidget *content = seen ? static_cast<QWidget *>(new MainShell(this)) : new OnboardingScreen(this);
    mContent = content;
    content->setGeometry(rect());
    content->show();
}

void AppHomeGate::resizeEvent(QResizeEvent *) {
    if (mContent)
        mContent->setGeometry(rect());
}

void AppHomeGate::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_app_root.cpp"
