#include "support/widgets/chat_bubble_text.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <memory>

namespace {

QFont chatBubbleTextFont() {
    QFont font = AppTypography::font(FontRole::Text, 15, 400);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    return font;
}

} // namespace

ChatBubbleText::ChatBubbleText(bool fromUser, std::optional<qreal> lineHeight, QWidget *parent)
    : QTextEdit(parent), mFromUser(fromUser), mLineHeight(lineHeight) {
    setObjectName(QStringLiteral("chatBubbleText"));
    setReadOnly(true);
    // A message is read and copied as in a desktop chat: Tab stops on it (a screen reader reads
    // it there, by who sent it), the arrows with Shift select in it, Ctrl+C copies; the mouse
    // selects as in any text.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(fromUser ? QStringLiteral("Ваше сообщение") : QStringLiteral("Ответ поддержки"));
    KitFocusRing::drawOver(this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    new KitThemeWatch(this, [this] { restyle(); });
    restyle();
}

void ChatBubbleText::setText(const QString &text) {
    mText = text;
    // Plain text: spaces, tabs and line breaks stay as they were typed.
    setPlainText(text);
    applyLineHeight();
    mHeights.clear();
    updateGeometry();
}

void ChatBubbleText::applyLineHeight() {
    if (!mLineHeight)
        return;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(*mLineHeight * 100, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
}

void ChatBubbleText::restyle() {
    const QColor colour = mFromUser ? AppPalette::of(this).onAccent : AppPalette::of(this).textPrimary;
    const QFont font = chatBubbleTextFont();
    if (this->font() != font)
        setFont(font);
    QPalette pal = palette();
    if (pal.color(QPalette::Text) != colour || pal.color(QPalette::Base) != Qt::transparent) {
        pal.setColor(QPalette::Text, colour);
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
    }
    mHeights.clear();
    updateGeometry();
}

int ChatBubbleText::heightForWidth(int width) const {
    const auto cached = mHeights.constFind(width);
    if (cached != mHeights.constEnd())
        return *cached;
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    measured->setTextWidth(std::max(1, width));
    const int h = int(std::ceil(measured->size().height()));
    mHeights.insert(width, h);
    return h;
}

QSize ChatBubbleText::sizeHint() const { return {width(), heightForWidth(width())}; }

// Read-only, yet a text edit whose text is selectable takes an input method's text in place of
// the selection: a bubble shows the message as it was sent.
void ChatBubbleText::inputMethodEvent(QInputMethodEvent *event) { event->ignore(); }

// The keys that move through a list of messages are the list's (a bubble never scrolls): only
// with Shift do they select in the text.
void ChatBubbleText::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        if (!(event->modifiers() & Qt::ShiftModifier)) {
            event->ignore();
            return;
        }
        break;
    default:
        break;
    }
    QTextEdit::keyPressEvent(event);
}

// Any width does: a word wider than the bubble breaks inside.
QSize ChatBubbleText::minimumSizeHint() const { return {QFontMetrics(font()).averageCharWidth(), 0}; }

#include "moc_chat_bubble_text.cpp"
