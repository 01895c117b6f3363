/*
 * Turns a trust tier into a label and two colours and feeds them to the base pill, which does the
 * painting. The constructor and both setters end in sync(), the one place where tier and
 * compactness become visible state.
 */
#include "reviews/widgets/provider_trust_badge.h"

ProviderTrustBadge::ProviderTrustBadge(ProviderTrustTier tier, bool compact, QWidget *parent)
    : AppPillBadge({}, QColor(), QColor(), 11, parent), mTier(tier), mCompact(compact) {
    // Replaces the name the base constructor has just set.
    setObjectName(QStringLiteral("providerTrustBadge"));
    sync();
}

ProviderTrustBadge::Look ProviderTrustBadge::lookFor(ProviderTrustTier tier) {
    switch (tier) {
    case ProviderTrustTier::none:
        break;
    case ProviderTrustTier::verified:
        // fromRgba reads the alpha from the top byte: 0x1A is 26 of 255, about 10 percent, so the
        // background only tints what lies beneath.
        return {QStringLiteral("Проверено Пелорой"), QColor::fromRgba(0x1A3B82F6), QColor::fromRgba(0xFF60A5FA)};
    case ProviderTrustTier::verifiedPlus:
        return {QStringLiteral("Проверено+"), QColor::fromRgba(0x1A8B5CF6), QColor::fromRgba(0xFFC4B5FD)};
    case ProviderTrustTier::partnerElite:
        return {QStringLiteral("Партнёр Elite"), QColor::fromRgba(0x33F59E0B), QColor::fromRgba(0xFFFCD34D)};
    }
    return {};
}

void ProviderTrustBadge::setTier(ProviderTrustTier tier) {
    mTier = tier;
    sync();
}

void ProviderTrustBadge::setCompact(bool compact) {
    mCompact = compact;
    sync();
}

// The fixed size comes last because the base computes it from the label and font size set just
// above; fixed earlier, it would fit the previous tier's text.
void ProviderTrustBadge::sync() {
    const Look look = lookFor(mTier);
    setColors(look.background, look.foreground);
    setFontSize(mCompact ? 10 : 11);
    setLabel(look.label);
    // The tier none takes no room at all.
    if (mTier == ProviderTrustTier::none)
        setFixedSize(0, 0);
    else
        setFixedSize(AppPillBadge::sizeHint());
}

QSize ProviderTrustBadge::sizeHint() const {
    return mTier == ProviderTrustTier::none ? QSize(0, 0) : AppPillBadge::sizeHint();
}

void ProviderTrustBadge::paintEvent(QPaintEvent *event) {
    if (mTier != ProviderTrustTier::none)
        AppPillBadge::paintEvent(event);
}

#include "moc_provider_trust_badge.cpp"
