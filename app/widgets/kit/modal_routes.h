#pragma once

#include "widgets/kit/navigator.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

// Modal sheets, dialogs and menus with results. Each first asks ModalAnswers (by
// options.name, which every caller should set): a queued answer is returned at once and
// nothing is shown. Otherwise the content is pushed on the navigator of context (pass a
// navigator itself, e.g. &Navigator::of(w, true), to choose one) and the call completes with
// the value the content pops with: Navigator::of(this).pop(value) from inside the content. A
// tap on the dimming or Escape gives an invalid QVariant. The navigator owns the content and
// deletes it when the route closes, so hand data back through the popped value. Without a
// navigator the call logs and completes with an invalid QVariant.

// Sheet at the bottom of the navigator; options.kind is set to Sheet.
QCoro::Task<QVariant> showModalBottomSheet(QWidget *context, QWidget *content, RouteOptions options = {});
// Dialog centred in the navigator; options.kind is set to Dialog.
QCoro::Task<QVariant> showAppDialog(QWidget *context, QWidget *content, RouteOptions options = {});
// Pop-up menu next to anchorGlobal (global coordinates); options.kind is set to Menu.
QCoro::Task<QVariant> showAppMenu(QWidget *context, const QRect &anchorGlobal, QWidget *content,
                                  RouteOptions options = {});
// The common path of the three, for a route of options.kind.
QCoro::Task<QVariant> showModalRoute(QWidget *context, QWidget *content, RouteOptions options);

struct ConfirmDialogOptions {
    QString name; // ModalAnswers key
    QString title;
    QString text;
    QString confirmLabel;
    QString cancelLabel;
    bool destructive = false; // the confirm label in the destructive red
    QColor surfaceColor;      // invalid: the palette's window colour
};

// A dialog with a title, a text and two buttons (objectNames "confirmDialogTitle",
// "confirmDialogText", "confirmDialogCancel", "confirmDialogConfirm"). True only for the
// confirm button; cancel, a tap outside and Escape give false. Pre-answer with a bool.
QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmDialogOptions options);
