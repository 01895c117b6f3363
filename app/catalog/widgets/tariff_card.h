#pragma once

#include "catalog/catalog_models.h"

#include <QtWidgets/QWidget>

#include <functional>

class CatalogRatingSummary;
class KitElidedLabel;
class PhysicsTariffCardLift;

// The chip labels of a tariff, in order: "Популярный" first when the tariff is marked popular,
// then its badge keys as labels (empty keys, repeats and a second "popular" dropped); a key
// outside the known five is shown as it is, and labels blank after trimming are dropped.
QStringList tariffCardBadgeLabels(const CatalogTariff &tariff);

// One badge pill of the tariff card; the overflow pill ("+2") is the muted one. The colours are
// the same in both themes.
class TariffCardBadgeChip : public QWidget {
    Q_OBJECT
public:
    TariffCardBadgeChip(const QString &label, bool isOverflow, QWidget *parent = nullptr);

    QString label() const { return mLabel; }
    bool isOverflow() const { return mOverflow; }
    QColor fillColor() const;
    QColor borderColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
    bool mOverflow;
};

// The first three labels as chips, then "+n" for the rest.
class TariffCardBadgeWrap : public QWidget {
    Q_OBJECT
public:
    explicit TariffCardBadgeWrap(const QStringList &labels, QWidget *parent = nullptr);
    // All chips on one row; narrower, the chips wrap (its height follows its width).
    QSize sizeHint() const override;
};

// The price and its period on one baseline.
class TariffCardPriceRow : public QWidget {
    Q_OBJECT
public:
    TariffCardPriceRow(const QString &price, const QString &period, QWidget *parent = nullptr);
    QString price() const { return mPrice; }
    QString period() const { return mPeriod; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mPrice;
    QString mPeriod;
};

// One detail of the tariff (devices, traffic, …): its glyph in the accent colour and the text, on one
// line of at most 200 px, cut with "…".
class TariffCardDetailItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTextWidth = 200;

    TariffCardDetailItem(uint glyph, const QString &text, QWidget *parent = nullptr);
    uint glyph() const { return mGlyph; }
    QString text() const { return mText; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mGlyph;
    QString mText;
};

// A tariff row of the standard provider page. Popular tariffs are
// outlined in the accent colour with a soft accent shadow. A tap lifts the card, plays its
// haptic and runs onTap. 10 px of space stay below the card.
class TariffCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGapBelow = 10;

    TariffCard(CatalogTariff tariff, std::function<void()> onTap, QWidget *parent = nullptr);

    const CatalogTariff &tariff() const { return mTariff; }
    PhysicsTariffCardLift *lift() const { return mLift; }
    QWidget *box() const { return mBox; }
    // The outline and shadow the box is drawn with now.
    QColor borderColor() const;
    qreal borderWidth() const;
    // Invalid without a shadow.
    QColor shadowColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildDetails();
    void tapped();

    CatalogTariff mTariff;
    std::function<void()> mOnTap;
    PhysicsTariffCardLift *mLift = nullptr;
    QWidget *mBox = nullptr;
};
