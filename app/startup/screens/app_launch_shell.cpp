/*
 * Holds the splash until both the update gate and a minimum time are over, then puts the
 * application's root widget in its place. The constructor starts this phase once and shares its
 * task between the haptics and the wait that leads to showApp. The gate's answer is not read; only
 * its end counts.
 */
#include "startup/screens/app_launch_shell.h"

#include "haptics/app_haptics.h"
#include "launch/splash_image.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>

#include <exception>

AppLaunchShell::AppLaunchShell(bool firebaseReady, std::function<QWidget *()> buildApp, Gate gate, QWidget *parent)
    : QWidget(parent), mFirebaseReady(firebaseReady), mBuildApp(std::move(buildApp)),
      mSplash(new BrandSplashScreen(this)) {
    setObjectName(QStringLiteral("appLaunchShell"));
    if (!gate)
        gate = [](bool ready) { return AppUpdateGate::evaluate(ready); };
    mLaunchPhase = SharedTask<>::start(runLaunchPhase(std::move(gate), firebaseReady));
    runGuarded(this, "launch haptics", AppHaptics::appLaunchSplashCelebrationDuring(mLaunchPhase));
    // A failed launch phase still ends the splash.
    runGuarded(this, "launch phase", awaitPhase(mLaunchPhase), [this] { showApp(); },
               [this](const std::exception &) { showApp(); });
}

// Static with its arguments by value, so it depends on no member of the shell. A gate done after 1
// s still leaves the splash up for 3 s; one that takes 5 s keeps it for 5 s.
QCoro::Task<> AppLaunchShell::runLaunchPhase(Gate gate, bool firebaseReady) {
    // The gate runs while the minimum time passes; the splash lasts as long as the longer one.
    auto evaluation = SharedTask<AppUpdateGateResult>::start(gate(firebaseReady));
    co_await AppClock::delay(kMinimumSplashMs);
    try {
        co_await evaluation;
    } catch (const std::exception &e) {
        qCWarning(lcStartup).noquote() << "update gate failed:" << e.what();
    }
}

QCoro::Task<> AppLaunchShell::awaitPhase(SharedTask<> phase) { co_await phase; }

void AppLaunchShell::showApp() {
    if (!mBuildApp || mApp)
        return;
    startupStep(QStringLiteral("splash ends"));
    QWidget *app = mBuildApp();
    startupStep(QStringLiteral("app screens built"));
    if (!app)
        return;
    // setParent hides a widget, so show() must follow; sizing it first lets it appear at the
    // shell's full size.
    app->setParent(this);
    app->setGeometry(rect());
    mApp = app;
    app->show();
    if (mSplash) {
        disposeLater(mSplash);
        // Cleared at once, so a resize before the deferred disposal skips the outgoing splash.
        mSplash = nullptr;
    }
    // No splash is built again in this run.
    SplashImage::release();
}

// No layout manages the two children, so each one still present is stretched by hand.
void AppLaunchShell::resizeEvent(QResizeEvent *) {
    if (mSplash)
        mSplash->setGeometry(rect());
    if (mApp)
        mApp->setGeometry(rect());
}

#include "moc_app_launch_shell.cpp"
