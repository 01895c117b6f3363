/*
 * Implements the kit's one-line and multi-line text inputs: an editor inside a painted rounded
 * frame, with a label above or within it and an error line below. The base class lays these parts
 * out, watches the editor's focus and enabled state through an event filter, and keeps label,
 * error and look. Most changes of state funnel into relabel, which calls the virtual
 * syncLabelState and repaints; the frame reads its colours back from the owner while painting.
 * Subclass constructors call restyleEditor and setLabel themselves, since virtual calls made while
 * the base is being constructed would not reach their overrides.
 */
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextLayout>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>

namespace {

constexpr int kFieldPadH = 14;
constexpr int kFieldPadV = 12;
// A dense frame spends 16 on vertical padding instead of 24, so it is 8 lower.
constexpr int kFieldPadDenseV = 8;
// Floating label: the room above the text for the raised label, and where it sits.
constexpr int kFloatTop = 24;
constexpr int kFloatBottom = 8;
// The raised label is drawn 16 high from here, so it ends at 8 + 16 = 24, exactly where kFloatTop
// lets the text begin. Change these values together or label and text will overlap.
constexpr qreal kFloatLabelY = 8;

// The colours an editor inside a field frame draws its text with: the frame fills the
// background, so the editor's own base stays transparent. Only these roles are set, so the
// others keep following the application's palette.
QPalette kitEditorPalette(const AppPalette &p) {
    QPalette pal;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = g == QPalette::Disabled;
        pal.setColor(g, QPalette::Base, Qt::transparent);
        pal.setColor(g, QPalette::Window, Qt::transparent);
        pal.setColor(g, QPalette::Text, disabled ? p.textTertiary : p.textPrimary);
        pal.setColor(g, QPalette::PlaceholderText, p.textTertiary);
        pal.setColor(g, QPalette::Highlight, p.accent);
        pal.setColor(g, QPalette::HighlightedText, p.onAccent);
    }
    return pal;
}

// Takes only text from the clipboard or a drop. Qt 6.4's own insertion crashes on the X11
// clipboard's data when the clipboard is empty (Ctrl+V with nothing copied), and a plain-text
// field has no use for the other formats anyway.
class KitPlainTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // The editor asks this before it offers a paste or accepts a drop, so the test has to agree
    // with the one in insertFromMimeData.
    bool canInsertFromMimeData(const QMimeData *source) const override { return source && source->hasText(); }
    void insertFromMimeData(const QMimeData *source) override {
        if (!source || !source->hasText())
            return;
        // Replaces any selection and leaves the cursor after the inserted text, which is the
        // position KitTextArea::onEdited relies on when it trims a paste that is too long.
        insertPlainText(source->text());
    }
};

} // namespace

// The painted frame around the editor; a press anywhere in it focuses the editor.
class KitFieldFrameWidget : public QWidget {
public:
    // Stores the pointer only, because the owner is still being constructed at this point. The
    // owner's layout later makes the frame its child.
    explicit KitFieldFrameWidget(KitFieldBase *owner) : mOwner(owner) {
        setObjectName(QStringLiteral("kitFieldFrame"));
        setCursor(Qt::IBeamCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF box = rect();
        // Look, colours and width are asked of the owner on every paint, so a state change needs
        // no more than an update() of the frame.
        paintRoundedRect(p, box, mOwner->mLook.radius, mOwner->fillColor(), mOwner->outlineColor(),
                         mOwner->outlineWidth());
        // Drawn after the frame, otherwise the fill would cover a label placed inside it.
        mOwner->paintFrameExtras(p, box);
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (mOwner->mEditor->isEnabled())
            mOwner->mEditor->setFocus(Qt::MouseFocusReason);
        // Accepted even when the editor is disabled, so the press stops here and does not travel
        // on to the parent.
        event->accept();
    }

private:
    KitFieldBase *mOwner;
};

// KitFieldBase

KitFieldBase::KitFieldBase(QWidget *editor, QWidget *parent)
    : QWidget(parent), mEditor(editor), mFrame(new KitFieldFrameWidget(this)),
      mTopLabel(new KitLabel({}, KitLabel::style(FontRole::Text, 13, 500, KitColor::TextSecondary))),
      mErrorLabel(new KitLabel({}, KitLabel::style(FontRole::Text, 12, 400, KitColor::Error))) {
    mTopLabel->setObjectName(QStringLiteral("kitFieldLabel"));
    mTopLabel->hide();
    mErrorLabel->setObjectName(QStringLiteral("kitFieldError"));
    mErrorLabel->setWordWrap(true);
    mErrorLabel->hide();

    mFrameRow = new QHBoxLayout(mFrame);
    mFrameRow->setContentsMargins(kFieldPadH, kFieldPadV, kFieldPadH, kFieldPadV);
    mFrameRow->setSpacing(10);
    // The stretch gives the editor all spare width; icons and buttons added to the row with
    // stretch 0 keep their own size.
    mFrameRow->addWidget(editor, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(mTopLabel);
    column->addWidget(mFrame);
    column->addWidget(mErrorLabel);
    // The height follows the contents, so the field grows when the label or the error line
    // appears.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusProxy(editor);

    // Focus events go to the editor and not to this widget, so the outline and a floating label
    // can only follow them through a filter.
    editor->installEventFilter(this);
    // The editor holds a palette of its own that has to be set again, while the frame resolves its
    // colours when painting and needs only a repaint.
    new KitThemeWatch(this, [this] {
        restyleEditor();
        mFrame->update();
    });
}

// The accessible name follows the label only while it is empty or still equals the previous label,
// so a name set separately survives. The comparison needs the old mLabel, hence it comes before
// the assignment.
void KitFieldBase::setLabel(const QString &label) {
    // The field is read by its label (a label drawn in the frame is no widget of its own).
    if (mEditor->accessibleName().isEmpty() || mEditor->accessibleName() == mLabel)
        mEditor->setAccessibleName(label);
    mLabel = label;
    relabel();
}

// Shows the label in one place at most: the widget above the frame, or the frame's own painting
// when labelInsideFrame() is true. An empty label takes no room above the frame.
void KitFieldBase::relabel() {
    mTopLabel->setText(mLabel);
    mTopLabel->setVisible(!mLabel.isEmpty() && !labelInsideFrame());
    syncLabelState();
    mFrame->update();
}

void KitFieldBase::setErrorText(const QString &text) {
    // Setting the same error again is not announced a second time.
    if (mError == text)
        return;
    mError = text;
    mErrorLabel->setText(text);
    mErrorLabel->setVisible(!text.isEmpty());
    // Read with the field when the focus comes back to it, and said at once where it appears: the
    // red text under the field is not where a screen reader is.
    mEditor->setAccessibleDescription(text);
    // An error set before the field is on screen is not spoken, but stays available as the
    // editor's description.
    if (!text.isEmpty() && isVisible())
        ScreenReader::announce(this, text);
    mFrame->update();
}

bool KitFieldBase::editorHasFocus() const { return mEditor->hasFocus(); }

void KitFieldBase::setFrameLook(const FrameLook &look) {
    mLook = look;
    syncLabelState();
    // A label inside the frame has fixed margins of its own, so dense padding applies only when
    // the label is elsewhere.
    if (!labelInsideFrame())
        mFrameRow->setContentsMargins(kFieldPadH, framePadV(), kFieldPadH, framePadV());
    mFrame->update();
}

int KitFieldBase::framePadV() const { return mLook.dense ? kFieldPadDenseV : kFieldPadV; }

QColor KitFieldBase::fillColor() const { return mLook.fill.resolve(AppPalette::of(this)); }

// Error wins over disabled, and disabled over focus: a disabled field with an error is still
// outlined in the error colour.
QColor KitFieldBase::outlineColor() const {
    const AppPalette &p = AppPalette::of(this);
    if (hasError())
        return kitColor(p, KitColor::Error);
    if (!isEnabled())
        return p.divider;
    return editorHasFocus() ? p.accent : p.border;
}

// An error keeps the normal width even with focus; only the colour marks it.
qreal KitFieldBase::outlineWidth() const { return !hasError() && editorHasFocus() ? mLook.focusedOutline : mLook.outline; }

bool KitFieldBase::eventFilter(QObject *watched, QEvent *event) {
    if (watched == mEditor) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // Focus may raise or lower a floating label as well as change the outline, so the
            // whole label state is worked out again.
            relabel();
            break;
        case QEvent::EnabledChange:
            mFrame->update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// KitTextField

KitTextField::KitTextField(const QString &label, QWidget *parent)
    : KitFieldBase(new QLineEdit, parent), mEdit(static_cast<QLineEdit *>(mEditor)),
      mReveal(new KitIconButton(0, KitColor::TextTertiary)) {
    setObjectName(QStringLiteral("kitTextField"));
    mEdit->setObjectName(QStringLiteral("kitTextFieldEdit"));
    mEdit->setFrame(false);
    mEdit->setFont(AppTypography::font(FontRole::Text, 15));
    mReveal->setObjectName(QStringLiteral("kitTextFieldReveal"));
    mReveal->setMetrics(28, 20);
    // Reachable with Tab, but a click does not take the focus away from the text being typed.
    mReveal->setFocusPolicy(Qt::TabFocus);
    mReveal->hide();
    mFrameRow->addWidget(mReveal, 0, Qt::AlignVCenter);
    connect(mReveal, &QAbstractButton::clicked, this, [this] { setRevealed(!mRevealed); });
    // The label state is brought up to date before the signal, so handlers see a field that
    // already matches its text.
    connect(mEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        relabel();
        Q_EMIT textChanged(text);
    });
    connect(mEdit, &QLineEdit::returnPressed, this, [this] { Q_EMIT submitted(mEdit->text()); });
    restyleEditor();
    setLabel(label);
    syncEcho();
}

QString KitTextField::text() const { return mEdit->text(); }

void KitTextField::setText(const QString &text) { mEdit->setText(text); }

void KitTextField::setPlaceholder(const QString &hint) {
    mPlaceholder = hint;
    relabel();
}

void KitTextField::setLabelMode(LabelMode mode) {
    mLabelMode = mode;
    relabel();
}

// An empty label never counts as inside, so a field in Floating mode without a label keeps the
// ordinary padding.
bool KitTextField::labelInsideFrame() const { return mLabelMode == LabelMode::Floating && !label().isEmpty(); }

bool KitTextField::isLabelFloating() const {
    return labelInsideFrame() && (mEdit->hasFocus() || !mEdit->text().isEmpty());
}

void KitTextField::setObscured(bool obscured) {
    mObscured = obscured;
    // Hidden text starts out hidden each time, even if it had been revealed before.
    mRevealed = false;
    syncEcho();
}

void KitTextField::setRevealed(bool revealed) {
    if (!mObscured)
        return;
    mRevealed = revealed;
    syncEcho();
}

// Derives echo mode, button and tooltip from mObscured and mRevealed together; call it after
// changing either. The icon and tooltip name what the next click will do, not the current state.
void KitTextField::syncEcho() {
    mEdit->setEchoMode(mObscured && !mRevealed ? QLineEdit::Password : QLineEdit::Normal);
    mReveal->setVisible(mObscured);
    mReveal->setMaterialIcon(mRevealed ? AppIcon::Material::VisibilityOff : AppIcon::Material::Visibility);
    mReveal->setToolTip(mRevealed ? QStringLiteral("Скрыть") : QStringLiteral("Показать"));
}

void KitTextField::setLeadingIcon(uint codePoint, int size) {
    if (codePoint == 0) {
        // Deleting the widget also takes it out of the row; the pointer is cleared so that a later
        // call creates a new icon.
        delete mLeading;
        mLeading = nullptr;
        return;
    }
    if (!mLeading) {
        mLeading = new KitIcon(codePoint, size, KitColor::TextTertiary);
        mFrameRow->insertWidget(0, mLeading, 0, Qt::AlignVCenter);
    }
    mLeading->setIcon(codePoint);
    mLeading->setIconSize(size);
    // The icon moves the editor sideways, and the label painted in the frame is positioned from
    // the editor.
    mFrame->update();
}

// Each call appends after the reveal button and whatever was added before; nothing is replaced.
void KitTextField::setTrailingWidget(QWidget *widget) { mFrameRow->addWidget(widget, 0, Qt::AlignVCenter); }

void KitTextField::restyleEditor() {
    const QPalette pal = kitEditorPalette(AppPalette::of(this));
    // Resolving fills the roles left unset from the editor's current palette, so the comparison
    // covers just the colours set here and an unchanged palette causes no further change event.
    if (pal.resolve(mEdit->palette()) != mEdit->palette())
        mEdit->setPalette(pal);
}

void KitTextField::syncLabelState() {
    // The hint shows only where the label does not rest.
    const QString hint = labelInsideFrame() && !isLabelFloating() ? QString() : mPlaceholder;
    if (mEdit->placeholderText() != hint)
        mEdit->setPlaceholderText(hint);
    // Depends on the label being inside, not on whether it is raised, so the field keeps its
    // height when focus comes and goes.
    if (labelInsideFrame())
        mFrameRow->setContentsMargins(kFieldPadH, kFloatTop, kFieldPadH, kFloatBottom);
    else
        mFrameRow->setContentsMargins(kFieldPadH, framePadV(), kFieldPadH, framePadV());
}

void KitTextField::paintFrameExtras(QPainter &p, const QRectF &frame) {
    if (!labelInsideFrame())
        return;
    const AppPalette &pal = AppPalette::of(this);
    // Taken from the editor's position, so the label stays in line with the text when a leading
    // icon shifts it. Without an icon or text margins this is 14 + 2 = 16, and in a frame 300 wide
    // the label gets 300 - 16 - 14 = 270.
    const qreal left = mEdit->geometry().left() + mEdit->textMargins().left() + 2;
    if (isLabelFloating()) {
        p.setFont(AppTypography::font(FontRole::Text, 12, 500));
        p.setPen(hasError() ? kitColor(pal, KitColor::Error) : editorHasFocus() ? pal.accent : pal.textSecondary);
        p.drawText(QRectF(left, kFloatLabelY, frame.width() - left - kFieldPadH, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   label());
    } else {
        p.setFont(AppTypography::font(FontRole::Text, 15));
        p.setPen(pal.textTertiary);
        // A resting label is centred in the full frame height, not in the editor, which sits lower
        // because of the room kept above it.
        p.drawText(QRectF(left, 0, frame.width() - left - kFieldPadH, frame.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   label());
    }
}

// KitTextArea

KitTextArea::KitTextArea(const QString &label, QWidget *parent)
    : KitFieldBase(new KitPlainTextEdit, parent), mEdit(static_cast<QPlainTextEdit *>(mEditor)) {
    setObjectName(QStringLiteral("kitTextArea"));
    mEdit->setObjectName(QStringLiteral("kitTextAreaEdit"));
    mEdit->setFrameShape(QFrame::NoFrame);
    mEdit->setTabChangesFocus(true);
    mEdit->setFont(AppTypography::font(FontRole::Text, 15));
    mEdit->document()->setDocumentMargin(0);
    // No native bars inside the rounded frame: the text wraps, and past its height it scrolls with
    // the caret and the wheel.
    mEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(mEdit, &QPlainTextEdit::textChanged, this, &KitTextArea::onEdited);
    // Reacts to the layout and not just to edits, because a change of width can rewrap the text
    // and alter the number of lines.
    connect(mEdit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        if (mMaxLines > 0)
            syncHeight();
    });
    // Ctrl+Enter submits; Enter alone starts a new line (or submits, see setSubmitOnEnter).
    struct SubmitFilter : QObject {
        KitTextArea *area;
        // Owned by the area, so the filter lives as long as the pointer it holds.
        explicit SubmitFilter(KitTextArea *a) : QObject(a), area(a) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() != QEvent::KeyPress)
                return false;
            auto *key = static_cast<QKeyEvent *>(event);
            // Enter on the numeric keypad carries this modifier; left in, it would fail the
            // comparison with NoModifier below.
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            // Ctrl submits whatever else is held, while submit-on-Enter wants no modifier at all,
            // so Shift+Enter still starts a new line.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (modifiers.testFlag(Qt::ControlModifier) || (area->mSubmitOnEnter && modifiers == Qt::NoModifier))) {
                Q_EMIT area->submitted(area->text());
                return true;
            }
            return false;
        }
    };
    mEdit->installEventFilter(new SubmitFilter(this));
    restyleEditor();
    setLabel(label);
    // Comes after the font is set, since the height is computed from its metrics.
    setVisibleLines(mLines);
}

QString KitTextArea::text() const { return mEdit->toPlainText(); }

void KitTextArea::setText(const QString &text) { mEdit->setPlainText(text); }

void KitTextArea::setPlaceholder(const QString &hint) { mEdit->setPlaceholderText(hint); }

void KitTextArea::setMaxLength(int length) {
    // 0 or less means no limit. Text already present is checked against the new limit at once.
    mMaxLength = std::max(0, length);
    onEdited();
}

// Enforces the limit, then reports the text if it really changed. With a limit of 10, pasting
// "12345" at position 4 of "abcdefgh" gives 13 characters with the cursor at 9: the excess is 3,
// so 6 to 9 is removed and "abcd12efgh" remains.
void KitTextArea::onEdited() {
    // Removing the excess fires the editor's textChanged again; this keeps that nested call from
    // trimming or reporting halfway.
    if (mCutting)
        return;
    QString text = mEdit->toPlainText();
    if (mMaxLength > 0 && text.size() > mMaxLength) {
        // The excess is what was just inserted before the cursor: drop its tail, so a paste keeps
        // its beginning and typing at the limit changes nothing.
        qsizetype excess = text.size() - mMaxLength;
        QTextCursor cursor = mEdit->textCursor();
        qsizetype end = cursor.position();
        // After setText the cursor is at 0: with a limit of 5 and 8 characters the excess is 3, so
        // the end moves to 8 and the first five are kept.
        if (end < excess)
            end = text.size(); // not an insertion before the cursor (set programmatically)
        qsizetype start = end - excess;
        // Never split a surrogate pair.
        if (start > 0 && text.at(start - 1).isHighSurrogate())
            --start;
        mCutting = true;
        cursor.setPosition(int(start));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        mEdit->setTextCursor(cursor);
        mCutting = false;
        text = mEdit->toPlainText();
    }
    // Typing at the limit is undone above and ends with the same text, so no signal goes out.
    if (text == mLastText)
        return;
    mLastText = text;
    Q_EMIT textChanged(text);
}

void KitTextArea::setVisibleLines(int lines) {
    mLines = std::max(1, lines);
    // Zero marks a fixed height, which makes the layout's size changes irrelevant.
    mMaxLines = 0;
    syncHeight();
}

void KitTextArea::setGrowingLines(int minLines, int maxLines) {
    mLines = std::max(1, minLines);
    // The maximum is never below the minimum: setGrowingLines(4, 2) stays at 4 lines.
    mMaxLines = std::max(mLines, maxLines);
    syncHeight();
}

void KitTextArea::syncHeight() {
    int lines = mLines;
    if (mMaxLines > 0) {
        // Wrapped lines count: the layout knows them once the editor has a width.
        int wanted = 0;
        // A block not laid out yet, or empty, counts as one line. Three paragraphs of 1, 4 and 1
        // lines want 6, which limits of 2 and 5 bring down to 5.
        for (QTextBlock block = mEdit->document()->begin(); block.isValid(); block = block.next())
            wanted += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::clamp(wanted, mLines, mMaxLines);
    }
    // Setting the height can trigger another layout pass and bring control back here; an unchanged
    // line count ends that cycle.
    if (lines == mShownLines)
        return;
    mShownLines = lines;
    // The frame width is 0 with the NoFrame shape, so 3 lines at a spacing of 18 give 3 * 18 + 0 +
    // 4 = 58.
    mEdit->setFixedHeight(QFontMetrics(mEdit->font()).lineSpacing() * lines + 2 * int(mEdit->frameWidth()) + 4);
}

void KitTextArea::restyleEditor() {
    const QPalette pal = kitEditorPalette(AppPalette::of(this));
    if (pal.resolve(mEdit->palette()) != mEdit->palette())
        mEdit->setPalette(pal);
}

#include "moc_kit_fields.cpp"
