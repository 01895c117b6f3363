#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The card's actions sheet: "Обновить подписку" (answer "refresh"), "Копировать URL" ("url"),
// "Удалить" ("delete"); none when dismissed. Pre-answerable as "vpn_sub_actions". It shows no
// title: a screen reader hears it as the dialog of the subscription titled title.
QCoro::Task<std::optional<QString>> showVpnSubActionsSheet(QWidget *context, QString title);
inline constexpr const char *kVpnSubActionsSheet = "vpn_sub_actions";
