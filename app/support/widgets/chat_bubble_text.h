#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QTextEdit>

#include <optional>

// The text of a bubble as it was sent: runs of spaces and tabs are kept, lines break between
// words and, where one word (a link, a key) is wider than the bubble, inside it. A Tab stop,
// selectable with the mouse and the keys, never edited (keys, pastes and an input method's text
// change nothing); never scrolls (its height follows its width). objectName "chatBubbleText".
class ChatBubbleText : public QTextEdit {
    Q_OBJECT
public:
    // lineHeight: a multiple of the font's height (none: the font's own).
    ChatBubbleText(bool fromUser, std::optional<qreal> lineHeight, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return mText; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();
    void applyLineHeight();

    bool mFromUser;
    std::optional<qreal> mLineHeight;
    QString mText;
    mutable QHash<int, int> mHeights;
};
