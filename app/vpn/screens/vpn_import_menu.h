#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;
class TextEditingController;
class AbstractVpnTabController;

// The import menu's ways in (typed, pasted, scanned) all end in runVpnImport, so every source is
// parsed and reported the same way.
//
// Modal names (ModalAnswers): the menu "vpn_import_menu" (answer: "url", "paste", "qr",
// "manual", "json"), the dialogs "vpn_import_url" and "vpn_import_manual" (answer: the field's
// text as a QString; none for Отмена), the QR page is pushed as "vpn_qr_scan".
namespace VpnImportMenu {
inline constexpr const char *kMenu = "vpn_import_menu";
inline constexpr const char *kUrlDialog = "vpn_import_url";
inline constexpr const char *kManualDialog = "vpn_import_manual";
inline constexpr const char *kQrRoute = "vpn_qr_scan";
} // namespace VpnImportMenu

// Shows the menu next to anchor and runs the chosen entry; completes when its work is done.
// Nothing is shown while anchor is not laid out or context is gone. urlText is the tab's
// remembered subscription URL: the URL dialog starts from it, and the URL, clipboard and QR
// paths write what they import into it.
QCoro::Task<> showVpnHappImportMenu(QWidget *anchor, QWidget *context, AbstractVpnTabController *controller,
                                    std::function<void()> onImported, TextEditingController *urlText);

// The common end of every import path: nothing for an empty text; else a tap haptic, the
// controller's import, onImported, and the outcome in the message bar.
QCoro::Task<> runVpnImport(QWidget *context, AbstractVpnTabController *controller, QString text, std::function<void()> onImported);

// The entries' own paths, for the menu and the tests.
QCoro::Task<> vpnImportFromUrlDialog(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported,
                                     TextEditingController *urlText);
QCoro::Task<> vpnImportFromClipboard(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported,
                                     TextEditingController *urlText);
QCoro::Task<> vpnImportFromQr(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported,
                              TextEditingController *urlText);
QCoro::Task<> vpnImportManualDialog(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported);
void vpnCopySelectedJson(QWidget *context, AbstractVpnTabController *controller);
