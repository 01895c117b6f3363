#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class KitButton;
class KitLabel;
class QPlainTextEdit;
#include "vpn/abstract_vpn_tab_controller.h"

// "JSON Xray": a whole Xray configuration typed or pasted by the user, checked as a connection
// would check it, and imported as a new node of the VPN tab's controller. Closes with true after
// a successful import; a failure stays on the page, above the editor, until the next attempt.
//
// Objects tests find: "vpnEditorText", "vpnEditorError", "vpnEditorImport", "vpnEditorCopy".
class VpnConfigEditorScreen : public QWidget {
    Q_OBJECT
public:
    explicit VpnConfigEditorScreen(AbstractVpnTabController *controller, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    // The error shown above the editor; empty when none is.
    QString errorText() const;

    // "Импорт".
    void importAsNew();

private:
    QCoro::Task<> runImport();
    void showError(const QString &text);

    QPointer<AbstractVpnTabController> mController;
    KitLabel *mError;
    QPlainTextEdit *mEditor;
    KitButton *mImport;
    bool mImporting = false;
};
