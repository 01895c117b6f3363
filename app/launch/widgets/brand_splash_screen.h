#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

// The splash: the brand image over 0xFF05050E, scaled to cover and centred.
class BrandSplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF05050E;

    explicit BrandSplashScreen(QWidget *parent = nullptr);

    bool hasImage() const { return !mImage.isNull(); }
    bool wasPainted() const { return mPainted; }
    bool wasPaintedWhole() const { return mWholePainted; }
    // Where the image is drawn inside rect: covers it, centred.
    static QRectF coverRect(const QSizeF &image, const QRectF &area);

Q_SIGNALS:
    // The first time the splash has been painted.
    void firstPainted();
    // The first time it has been painted whole: with its image, or without one when the image
    // could not be decoded.
    void wholePainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage mImage; // shared by every splash of the run (SplashImage); null until decoded
    bool mImageSettled = false; // mImage is what the page will show
    bool mPainted = false;
    bool mWholePainted = false;
};
