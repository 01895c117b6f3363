#pragma once

#include <QtCore/QPointF>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class KitSpinner;
class NetworkImage;
class PhysicsTransformEffect;
class QVariantAnimation;

// The full-screen image viewer: the image fitted whole (inset by 20), zoomed between kMinScale
// and kMaxScale by pinching (a touchpad's zoom gesture) or Ctrl+wheel, panned by dragging; a
// tap beside the image, the close button ("chatLightboxClose") or Escape close it. A selection
// click plays whenever a zoom gesture's own scale has moved more than 0.1 from the last click
// (the reference restarts at 1.0 with every gesture).
class ChatImageLightboxPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinScale = 0.6;
    static constexpr qreal kMaxScale = 5.0;
    static constexpr qreal kClickStep = 0.1;
    static constexpr int kFadeMs = 300;

    explicit ChatImageLightboxPage(const QUrl &imageUrl, QWidget *parent = nullptr);

    QUrl imageUrl() const { return mUrl; }
    NetworkImage *image() const { return mImage; }
    qreal scale() const { return mScale; }
    qreal zoomReference() const { return mZoomReference; }

    // A zoom gesture, as the touch or touchpad events report it: its start, then its scale
    // relative to the start with the number of pointers.
    void interactionStart();
    void interactionUpdate(qreal gestureScale, int pointerCount);
    void interactionEnd();

    // Plays the dismiss haptic, fades the page (and its barrier) out, then pops the route.
    void close();
    bool isClosing() const { return mClosing; }
    QVariantAnimation *fadeAnimation() const { return mFade; }
    qreal opacity() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QRectF imageRect() const;
    void finishClose();

    QUrl mUrl;
    NetworkImage *mImage;
    QWidget *mCloseButton;
    KitSpinner *mSpinner;
    QVariantAnimation *mFade;
    PhysicsTransformEffect *mFadeEffect;
    qreal mScale = 1.0;
    qreal mScaleAtStart = 1.0;
    qreal mZoomReference = 1.0;
    QPointF mPan;
    QPointF mPressPos;
    QPointF mPanAtPress;
    bool mPressOnImage = false;
    bool mDragged = false;
    bool mClosing = false;
    bool mFinished = false;
};

// Pushes the image viewer for imageUrl (never blank) on the root navigator; returns at once.
void openChatImageLightbox(QWidget *context, const QString &imageUrl);
// The route name of the viewer.
inline constexpr const char *kChatLightboxRoute = "chat_image_lightbox";
