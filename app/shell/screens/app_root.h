#pragma once

#include "haptics/widgets/app_haptics_navigator_observer.h"
#include "navigation/shell_routes.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class Navigator;

// The root of the screen tree: the navigator (with the haptics observer) whose first route is
// the home gate, the support-ticket confirmation layer above it, and a tap anywhere that takes
// the keyboard focus away from the focused field.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kTitle = "The Pelora VPN";
    // The named route of the main shell (ShellRoutes::kMainShell); onboarding replaces the
    // whole stack with it.
    static constexpr const char *kMainShellRoute = ShellRoutes::kMainShell.path;
    static constexpr const char *kHomeRoute = ShellRoutes::kHome.path;

    explicit AppRoot(QWidget *parent = nullptr);
    ~AppRoot() override;

    Navigator *navigator() const { return mNavigator; }
    QWidget *supportTicketConfirmLayer() const { return mConfirmLayer; }

    // Bottom padding of the floating subscriptions button: 32 on windows narrower than 600,
    // the bottom safe-area inset plus 32 from 600 up.
    static int subscriptionsFabBottomPadding(const QWidget *context);
    // Desktop windows have no system bars over the content.
    static int bottomSafeAreaInset(const QWidget *context);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Navigator *mNavigator;
    QPointer<QWidget> mConfirmLayer;
    AppHapticsNavigatorObserver mHapticsObserver;
};

// Shows onboarding until it has been completed, then the main shell: an empty page in the
// palette's background while the check runs; the shell when onboarding was seen; onboarding
// when it was not or the check failed.
class AppHomeGate : public QWidget {
    Q_OBJECT
public:
    enum class State { Checking, Shell, Onboarding };

    using SeenCheck = std::function<QCoro::Task<bool>()>;
    // check: OnboardingSeenStore::isSeen unless a test gives its own.
    explicit AppHomeGate(SeenCheck check = {}, QWidget *parent = nullptr);

    State state() const { return mState; }
    // The main shell or onboarding once the check has finished.
    QWidget *content() const { return mContent; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showContent(bool seen);

    State mState = State::Checking;
    QPointer<QWidget> mContent;
};
