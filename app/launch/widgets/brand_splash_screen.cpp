#include "launch/widgets/brand_splash_screen.h"

#include "launch/splash_image.h"
#include "launch/startup_marks.h"
#include "launch/startup_timeline.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QPainter>

#include <algorithm>

BrandSplashScreen::BrandSplashScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("brandSplashScreen"));
    // It fills all it covers, so nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The page shows at once in its background colour; the image joins it once decoded (the
    // decode started before QApplication and is usually done by the first frame).
    if (SplashImage::isReady()) {
        mImage = SplashImage::get();
        mImageSettled = true;
        return;
    }
    SplashImage::whenReady([splash = QPointer<BrandSplashScreen>(this)] {
        if (!splash)
            return;
        splash->mImage = SplashImage::get();
        splash->mImageSettled = true;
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
    if (mImageSettled && !mWholePainted) {
        mWholePainted = true;
        if (!mImage.isNull()) {
            StartupMarks::mark("splash image");
            startupStep(QStringLiteral("splash image painted"));
        }
        QMetaObject::invokeMethod(this, &BrandSplashScreen::wholePainted, Qt::QueuedConnection);
    }
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kBackground));
    if (mImage.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(coverRect(mImage.size() / mImage.devicePixelRatio(), rect()), mImage, QRectF(mImage.rect()));
}

#include "moc_brand_splash_screen.cpp"
