/*
 * Shows a set of chosen options as a short text in a field and edits that set in a panel floating
 * over the window. The field creates a layer for each opening and hands it to the root overlay;
 * the layer builds the search box, rows and buttons and places the panel by the field. Taps and
 * typing in the panel go back to the field, which reports a new set through its callback or
 * filters the rows. Ticks follow the field's stored set, so a tap shows only once setSelected has
 * been called. Both sides hold each other through QPointer, since either may go first.
 */
#include "catalog/widgets/multi_select_dropdown.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_curves.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/root_overlay.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kDropdownFieldPadH = 12;
constexpr int kDropdownFieldPadV = 11;
constexpr qreal kDropdownFieldRadius = 10;
constexpr int kDropdownChevronSize = 18;
constexpr int kDropdownChevronGap = 8;
constexpr qreal kDropdownSummarySize = 14;
constexpr qreal kDropdownSummaryLineHeight = 1.3;
constexpr int kDropdownSummaryMaxLines = 2;
constexpr qreal kDropdownPanelRadius = 12;
// place() uses this height and the side margin below while the field has no size of its own.
constexpr int kDropdownFallbackFieldHeight = 44;
constexpr int kDropdownFallbackSideMargin = 16;
constexpr qreal kDropdownPanelShadowAlpha = 0.35;
constexpr qreal kDropdownPanelShadowDown = 6;
constexpr qreal kDropdownPanelShadowBlur = 24;
constexpr int kDropdownOptionPadH = 12;
constexpr int kDropdownOptionPadV = 10;
constexpr int kDropdownOptionCheck = 22;
constexpr int kDropdownOptionGap = 10;

const QString kDropdownSearchHint = QStringLiteral("Поиск…");
// The least room kept between an open panel and the window's edge.
constexpr int kDropdownWindowMargin = 8;
const QString kDropdownNoMatches = QStringLiteral("Ничего не найдено");

// The field text laid out in at most two lines, the second cut with an ellipsis.
struct DropdownSummaryLines {
    QStringList lines;
    qreal lineHeight = 0;
    qreal height() const { return std::max<qreal>(1, lines.size()) * lineHeight; }
};

// Wraps the text to the width and keeps at most two lines. heightForWidth and paintEvent both call
// it with the same font and the same width formula; if one of them changed alone, the painted
// lines would no longer fit the height that was asked for.
DropdownSummaryLines layoutDropdownSummary(const QString &text, const QFont &font, qreal width) {
    DropdownSummaryLines out;
    out.lineHeight = kDropdownSummarySize * kDropdownSummaryLineHeight;
    // A field narrower than its paddings gives a negative width here; 1 keeps the line breaking
    // and the ellipsis working on a positive one.
    width = std::max<qreal>(1, width);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    // The whole text is broken into lines, not just the first two, because the count tells whether
    // anything is left over to cut.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    for (int i = 0; i < spans.size() && i < kDropdownSummaryMaxLines; ++i) {
        const bool last = i == kDropdownSummaryMaxLines - 1 && spans.size() > kDropdownSummaryMaxLines;
        QString line = last ? text.mid(spans[i].first) : text.mid(spans[i].first, spans[i].second);
        line = line.trimmed();
        if (last)
            line = QFontMetricsF(font).elidedText(line, Qt::ElideRight, width);
        out.lines << line;
    }
    // Callers can count on at least one line, blank if need be.
    if (out.lines.isEmpty())
        out.lines << QString();
    return out;
}

// The panel's sheet: surface with rounded corners and a hairline. It keeps presses on its own
// background, so they do not count as taps outside the panel.
class DropdownPanel : public QWidget {
public:
    DropdownPanel() {
        setObjectName(QStringLiteral("multiSelectPanel"));
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &p = AppPalette::of(this);
        QPainter painter(this);
        paintRoundedRect(painter, rect(), kDropdownPanelRadius, p.surface, p.border, 0.5);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

// The line above the panel's buttons: border colour at 60 %.
class DropdownDivider : public QWidget {
public:
    DropdownDivider() {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), withOpacity(AppPalette::of(this).border, 0.6));
    }
};

// The panel's search field: muted fill, corners 8, a border that turns accent with the focus,
// the magnifier and the hint (13) drawn under an editor with 14-point text.
class DropdownSearchField : public QWidget {
public:
    DropdownSearchField() : mEdit(new QLineEdit) {
        setObjectName(QStringLiteral("multiSelectSearch"));
        mEdit->setObjectName(QStringLiteral("multiSelectSearchEdit"));
        mEdit->setFrame(false);
        mEdit->setFont(AppTypography::font(FontRole::Text, 14));
        mEdit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        mEdit->setAccessibleName(QStringLiteral("Поиск по списку"));
        // The focus belongs to the editor while the border is painted by this widget, so the
        // filter is how a focus change gets the border repainted.
        mEdit->installEventFilter(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(8);
        row->addWidget(new KitIcon(AppIcon::Search, 16, KitColor::TextTertiary), 0, Qt::AlignVCenter);
        row->addWidget(mEdit, 1);
        // The hint is painted here and not by the editor, so it has to be redrawn when the first
        // character arrives or the last one goes.
        connect(mEdit, &QLineEdit::textChanged, this, [this] { update(); });
        new KitThemeWatch(this, [this] { restyle(); });
        restyle();
    }

    QLineEdit *edit() const { return mEdit; }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &p = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintRoundedRect(painter, rect(), 8, p.surfaceMuted, mEdit->hasFocus() ? p.accent : p.border, 1);
        if (!mEdit->text().isEmpty())
            return;
        const QRect area = mEdit->geometry();
        painter.setFont(AppTypography::font(FontRole::Text, 13));
        painter.setPen(p.textTertiary);
        painter.drawText(QRectF(area.left() + 2, area.top(), area.width() - 2, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, kDropdownSearchHint);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == mEdit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        // The event is only observed; passing it on lets the editor handle its focus as usual.
        return QWidget::eventFilter(watched, event);
    }

private:
    void restyle() {
        const AppPalette &p = AppPalette::of(this);
        QPalette pal;
        // The editor's own background must stay clear, or it would cover the muted fill and the
        // hint painted beneath it.
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        pal.setColor(QPalette::Text, p.textPrimary);
        pal.setColor(QPalette::Highlight, p.accent);
        pal.setColor(QPalette::HighlightedText, p.onAccent);
        // Compares what the editor would end up with against what it has, so a repeated call with
        // unchanged colours sets no palette.
        if (pal.resolve(mEdit->palette()) != mEdit->palette())
            mEdit->setPalette(pal);
        update();
    }

    QLineEdit *mEdit;
};

KitButton *dropdownTextButton(const QString &label, const QString &objectName, KitColor colour, int weight) {
    auto *button = new KitButton(label, KitButton::Variant::Text);
    button->setObjectName(objectName);
    button->setButtonSize(KitButton::Size::Small);
    button->setLabelColor(colour);
    button->setLabelFont(AppTypography::font(FontRole::Text, 13, weight));
    return button;
}

} // namespace

// The floating layer of an open dropdown: it covers the whole window, closes the panel on a
// press anywhere outside it (the press goes no further), paints the panel's shadow and keeps
// the panel under the field while the field moves.
class MultiSelectDropdownLayer : public QWidget {
public:
    // Builds the panel from top to bottom: search box, list, divider, buttons. rebuildRows comes
    // after all of them because it fills mScroll, and the place() at its end does nothing yet, as
    // the layer has no parent until the overlay takes it. Whether there is a search box is decided
    // here, once per opening: 8 options get none, 9 get one.
    explicit MultiSelectDropdownLayer(MultiSelectDropdown *owner) : mOwner(owner), mPanel(new DropdownPanel) {
        setObjectName(QStringLiteral("multiSelectLayer"));
        mPanel->setParent(this);
        auto *column = new QVBoxLayout(mPanel);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (owner->options().size() > MultiSelectDropdown::kSearchThreshold) {
            mSearchBox = new QWidget;
            auto *box = new QVBoxLayout(mSearchBox);
            box->setContentsMargins(10, 10, 10, 4);
            mSearch = new DropdownSearchField;
            box->addWidget(mSearch);
            column->addWidget(mSearchBox);
            // textEdited fires for the user's typing but not for setText, so only typing changes
            // the query. The owner stores it and calls rebuildRows on this layer.
            connect(mSearch->edit(), &QLineEdit::textEdited, this,
                    [this](const QString &text) { mOwner->setQuery(text); });
        }
        mScroll = new QScrollArea;
        mScroll->setObjectName(QStringLiteral("multiSelectList"));
        mScroll->setFrameShape(QFrame::NoFrame);
        mScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The wheel and the keys scroll it; a square bar would cut the panel's rounded edge.
        mScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mScroll->setFocusPolicy(Qt::NoFocus);
        mScroll->setWidgetResizable(true);
        mScroll->viewport()->setAutoFillBackground(false);
        column->addWidget(mScroll);
        column->addWidget(new DropdownDivider);
        mButtons = new QWidget;
        auto *buttons = new QHBoxLayout(mButtons);
        buttons->setContentsMargins(8, 4, 8, 4);
        auto *reset = dropdownTextButton(QStringLiteral("Сбросить"), QStringLiteral("multiSelectReset"),
                                         KitColor::TextSecondary, 400);
        auto *done = dropdownTextButton(QStringLiteral("Готово"), QStringLiteral("multiSelectDone"), KitColor::AccentStrong,
                                        600);
        buttons->addWidget(reset);
        buttons->addStretch(1);
        buttons->addWidget(done);
        column->addWidget(mButtons);
        // Reset reports an empty set and leaves the panel open; the other button closes it and
        // reports nothing, since each tap has been reported already.
        connect(reset, &QAbstractButton::clicked, this, [this] { mOwner->reset(); });
        connect(done, &QAbstractButton::clicked, this, [this] { mOwner->removeOverlay(); });
        rebuildRows();
        // The panel follows the field wherever the screen moves it.
        for (QWidget *w = owner; w; w = w->parentWidget()) {
            // Moving a parent shifts the field in the window without a Move event on the field
            // itself, so every widget from the field up to its window is watched.
            w->installEventFilter(this);
            mWatched << w;
            if (w->isWindow())
                break;
        }
    }

    ~MultiSelectDropdownLayer() override {
        // A watched widget may have been deleted before the layer; its QPointer is then null and
        // is skipped.
        for (const QPointer<QWidget> &w : std::as_const(mWatched))
            if (w)
                w->removeEventFilter(this);
    }

    QWidget *panel() const { return mPanel; }
    QLineEdit *searchEdit() const { return mSearch ? mSearch->edit() : nullptr; }

    // The rows of the options that match the search now.
    void rebuildRows() {
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("multiSelectRows"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // The old rows are deleted with their list by setWidget below, so the pointers to them are
        // dropped here and the new rows collected instead.
        mRows.clear();
        const QStringList shown = mOwner->filtered();
        // Announced only when the list turns empty: typing three more letters that match nothing
        // stays silent, while a match in between clears the flag and lets the next miss be spoken.
        if (shown.isEmpty() && !mShowedNoMatches)
            ScreenReader::announce(this, kDropdownNoMatches); // the one typing does not see it appear
        mShowedNoMatches = shown.isEmpty();
        if (shown.isEmpty()) {
            auto *empty = new KitLabel(kDropdownNoMatches, KitLabel::style(FontRole::Text, 13, 400, KitColor::TextTertiary));
            empty->setObjectName(QStringLiteral("multiSelectNoMatches"));
            rows->setContentsMargins(16, 16, 16, 16);
            rows->addWidget(empty);
        }
        for (const QString &option : shown) {
            auto *row = new MultiSelectOptionRow(option, mOwner->selected().contains(option));
            // The row passes the state it shows, so the tap reverses what the user sees. The row
            // does not tick itself; syncChosen does that from the owner's set.
            connect(row, &Pressable::clicked, this, [this, row] { mOwner->toggleOption(row->option(), row->isChosen()); });
            rows->addWidget(row);
            mRows << row;
        }
        // Takes up spare height, so a few rows stay together at the top.
        rows->addStretch(1);
        mScroll->setWidget(list); // deletes the old rows
        // setWidget turns the background fill on; the panel's surface shows through instead.
        list->setAutoFillBackground(false);
        // A different number of rows changes the list's natural height, and with it the panel's
        // height and perhaps its side of the field.
        place();
    }

    // Updates the ticks on the existing rows. Nothing is rebuilt, so the scroll position and the
    // focused row survive a tap.
    void syncChosen() {
        for (MultiSelectOptionRow *row : std::as_const(mRows))
            row->setChosen(mOwner->selected().contains(row->option()));
    }

    // The search field, else the first option: the keyboard goes where the panel is.
    void focusSearch() {
        if (mSearch) {
            mSearch->edit()->setFocus(Qt::OtherFocusReason);
        } else if (const QList<QWidget *> stops = KitFocusOrder::stops(mPanel); !stops.isEmpty()) {
            stops.first()->setFocus(Qt::OtherFocusReason);
        }
    }

    // Sizes the panel and puts it by the field. It runs again after anything that can change the
    // result: new rows, another height limit, a resized layer, or a field that moved, resized,
    // appeared or disappeared. It can be called at any time, as it returns early while there is no
    // owner or parent.
    void place() {
        if (!mOwner || !parentWidget())
            return;
        // Not on the screen: nothing to hang the panel from.
        if (!mOwner->isVisible()) {
            // The layer itself stays, so a later Show event on the field or one of its parents
            // brings the panel back through this same method. The update wipes the shadow, which
            // is not painted for a hidden panel.
            mPanel->hide();
            update();
            return;
        }
        const bool sized = mOwner->width() > 0 && mOwner->height() > 0;
        // Field and layer sit in different branches of the widget tree, so the position goes
        // through the window they share to reach the layer's coordinates.
        const QPoint fieldAt = mapFrom(window(), mOwner->mapTo(window(), QPoint(0, 0)));
        const int fieldHeight = sized ? mOwner->height() : kDropdownFallbackFieldHeight;
        // Without a field size, a layer 360 wide gives a panel of 360 - 2 * 16 = 328.
        const int panelWidth = sized ? mOwner->width() : std::max(0, width() - 2 * kDropdownFallbackSideMargin);

        auto *list = mScroll->widget();
        // Height of everything except the list; the 1 is the divider.
        const int others = (mSearchBox ? mSearchBox->sizeHint().height() : 0) + 1 + mButtons->sizeHint().height();
        const int listNatural = list ? list->sizeHint().height() : 0;
        // The owner's limit covers the whole panel: with a limit of 280 and 60 for the other
        // parts, the list gets at most 220 and scrolls beyond that.
        int listHeight = std::clamp(listNatural, 0, std::max(0, mOwner->maxListHeight() - others));
        // Below the field while it fits in the window, else where there is more room (above when
        // that is more), the list shortened to what the window leaves.
        const int gap = MultiSelectDropdown::kPanelGap;
        const int below = height() - (fieldAt.y() + fieldHeight + gap) - kDropdownWindowMargin;
        const int above = fieldAt.y() - gap - kDropdownWindowMargin;
        // In a layer 600 high with the field at y 500, 40 high, there is 600 - 546 - 8 = 46 below
        // and 500 - 6 - 8 = 486 above. A panel of 60 + 200 does not fit below, so it opens upwards
        // with its top at 500 - 6 - 260 = 234. If above is no larger, it stays below and the list
        // shrinks.
        const bool up = others + listHeight > below && above > below;
        // Never grows the list, and stops at 0 when the room is less than the other parts need;
        // search box and buttons keep their height.
        listHeight = std::clamp(std::min(listHeight, (up ? above : below) - others), 0, listHeight);
        // The fixed height makes the panel's layout add up to the panelHeight set below.
        mScroll->setFixedHeight(listHeight);
        const int panelHeight = others + listHeight;
        mPanel->setGeometry(fieldAt.x(), up ? fieldAt.y() - gap - panelHeight : fieldAt.y() + fieldHeight + gap,
                            panelWidth, panelHeight);
        mPanel->show();
        // The shadow is painted by the layer around the panel, so it has to be redrawn when the
        // panel moves.
        update();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        event->accept();
        if (mOwner)
            mOwner->removeOverlay();
    }
    // While open, the panel keeps the keyboard as a menu does: Tab goes round its controls and
    // Escape closes it, the focus back on the field.
    bool focusNextPrevChild(bool next) override {
        KitFocusOrder::move(mPanel, next, KitFocusOrder::AtEnd::Wrap);
        // Returning true even if nothing moved stops Qt from looking for the next widget outside
        // the panel.
        return true;
    }
    bool event(QEvent *event) override {
        // A key press that could be a shortcut is first sent as ShortcutOverride. Accepting Escape
        // there keeps a window shortcut from taking it, and Qt then delivers it as a KeyPress,
        // which does the closing.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The keypad flag is ignored, while Escape with Shift, Ctrl or another modifier goes
            // on to the normal handling.
            if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                key->accept();
                if (event->type() == QEvent::KeyPress && mOwner)
                    mOwner->removeOverlay();
                return true;
            }
        }
        return QWidget::event(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    // QWidget's own handler would pass the second press of a double click to mousePressEvent; here
    // it is just swallowed.
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

    void resizeEvent(QResizeEvent *) override { place(); }

    void paintEvent(QPaintEvent *) override {
        if (mPanel->isHidden())
            return;
        QPainter p(this);
        paintSoftShadow(p, mPanel->geometry(), kDropdownPanelRadius, QColor(0, 0, 0, int(255 * kDropdownPanelShadowAlpha)),
                        QPointF(0, kDropdownPanelShadowDown), kDropdownPanelShadowBlur);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Only the field and its parents are watched, so moving the panel in place() does not
            // lead back here. The layer's own size changes arrive through resizeEvent.
            if (watched != this)
                place();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // Becomes null when the field is deleted while the layer still waits for its own removal,
    // hence the checks before use.
    QPointer<MultiSelectDropdown> mOwner;
    DropdownPanel *mPanel;
    // This and mSearch stay null when the options are too few for a search.
    QWidget *mSearchBox = nullptr;
    DropdownSearchField *mSearch = nullptr;
    QScrollArea *mScroll = nullptr;
    QWidget *mButtons = nullptr;
    QList<MultiSelectOptionRow *> mRows;
    bool mShowedNoMatches = false;
    QList<QPointer<QWidget>> mWatched;
};

// MultiSelectOptionRow

MultiSelectOptionRow::MultiSelectOptionRow(const QString &option, bool chosen, QWidget *parent)
    : Pressable(parent), mOption(option), mChosen(!chosen), mCheck(new KitCheckBox), mLabel(new KitLabel(option)) {
    setObjectName(QStringLiteral("multiSelectOption"));
    setAccessibleRole(QAccessible::CheckBox);
    setCursor(Qt::PointingHandCursor);
    mCheck->setObjectName(QStringLiteral("multiSelectOptionCheck"));
    mCheck->setFixedSize(kDropdownOptionCheck, kDropdownOptionCheck);
    // The row takes the taps, the box's included.
    mCheck->setAttribute(Qt::WA_TransparentForMouseEvents);
    mCheck->setFocusPolicy(Qt::NoFocus);
    mLabel->setObjectName(QStringLiteral("multiSelectOptionText"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kDropdownOptionPadH, kDropdownOptionPadV, kDropdownOptionPadH, kDropdownOptionPadV);
    row->setSpacing(kDropdownOptionGap);
    row->addWidget(mCheck, 0, Qt::AlignVCenter);
    row->addWidget(mLabel, 1, Qt::AlignVCenter);
    // mChosen starts as the opposite of the wanted state, so this call gets past the equality
    // check and sets the box, the accessible state and the text style for the first time.
    setChosen(chosen);
}

void MultiSelectOptionRow::setChosen(bool chosen) {
    if (chosen == mChosen)
        return;
    mChosen = chosen;
    // The box ignores the mouse and takes no focus, so its tick changes from here and not by a tap
    // on it.
    mCheck->setChecked(chosen);
    setAccessibleChecked(chosen);
    mLabel->setTextStyle(chosen ? KitLabel::style(FontRole::Text, 14, 600, KitColor::TextPrimary)
                                : KitLabel::style(FontRole::Text, 14, 500, KitColor::TextSecondary));
}

void MultiSelectOptionRow::paintEvent(QPaintEvent *) {
    if (!isPressed())
        return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(AppPalette::of(this).textPrimary, 0.06));
}

// MultiSelectDropdown

MultiSelectDropdown::MultiSelectDropdown(QWidget *parent) : Pressable(parent), mChevron(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("multiSelectDropdown"));
    setAccessibleRole(QAccessible::ComboBox);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets a layout ask heightForWidth, so the field grows when its text needs a second line. It
    // is also why setters that alter the text call updateGeometry and not just update.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    mChevron->setDuration(kChevronTurnMs);
    connect(mChevron, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        mTurn = value.toReal();
        update();
    });
    connect(this, &Pressable::clicked, this, &MultiSelectDropdown::toggleOverlay);
    repaintOnThemeChange(this);
}

MultiSelectDropdown::~MultiSelectDropdown() {
    // Leaving the screen closes the panel; the field is not redrawn any more.
    if (mLayer) {
        // The layer was not created as a child of the field, so deleting the field would leave it
        // standing over the window.
        if (RootOverlay *overlay = RootOverlay::maybeOf(this))
            overlay->remove(mLayer);
        else
            disposeLater(mLayer);
    }
}

void MultiSelectDropdown::setOptions(const QStringList &options) {
    // An equal list is ignored, which spares an open panel a rebuild that would delete its rows.
    if (options == mOptions)
        return;
    mOptions = options;
    updateGeometry();
    update();
    if (mLayer)
        mLayer->rebuildRows();
}

void MultiSelectDropdown::setSelected(const QSet<QString> &selected) {
    // Stores the set without calling the callback, so a screen can answer a change with this
    // method and not start a loop.
    mSelected = selected;
    updateGeometry();
    update();
    if (mLayer)
        mLayer->syncChosen();
}

void MultiSelectDropdown::setPlaceholder(const QString &placeholder) {
    mPlaceholder = placeholder;
    updateGeometry();
    update();
}

void MultiSelectDropdown::setAllLabel(const QString &allLabel) {
    mAllLabel = allLabel;
    updateGeometry();
    update();
}

void MultiSelectDropdown::setMaxListHeight(int height) {
    // A negative limit counts as 0, which leaves the panel with no list height.
    mMaxListHeight = std::max(0, height);
    if (mLayer)
        mLayer->place();
}

QString MultiSelectDropdown::summaryFor(const QStringList &options, const QSet<QString> &selected,
                                        const QString &placeholder, const QString &allLabel) {
    if (options.isEmpty())
        return placeholder;
    QStringList chosen;
    // Walking the options, not the set, gives a stable order, since QSet has none. With options A,
    // B, C, D and the set {D, A, C}, chosen is A, C, D and the text names A and C and counts 3 - 2
    // = 1 more.
    for (const QString &option : options)
        if (selected.contains(option))
            chosen << option;
    switch (chosen.size()) {
    case 0:
        return allLabel;
    case 1:
        return chosen.constFirst();
    case 2:
        return chosen[0] + QStringLiteral(", ") + chosen[1];
    default:
        return chosen[0] + QStringLiteral(", ") + chosen[1] + QStringLiteral(" и ещё ") +
               QString::number(chosen.size() - 2);
    }
}

QString MultiSelectDropdown::summaryLabel() const { return summaryFor(mOptions, mSelected, mPlaceholder, mAllLabel); }

QStringList MultiSelectDropdown::filtered() const {
    // " Ger " becomes "ger" and finds both "Germany" and "Algeria"; a query of spaces alone counts
    // as empty and shows everything.
    const QString q = mQuery.trimmed().toLower();
    if (q.isEmpty())
        return mOptions;
    QStringList out;
    for (const QString &option : mOptions)
        if (option.toLower().contains(q))
            out << option;
    return out;
}

QWidget *MultiSelectDropdown::panel() const { return mLayer ? mLayer->panel() : nullptr; }

QLineEdit *MultiSelectDropdown::searchEdit() const { return mLayer ? mLayer->searchEdit() : nullptr; }

void MultiSelectDropdown::toggleOverlay() {
    // Both are tested because mOpen is set even when no overlay is found; the field then looks
    // open without a layer, and the next tap has to close it.
    if (mOpen || mLayer) {
        removeOverlay();
        return;
    }
    // Must come before the layer is built, as its constructor already filters the rows by this
    // query.
    mQuery.clear();
    mOpen = true;
    turnChevron(true);
    update();
    RootOverlay *overlay = RootOverlay::of(this);
    if (!overlay)
        return;
    auto *layer = new MultiSelectDropdownLayer(this);
    mLayer = layer;
    // The order matters: the layer needs the parent it gets here before place() can work, and the
    // panel is placed before the focus moves into it.
    overlay->insert(layer);
    layer->place();
    layer->focusSearch();
}

void MultiSelectDropdown::removeOverlay() {
    if (mLayer) {
        MultiSelectDropdownLayer *layer = mLayer;
        // Cleared first, so that code run by the focus change or the removal finds no layer and
        // cannot remove it twice.
        mLayer = nullptr;
        // The keyboard goes back to the field it opened from, not to whatever the window has next.
        if (layer->isAncestorOf(QApplication::focusWidget()) && isVisible())
            setFocus(Qt::OtherFocusReason);
        if (RootOverlay *overlay = RootOverlay::maybeOf(this))
            overlay->remove(layer);
        else
            disposeLater(layer);
    }
    if (!mOpen)
        return;
    // The state is settled in either case; only the animation and the repaint depend on the field
    // still being mounted.
    mOpen = false;
    if (isMounted(this)) {
        turnChevron(false);
        update();
    }
}

void MultiSelectDropdown::changed(const QSet<QString> &selected) {
    // The owner may rebuild the screen (and drop this dropdown) from inside the call.
    const OnChanged onChanged = mOnChanged;
    // The callback above is a copy, so it stays alive even if the call deletes this object or sets
    // another callback. After the call, self has to be tested before any member is touched.
    QPointer<MultiSelectDropdown> self(this);
    if (onChanged)
        onChanged(selected);
    if (!self || !isMounted(this))
        return;
    update();
    // Brings the ticks in line with mSelected. If the screen did not call setSelected, the rows
    // keep showing the old choice.
    if (mLayer)
        mLayer->syncChosen();
}

void MultiSelectDropdown::toggleOption(const QString &option, bool shownChosen) {
    // Works on a copy and leaves mSelected alone: with {A, B} stored, a tap on the ticked B
    // reports {A}, and the field still holds {A, B} until the screen answers. Chosen texts that
    // are not among the options stay in the set.
    QSet<QString> next = mSelected;
    if (shownChosen)
        next.remove(option);
    else
        next.insert(option);
    changed(next);
}

void MultiSelectDropdown::reset() { changed({}); }

void MultiSelectDropdown::setQuery(const QString &query) {
    mQuery = query;
    if (mLayer)
        mLayer->rebuildRows();
}

void MultiSelectDropdown::turnChevron(bool open) {
    mChevron->stop();
    // Starts from the current turn, so closing halfway through the opening runs back from there
    // without a jump: from 0.4, which is 72 degrees, down to 0.
    mChevron->setStartValue(mTurn);
    mChevron->setEndValue(open ? 1.0 : 0.0);
    mChevron->setEasingCurve(AppCurves::easeOutCurve());
    mChevron->start();
}

QColor MultiSelectDropdown::outlineColor() const {
    const AppPalette &p = AppPalette::of(this);
    return mOpen ? p.accent : p.border;
}

qreal MultiSelectDropdown::outlineWidth() const { return mOpen ? 1.0 : 0.5; }

QColor MultiSelectDropdown::summaryColor() const {
    const AppPalette &p = AppPalette::of(this);
    return mSelected.isEmpty() ? p.textTertiary : p.textPrimary;
}

QFont MultiSelectDropdown::summaryFont() const {
    return AppTypography::font(FontRole::Text, kDropdownSummarySize, mSelected.isEmpty() ? 500 : 600);
}

QColor MultiSelectDropdown::chevronColor() const {
    const AppPalette &p = AppPalette::of(this);
    return mOpen ? p.accent : p.textTertiary;
}

int MultiSelectDropdown::heightForWidth(int width) const {
    // What the paddings, gap and chevron leave for the text: 270 of a width of 320.
    const qreal textWidth = width - 2 * kDropdownFieldPadH - kDropdownChevronGap - kDropdownChevronSize;
    const DropdownSummaryLines lines = layoutDropdownSummary(summaryLabel(), summaryFont(), textWidth);
    // One line is 14 * 1.3 = 18.2 high, just over the chevron's 18, which gives 40.2 and so 41
    // with the paddings; two lines give 58.4 and so 59.
    return int(std::ceil(std::max<qreal>(lines.height(), kDropdownChevronSize) + 2 * kDropdownFieldPadV));
}

QSize MultiSelectDropdown::sizeHint() const {
    const int width = 320;
    return QSize(width, heightForWidth(width));
}

QSize MultiSelectDropdown::minimumSizeHint() const {
    // Leaves 40 for the text and room for one line, 90 by 41 in all.
    return QSize(2 * kDropdownFieldPadH + kDropdownChevronGap + kDropdownChevronSize + 40, int(std::ceil(kDropdownSummarySize * kDropdownSummaryLineHeight)) + 2 * kDropdownFieldPadV);
}

void MultiSelectDropdown::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    paintRoundedRect(p, box, kDropdownFieldRadius, AppPalette::of(this).surface, outlineColor(), outlineWidth());

    const qreal textWidth = box.width() - 2 * kDropdownFieldPadH - kDropdownChevronGap - kDropdownChevronSize;
    const DropdownSummaryLines lines = layoutDropdownSummary(summaryLabel(), summaryFont(), textWidth);
    p.setFont(summaryFont());
    p.setPen(summaryColor());
    // Centres the lines as a block: two lines of 18.2 in a field 59 high start at 11.3.
    qreal y = (box.height() - lines.height()) / 2;
    for (const QString &line : lines.lines) {
        p.drawText(QRectF(kDropdownFieldPadH, y, textWidth, lines.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lines.lineHeight;
    }

    const QRectF chevron(box.width() - kDropdownFieldPadH - kDropdownChevronSize, (box.height() - kDropdownChevronSize) / 2, kDropdownChevronSize,
                         kDropdownChevronSize);
    p.save();
    // Moving the origin to the chevron's centre and back makes it turn in place; a full turn value
    // of 1 is 180 degrees and points it up.
    p.translate(chevron.center());
    p.rotate(180 * mTurn);
    p.translate(-chevron.center());
    AppIcons::paint(p, chevron, AppIcon::ChevronDown, chevronColor());
    p.restore();
}

#include "moc_multi_select_dropdown.cpp"
