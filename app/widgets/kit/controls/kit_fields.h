#pragma once

#include "widgets/kit/style/kit_theme.h"

#include <QtWidgets/QWidget>

class KitIconButton;
class KitIcon;
class KitLabel;
class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;

// What a text field and a text area share: the frame painted from the palette (surfaceMuted
// fill, corners 12, 1 px border outline; focused: 2 px accent; with an error: 1 px red), the
// label above it, and the error text under it.
class KitFieldBase : public QWidget {
    Q_OBJECT
public:
    QString label() const { return mLabel; }
    void setLabel(const QString &label);
    // A non-empty text puts the field in its error look and shows the text under it.
    void setErrorText(const QString &text);
    QString errorText() const { return mError; }
    bool hasError() const { return !mError.isEmpty(); }

    // How the frame is drawn; the default is the kit's field. Filters and search boxes use a
    // lighter one: another fill, smaller corners, thinner outlines, less room around the text.
    struct FrameLook {
        KitColorRef fill = KitColor::SurfaceMuted;
        qreal radius = 12;
        qreal outline = 1;        // in border while unfocused
        qreal focusedOutline = 2; // in accent while focused
        bool dense = false;       // 8 px above and below the text instead of 12
    };
    void setFrameLook(const FrameLook &look);
    const FrameLook &frameLook() const { return mLook; }

    // What the frame paints with now.
    QColor fillColor() const;
    QColor outlineColor() const;
    qreal outlineWidth() const;
    bool editorHasFocus() const;

    QWidget *frame() const { return mFrame; }

Q_SIGNALS:
    void textChanged(const QString &text);
    // Enter in a text field, Ctrl+Enter in a text area.
    void submitted(const QString &text);

protected:
    KitFieldBase(QWidget *editor, QWidget *parent);

    // The label inside the frame (floating) instead of above it.
    virtual bool labelInsideFrame() const { return false; }
    virtual void paintFrameExtras(QPainter &, const QRectF &) {}
    virtual void restyleEditor() = 0;
    // Label, focus or text changed.
    virtual void syncLabelState() {}
    void relabel();
    // Room above and below the text inside the frame.
    int framePadV() const;

    QWidget *mEditor;
    QWidget *mFrame;
    QBoxLayout *mFrameRow;
    KitLabel *mTopLabel;
    KitLabel *mErrorLabel;

private:
    friend class KitFieldFrameWidget;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QString mLabel;
    QString mError;
    FrameLook mLook;
};

// A single-line text field:
//   auto *email = new KitTextField(u"Email"_s);
//   email->setPlaceholder(u"name@example.com"_s);
//   connect(email, &KitTextField::submitted, this, &Screen::send);
//   email->setErrorText(u"Неверный адрес"_s);
// The label floats: it rests inside the empty field and moves to its top edge once the field
// has focus or text. LabelMode::Top puts it above the frame instead. Obscured fields hide the
// characters and offer a toggle that shows them.
class KitTextField : public KitFieldBase {
    Q_OBJECT
public:
    enum class LabelMode { Floating, Top };

    explicit KitTextField(const QString &label = {}, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setPlaceholder(const QString &hint);
    void setLabelMode(LabelMode mode);
    LabelMode labelMode() const { return mLabelMode; }
    // Whether the label sits at the frame's top edge now (floating mode).
    bool isLabelFloating() const;

    void setObscured(bool obscured);
    bool isObscured() const { return mObscured; }
    // An obscured field whose characters the user chose to show.
    bool isRevealed() const { return mRevealed; }
    void setRevealed(bool revealed);
    KitIconButton *revealToggle() const { return mReveal; }

    // A glyph of the design's icon font at the start (0: none) at size (20 by default), and a
    // widget at the end.
    void setLeadingIcon(uint codePoint, int size = 20);
    void setTrailingWidget(QWidget *widget);

    QLineEdit *lineEdit() const { return mEdit; }

protected:
    bool labelInsideFrame() const override;
    void paintFrameExtras(QPainter &painter, const QRectF &frame) override;
    void restyleEditor() override;
    void syncLabelState() override;

private:
    void syncEcho();

    QLineEdit *mEdit;
    KitIcon *mLeading = nullptr;
    KitIconButton *mReveal;
    LabelMode mLabelMode = LabelMode::Floating;
    bool mObscured = false;
    bool mRevealed = false;
    QString mPlaceholder;
};

// A multi-line text field (messages, reviews): the label above it; Ctrl+Enter submits.
class KitTextArea : public KitFieldBase {
    Q_OBJECT
public:
    explicit KitTextArea(const QString &label = {}, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setPlaceholder(const QString &hint);
    // Height of the editor in lines of text (3 by default).
    void setVisibleLines(int lines);
    // The editor grows with its text from minLines up to maxLines (then it scrolls), as chat
    // composers do; setVisibleLines fixes the height again.
    void setGrowingLines(int minLines, int maxLines);
    // Lines of text the editor is tall now.
    int shownLines() const { return mShownLines; }
    // At most this many UTF-16 units (0: no limit). Typing at the limit changes nothing; a paste
    // or an insertion that would pass it is cut to fit. textChanged never carries a longer text.
    void setMaxLength(int length);
    int maxLength() const { return mMaxLength; }
    // Enter alone submits, as in a one-line field whose long value only wraps (a link); Shift+Enter
    // still starts a line. Off by default: Enter starts a new line and Ctrl+Enter submits.
    void setSubmitOnEnter(bool on) { mSubmitOnEnter = on; }

    QPlainTextEdit *editor() const { return mEdit; }

protected:
    void restyleEditor() override;

private:
    void onEdited();

    QPlainTextEdit *mEdit;
    void syncHeight();

    int mLines = 3;
    int mMaxLines = 0; // 0: fixed at mLines
    int mShownLines = 0;
    int mMaxLength = 0;
    bool mCutting = false;
    bool mSubmitOnEnter = false;
    QString mLastText;
};
