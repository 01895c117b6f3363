#include "startup/screens/app_launch_shell.h"
#include "startup/splash_image.h"

#include "haptics/app_haptics.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/startup_marks.h"
#include "utils/startup_timeline.h"
#include "widgets/kit/widget_guard.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtGui/QPainter>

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
    app->setParent(this);
    app->setGeometry(rect());
    mApp = app;
    app->show();
    if (mSplash) {
        disposeLater(mSplash);
        mSplash = nullptr;
    }
    // No splash is built again in this run.
    SplashImage::release();
}

void AppLaunchShell::resizeEvent(QResizeEvent *) {
    if (mSplash)
        mSplash->setGeometry(rect());
    if (mApp)
        mApp->setGeometry(rect());
}

BrandSplashScreen::BrandSplashScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("brandSplashScreen"));
    // It fills all it covers, so nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The page shows at once in its background colour; the image joins it once decoded (the
    // decode started before QApplication and is usually done by the first frame).
    if (SplashImage::isReady()) {
        mImage = SplashImage::get();
        return;
    }
    SplashImage::whenReady([splash = QPointer<BrandSplashScreen>(this)] {
        if (!splash)
            return;
        splash->mImage = SplashImage::get();
        splash->update();
    });
}

QRectF BrandSplashScreen::coverRect(const QSizeF &image, const QRectF &area) {
    if (image.isEmpty() || area.isEmpty())
        return area;
    const qreal scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF size = image * scale;
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void BrandSplashScreen::paintEvent(QPaintEvent *) {
    if (!mPainted) {
        mPainted = true;
        StartupMarks::mark("splash");
        startupStep(QStringLiteral("splash painted"));
        // Queued: whoever waits for the first frame goes on once it is on screen.
        QMetaObject::invokeMethod(this, &BrandSplashScreen::firstPainted, Qt::QueuedConnection);
    }
    if (!mImage.isNull() && !mImagePainted) {
        mImagePainted = true;
        StartupMarks::mark("splash image");
        startupStep(QStringLiteral("splash image painted"));
    }
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kBackground));
    if (mImage.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(coverRect(mImage.size() / mImage.devicePixelRatio(), rect()), mImage, QRectF(mImage.rect()));
}
