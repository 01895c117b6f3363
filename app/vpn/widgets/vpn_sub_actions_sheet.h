#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The card's actions sheet: "Обновить подписку" (answer "refresh"), "Копировать URL" ("url"),
// "Удалить" ("delete"); none when dismissed. Pre-answerable as "vpn_sub_actions".
QCoro::Task<std::optional<QString>> showVpnSubActionsSheet(QWidget *context);
inline constexpr const char *kVpnSubActionsSheet = "vpn_sub_actions";
