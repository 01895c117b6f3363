#pragma once

#include "catalog/catalog_models.h"
#include "catalog/widgets/catalog_provider_card_style.h"
#include "catalog/widgets/provider_card_action_button.h"
#include "catalog/widgets/provider_card_parts.h"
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
    // What the compare button says while the comparison is full.
    static QString comparisonFullText();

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
