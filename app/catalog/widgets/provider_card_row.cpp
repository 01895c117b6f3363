/*
 * Keeps one provider card in the row's layout, reusing it while provider and content stamp stay
 * the same and replacing it otherwise.
 */
#include "catalog/widgets/provider_card_row.h"
#include "widgets/kit/lists/kit_layouts.h"

#include <QtWidgets/QBoxLayout>

ProviderCardRow::ProviderCardRow(const QString &objectName, QString cardObjectName, int sideInset)
    : mLayout(new QVBoxLayout(this)), mCardObjectName(std::move(cardObjectName)) {
    setObjectName(objectName);
    mLayout->setContentsMargins(sideInset, 0, sideInset, 0);
}

void ProviderCardRow::show(ProviderCard::Fields fields, size_t contentStamp) {
    // The card pointer clears itself if the card is destroyed elsewhere, and the next call then
    // builds a new one.
    if (mCard && mProviderId == fields.provider.id && mContentStamp == contentStamp) {
        mCard->setFavorite(fields.isFavorite);
        return;
    }
    // Must be read before the fields are moved into the new card below.
    mProviderId = fields.provider.id;
    mContentStamp = contentStamp;
    auto *card = new ProviderCard(std::move(fields));
    card->setObjectName(mCardObjectName);
    swapLayoutWidget(mLayout, mCard, card, -1);
    card->show();
    mCard = card;
}
