/*
 * Builds a tab header from nested box layouts and paints its own background and border. A column
 * holds one row, made of the leading box, the stretching titles column and any trailing widget,
 * with the optional bottom widget beneath it. The setters for the replaceable widgets go through
 * replace(), which deletes the previous widget before the new one enters its layout. Colours are
 * resolved from the palette during painting rather than stored, so a repaint is enough to pick up
 * a change of theme.
 */
#include "widgets/kit/pages/catalog_tab_header.h"

#include "theme/app_palette.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace {

constexpr int kHeaderPadH = 16;
constexpr int kHeaderPadV = 12;
constexpr int kHeaderBottomGap = 12;
constexpr int kHeaderTitleGap = 4;
constexpr int kHeaderLeadingTop = 2;
constexpr int kHeaderLeadingGap = 4;
constexpr qreal kHeaderBorderWidth = 0.5;
constexpr qreal kHeaderSubtitleSize = 12;
// Multiplied by the font size for the label's minimum height: 12 * 1.3 = 15.6, rounded up to 16
// px.
constexpr qreal kHeaderSubtitleLine = 1.3;

} // namespace

CatalogTabHeader::CatalogTabHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent),
      mTitle(new KitLabel(title, KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary, 1.2))),
      mSubtitle(new KitLabel(subtitle, KitLabel::style(FontRole::Text, kHeaderSubtitleSize, 400, KitColor::TextSecondary,
                                                       kHeaderSubtitleLine))),
      mColumn(new QVBoxLayout(this)), mRow(new QHBoxLayout), mTitles(new QVBoxLayout), mLeadingBox(new QVBoxLayout) {
    setObjectName(QStringLiteral("catalogTabHeader"));
    mTitle->setObjectName(QStringLiteral("catalogTabHeaderTitle"));
    mSubtitle->setObjectName(QStringLiteral("catalogTabHeaderSubtitle"));
    mTitle->setWordWrap(true);
    mSubtitle->setWordWrap(true);
    // An empty subtitle still keeps its line, so headers with and without one line up.
    mSubtitle->setMinimumHeight(int(std::ceil(kHeaderSubtitleSize * kHeaderSubtitleLine)));

    // This gap takes effect only once a bottom widget exists, because a box layout puts spacing
    // between items and the row is otherwise alone.
    mColumn->setSpacing(kHeaderBottomGap);
    mColumn->addLayout(mRow);
    mRow->setContentsMargins(0, 0, 0, 0);
    mRow->setSpacing(0);
    mLeadingBox->setContentsMargins(0, 0, 0, 0);
    mLeadingBox->setAlignment(Qt::AlignTop);
    mRow->addLayout(mLeadingBox);
    mTitles->setContentsMargins(0, 0, 0, 0);
    mTitles->setSpacing(kHeaderTitleGap);
    mTitles->addWidget(mTitle);
    mTitles->addWidget(mSubtitle);
    // The titles keep their own height at the top when a taller control sits beside them.
    mTitles->setAlignment(Qt::AlignTop);
    mRow->addLayout(mTitles, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    syncMargins();
    repaintOnThemeChange(this);
}

void CatalogTabHeader::setTitle(const QString &title) { mTitle->setText(title); }

void CatalogTabHeader::setSubtitle(const QString &subtitle) { mSubtitle->setText(subtitle); }

// Setting the widget a slot already holds must return early, or the delete below would destroy the
// very widget being installed. The slot is a QPointer, so a widget destroyed elsewhere reads as
// null here and the delete does nothing. Adding to the layout also makes the header the new
// widget's parent.
void CatalogTabHeader::replace(QPointer<QWidget> &slot, QWidget *widget, QBoxLayout *layout, Place place) {
    if (slot == widget)
        return;
    // The old widget leaves the layout before the new one's place is counted: an index taken
    // earlier would point past the end once it is gone.
    delete slot.data();
    slot = widget;
    if (!widget)
        return;
    switch (place) {
    case Place::first:
        layout->insertWidget(0, widget, 0, Qt::AlignTop);
        break;
    // AlignTop limits only the height to the widget's own; lastFull passes no alignment, so that
    // widget fills its whole cell.
    case Place::last:
        layout->addWidget(widget, 0, Qt::AlignTop);
        break;
    case Place::lastFull:
        layout->addWidget(widget);
        break;
    }
}

void CatalogTabHeader::setSubtitleWidget(QWidget *widget) {
    replace(mSubtitleWidget, widget, mTitles, Place::last);
    // Tested after replace() has updated the slot. The label is only hidden, so setSubtitle()
    // keeps its text current for when it returns.
    mSubtitle->setVisible(!mSubtitleWidget);
}

void CatalogTabHeader::setLeading(QWidget *leading) {
    replace(mLeading, leading, mLeadingBox, Place::first);
    // Without a leading control its spacing goes too.
    mLeadingBox->setContentsMargins(mLeading ? QMargins(0, kHeaderLeadingTop, kHeaderLeadingGap, 0) : QMargins());
}

// The titles are already in the row and the old trailing widget is gone by then, so appending puts
// the new one at the right end.
void CatalogTabHeader::setTrailing(QWidget *trailing) { replace(mTrailing, trailing, mRow, Place::last); }

void CatalogTabHeader::setBottom(QWidget *bottom) { replace(mBottom, bottom, mColumn, Place::lastFull); }

void CatalogTabHeader::setIncludeTopInset(bool include) {
    mIncludeTopInset = include;
    syncMargins();
}

void CatalogTabHeader::setBackgroundColor(std::optional<KitColorRef> color) {
    mBackground = color;
    update();
}

void CatalogTabHeader::setShowBottomBorder(bool show) {
    mShowBottomBorder = show;
    // A repaint is enough: the line is drawn over the bottom padding and takes no layout space.
    update();
}

int CatalogTabHeader::topSafeAreaInset(const QWidget *) { return 0; }

void CatalogTabHeader::syncMargins() {
    // With an inset of 0 the top margin is 12 + 0 = 12 whether or not the inset is included.
    const int top = kHeaderPadV + (mIncludeTopInset ? topSafeAreaInset(this) : 0);
    mColumn->setContentsMargins(kHeaderPadH, top, kHeaderPadH, kHeaderPadV);
}

QColor CatalogTabHeader::fillColor() const {
    const AppPalette &p = AppPalette::of(this);
    return mBackground ? mBackground->resolve(p) : p.surface;
}

QColor CatalogTabHeader::borderColor() const { return AppPalette::of(this).border; }

void CatalogTabHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), fillColor());
    if (!mShowBottomBorder)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    // For a height of 60 the strip runs from y = 59.5 to 60. Antialiasing lets it cover part of a
    // pixel row, giving a fainter line at scale 1 and one full device pixel at scale 2.
    p.fillRect(QRectF(0, height() - kHeaderBorderWidth, width(), kHeaderBorderWidth), borderColor());
}

KitDivider *catalogAppBarBottomBorder(QWidget *parent) {
    auto *line = new KitDivider(Qt::Horizontal, parent);
    line->setObjectName(QStringLiteral("catalogAppBarBottomBorder"));
    line->setColor(KitColor::Border);
    return line;
}

#include "moc_catalog_tab_header.cpp"
