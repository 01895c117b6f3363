#pragma once

#include "catalog/catalog_models.h"
#include "catalog/widgets/catalog_provider_card_style.h"
#include "catalog/provider_comparison.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

#include <functional>
#include <optional>

class FavoriteHeartIcon;
class KitElidedLabel;
class KitLabel;
class PremiumProviderCardFrame;
class ProviderAvatarTile;
class QVBoxLayout;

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

// A round 36 px action: a glyph, or a ready icon widget shown unchanged. Highlighted it sits on
// its gradient with a white glyph; otherwise on the action fill with an outline and a muted glyph.
// Its presses never reach the card under it.
class ProviderCardActionButton : public QAbstractButton {
    Q_OBJECT
public:
    ProviderCardActionButton(bool premium, QWidget *parent = nullptr);

    void setGlyph(uint glyph);
    uint glyph() const { return mGlyph; }
    // A widget drawn in place of the glyph (the favourite heart); owned by the button.
    void setIconWidget(QWidget *icon);
    QWidget *iconWidget() const { return mIconWidget; }
    void setHighlighted(bool highlighted, CatalogCardGradient gradient = CatalogCardGradients::kPurplePink);
    bool isHighlighted() const { return mHighlighted; }
    CatalogProviderCardStyle style() const { return CatalogProviderCardStyle::of(this, mPremium); }

    QSize sizeHint() const override { return QSize(36, 36); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void placeIconWidget();

    bool mPremium;
    uint mGlyph = 0;
    QPointer<QWidget> mIconWidget;
    bool mHighlighted = false;
    CatalogCardGradient mGradient = CatalogCardGradients::kPurplePink;
};

// The card's box: its decoration, the press wash clipped to its corners, and the content
// 14 px inside. A premium body is the translucent glass one.
class ProviderCardBody : public KitTapSurface {
    Q_OBJECT
public:
    ProviderCardBody(bool premium, QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return mContent; }
    bool isPremium() const { return mPremium; }
    CatalogProviderCardStyle style() const { return CatalogProviderCardStyle::of(this, mPremium); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mPremium;
    QVBoxLayout *mContent;
};

// --- The card ---

// The list entry of one provider (catalogue feed, extended filters, picker results, ratings):
// logo or initials, name, badges, locations, rating, up to two highlights, three key figures
// and the LTE badge, with the compare and favourite actions. A provider whose page tier is
// premium gets the glass card inside the breathing PremiumProviderCardFrame; a standard card
// leaves a 10 px gap below itself (the frame gives the premium one its gap).
//
// The card finds the comparison above it (ProviderComparison) whenever it is placed or shown and
// follows its changes; without one it offers no compare button. The other fields are fixed.
class ProviderCard : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        CatalogProvider provider;
        std::function<void()> onTap;             // the card was tapped (after its haptic started)
        std::optional<int> rank;                 // "#rank" before the logo
        bool isFavorite = false;                 // the heart is filled
        std::function<void()> onFavoriteToggle;  // given: the favourite button is shown and runs it
        bool showLteBadge = false;               // allows the LTE badge
        QStringList highlights;                  // only the first highlightLimit are shown
        int highlightLimit = 2;                  // -1: all of them (the picker's reasons)
    };

    static constexpr int kGapBelow = 10;

    explicit ProviderCard(Fields fields, QWidget *parent = nullptr);

    const Fields &fields() const { return mFields; }
    const CatalogProvider &provider() const { return mFields.provider; }
    bool isPremium() const { return mFields.provider.pageTier == ProviderPageTier::premium; }
    CatalogProviderCardStyle style() const { return CatalogProviderCardStyle::of(this, isPremium()); }

    // The screen changed the favourite state: the heart follows (springing when it fills).
    void setFavorite(bool favorite);

    // The comparison the card follows (none without a scope above it) and whether the provider
    // is in it.
    ProviderComparison *comparison() const { return mComparison; }
    bool isCompared() const;

    ProviderCardBody *body() const { return mBody; }
    PremiumProviderCardFrame *frame() const { return mFrame; }
    ProviderCardActionButton *compareButton() const { return mCompare; }
    ProviderCardActionButton *favoriteButton() const { return mFavorite; }
    FavoriteHeartIcon *heart() const { return mHeart; }

protected:
    bool event(QEvent *event) override;

private:
    QWidget *buildTopRow();
    QWidget *buildTextColumn();
    QWidget *buildActionColumn();
    QWidget *buildStats();
    void bindComparison();
    void refreshComparison();
    void cardTapped();
    void compareTapped();
    void favoriteTapped();

    Fields mFields;
    ProviderCardBody *mBody = nullptr;
    PremiumProviderCardFrame *mFrame = nullptr;
    QWidget *mActions = nullptr;
    ProviderCardActionButton *mCompare = nullptr;
    ProviderCardActionButton *mFavorite = nullptr;
    FavoriteHeartIcon *mHeart = nullptr;
    QPointer<ProviderComparison> mComparison;
    QMetaObject::Connection mComparisonConnection;
};
