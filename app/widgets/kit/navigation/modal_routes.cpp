/*
 * Runs modals as coroutines and turns the way they close into a result. showModalRoute settles the
 * name, lets a queued answer stand in for the modal, and only then builds the content and waits
 * for the navigator to finish it. showConfirmDialog takes the same path through showDialog, with
 * content from buildConfirmContent, whose buttons finish the route with false or true.
 */
#include "widgets/kit/navigation/modal_routes.h"

#include "theme/app_palette.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// The result becomes the ModalAnswers key of a modal without a name, so unnamed modals of one kind
// share a key.
QString defaultModalName(RouteKind kind) {
    switch (kind) {
    case RouteKind::Dialog:
        return QStringLiteral("dialog");
    case RouteKind::Sheet:
        return QStringLiteral("sheet");
    case RouteKind::Menu:
        return QStringLiteral("menu");
    case RouteKind::Page:
        break;
    }
    return QStringLiteral("page");
}

// Asks for the width of its unwrapped text, so long texts get a wide dialog; the route caps it.
class ConfirmContent : public QWidget {
public:
    explicit ConfirmContent(QString text) : mText(std::move(text)) {}
    QSize sizeHint() const override {
        QSize hint = QWidget::sizeHint();
        const int textWidth = fontMetrics().horizontalAdvance(mText) + 48;
        // A text 400 px wide asks for 448 px, of which the column's side margins take 24 + 16 =
        // 40. The max keeps the layout's own hint when the title or the buttons need more than a
        // short text.
        hint.setWidth(std::max(hint.width(), textWidth));
        return hint;
    }

private:
    QString mText;
};

QWidget *buildConfirmContent(const ConfirmDialogOptions &options) {
    auto *content = new ConfirmContent(options.text);
    content->setObjectName(QStringLiteral("confirmDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 16, 12);
    column->setSpacing(12);

    // Sizes come from the typography roles: the application font may be set in pixels, where
    // its point size reads -1.
    auto *title = new KitLabel(options.title, &AppTypography::sheetTitle);
    title->setObjectName(QStringLiteral("confirmDialogTitle"));
    title->setWordWrap(true);
    column->addWidget(title);

    auto *text = new KitLabel(options.text, KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary, 1.4));
    text->setObjectName(QStringLiteral("confirmDialogText"));
    text->setWordWrap(true);
    column->addWidget(text);
    text->setHidden(options.text.isEmpty()); // once parented, or it opens a window of its own

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Text buttons: the strong accent and the error colour read as small text on the dialog.
    const AppPalette &palette = AppPalette::of(content);
    const QColor accent = palette.accentStrong;
    auto *cancel = flatTextButton(options.cancelLabel, QStringLiteral("confirmDialogCancel"), accent);
    QAbstractButton *confirm = nullptr;
    // Both branches use the same object name, so a lookup by name finds the confirm button in
    // either look. The two button types meet in QAbstractButton, whose clicked signal is all that
    // is needed below.
    if (options.filledConfirm) {
        auto *filled = new KitButton(options.confirmLabel, options.destructive ? KitButton::Variant::Destructive
                                                                               : KitButton::Variant::Filled);
        filled->setButtonSize(KitButton::Size::Small);
        filled->setObjectName(QStringLiteral("confirmDialogConfirm"));
        confirm = filled;
    } else {
        confirm = flatTextButton(options.confirmLabel, QStringLiteral("confirmDialogConfirm"),
                                 options.destructive ? kitColor(palette, KitColor::Error) : accent);
    }
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addSpacing(4);
    column->addLayout(buttons);

    // The value has to be a bool: showDialog<bool> turns another type into std::nullopt, which
    // would read as a cancel.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { Navigator::finish(content, false); });
    QObject::connect(confirm, &QAbstractButton::clicked, content, [content] { Navigator::finish(content, true); });
    return content;
}

} // namespace

// content and options are taken by value so that they live in the coroutine's frame; context is
// used only before the wait.
QCoro::Task<RouteResult> showModalRoute(QWidget *context, ModalContent content, RouteOptions options) {
    if (options.name.isEmpty())
        options.name = defaultModalName(options.kind);
    // Before anything is built: a pre-answered modal never constructs its content.
    if (auto answer = ModalAnswers::intercept(options.name))
        co_return RouteResult::fromAnswer(options.name, *answer);
    Navigator *navigator = Navigator::maybeOf(context);
    // No navigator, an empty content function and a function that returns null all end as a null
    // widget. Content is not built without a navigator, since nothing would take ownership of it.
    QWidget *widget = navigator && content ? content() : nullptr;
    if (!widget) {
        qCWarning(lcKit).noquote() << "modal" << options.name << "not shown:" << (navigator ? "no content" : "no navigator");
        co_return RouteResult::fromAnswer(options.name, QVariant());
    }
    co_return co_await navigator->pushRoute(widget, std::move(options));
}

QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmDialogOptions options) {
    RouteOptions route;
    route.name = options.name.isEmpty() ? QStringLiteral("confirm_dialog") : options.name;
    route.surfaceColor = options.surfaceColor;
    // The function holds its own copy of the options, so it can be moved along and called later
    // without referring to this frame.
    ModalContent content = [options] { return buildConfirmContent(options); };
    const std::optional<bool> answer = co_await showDialog<bool>(context, std::move(content), std::move(route));
    // Escape, a tap outside, an answer of another type and a dialog that could not be shown all
    // arrive as std::nullopt. Callers get false for each and cannot tell them from the cancel
    // button.
    co_return answer.value_or(false);
}
