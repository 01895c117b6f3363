#pragma once

#include "catalog/catalog_models.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>

class KitElidedLabel;
class KitLabel;
class KitSpinner;

// The sections of the premium tariff page, on its black page: white text at several opacities,
// the brand gradient (violet to pink), frosted cards with a thin white border. Each keeps no
// state of its own: the page makes them anew from the live tariff and provider whenever it
// redraws. Texts are labels with fixed styles, so tests read what is shown.

// A gradient pill with a short bold text (11, white), optionally led by a glyph: "LTE" on blue,
// "-15%" on red, the rating on gold.
class TariffGradientPill : public QWidget {
    Q_OBJECT
public:
    TariffGradientPill(const QString &text, QRgb from, QRgb to, uint glyph = 0, QWidget *parent = nullptr);
    QString text() const { return mText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mText;
    QRgb mFrom;
    QRgb mTo;
    uint mGlyph;
};

// Text painted with the brand gradient (the discounted price of the parameters card).
class TariffGradientText : public QWidget {
    Q_OBJECT
public:
    TariffGradientText(const QString &text, const QFont &font, QWidget *parent = nullptr);
    QString text() const { return mText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mText;
    QFont mFont;
};

// The bar at the top: a glass back button that closes the page when there is a route beneath
// it, the title (14, bold, white, one line, cut with "…") and a glass share button. Objects:
// "tariffBackButton", "tariffPremiumTitle", "tariffShareButton".
class TariffPremiumHeader : public QWidget {
    Q_OBJECT
public:
    TariffPremiumHeader(const QString &title, std::function<void()> onShare, QWidget *parent = nullptr);
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitElidedLabel *mTitle;
};

// The price panel on the brand gradient: the struck-through pre-discount price when there is
// one, the price to pay (36, extra-bold) and "в месяц"; the "LTE" pill at the bottom right.
// Objects: "tariffHeroFormer", "tariffHeroPrice", "tariffHeroLte".
class TariffPriceHero : public QWidget {
    Q_OBJECT
public:
    explicit TariffPriceHero(const CatalogTariff &tariff, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One parameter of the parameters card: a glyph and the label in capitals, the value under them
// (at most two lines). Objects: "tariffParamLabel", "tariffParamValue".
class TariffParamBox : public QWidget {
    Q_OBJECT
public:
    TariffParamBox(uint glyph, const QString &label, const QString &value, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The tariff's name with the discount and LTE pills and the rating pill; at the right the price
// (with a discount the price to pay on the brand gradient over the struck pre-discount label)
// and the period; then the four parameters. Objects: "tariffName", "tariffDiscountPill",
// "tariffLtePill", "tariffRatingPill", "tariffCardPrice", "tariffCardFormer", "tariffPeriod",
// "tariffParamBox".
class TariffParamsCard : public QWidget {
    Q_OBJECT
public:
    TariffParamsCard(const CatalogTariff &tariff, double rating, qint64 reviewCount, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The inclusions, one row each with a green tick, hairlines between them; empty without any.
// Objects: "tariffIncludedRow".
class TariffIncludedCard : public QWidget {
    Q_OBJECT
public:
    explicit TariffIncludedCard(const QStringList &items, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One location: a pill with the globe glyph; the highlighted one on the brand gradient.
class TariffLocationChip : public QWidget {
    Q_OBJECT
public:
    TariffLocationChip(const QString &label, bool highlighted, QWidget *parent = nullptr);
    QString label() const { return mLabel; }
    bool isHighlighted() const { return mHighlighted; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
    bool mHighlighted;
};

// The locations as chips, only the first highlighted, or "Список локаций уточняется у
// провайдера." without any. Objects: "tariffLocationChip", "tariffLocationsEmpty".
class TariffLocationsCard : public QWidget {
    Q_OBJECT
public:
    explicit TariffLocationsCard(const QStringList &locations, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A small glyph-and-text badge of the provider card ("TOP-100", "Проверен").
class TariffMiniBadge : public QWidget {
    Q_OBJECT
public:
    TariffMiniBadge(uint glyph, const QString &text, QWidget *parent = nullptr);
    QString text() const { return mText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mGlyph;
    QString mText;
};

// The provider: avatar, name and trust line, then its badges (the trust tier's, "TOP-100" for
// a top provider, always "Проверен"). Objects: "tariffProviderName", "tariffTrustLine",
// "tariffTrustBadge", "tariffMiniBadge".
class TariffProviderSummaryCard : public QWidget {
    Q_OBJECT
public:
    explicit TariffProviderSummaryCard(const CatalogProvider &provider, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A wide button of the premium page: Gradient (the buy button: the brand gradient with a violet
// glow, 52 high) or Glass (white 10 % with a thin white border, 46 high). Busy shows a white
// progress ring in place of the glyph and label and takes no taps.
class TariffPremiumButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { Gradient, Glass };

    TariffPremiumButton(Look look, uint glyph, const QString &label, QWidget *parent = nullptr);
    Look look() const { return mLook; }
    bool isBusy() const { return mBusy; }
    void setBusy(bool busy);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRectF face() const;

    Look mLook;
    uint mGlyph;
    bool mBusy = false;
    KitSpinner *mSpinner;
};

// The bar pinned to the bottom: "Купить" (busy: the progress ring) and, 10 below, "Спросить
// провайдера", always enabled. Objects: "tariffBuyButton", "tariffAskButton".
class TariffPremiumBottomBar : public QWidget {
    Q_OBJECT
public:
    TariffPremiumBottomBar(std::function<void()> onBuy, std::function<void()> onAsk, QWidget *parent = nullptr);
    TariffPremiumButton *buyButton() const { return mBuy; }
    TariffPremiumButton *askButton() const { return mAsk; }
    void setBusy(bool busy);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TariffPremiumButton *mBuy;
    TariffPremiumButton *mAsk;
};

// The soft violet glow behind the page's top right corner; takes no input.
class TariffGlowBlob : public QWidget {
    Q_OBJECT
public:
    explicit TariffGlowBlob(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
