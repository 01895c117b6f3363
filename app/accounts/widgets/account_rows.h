#pragma once

#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtWidgets/QBoxLayout>

// The rows of the profile's account cards: a card that stacks rows edge to edge, a tappable row
// (icon in the secondary text colour, title, optional subtitle, chevron) and the hairline
// between two rows, starting where the rows' text starts.
namespace AccountRows {

inline constexpr int kRowTextInset = 46; // 16 margin + 18 icon + 12 gap

inline void prepareCard(KitCard *card) {
    card->setCornerRadius(14);
    card->contentLayout()->setContentsMargins(0, 0, 0, 0);
    card->contentLayout()->setSpacing(0);
}

inline KitListTile *actionRow(const QString &objectName, uint icon, const QString &title,
                              const QString &subtitle = {}) {
    auto *row = new KitListTile(title, subtitle);
    row->setObjectName(objectName);
    row->setLeadingIcon(icon, KitColor::TextSecondary);
    row->setTrailingChevron();
    return row;
}

inline KitDivider *divider() {
    auto *line = new KitDivider;
    line->setInset(kRowTextInset);
    line->setColor(KitColor::Border);
    return line;
}

} // namespace AccountRows
