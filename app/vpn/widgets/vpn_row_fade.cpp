#include "vpn/widgets/vpn_row_fade.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

namespace {

// A row's fade-in, drawn from one picture of the row: each frame draws that picture at the
// fade's opacity instead of drawing the row and all its parts again (a screenful of fading
// rows cost ~5 ms a frame that way). The picture is taken anew when the row is bound again
// or moves.
class VpnRowFade : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setOpacity(qreal opacity) {
        mOpacity = opacity;
        update();
    }
    // The row shows something new.
    void retake() {
        mPicture = QPixmap();
        update();
    }

protected:
    void draw(QPainter *painter) override {
        if (mOpacity >= 1) {
            drawSource(painter);
            return;
        }
        // Too faint to see: the fade's first frame comes in the turn that built the rows, and
        // taking a picture of each of them there would lengthen that turn by milliseconds.
        if (mOpacity < kUnseenOpacity)
            return;
        // In device pixels, as Qt's own opacity effect does: no scaling of the picture.
        const QTransform device = painter->deviceTransform();
        if (mPicture.isNull() || device != mTakenIn) {
            mPicture = sourcePixmap(Qt::DeviceCoordinates, &mOffset, QGraphicsEffect::NoPad);
            mTakenIn = device;
        }
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setOpacity(painter->opacity() * mOpacity);
        painter->drawPixmap(mOffset, mPicture);
        painter->restore();
    }

private:
    static constexpr qreal kUnseenOpacity = 0.05;
    qreal mOpacity = 1;
    QPixmap mPicture;
    QPoint mOffset;
    QTransform mTakenIn;
};

} // namespace

void fadeVpnRowIn(QWidget *row, qint64 elapsedMs, int fadeMs) {
    auto *effect = dynamic_cast<VpnRowFade *>(row->graphicsEffect());
    if (elapsedMs >= fadeMs) {
        if (effect)
            row->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new VpnRowFade(row);
        row->setGraphicsEffect(effect);
    } else {
        effect->retake();
    }
    // One fade a row: a row bound again restarts it from where its card's fade is now.
    for (QVariantAnimation *running : effect->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        delete running;
    auto *fade = new QVariantAnimation(effect);
    fade->setDuration(int(fadeMs - elapsedMs));
    fade->setStartValue(qreal(elapsedMs) / fadeMs);
    fade->setEndValue(1.0);
    QObject::connect(fade, &QVariantAnimation::valueChanged, effect, [effect](const QVariant &v) { effect->setOpacity(v.toReal()); });
    effect->setOpacity(qreal(elapsedMs) / fadeMs);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
