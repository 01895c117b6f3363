#pragma once

#include "catalog/catalog_banners_payload.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class BannerTextOverlay;
class NetworkImage;

// Where a tap on a banner slide leads.
struct CatalogBannerTapTarget {
    enum class Kind { None, DeepLink, External };
    Kind kind = Kind::None;
    QUrl url;

    bool operator==(const CatalogBannerTapTarget &) const = default;

    // The slide's deep link when it parses: a path ("/l/v2/catalog/...") is put after the web
    // site's origin, a link that already names a scheme ("https://...", "thepelora://...") is
    // taken as it is. Otherwise its external address, when that is a web link (http or https
    // with a host); an address of another scheme is left alone (logged). Otherwise nothing.
    static CatalogBannerTapTarget of(const CatalogBannerSlide &slide);
};

// One banner slide: a card with 14-px corners on the palette's surface, the slide's image
// cropped to fill it (an 8 % accent tint without one), and for "image_with_text" slides with
// text a darkening gradient and the text overlay. A tap opens the deep link through
// CatalogLinkOpener or the external web page through the URL launcher.
//
// Left to itself the card's height follows the slide's aspect ratio; the carousel sets each
// page's size itself. The overlay is rebuilt whenever isActive or activeIndex change, so the
// current slide's text enters anew on every page change.
//
// The keyboard reaches the shown slide that leads somewhere (Enter or Space taps it); a screen
// reader reads it by its texts.
class CatalogBannerSlideView : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 14;
    static constexpr qreal kDefaultAspectRatio = 2.5;

    explicit CatalogBannerSlideView(CatalogBannerSlide slide, bool isActive = true, int activeIndex = 0,
                                    QWidget *parent = nullptr);

    const CatalogBannerSlide &slide() const { return mSlide; }
    void setSlide(CatalogBannerSlide slide);
    void setActive(bool isActive, int activeIndex);
    bool isActive() const { return mActive; }
    int activeIndex() const { return mActiveIndex; }

    // The aspect ratio the card keeps (the slide's, or 2.5 when it is not above 0).
    qreal aspectRatio() const;
    // Whether the gradient and the text overlay are shown.
    bool showsText() const;
    NetworkImage *image() const { return mImage; }
    BannerTextOverlay *overlay() const { return mOverlay; }
    // The overlay's identity: "<id>-<true|false>-<activeIndex>".
    QString overlayKey() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // What a tap does; the tests call it without a mouse as well.
    void handleTap();
    // What a screen reader reads: the texts it shows, else the slide's title, else its texts, else
    // "Баннер".
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuildLayers();
    void rebuildOverlay();
    void layoutLayers();
    void updateFocusPolicy();

    CatalogBannerSlide mSlide;
    bool mActive;
    int mActiveIndex;
    NetworkImage *mImage = nullptr;
    QWidget *mGradient = nullptr;
    QPointer<BannerTextOverlay> mOverlay;
    QString mOverlayKey;
    bool mPressed = false;
    QPointF mPressPos;
};
