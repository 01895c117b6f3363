/*
 * Builds and paints the parts of a side-by-side comparison of providers or tariffs: the slots with
 * their remove badges, the toolbar buttons, the column header, the table rows and the mode
 * switcher. The header and the rows go through the same ComparisonColumns helpers, which is what
 * keeps their columns in line. The painted parts read the palette when they paint and ask for a
 * repaint on a theme change. User actions leave as signals, and the owner of these widgets decides
 * what happens next.
 */
#include "choosing/widgets/comparison_parts.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/widgets/provider_avatar_tile.h"
#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPartsAddWidth = 64;
constexpr int kPartsAddGlyphSize = 26;
constexpr int kPartsNameGap = 6;
constexpr int kPartsTileGlyph = 26;
constexpr int kPartsHeaderAvatar = 40;
constexpr int kPartsToolbarIcon = 16;
constexpr int kPartsPillIcon = 18;

KitTextStyle partsNameStyle(KitColor color) { return KitLabel::style(FontRole::Text, 11, 600, color, 1.15); }

// The label is returned without a parent; the caller must give it one or add it to a layout that
// does.
KitElidedLabel *partsCentredName(const QString &text, KitTextStyle style, int maxLines, const char *objectName) {
    auto *label = new KitElidedLabel(text, std::move(style), maxLines);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setHorizontalAlignment(Qt::AlignHCenter);
    return label;
}

// The tariff slot's tile: the tariff glyph on a rounded square.
class ComparisonTariffTile : public QWidget {
public:
    ComparisonTariffTile() {
        setObjectName(QStringLiteral("comparisonTariffTile"));
        setFixedSize(ComparisonSlotChip::kTile, ComparisonSlotChip::kTile);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &palette = AppPalette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The slot row lies on the page's background, which the light theme's muted surface
        // equals: there the tile takes the border's shade to be seen at all.
        const QColor fill = palette.surfaceMuted == palette.background ? palette.border : palette.surfaceMuted;
        paintRoundedRect(p, rect(), 14, fill);
        // The glyph is centred in the tile by splitting the leftover width and height evenly.
        const qreal g = kPartsTileGlyph;
        AppIcons::paint(p, QRectF((width() - g) / 2, (height() - g) / 2, g, g), AppIcon::CreditCard,
                        palette.textSecondary);
    }
};

// A row's label: whole words on at most two lines; a word wider than the cell shrinks the text
// (down to a floor) rather than breaking inside the word.
class ComparisonRowLabel : public QWidget {
public:
    static constexpr qreal kSize = 11;
    static constexpr qreal kMinSize = 8;

    explicit ComparisonRowLabel(const QString &text) : mText(text) {
        setObjectName(QStringLiteral("comparisonRowLabel"));
        // Mouse events pass through to the widget beneath, so the label does not take them from
        // the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the layout would not ask for a height that depends on the width, and a
        // two-line label could be cut off.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text);
        repaintOnThemeChange(this);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QFont font = fontFor(width);
        return int(std::ceil(QFontMetricsF(font).height() * linesFor(width, font).size()));
    }
    // The width of 56 is just a starting point for the layout; the height is worked out for that
    // same width.
    QSize sizeHint() const override { return QSize(56, heightForWidth(56)); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QFont font = fontFor(width());
        const QStringList lines = linesFor(width(), font);
        const qreal step = QFontMetricsF(font).height();
        // The block of lines is centred vertically. If the widget is shorter than the block, top
        // is negative and the overflow is shared between both edges.
        const qreal top = (height() - step * lines.size()) / 2;
        p.setFont(font);
        p.setPen(AppPalette::of(this).textSecondary);
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRectF(0, top + i * step, width(), step), Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
    }

private:
    // Measures single words, not the whole text, because only a word that does not fit alone
    // forces a smaller size.
    QFont fontFor(int width) const {
        qreal size = kSize;
        QFont font = AppTypography::font(FontRole::Text, size, 500);
        qreal widest = 0;
        for (const QString &word : mText.split(u' ', Qt::SkipEmptyParts))
            widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(word));
        // The size shrinks in proportion and is rounded down: a widest word of 70 in a width of 64
        // gives 11 * 64 / 70 = 10.05, so 10 pixels. A widest word of 110 would give 6.4 and is
        // held at 8, where it may still stick out. A width of 0, as before layout, leaves the full
        // size.
        if (widest > width && width > 0)
            font.setPixelSize(int(std::max(kMinSize, std::floor(size * width / widest))));
        return font;
    }
    // Fills lines greedily: a word joins the last line if the result still fits, and otherwise
    // starts a new one. A word wider than the cell gets its own line. An empty text gives no
    // lines, and so a height of 0.
    QStringList linesFor(int width, const QFont &font) const {
        const QFontMetricsF metrics(font);
        QStringList lines;
        for (const QString &word : mText.split(u' ', Qt::SkipEmptyParts)) {
            if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + u' ' + word) <= width)
                lines.last() += u' ' + word;
            else
                lines << word;
        }
        if (lines.size() > 2)
            lines = {lines.at(0), metrics.elidedText(lines.mid(1).join(u' '), Qt::ElideRight, width)};
        return lines;
    }

    QString mText;
};

} // namespace

// ComparisonAddSlotButton

ComparisonAddSlotButton::ComparisonAddSlotButton(const QString &label, QWidget *parent)
    : Pressable(parent), mLabel(new KitLabel(label, KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary))) {
    setObjectName(QStringLiteral("comparisonAddSlot"));
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
    mLabel->setObjectName(QStringLiteral("comparisonAddSlotLabel"));
    mLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mLabel->setWordWrap(true);
    mLabel->setFixedWidth(kPartsAddWidth);
    // A click on the caption must reach the button around it, not stop at the label.
    mLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    // The top margin equals the room that slot chips leave for their remove badge, so the circle
    // here sits level with their tiles.
    column->setContentsMargins(0, ComparisonRemoveBadge::kOutside, 0, 0);
    column->setSpacing(0);
    // The circle is painted, not laid out, so the layout only reserves its height. This spacing
    // and the rectangle in paintEvent() have to change together.
    column->addSpacing(ComparisonSlotChip::kTile + kPartsNameGap);
    column->addWidget(mLabel, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setFixedWidth(kPartsAddWidth);
}

QString ComparisonAddSlotButton::label() const { return mLabel->plainText(); }

// The width is fixed, while the height follows the layout and so grows with a caption that wraps
// onto more lines.
QSize ComparisonAddSlotButton::sizeHint() const { return QSize(kPartsAddWidth, QWidget::sizeHint().height()); }

void ComparisonAddSlotButton::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal edge = ComparisonSlotChip::kTile;
    const QRectF circle((width() - edge) / 2, ComparisonRemoveBadge::kOutside, edge, edge);
    p.setPen(QPen(withOpacity(palette.textTertiary, 0.3), 2));
    p.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on its path, so the path is drawn in by 1 to keep the whole
    // stroke inside the circle's bounds.
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    if (isPressed())
        paintRoundedWash(p, circle, edge / 2, withOpacity(palette.textPrimary, 0.08));
    const qreal g = kPartsAddGlyphSize;
    AppIcons::paint(p, QRectF(circle.center().x() - g / 2, circle.center().y() - g / 2, g, g), AppIcon::Add,
                    palette.textSecondary);
}

// ComparisonRemoveBadge

ComparisonRemoveBadge::ComparisonRemoveBadge(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("comparisonRemoveBadge"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kEdge, kEdge);
    setToolTip(QStringLiteral("Убрать из сравнения"));
    repaintOnThemeChange(this);
}

QColor ComparisonRemoveBadge::fillColor() const { return QColor::fromRgba(kDestructiveRed); }

void ComparisonRemoveBadge::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // The fill darkens while the button is held down, the only pressed feedback painted here.
    p.setBrush(isDown() ? fillColor().darker(115) : fillColor());
    p.drawEllipse(rect());
    AppIcons::paint(p, QRectF(kInset, kInset, kGlyph, kGlyph), AppIcon::Close, kitColor(palette, KitColor::OnError));
}

// ComparisonSlotChip

ComparisonSlotChip::ComparisonSlotChip(QWidget *tile, const QString &name, int width, QWidget *parent)
    : QWidget(parent), mTile(tile), mBadge(new ComparisonRemoveBadge(this)),
      mName(partsCentredName(name, partsNameStyle(KitColor::TextPrimary), 2, "comparisonSlotName")), mWidth(width) {
    // The chip takes over the tile it was given, and Qt's parent ownership deletes it with the
    // chip.
    tile->setParent(this);
    mName->setParent(this);
    // The badge overlaps the tile's corner and became a child before the tile did, so it would lie
    // beneath it without this.
    mBadge->raise();
    // Read aloud, each slot's mark says whom it removes.
    mBadge->setAccessibleName(QStringLiteral("Убрать «%1» из сравнения").arg(name));
    connect(mBadge, &QAbstractButton::clicked, this, &ComparisonSlotChip::removeRequested);
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize ComparisonSlotChip::sizeHint() const {
    const int top = ComparisonRemoveBadge::kOutside;
    // The height is the badge's overhang, the tile, the gap and the name's own height at the fixed
    // width; resizeEvent() places the children by the same sum.
    return QSize(mWidth, top + kTile + kPartsNameGap + mName->heightForWidth(mWidth));
}

// The chip has no layout, so the children are placed by hand here, and a new child needs its own
// line in this method.
void ComparisonSlotChip::resizeEvent(QResizeEvent *) {
    const int top = ComparisonRemoveBadge::kOutside;
    const int left = (width() - kTile) / 2;
    mTile->setGeometry(left, top, kTile, kTile);
    // The badge's right edge ends kOutside past the tile's right edge, and its top lies kOutside
    // above the tile, which puts it over the upper right corner.
    mBadge->move(left + kTile + ComparisonRemoveBadge::kOutside - ComparisonRemoveBadge::kEdge, 0);
    const int nameTop = top + kTile + kPartsNameGap;
    mName->setGeometry(0, nameTop, width(), mName->heightForWidth(width()));
}

ComparisonProviderSlotChip::ComparisonProviderSlotChip(const CatalogProvider &provider, int width, QWidget *parent)
    : ComparisonSlotChip(new ProviderAvatarTile(ProviderAvatarInputs::forProvider(provider, kTile, kTile / 2.0)),
                         provider.name, width, parent) {
    setObjectName(QStringLiteral("comparisonProviderSlot"));
}

// The cast holds because the constructor above passes a ProviderAvatarTile as the tile; it must be
// revisited if that ever changes.
ProviderAvatarTile *ComparisonProviderSlotChip::avatar() const { return static_cast<ProviderAvatarTile *>(tile()); }

ComparisonTariffSlotChip::ComparisonTariffSlotChip(const ComparisonTariffEntry &entry, int width, QWidget *parent)
    : ComparisonSlotChip(new ComparisonTariffTile, entry.tariff().name, width, parent) {
    setObjectName(QStringLiteral("comparisonTariffSlot"));
}

// ComparisonToolbarButton

ComparisonToolbarButton::ComparisonToolbarButton(const QString &tooltip, uint icon, QWidget *parent)
    : QAbstractButton(parent), mIcon(icon) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    repaintOnThemeChange(this);
    // The state is tested again at the click, so triggered is not emitted while the button is
    // inert.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (mActive)
            Q_EMIT triggered();
    });
}

void ComparisonToolbarButton::setActive(bool active) {
    // An unchanged state returns early, without touching the enabled flag or repainting.
    if (mActive == active)
        return;
    mActive = active;
    // Inert is disabled: a screen reader says so and Tab passes it (its tooltip still shows).
    setEnabled(active);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

ComparisonToolbarButton::Colors ComparisonToolbarButton::colors() const {
    const AppPalette &palette = AppPalette::of(this);
    if (mActive)
        return {withOpacity(palette.accent, 0.10), withOpacity(palette.accent, 0.22), palette.accent};
    // The inert look keeps a solid surface and fades only the icon, to 45 percent of the tertiary
    // text colour.
    return {palette.surface, palette.border, withOpacity(palette.textTertiary, 0.45)};
}

void ComparisonToolbarButton::paintEvent(QPaintEvent *) {
    const Colors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintRoundedRect(p, rect(), 10, c.fill, c.border, 0.5);
    if (mActive && isDown())
        paintRoundedWash(p, rect(), 10, withOpacity(c.icon, 0.12));
    const qreal g = kPartsToolbarIcon;
    AppIcons::paint(p, QRectF((width() - g) / 2, (height() - g) / 2, g, g), mIcon, c.icon);
}

// ComparisonValueCell

ComparisonValueCell::ComparisonValueCell(const QString &text, bool isBest, QWidget *parent)
    : QWidget(parent), mText(text), mBest(isBest) {
    setObjectName(QStringLiteral("comparisonValueCell"));
    // Ignored lets the column be narrower than the text; shownFont() then makes the text fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

QFont ComparisonValueCell::baseFont() const {
    return AppTypography::font(FontRole::Text, kFontSize, mBest ? 700 : 500);
}

QColor ComparisonValueCell::textColor() const {
    const AppPalette &palette = AppPalette::of(this);
    return mBest ? palette.accentStrong : palette.textPrimary;
}

// Shrinks the font in proportion when the value is wider than the cell: a text that needs 80 in a
// room of 40 gets half of kFontSize, rounded down. Rounding down keeps the text from growing back
// over the edge, and both lower bounds of 1 guard against a cell narrower than its padding.
QFont ComparisonValueCell::shownFont() const {
    QFont font = baseFont();
    const qreal room = std::max(1, width() - 2 * kPad);
    const qreal needed = QFontMetricsF(font).horizontalAdvance(mText);
    if (needed > room)
        font.setPixelSize(std::max(1, int(std::floor(kFontSize * room / needed))));
    return font;
}

QSize ComparisonValueCell::sizeHint() const {
    // Measured with the unshrunk font, since using shownFont() would make the hint depend on the
    // current width.
    const int w = int(std::ceil(QFontMetricsF(baseFont()).horizontalAdvance(mText))) + 2 * kPad;
    return QSize(w, int(std::ceil(kFontSize * 1.1)));
}

// One pixel of text room beyond the padding is enough as a minimum, because the value can shrink.
QSize ComparisonValueCell::minimumSizeHint() const { return QSize(2 * kPad + 1, sizeHint().height()); }

void ComparisonValueCell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(shownFont());
    p.setPen(textColor());
    p.drawText(rect().adjusted(kPad, 0, -kPad, 0), Qt::AlignCenter | Qt::TextSingleLine, mText);
}

// ComparisonColumns

QHBoxLayout *ComparisonColumns::setUpRow(QWidget *host, int top, int bottom, QWidget *labelCell) {
    // Installing the layout on host makes it the host's own, so host must not have another layout
    // already.
    auto *row = new QHBoxLayout(host);
    row->setContentsMargins(kSide, top, kSide, bottom);
    row->setSpacing(0);
    if (labelCell) {
        labelCell->setFixedWidth(kLabelWidth);
        row->addWidget(labelCell);
    } else {
        // Without a label cell the same width is left blank, so the header's columns start where
        // the rows' columns do.
        row->addSpacing(kLabelWidth);
    }
    return row;
}

void ComparisonColumns::addColumn(QHBoxLayout *row, QWidget *column) {
    // Ignored: the stretch alone shares the width out, so a long value or name never widens its column.
    column->setMinimumWidth(0);
    column->setMaximumWidth(QWIDGETSIZE_MAX);
    column->setSizePolicy(QSizePolicy::Ignored, column->sizePolicy().verticalPolicy());
    // Each column has the same stretch of 1, so the width that remains is divided equally.
    row->addWidget(column, 1);
}

int ComparisonColumns::columnWidth(int rowWidth, int count) {
    // The division drops the remainder: 250 left for 3 columns gives 83. A count of 0 is treated
    // as 1, and the result is at least 1 even for a row narrower than its margins and label.
    return std::max(1, (rowWidth - 2 * kSide - kLabelWidth) / std::max(1, count));
}

// ComparisonColumnsHeader

ComparisonColumnsHeader::ComparisonColumnsHeader(const CatalogProviderList &providers, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("comparisonColumnsHeader"));
    // These margins apply to both header constructors; the side margins come from setUpRow(), and
    // addColumn() relies on the layout it installs.
    ComparisonColumns::setUpRow(this, 10, 8);
    for (const CatalogProvider &provider : providers) {
        QVBoxLayout *stack = newColumn(kPartsNameGap);
        stack->addWidget(new ProviderAvatarTile(ProviderAvatarInputs::forProvider(provider, kPartsHeaderAvatar, 10)), 0,
                         Qt::AlignHCenter);
        stack->addWidget(partsCentredName(provider.name, partsNameStyle(KitColor::TextPrimary), 2, "comparisonHeaderName"));
        addColumn(stack);
    }
}

ComparisonColumnsHeader::ComparisonColumnsHeader(const ComparisonTariffList &tariffs, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("comparisonColumnsHeader"));
    ComparisonColumns::setUpRow(this, 10, 8);
    for (const ComparisonTariffEntry &entry : tariffs) {
        // The two names belong together, so the gap here is 2 and not the one used under an
        // avatar.
        QVBoxLayout *stack = newColumn(2);
        stack->addWidget(
            partsCentredName(entry.tariff().name, partsNameStyle(KitColor::TextPrimary), 2, "comparisonHeaderName"));
        stack->addWidget(partsCentredName(entry.provider().name,
                                          KitLabel::style(FontRole::Text, 10, 400, KitColor::TextSecondary, 1.1), 1,
                                          "comparisonHeaderProvider"));
        addColumn(stack);
    }
}

// The new column widget has no parent until addColumn() takes it, so each call must be followed by
// addColumn() with the returned layout.
QVBoxLayout *ComparisonColumnsHeader::newColumn(int spacing) {
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("comparisonHeaderColumn"));
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(2, 0, 2, 0);
    stack->setSpacing(spacing);
    return stack;
}

void ComparisonColumnsHeader::addColumn(QVBoxLayout *stack) {
    // The stretch takes the spare height, so columns whose names need fewer lines still start at
    // the same top.
    stack->addStretch(1);
    QWidget *column = stack->parentWidget();
    // The cast relies on setUpRow() having installed a QHBoxLayout on this widget, so it must run
    // before the first column is added.
    ComparisonColumns::addColumn(static_cast<QHBoxLayout *>(layout()), column);
    mColumns.append(column);
}

// ComparisonTableRow

QString ComparisonTableRow::spoken(const QString &label, const QStringList &columns, const QStringList &values,
                                   int bestIndex) {
    QStringList parts;
    for (int i = 0; i < values.size(); ++i) {
        // value(i) returns an empty string past the end of the list, so a short or empty columns
        // list leaves the bare value and at(i) is not reached.
        QString part = columns.value(i).isEmpty() ? values.at(i) : columns.at(i) + QStringLiteral(" — ") + values.at(i);
        if (i == bestIndex)
            part += QStringLiteral(", ") + bestWords();
        parts << part;
    }
    return label + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
}

ComparisonTableRow::ComparisonTableRow(uint icon, const QString &label, const QStringList &values, int bestIndex,
                                       const QStringList &columns, QWidget *parent)
    : QWidget(parent), mLabel(label) {
    setObjectName(QStringLiteral("comparisonTableRow"));
    // The row is a single Tab stop, and its accessible name carries the whole sentence, so a
    // keyboard user hears every value without stepping through cells.
    setFocusPolicy(Qt::TabFocus);
    KitFocusRing::drawOver(this);
    KitAccessibleContainers::setRole(this, QAccessible::Row);
    setAccessibleName(spoken(label, columns, values, bestIndex));
    auto *labelCell = new QWidget;
    labelCell->setObjectName(QStringLiteral("comparisonRowLabelCell"));
    auto *labelRow = new QHBoxLayout(labelCell);
    labelRow->setContentsMargins(0, 0, 2, 0);
    labelRow->setSpacing(4);
    labelRow->addWidget(new KitIcon(icon, 14, KitColor::TextSecondary), 0, Qt::AlignVCenter);
    labelRow->addWidget(new ComparisonRowLabel(label), 1);
    QHBoxLayout *row = ComparisonColumns::setUpRow(this, 10, 10, labelCell);

    for (int i = 0; i < values.size(); ++i) {
        auto *cell = new ComparisonValueCell(values.at(i), i == bestIndex);
        KitAccessibleContainers::setRole(cell, QAccessible::Cell);
        cell->setAccessibleName(values.at(i));
        // Only the best cell gets a description; its colour and bold weight alone would say
        // nothing to a screen reader.
        cell->setAccessibleDescription(i == bestIndex ? bestWords() : QString());
        ComparisonColumns::addColumn(row, cell);
        // The cell must already be in the layout for this to take effect. A vertical flag alone
        // leaves the cell filling its column's width.
        row->setAlignment(cell, Qt::AlignVCenter);
        mCells.append(cell);
    }
}

// ComparisonModePill

ComparisonModePill::ComparisonModePill(const QString &label, uint icon, bool selected, QWidget *parent)
    : Pressable(parent), mLabel(label), mIcon(icon), mSelected(selected) {
    setObjectName(QStringLiteral("comparisonModePill"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    // The selection is otherwise shown by colour and shadow only, so it is stated for assistive
    // tools as well.
    setAccessibleChecked(selected);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
    // The squeeze is read during painting, so a change of the pressed state has to request a
    // repaint.
    connect(this, &Pressable::pressedChanged, this, qOverload<>(&QWidget::update));
}

QColor ComparisonModePill::fillColor() const {
    const AppPalette &palette = AppPalette::of(this);
    return mSelected ? palette.accent : palette.surface;
}

QColor ComparisonModePill::labelColor() const {
    return mSelected ? AppPalette::of(this).onAccent : AppPalette::of(this).textSecondary;
}

QSize ComparisonModePill::sizeHint() const {
    const QFontMetricsF metrics(AppTypography::font(FontRole::Text, 14, 600));
    // At this width the label fits uncut: a text of 60 gives 118, the box inside is 112, and
    // paintEvent() leaves 112 - 24 - 18 - 8 = 62 for the text.
    return QSize(int(std::ceil(metrics.horizontalAdvance(mLabel))) + kPartsPillIcon + 40, kHeight);
}

QSize ComparisonModePill::minimumSizeHint() const { return QSize(kPartsPillIcon + 24, kHeight); }

void ComparisonModePill::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Squeezed about the middle while pressed.
    const qreal sy = drawnScaleY();
    // Moving the origin to the middle before scaling and back afterwards keeps the centre still:
    // with a height of 50 and a scale of 0.96, the top moves from 0 to 1 and the bottom from 50 to
    // 49.
    p.translate(0, height() / 2.0);
    p.scale(1.0, sy);
    p.translate(0, -height() / 2.0);

    // The box is drawn in from the widget's edges to leave room for the shadow, with 2 more below
    // because the shadow is shifted down by 2.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -5);
    const qreal radius = 12;
    if (mSelected) {
        // The shadow is painted first so that the box covers its inner part.
        paintSoftShadow(p, box, radius, withOpacity(palette.accent, 0.3), QPointF(0, 2), 6);
        paintRoundedRect(p, box, radius, palette.accent, palette.accent, 1);
    } else {
        paintRoundedRect(p, box, radius, palette.surface, palette.border, 1);
    }
    const QColor ink = labelColor();
    const QFont font = AppTypography::font(FontRole::Text, 14, 600);
    const QFontMetricsF metrics(font);
    const qreal gap = 8;
    // Held at 0 or above, because at the minimum width the box is only 36 wide and the sum would
    // be -14.
    const qreal room = std::max<qreal>(0, box.width() - 24 - kPartsPillIcon - gap);
    const QString text = metrics.elidedText(mLabel, Qt::ElideRight, room);
    // Uses the width of the text after cutting, so that icon and label are centred as one group.
    const qreal contentWidth = kPartsPillIcon + gap + metrics.horizontalAdvance(text);
    qreal x = box.center().x() - contentWidth / 2;
    AppIcons::paint(p, QRectF(x, box.center().y() - kPartsPillIcon / 2.0, kPartsPillIcon, kPartsPillIcon), mIcon, ink);
    x += kPartsPillIcon + gap;
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// ComparisonModeSwitcher

ComparisonModeSwitcher::ComparisonModeSwitcher(ComparisonViewMode mode, QWidget *parent)
    : QWidget(parent), mMode(mode),
      mProviders(new ComparisonModePill(QStringLiteral("Провайдеры"), AppIcon::Providers,
                                        mode == ComparisonViewMode::providers)),
      mTariffs(new ComparisonModePill(QStringLiteral("Тарифы"), AppIcon::PriceTag, mode == ComparisonViewMode::tariffs)) {
    setObjectName(QStringLiteral("comparisonModeSwitcher"));
    mProviders->setObjectName(QStringLiteral("comparisonModeProviders"));
    mTariffs->setObjectName(QStringLiteral("comparisonModeTariffs"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 0);
    row->setSpacing(8);
    row->addWidget(mProviders, 1);
    row->addWidget(mTariffs, 1);
    connect(mProviders, &Pressable::clicked, this, [this] { pillTapped(ComparisonViewMode::providers); });
    connect(mTariffs, &Pressable::clicked, this, [this] { pillTapped(ComparisonViewMode::tariffs); });
}

ComparisonModePill *ComparisonModeSwitcher::pill(ComparisonViewMode mode) const {
    // Any mode other than providers yields the tariffs pill.
    return mode == ComparisonViewMode::providers ? mProviders : mTariffs;
}

void ComparisonModeSwitcher::pillTapped(ComparisonViewMode mode) {
    // A tap on the mode already shown does nothing, not even the haptic.
    if (mode == mMode)
        return;
    // The signal is emitted from the callback handed over together with the haptic. The tap itself
    // changes neither mMode nor the pills, so the receiver of modeChosen has to bring about the
    // new state.
    runGuarded(this, QStringLiteral("AppHaptics.filterPiston"), AppHaptics::filterPiston(true),
               [this, mode] { Q_EMIT modeChosen(mode); });
}

#include "moc_comparison_parts.cpp"
