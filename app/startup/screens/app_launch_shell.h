#pragma once

#include "launch/widgets/brand_splash_screen.h"
#include "startup/app_update_gate.h"
#include "utils/shared_task.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

// The splash stays for its minimum time so the update gate can decide before anything is shown;
// then the given application takes its place. The launch phase
// starts once, when the shell is built; theme changes restyle the splash without restarting it.
class AppLaunchShell : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMinimumSplashMs = 3000;

    using Gate = std::function<QCoro::Task<AppUpdateGateResult>(bool firebaseReady)>;

    // buildApp makes the application's root once the launch phase is over. gate: the update
    // gate (AppUpdateGate::evaluate unless a test gives its own).
    AppLaunchShell(bool firebaseReady, std::function<QWidget *()> buildApp, Gate gate = {}, QWidget *parent = nullptr);

    bool firebaseReady() const { return mFirebaseReady; }
    // Finishes when the gate and the 3 s minimum have both finished (never fails).
    const SharedTask<> &launchPhase() const { return mLaunchPhase; }
    bool showsApp() const { return mApp != nullptr; }
    QWidget *app() const { return mApp; }
    BrandSplashScreen *splash() const { return mSplash; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> runLaunchPhase(Gate gate, bool firebaseReady);
    static QCoro::Task<> awaitPhase(SharedTask<> phase);
    void showApp();

    bool mFirebaseReady;
    std::function<QWidget *()> mBuildApp;
    SharedTask<> mLaunchPhase;
    QPointer<BrandSplashScreen> mSplash;
    QPointer<QWidget> mApp;
};
