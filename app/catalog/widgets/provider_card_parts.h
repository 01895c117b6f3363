#pragma once

// What a provider card writes and the small parts it is built of.

#include "catalog/catalog_models.h"
#include "catalog/widgets/catalog_provider_card_style.h"

#include <QtWidgets/QWidget>

// --- What the card writes ---

// The review count next to the rating pill: below 1,000 the plain number, then thousands and
// millions with one decimal and "K" or "M" (0 → "0", 12345 → "12.3K", 999999 → "1000.0K").
QString formatProviderCardReviewCount(qint64 count);
// A rating with one decimal and a point: 4 → "4.0".
QString providerCardRatingText(double rating);

// One badge of the card's badge row.
struct ProviderCardBadge {
    QString label;
    uint glyph = 0;
    CatalogCardGradient gradient;
    bool operator==(const ProviderCardBadge &) const = default;
};
// The trust badge (when the provider has a trust tier), then "ТОП" or "PRO"; empty when neither.
QList<ProviderCardBadge> providerCardBadges(const CatalogProvider &provider);

// One of the card's three key figures.
struct ProviderCardStat {
    uint glyph = 0;
    QString label;
    QString value;
    bool operator==(const ProviderCardStat &) const = default;
};
// Tariff count, price from ("… /мес") and devices, in that order.
QList<ProviderCardStat> providerCardStats(const CatalogProvider &provider);

// --- The card's parts. Each paints from the card's style for the theme it sits in. ---

// A part of the card that follows the theme.
class ProviderCardPart : public QWidget {
    Q_OBJECT
public:
    CatalogProviderCardStyle style() const { return CatalogProviderCardStyle::of(this, mPremium); }

protected:
    ProviderCardPart(bool premium, QWidget *parent);

private:
    bool mPremium;
};

// "#" and the rank, its letters fading from top to bottom.
class ProviderCardRankBadge : public ProviderCardPart {
    Q_OBJECT
public:
    ProviderCardRankBadge(int rank, bool premium, QWidget *parent = nullptr);
    QString text() const { return mText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mText;
};

// A glyph and a label in white on a gradient (trust, "ТОП", "PRO").
class ProviderCardGradientBadge : public ProviderCardPart {
    Q_OBJECT
public:
    ProviderCardGradientBadge(ProviderCardBadge badge, bool premium, QWidget *parent = nullptr);
    const ProviderCardBadge &badge() const { return mBadge; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderCardBadge mBadge;
};

// The star and the rating on the gold-orange pill.
class ProviderCardRatingPill : public ProviderCardPart {
    Q_OBJECT
public:
    ProviderCardRatingPill(double rating, bool premium, QWidget *parent = nullptr);
    QString text() const { return mText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mText;
};

// A highlight ("От 199 ₽", "Высокий рейтинг") on the accent tint.
class ProviderCardHighlightChip : public ProviderCardPart {
    Q_OBJECT
public:
    ProviderCardHighlightChip(const QString &label, bool premium, QWidget *parent = nullptr);
    QString label() const { return mLabel; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
};

// A key figure: glyph and label on the first line, the value under them; both cut with "…".
class ProviderCardStatBox : public ProviderCardPart {
    Q_OBJECT
public:
    ProviderCardStatBox(ProviderCardStat stat, bool premium, QWidget *parent = nullptr);
    const ProviderCardStat &stat() const { return mStat; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderCardStat mStat;
};

// "Всегда на связи (LTE)" on the blue-cyan gradient.
class ProviderCardLteBadge : public ProviderCardPart {
    Q_OBJECT
public:
    explicit ProviderCardLteBadge(bool premium, QWidget *parent = nullptr);
    static QString text() { return QStringLiteral("Всегда на связи (LTE)"); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
