#pragma once

#include "catalog/widgets/provider_card.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QVBoxLayout;

// A lazy list's row holding one provider card. The card's fields are fixed, so a row that shows
// another provider (or the same one with other content, told by contentStamp) gets a new card;
// a change of the favourite alone goes to the card it has, whose heart springs.
class ProviderCardRow : public QWidget {
public:
    ProviderCardRow(const QString &objectName, QString cardObjectName, int sideInset);

    ProviderCard *card() const { return mCard; }
    void show(ProviderCard::Fields fields, size_t contentStamp);

private:
    QVBoxLayout *mLayout;
    QString mCardObjectName;
    QPointer<ProviderCard> mCard;
    QString mProviderId;
    size_t mContentStamp = 0;
};
