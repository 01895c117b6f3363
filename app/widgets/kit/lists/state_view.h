#pragma once

#include <QtWidgets/QWidget>

class KitButton;
class KitIcon;
class KitLabel;
class KitSpinner;
class QSpacerItem;

// What a screen shows instead of its content while it loads, when there is nothing to show, after
// a failure and without a connection: a glyph on a round tint (a spinner while loading), a title,
// a text and an action button, centred, with the wording the screen passes in.
//   mState->setError({.title = u"Не удалось загрузить каталог"_s, .text = describe(error)});
//   connect(mState, &KitStateView::retryRequested, this, &CatalogScreen::reload);
class KitStateView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Loading, Empty, Error, Offline };

    struct Content {
        QString title;
        QString text;
        // Error and offline: "Повторить" when empty. Empty: no button when empty.
        QString actionLabel;
        // A glyph of the design's icon font; 0: the kind's own (inbox, error, no network).
        uint icon = 0;
    };

    static constexpr const char *kDefaultRetryLabel = "Повторить";

    explicit KitStateView(QWidget *parent = nullptr);

    // The quiet look of an empty list or search inside a page (the empty kind only): the glyph
    // alone, without its round tint, at 48 px in textTertiary at 30 %, then 12 px of space and
    // the text in Text 15 textTertiary (a title, when given, keeps its place between them). The
    // standard look otherwise.
    void setQuiet(bool quiet);
    bool isQuiet() const { return mQuiet; }
    static constexpr int kQuietGlyph = 48;
    static constexpr qreal kQuietGlyphOpacity = 0.3;
    static constexpr int kQuietGap = 12;

    // A spinner with an optional line under it.
    void setLoading(const QString &text = {});
    void setEmpty(const Content &content);
    void setError(const Content &content);
    void setOffline(const Content &content);
    void setState(Kind kind, const Content &content);

    Kind kind() const { return mKind; }
    const Content &content() const { return mContent; }

    KitIcon *icon() const { return mIcon; }
    KitSpinner *spinner() const { return mSpinner; }
    KitLabel *titleLabel() const { return mTitle; }
    KitLabel *textLabel() const { return mText; }
    KitButton *actionButton() const { return mAction; }

Q_SIGNALS:
    // The action of the error and offline states.
    void retryRequested();
    // The action of the empty state.
    void actionTriggered();

private:
    void onAction();

    void applyLook();

    Kind mKind = Kind::Loading;
    Content mContent;
    bool mQuiet = false;
    QSpacerItem *mIconGap = nullptr;
    QSpacerItem *mTitleGap = nullptr;
    KitIcon *mIcon;
    KitSpinner *mSpinner;
    KitLabel *mTitle;
    KitLabel *mText;
    KitButton *mAction;
};
