#pragma once

#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Builds a modal's content when (and only when) it is shown.
using ModalContent = std::function<QWidget *()>;

// Modal sheets, dialogs and menus with typed results. Each first asks ModalAnswers (by
// options.name, which every caller should set): a queued answer is returned at once, and the
// content is never built. Otherwise content() is pushed on the navigator of context (pass a
// navigator itself, e.g. &Navigator::of(w, true), to choose one) and the call completes with
// the value the content finishes with: Navigator::finish(this, value) from inside it. A tap on
// the dimming or Escape gives std::nullopt, and so does a value (or a queued answer) of
// another type than T (logged). The navigator owns the content and deletes it when the route
// closes, so hand data back through the value. Without a navigator or content the call logs
// and gives std::nullopt.
//
//     ModalContent sheet = [tariff] { return new PaymentMethodSheet(tariff); };
//     RouteOptions options;
//     options.name = QStringLiteral("payment_method");
//     auto method = co_await showSheet<PaymentMethod>(this, std::move(sheet), std::move(options));
//

// The common path for a route of options.kind; the typed calls below wrap it.
QCoro::Task<RouteResult> showModalRoute(QWidget *context, ModalContent content, RouteOptions options);

template <typename T>
QCoro::Task<std::optional<T>> showModal(QWidget *context, ModalContent content, RouteOptions options) {
    RouteResult result = co_await showModalRoute(context, std::move(content), std::move(options));
    co_return result.take<T>();
}

// Sheet at the bottom of the navigator; options.kind is set to Sheet.
template <typename T>
QCoro::Task<std::optional<T>> showSheet(QWidget *context, ModalContent content, RouteOptions options = {}) {
    options.kind = RouteKind::Sheet;
    return showModal<T>(context, std::move(content), std::move(options));
}

// Dialog centred in the navigator; options.kind is set to Dialog.
template <typename T>
QCoro::Task<std::optional<T>> showDialog(QWidget *context, ModalContent content, RouteOptions options = {}) {
    options.kind = RouteKind::Dialog;
    return showModal<T>(context, std::move(content), std::move(options));
}

// Pop-up menu next to anchorGlobal (global coordinates); options.kind is set to Menu.
template <typename T>
QCoro::Task<std::optional<T>> showMenu(QWidget *context, const QRect &anchorGlobal, ModalContent content,
                                       RouteOptions options = {}) {
    options.kind = RouteKind::Menu;
    options.anchor = anchorGlobal;
    return showModal<T>(context, std::move(content), std::move(options));
}

struct ConfirmDialogOptions {
    QString name; // ModalAnswers key
    QString title;
    QString text;
    QString confirmLabel;
    QString cancelLabel;
    bool destructive = false; // the confirm label in the destructive red
    bool filledConfirm = false; // the confirm action as a filled (emphasised) button
    std::optional<KitColorRef> surfaceColor; // none: the palette's window colour
};

// A dialog with a title, a text and two buttons (objectNames "confirmDialogTitle",
// "confirmDialogText", "confirmDialogCancel", "confirmDialogConfirm"). True only for the
// confirm button; cancel, a tap outside and Escape give false. Pre-answer with a bool.
QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmDialogOptions options);
