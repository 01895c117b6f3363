/*
 * Shows a waiting dialog while Google sign-in continues in the browser, and tells apart the two
 * ways it can end. showGoogleBrowserWait starts the dialog as a detached task and returns at once
 * with a function that closes it. The task, the content builder and that function share one
 * GoogleWaitState. If the dialog ends without the flow having closed it, onCancel runs.
 */
#include "accounts/widgets/google_browser_wait.h"

#include "sign_in/browser_google_sign_in.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

// Held by shared pointer, since either the dialog or the returned function may last longer. The
// content pointer is null until the dialog is built and turns null again when the widget is
// destroyed.
struct GoogleWaitState {
    QPointer<QWidget> content;
    bool closedByFlow = false;
};

QWidget *buildGoogleWaitContent() {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("googleBrowserWait"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(new KitSpinner(28), 0, Qt::AlignHCenter);
    auto *title = new KitLabel(QStringLiteral("Продолжите вход в браузере"),
                               KitLabel::style(FontRole::Text, 17, 600, KitColor::TextPrimary));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto *text = new KitLabel(QStringLiteral("Мы открыли страницу Google в браузере. Когда вы войдёте, "
                                             "вернитесь в приложение."),
                              KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *cancel = new KitButton(QStringLiteral("Отмена"), KitButton::Variant::Text);
    cancel->setObjectName(QStringLiteral("googleBrowserWaitCancel"));
    // Leaves closedByFlow false, which is how runGoogleWaitDialog knows that the user gave up.
    QObject::connect(cancel, &QAbstractButton::clicked, content, [content] { Navigator::finish(content); });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    return content;
}

// The active window comes first, but there is none while another application, such as the browser,
// is in front. Then the first visible top-level window with a navigator is used; null means there
// was none.
Navigator *rootNavigator() {
    if (QWidget *active = QApplication::activeWindow())
        if (Navigator *nav = Navigator::maybeOf(active, true))
            return nav;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible())
            if (Navigator *nav = Navigator::maybeOf(window, true))
                return nav;
    return nullptr;
}

QCoro::Task<> runGoogleWaitDialog(QPointer<Navigator> navigator, std::shared_ptr<GoogleWaitState> state,
                                  std::function<void()> onCancel) {
    ModalContent content = [state] {
        QWidget *widget = buildGoogleWaitContent();
        state->content = widget;
        return widget;
    };
    RouteOptions options;
    options.name = QString::fromLatin1(kGoogleBrowserWaitDialog);
    // A tap beside the dialog must not count as giving up on the sign-in.
    options.barrierDismissible = false;
    co_await showDialog<bool>(navigator.data(), std::move(content), options);
    // onCancel is called without a check, so the caller must pass a function that isn't empty.
    if (!state->closedByFlow)
        onCancel();
}

} // namespace

std::function<void()> showGoogleBrowserWait(std::function<void()> onCancel) {
    QPointer<Navigator> navigator = rootNavigator();
    if (!navigator) {
        // Nothing to show the dialog on: the browser flow still ends by itself (time-out).
        qCWarning(lcAuth) << "Google sign-in: no window to show the browser wait on";
        // Returns a function that does nothing, so the caller can call the result without a check.
        // onCancel is not run on this path.
        return [] {};
    }
    auto state = std::make_shared<GoogleWaitState>();
    detachTask(lcAuth(), QStringLiteral("Google browser wait"), runGoogleWaitDialog(navigator, state, std::move(onCancel)));
    return [state] {
        // Set before finishing, because closing the dialog may resume the waiting task straight
        // away, and it would then take the close for a cancel.
        state->closedByFlow = true;
        if (state->content)
            Navigator::finish(state->content.data());
    };
}

// The sign-in flow reaches the dialog through this hook, so it has to be set before a sign-in
// starts.
void installGoogleBrowserWaitDialog() { GoogleBrowserSeams::current().showWaiting = showGoogleBrowserWait; }
