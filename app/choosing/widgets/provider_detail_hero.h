#pragma once

#include "catalog/catalog_models.h"
#include "widgets/kit/controls/pressable.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>

class FavoriteHeartIcon;
class KitElidedLabel;
class KitFlowLayout;
class KitLabel;
class KitTextRuns;
class PremiumCornerBadge;
class PremiumGlassIconButton;
class PremiumGlyph;
class ProviderAvatarTile;
class ProviderTrustBadge;
class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

// A small pill of the hero's stats: a 10-point glyph and an 11-point label, white at 90 %, on
// white at 10 %.
class ProviderHeroStatChip : public QWidget {
    Q_OBJECT
public:
    ProviderHeroStatChip(uint glyph, const QString &label, QWidget *parent = nullptr);
    QString label() const { return mLabel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mGlyph;
    QString mLabel;
};

// One feature of the hero: the sparkle glyph in violet and the label, on a faint outlined pill.
class ProviderHeroFeatureChip : public QWidget {
    Q_OBJECT
public:
    explicit ProviderHeroFeatureChip(const QString &label, QWidget *parent = nullptr);
    QString label() const { return mLabel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
};

// A "Подробнее" / "Свернуть" style toggle: a semibold violet label and a chevron that turns a
// half turn (in 200 ms) while expanded.
class ProviderHeroToggle : public Pressable {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 200;

    ProviderHeroToggle(QString collapsedLabel, QString expandedLabel, QWidget *parent = nullptr);
    void setExpanded(bool expanded);
    QString text() const;
    qreal chevronTurn() const; // 0..180 degrees

private:
    QString mCollapsed;
    QString mExpanded;
    bool mIsExpanded = false;
    KitLabel *mLabel;
    PremiumGlyph *mChevron;
    QVariantAnimation *mTurn;
};

// The provider's features as chips wrapped into rows (8 apart), measured at the width they get:
// a block taller than 38 points overflows; collapsed, it is cut to its top 76 points and a
// toggle "Все фишки" / "Свернуть фишки" follows 8 below. Whether it is opened stays when the
// features change.
class ProviderHeroFeaturesChips : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kOneRowHeight = 38;

    explicit ProviderHeroFeaturesChips(const QStringList &features, QWidget *parent = nullptr);

    void setFeatures(const QStringList &features);
    QStringList features() const { return mFeatures; }
    bool isExpanded() const { return mExpanded; }
    // The chips block's full height at width, and what is shown of it.
    int blockHeightAt(int width) const;
    bool overflowsAt(int width) const { return blockHeightAt(width) > kOneRowHeight; }
    int shownBlockHeightAt(int width) const;
    ProviderHeroToggle *toggle() const { return mToggle; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildChips();
    void place();

    QStringList mFeatures;
    bool mExpanded = false;
    QWidget *mClip;
    QWidget *mChips;
    KitFlowLayout *mFlow;
    ProviderHeroToggle *mToggle;
};

// The description: one line cut with "…" while collapsed, the whole text when expanded; the
// toggle "Подробнее" / "Свернуть" only when the text does not fit on one line at this width.
class ProviderHeroDescription : public QWidget {
    Q_OBJECT
public:
    explicit ProviderHeroDescription(QWidget *parent = nullptr);

    void setInputs(const QString &text, bool expanded, std::function<void()> onToggle);
    // The text fits on one line at width (the block's own style: 14, line height 1.5).
    bool fitsOneLineAt(int width) const;
    bool showsToggle() const;
    bool isExpanded() const { return mExpanded; }
    ProviderHeroToggle *toggle() const { return mToggle; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();

    QString mText;
    bool mExpanded = false;
    std::function<void()> mOnToggle;
    KitElidedLabel *mCollapsedText;
    KitLabel *mFullText;
    ProviderHeroToggle *mToggle;
};

// The top block of the premium provider page: glass buttons (back, help, share, favourite) over
// two soft glows, then a frosted card with the avatar, name, badges, rating, counts, the price
// bar with "Выбрать", the features, the description and the countries line. Rebuilt in place
// from setInputs, so the heart's spring and the opened features survive a new catalogue.
class ProviderDetailHero : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        CatalogProvider provider;
        double rating = 0;
        qint64 reviewCount = 0;
        bool isFavorite = false;
        bool descriptionExpanded = false;
        std::function<void()> onToggleFavorite;
        std::function<void()> onToggleDescription;
        std::function<void()> onChooseTariff;
        std::function<void()> onHelp;
        std::function<void()> onShare;
    };

    explicit ProviderDetailHero(Inputs inputs, QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return mInputs; }

    PremiumGlassIconButton *backButton() const { return mBack; }
    PremiumGlassIconButton *helpButton() const { return mHelp; }
    PremiumGlassIconButton *shareButton() const { return mShare; }
    PremiumGlassIconButton *favoriteButton() const { return mFavorite; }
    FavoriteHeartIcon *heart() const { return mHeart; }
    QAbstractButton *chooseButton() const { return mChoose; }
    ProviderHeroFeaturesChips *featuresChips() const { return mFeatures; }
    ProviderHeroDescription *description() const { return mDescription; }
    Pressable *countriesRow() const { return mCountries; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *buildButtonRow();
    void buildCardParts();
    void buildCountriesLine();
    QVBoxLayout *buildFacts();
    void buildCard();
    void sync();
    void openCountries();

    Inputs mInputs;
    PremiumGlassIconButton *mBack;
    PremiumGlassIconButton *mHelp;
    PremiumGlassIconButton *mShare;
    PremiumGlassIconButton *mFavorite;
    FavoriteHeartIcon *mHeart;
    QWidget *mCard;
    ProviderAvatarTile *mAvatar;
    KitElidedLabel *mName;
    PremiumCornerBadge *mTop;
    ProviderTrustBadge *mTrust;
    QWidget *mTrustGap;
    KitLabel *mRatingText;
    KitLabel *mCountText;
    ProviderHeroStatChip *mTariffsChip = nullptr;
    ProviderHeroStatChip *mDevicesChip = nullptr;
    QWidget *mStats;
    KitLabel *mPriceText;
    QAbstractButton *mChoose;
    QWidget *mFeaturesGap;
    ProviderHeroFeaturesChips *mFeatures;
    QWidget *mDescriptionGap;
    ProviderHeroDescription *mDescription;
    QWidget *mCountriesGap;
    Pressable *mCountries;
    KitTextRuns *mCountriesText;
};
