#pragma once

#include "widgets/kit/style/app_icon.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class ImageLoader;
class ImageTicket;

// What stands in for the image while it loads and when it fails.
struct ImagePlaceholder {
    QString initials;        // centred, weight 600, 0.32 x the shorter edge; empty: the icon
    uint icon = AppIcon::Gallery; // drawn at 40 % of the shorter edge when there are no initials; 0: none
    QColor background;       // invalid: the palette's muted surface
    QColor foreground;       // invalid: the palette's tertiary text
};

// An image from the network (ImageLoader), scaled into the widget and clipped to rounded
// corners, with a placeholder painted from the palette while it loads and when it fails. Colours
// are read when painting, so a theme change (a palette change, which repaints) shows at once.
//
//     auto *logo = new NetworkImage(this);
//     logo->setObjectName("providerLogo");
//     logo->setFixedSize(52, 52);
//     logo->setCornerRadius(14);
//     logo->setPlaceholder({.initials = provider.initials, .background = avatarColour, .foreground = Qt::white});
//     logo->setUrl(logoUrl);
//
// Deleting the widget (or giving it another address) withdraws its request: the download stops
// unless another widget waits for the same address.
class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Ready, Failed };
    Q_ENUM(State)
    enum class Fit { Cover, Contain }; // cropped to fill, or whole inside with transparent bars

    explicit NetworkImage(QWidget *parent = nullptr);
    ~NetworkImage() override;

    // The loader to use (default: ImageLoader::instance()); takes effect with the next setUrl.
    void setLoader(ImageLoader *loader);
    // Starts loading url; an empty url shows the placeholder and loads nothing.
    void setUrl(const QUrl &url);
    QUrl url() const { return mUrl; }

    void setFit(Fit fit);
    Fit fit() const { return mFit; }
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return mCornerRadius; }
    void setPlaceholder(const ImagePlaceholder &placeholder);
    // The stand-in after a failure; the loading placeholder when never set.
    void setFailurePlaceholder(const ImagePlaceholder &placeholder);
    // Width over height; above 0 the height follows the width.
    void setAspectRatio(qreal widthOverHeight);

    State state() const { return mState; }
    QImage image() const { return mImage; }
    QString errorText() const { return mError; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return mAspectRatio > 0; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void stateChanged(NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onTicketDone();
    void setState(State state);
    void paintPlaceholder(QPainter &painter, const QRectF &rect, const ImagePlaceholder &placeholder) const;
    const QPixmap &scaledPixmap(const QSize &size, qreal dpr);

    QPointer<ImageLoader> mLoader;
    std::unique_ptr<ImageTicket> mTicket;
    QUrl mUrl;
    State mState = State::Empty;
    QImage mImage;
    QString mError;
    Fit mFit = Fit::Cover;
    qreal mCornerRadius = 0;
    qreal mAspectRatio = 0;
    ImagePlaceholder mPlaceholder;
    std::optional<ImagePlaceholder> mFailurePlaceholder;
    // The image scaled for the last painted size, so that painting does not scale every time.
    QPixmap mScaled;
    QSize mScaledFor;
    qreal mScaledDpr = 0;
};
