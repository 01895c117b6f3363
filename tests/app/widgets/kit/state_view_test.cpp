/*
 * Checks what KitStateView shows in its empty, error, offline and loading states: wording, glyph,
 * colours and the signal its button sends. A table sets each state on a new view and counts
 * signals with spies, while the other two tests move one view from state to state, so that
 * anything left over from the previous one would show. Views live in a ThemedHost, whose palette
 * supplies the expected colours, and the host is shown before any visibility check, because a
 * child of a hidden window does not count as visible.
 */
#include "app/widgets/kit/themed_host.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/state_view.h"

#include <QtTest/QSignalSpy>

TEST(KitStateViewTest, EachKindShowsThePassedWordingAndItsAction) {
    using Kind = KitStateView::Kind;
    // The same button sends one of two signals: actionTriggered in the empty state, retryRequested
    // for error and offline. Hence the two separate counts.
    struct Case {
        const char *what;
        Kind kind;
        KitStateView::Content content;
        QString shownAction; // empty: no button
        int retries;         // after a tap on the action
        int actions;
        uint glyph;
        bool material;
        KitColor glyphColor;
    };
    // Without an action text, error and offline fall back to "Повторить", while empty shows no
    // button at all. A glyph passed in the content replaces the one of the kind and is no longer
    // marked as a Material one.
    const Case cases[] = {
        {"empty with action", Kind::Empty,
         {QStringLiteral("Ничего не найдено"), QStringLiteral("Измените фильтры"), QStringLiteral("Сбросить фильтры")},
         QStringLiteral("Сбросить фильтры"), 0, 1, AppIcon::Material::Inbox, true, KitColor::TextTertiary},
        {"empty without action", Kind::Empty, {QStringLiteral("Пока нет отзывов"), {}, {}}, {}, 0, 0, AppIcon::Material::Inbox,
         true, KitColor::TextTertiary},
        {"error", Kind::Error,
         {QStringLiteral("Не удалось загрузить"), QStringLiteral("Сервер не ответил"), QStringLiteral("Ещё раз")},
         QStringLiteral("Ещё раз"), 1, 0, AppIcon::Material::ErrorOutline, true, KitColor::Error},
        {"error, default retry", Kind::Error, {QStringLiteral("Ошибка"), {}, {}}, QStringLiteral("Повторить"), 1, 0,
         AppIcon::Material::ErrorOutline, true, KitColor::Error},
        {"offline", Kind::Offline, {QStringLiteral("Нет сети"), QStringLiteral("Проверьте подключение"), {}},
         QStringLiteral("Повторить"), 1, 0, AppIcon::Material::WifiOff, true, KitColor::WarningText},
        {"own icon", Kind::Empty, {QStringLiteral("Избранное пусто"), {}, {}, 0xF354}, {}, 0, 0, 0xF354, false,
         KitColor::TextTertiary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ThemedHost host(ThemeMode::Dark);
        auto *view = host.add(new KitStateView);
        view->setState(c.kind, c.content);
        host.show();
        // Attached before the click, since a spy counts only what is sent after it was made.
        QSignalSpy retry(view, &KitStateView::retryRequested);
        QSignalSpy action(view, &KitStateView::actionTriggered);

        EXPECT_EQ(view->kind(), c.kind);
        EXPECT_EQ(view->titleLabel()->plainText(), c.content.title);
        // A label without text is hidden and not just blank.
        EXPECT_EQ(view->titleLabel()->isVisible(), !c.content.title.isEmpty());
        EXPECT_EQ(view->textLabel()->plainText(), c.content.text);
        EXPECT_EQ(view->textLabel()->isVisible(), !c.content.text.isEmpty());
        EXPECT_TRUE(view->icon()->isVisible());
        EXPECT_FALSE(view->spinner()->isVisible());
        EXPECT_EQ(view->icon()->icon(), c.glyph);
        EXPECT_EQ(view->icon()->isMaterial(), c.material);
        EXPECT_EQ(view->icon()->color(), c.glyphColor);
        EXPECT_EQ(view->titleLabel()->textColor(), AppPalette::dark().textPrimary);

        EXPECT_EQ(view->actionButton()->isVisible(), !c.shownAction.isEmpty());
        // Rows without a button are not clicked, so both counts have to stay at 0 for them.
        if (!c.shownAction.isEmpty()) {
            EXPECT_EQ(view->actionButton()->text(), c.shownAction);
            QTest::mouseClick(view->actionButton(), Qt::LeftButton);
        }
        // Checking both counts also catches a button that sends the right signal and the other one
        // with it.
        EXPECT_EQ(retry.count(), c.retries);
        EXPECT_EQ(action.count(), c.actions);
    }
}

TEST(KitStateViewTest, LoadingShowsASpinningIndicatorAndItsLine) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *view = host.add(new KitStateView);
        // Puts a title, an icon and a button in place first, so that the loading state really has
        // something to hide.
        view->setError({QStringLiteral("Ошибка")});
        view->setLoading(QStringLiteral("Загружаем каталог…"));
        host.show();
        EXPECT_EQ(view->kind(), KitStateView::Kind::Loading);
        EXPECT_TRUE(view->spinner()->isVisible());
        EXPECT_TRUE(view->spinner()->isSpinning());
        EXPECT_FALSE(view->icon()->isVisible());
        EXPECT_FALSE(view->titleLabel()->isVisible());
        EXPECT_FALSE(view->actionButton()->isVisible());
        // The line goes into the smaller text label; the title stays hidden.
        EXPECT_EQ(view->textLabel()->plainText(), QStringLiteral("Загружаем каталог…"));
        EXPECT_EQ(view->textLabel()->textColor(), host.palette().textSecondary);

        // Leaving the loading state stops the spinner.
        view->setOffline({QStringLiteral("Нет сети")});
        // Checked by spinning and not only by visibility, as a hidden spinner could go on running
        // its animation.
        EXPECT_FALSE(view->spinner()->isSpinning());
        EXPECT_TRUE(view->icon()->isVisible());
    }
}

TEST(KitStateViewTest, QuietEmptyLookDropsTheTintAndKeepsToTheTertiaryText) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *view = host.add(new KitStateView);
        view->setQuiet(true);
        // Only text and icon are named, so title and action stay empty and the quiet look is
        // checked on a single line.
        view->setEmpty({.text = QStringLiteral("Ничего не найдено"), .icon = 0xF4AD});
        host.show();
        EXPECT_EQ(view->icon()->sizeHint(), QSize(KitStateView::kQuietGlyph, KitStateView::kQuietGlyph)) << "no tint around";
        EXPECT_EQ(view->icon()->glyphOpacity(), KitStateView::kQuietGlyphOpacity);
        EXPECT_EQ(view->textLabel()->textColor(), host.palette().textTertiary);
        EXPECT_EQ(view->textLabel()->font().pixelSize(), 15);
        // QRect::bottom() is top + height - 1, hence the extra 1. An icon at top 0 with height 10
        // has bottom 9, and a text at top 16 then gives 16 - 9 - 1 = 6 free pixels.
        EXPECT_EQ(view->textLabel()->geometry().top() - view->icon()->geometry().bottom() - 1, KitStateView::kQuietGap);

        // The other kinds keep their standard look while quiet is on.
        view->setError({QStringLiteral("Ошибка")});
        // An error has its larger icon and full opacity again although quiet is still on, so the
        // setting must be applied per kind and not once for the whole view.
        EXPECT_GT(view->icon()->sizeHint().width(), 32);
        EXPECT_EQ(view->icon()->glyphOpacity(), 1.0);
        // Turned off while the error is showing, where it has no visible effect; the empty state
        // set next has to pick up the change.
        view->setQuiet(false);
        view->setEmpty({.text = QStringLiteral("Пусто")});
        EXPECT_EQ(view->textLabel()->textColor(), host.palette().textSecondary);
    }
}
