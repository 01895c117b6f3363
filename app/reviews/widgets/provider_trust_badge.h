#pragma once

#include "catalog/catalog_models.h"
#include "reviews/widgets/app_pill_badge.h"

// The pill naming a provider's trust tier ("Проверено Пелорой", "Проверено+", "Партнёр Elite") in
// the tier's fixed colours; for the tier none it is an empty box of zero size. Compact (font 10
// instead of 11) on the premium tariff page's provider card.
class ProviderTrustBadge : public AppPillBadge {
    Q_OBJECT
public:
    explicit ProviderTrustBadge(ProviderTrustTier tier, bool compact = false, QWidget *parent = nullptr);

    ProviderTrustTier tier() const { return mTier; }
    void setTier(ProviderTrustTier tier);
    bool isCompact() const { return mCompact; }
    void setCompact(bool compact);

    struct Look {
        QString label; // empty for none
        QColor background;
        QColor foreground;
    };
    static Look lookFor(ProviderTrustTier tier);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    ProviderTrustTier mTier;
    bool mCompact;
};
