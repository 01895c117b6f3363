/*
 * Runs the VPN tab's import menu: a popup placed at an anchor widget closes with the short string
 * of the picked entry, and that string selects a link dialog, the clipboard, a QR scan, a manual
 * dialog or a copy of the selected node's JSON. The four importing paths hand trimmed text to
 * runVpnImport, which gives it to the controller, runs the caller's callback and then reports the
 * outcome if there is a message for it. These paths are coroutines, so widgets can go away while
 * they wait: guards are made before a wait and tested after it, and a lost one ends the flow
 * silently.
 */
#include "vpn/screens/vpn_import_menu.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/style/app_icon.h"

#include "haptics/app_haptics.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/screens/vpn_qr_scan_screen.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/vpn_tab_rules.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtGui/QTextOption>
#include <QtWidgets/QPlainTextEdit>

namespace {

Q_LOGGING_CATEGORY(lcVpnImport, "Vpn")

struct VpnMenuEntry {
    const char *value;
    const char *text;
    uint icon;
};

// The value does double duty: it ends the row's object name and is the menu's result, which
// showVpnHappImportMenu compares with its own literals. A value changed here must be changed there
// too, or picking the entry closes the menu and does nothing.
constexpr VpnMenuEntry kVpnMenuEntries[] = {
    {"url", "URL подписки", AppIcon::Link},
    {"paste", "Вставить из буфера обмена", AppIcon::Paste},
    {"qr", "QR-код", AppIcon::QrCode},
    {"manual", "Ручной ввод", AppIcon::Pen},
    {"json", "Копировать JSON", AppIcon::Copy},
};

// One entry of the menu: 44 high, an 18 px icon in textSecondary and 14 px shield text.
class VpnImportMenuRow : public Pressable {
public:
    // The position counts from 1 and, like count, serves only the spoken description: the first of
    // five rows says "1 из 5".
    VpnImportMenuRow(const VpnMenuEntry &entry, int position, int count) : mValue(QString::fromUtf8(entry.value)) {
        setObjectName(QStringLiteral("vpnImportMenu.") + mValue);
        setAccessibleRole(QAccessible::MenuItem);
        // Qt's bridge has no role Orca calls a menu (a popup menu is never spoken), and Orca
        // leaves out a menu item's role and place: the description says where the keys are.
        setAccessibleDescription(QStringLiteral("меню «Добавить подписку», %1 из %2").arg(position).arg(count));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 18, 0);
        row->setSpacing(12);
        row->addWidget(new KitIcon(entry.icon, 18, vpnShieldColor(VpnRole::textSecondary)));
        row->addWidget(new KitLabel(QString::fromUtf8(entry.text), vpnShieldTextStyle(14)), 1);
        // Closes the menu with this row's value, which becomes the choice awaited in
        // showVpnHappImportMenu. The row itself starts no import.
        connect(this, &Pressable::clicked, this, [this] { Navigator::finish(this, mValue); });
    }

private:
    QString mValue;
};

// What the dialog's field takes: one link, which only wraps (Enter imports it), or a link or a
// configuration of several lines (Enter starts a line, Ctrl+Enter imports).
enum class ImportField { link, linkOrConfiguration };

// The URL and manual dialogs: a title, one text field on surface, "Отмена" and "Импорт".
class VpnImportTextDialog : public QWidget {
public:
    // The kind decides only what Enter does; lines sets only how much of the field is visible, not
    // how much text it takes.
    VpnImportTextDialog(const QString &title, const QString &hint, const QString &initial, int lines, ImportField kind)
        : mField(new KitTextArea) {
        setObjectName(QStringLiteral("vpnImportDialog"));
        auto *titleLabel = new KitLabel(title, vpnShieldTextStyle(17, VpnRole::textPrimary, 700));
        titleLabel->setObjectName(QStringLiteral("vpnImportDialogTitle"));
        mField->setObjectName(QStringLiteral("vpnImportDialogField"));
        mField->setPlaceholder(hint);
        // Read by what it takes, not by its example.
        mField->editor()->setAccessibleName(title);
        mField->setText(initial);
        mField->setVisibleLines(lines);
        mField->setSubmitOnEnter(kind == ImportField::link);
        KitFieldBase::FrameLook look;
        look.fill = vpnShieldColor(VpnRole::surface);
        mField->setFrameLook(look);
        // Links are long and have no blanks: wrapped anywhere, never scrolled sideways.
        mField->editor()->setWordWrapMode(QTextOption::WrapAnywhere);
        mField->editor()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *cancel = new KitButton(QStringLiteral("Отмена"), KitButton::Variant::Text);
        cancel->setObjectName(QStringLiteral("vpnImportDialogCancel"));
        auto *confirm = new KitButton(QStringLiteral("Импорт"), KitButton::Variant::Filled);
        confirm->setObjectName(QStringLiteral("vpnImportDialogConfirm"));
        confirm->setButtonSize(KitButton::Size::Small);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(14);
        column->addWidget(titleLabel);
        column->addWidget(mField);
        column->addLayout(buttons);
        // Finishing without a value leaves the awaiting caller with no answer. That differs from
        // confirming an empty field, which answers with an empty string.
        connect(cancel, &QAbstractButton::clicked, this, [this] { Navigator::finish(this); });
        // The text goes back as typed; trimming is left to the functions that opened the dialog.
        connect(confirm, &QAbstractButton::clicked, this, [this] { Navigator::finish(this, mField->text()); });
        connect(mField, &KitFieldBase::submitted, this, [this](const QString &text) { Navigator::finish(this, text); });
        mField->editor()->setFocus();
    }

    // 380 wide where there is room; a preferred width, not a minimum, so that in a narrow
    // column the navigator narrows the dialog instead of letting the field stick out of it.
    QSize sizeHint() const override {
        const QSize hint = QWidget::sizeHint();
        // Only the width is raised: a layout hint of 300 becomes 380, one of 420 stays 420, and
        // the height is the layout's own.
        return QSize(std::max(hint.width(), kPreferredWidth), hint.height());
    }

protected:
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        mField->editor()->setFocus();
        // The remembered link, selected: typing replaces it, an arrow key keeps it for editing.
        mField->editor()->selectAll();
    }

private:
    static constexpr int kPreferredWidth = 380;
    KitTextArea *mField;
};

// Shared by the link and manual dialogs. The strings are taken by value so that they live in the
// coroutine's frame, and the builder holds copies of its own because it is moved into showDialog.
QCoro::Task<std::optional<QString>> askVpnImportText(QWidget *context, const char *name, QString title, QString hint,
                                                     QString initial, int lines, ImportField kind) {
    ModalContent content = [title, hint, initial, lines, kind] {
        return new VpnImportTextDialog(title, hint, initial, lines, kind);
    };
    RouteOptions options;
    options.name = QString::fromUtf8(name);
    options.surfaceColor = vpnShieldColor(VpnRole::surfaceHigh);
    co_return co_await showDialog<QString>(context, std::move(content), std::move(options));
}

void showVpnMessage(QWidget *context, const QString &text) { showVpnToast(context, text); }

} // namespace

// The common end of the importing paths. Empty text or a null controller ends it without a
// message, so a path that wants to explain empty input must do so before calling.
QCoro::Task<> runVpnImport(QWidget *context, AbstractVpnTabController *controller, QString text, std::function<void()> onImported) {
    if (text.isEmpty() || !controller)
        co_return;
    WidgetGuard guard(context);
    // The controller is tracked apart from the context, since either one may be destroyed during
    // the import.
    QPointer<AbstractVpnTabController> live(controller);
    // Detached, so the import starts without waiting for the haptic tap to finish.
    detachTask(lcVpnImport(), QStringLiteral("AppHaptics.uiPrimaryTap"), AppHaptics::uiPrimaryTap());
    co_await controller->importManualLink(std::move(text));
    if (!guard || !live)
        co_return;
    // Runs once the controller's import has returned, whether or not it succeeded; the outcome is
    // examined only below. The callback may itself bring down the screen or the controller, hence
    // the second check after it.
    if (onImported)
        onImported();
    if (!guard || !live)
        co_return;
    // The phase, error, profile count and note are read after the callback, so the message
    // reflects whatever state it left. No message means nothing is shown.
    if (const std::optional<QString> message =
            VpnTabRules::importOutcomeMessage(live->phase(), live->error(), int(live->profiles().size()), live->importNote()))
        showVpnMessage(context, *message);
}

QCoro::Task<> vpnImportFromUrlDialog(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported,
                                     TextEditingController *urlText) {
    WidgetGuard guard(context);
    // The text controller may go away while the dialog is open. Without one the field starts empty
    // and the answer is not remembered.
    QPointer<TextEditingController> url(urlText);
    const std::optional<QString> answer =
        co_await askVpnImportText(context, VpnImportMenu::kUrlDialog, QStringLiteral("URL подписки"),
                                  QStringLiteral("https://…/sub/…"), url ? url->text() : QString(), 3, ImportField::link);
    if (!answer || !guard)
        co_return;
    const QString text = answer->trimmed();
    // Stored before the import, so the link is still there for another try if the import fails.
    // Confirming a blank field stores an empty string, and runVpnImport then stops at once.
    if (url)
        url->setText(text);
    co_await runVpnImport(context, controller, text, std::move(onImported));
}

QCoro::Task<> vpnImportFromClipboard(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported,
                                     TextEditingController *urlText) {
    const QString text = AppClipboard::text().trimmed();
    if (text.isEmpty()) {
        showVpnMessage(context, QStringLiteral("Буфер обмена пуст"));
        co_return;
    }
    if (urlText)
        urlText->setText(text);
    // Nothing has been awaited yet, so a direct check does here what a WidgetGuard does in the
    // other paths.
    if (!context || !isMounted(context))
        co_return;
    co_await runVpnImport(context, controller, text, std::move(onImported));
}

QCoro::Task<> vpnImportFromQr(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported,
                              TextEditingController *urlText) {
    WidgetGuard guard(context);
    QPointer<TextEditingController> url(urlText);
    RouteOptions options;
    options.name = QString::fromUtf8(VpnImportMenu::kQrRoute);
    // Without a navigator above the context there is nowhere to push the scanner, and the path
    // ends before creating it.
    Navigator *nav = Navigator::maybeOf(context);
    if (!nav)
        co_return;
    const std::optional<QString> code = co_await nav->push<QString>(new VpnQrScanScreen, std::move(options));
    if (!code || !guard)
        co_return;
    const QString text = code->trimmed();
    // A blank scan stops before the remembered link is touched, whereas a blank answer in the link
    // dialog overwrites it.
    if (text.isEmpty())
        co_return;
    if (url)
        url->setText(text);
    co_await runVpnImport(context, controller, text, std::move(onImported));
}

// Takes no text controller: the field opens empty each time and what is entered is not kept as the
// remembered link. Trimming strips only the ends, so line breaks inside a configuration stay.
QCoro::Task<> vpnImportManualDialog(QWidget *context, AbstractVpnTabController *controller, std::function<void()> onImported) {
    WidgetGuard guard(context);
    const std::optional<QString> answer = co_await askVpnImportText(
        context, VpnImportMenu::kManualDialog, QStringLiteral("Ручной ввод"), QStringLiteral("vless://… или JSON конфиг"),
        QString(), 6, ImportField::linkOrConfiguration);
    if (!answer || !guard)
        co_return;
    co_await runVpnImport(context, controller, answer->trimmed(), std::move(onImported));
}

void vpnCopySelectedJson(QWidget *context, AbstractVpnTabController *controller) {
    // A null controller counts as no selected node, so both cases give the same request to select
    // one.
    const std::optional<VpnTabRules::JsonCopy> copy =
        VpnTabRules::jsonCopyFor(controller ? controller->selectedProfile() : std::nullopt);
    if (!copy) {
        showVpnMessage(context, QString::fromUtf8(VpnTabRules::kSelectNodeFirst));
        return;
    }
    AppClipboard::setText(copy->clipboard);
    showVpnMessage(context, copy->message);
}

QCoro::Task<> showVpnHappImportMenu(QWidget *anchor, QWidget *context, AbstractVpnTabController *controller,
                                    std::function<void()> onImported, TextEditingController *urlText) {
    // The popup is placed from the anchor's rectangle, so a hidden or zero-width anchor gives it
    // no usable place.
    if (!anchor || !anchor->isVisible() || anchor->width() <= 0 || !context || !isMounted(context))
        co_return;
    WidgetGuard guard(context);
    // Taken in screen coordinates before the wait: a 40 by 40 button whose corner is at (300, 20)
    // gives that corner and size. The anchor is not used after this, so only the context needs a
    // guard.
    const QRect rect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    ModalContent content = [] {
        auto *menu = new QWidget;
        menu->setObjectName(QStringLiteral("vpnImportMenu"));
        // Heard as a menu of items when it opens, not as a window of buttons.
        KitAccessibleContainers::setRole(menu, QAccessible::PopupMenu);
        menu->setAccessibleName(QStringLiteral("Добавить подписку"));
        auto *column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        const int count = int(std::size(kVpnMenuEntries));
        // The rows are created without a parent; adding them to the menu's layout makes the menu
        // their parent.
        for (int i = 0; i < count; ++i)
            column->addWidget(new VpnImportMenuRow(kVpnMenuEntries[i], i + 1, count));
        return menu;
    };
    RouteOptions options;
    options.name = QString::fromUtf8(VpnImportMenu::kMenu);
    options.surfaceColor = vpnShieldColor(VpnRole::surfaceHigh);
    options.cornerRadius = 14;
    const std::optional<QString> choice = co_await showMenu<QString>(context, rect, std::move(content), std::move(options));
    if (!choice || !guard)
        co_return;
    // At most one branch runs, so moving onImported in several of them is sound. The JSON branch
    // imports nothing and therefore drops the callback.
    if (*choice == QLatin1String("url"))
        co_await vpnImportFromUrlDialog(context, controller, std::move(onImported), urlText);
    else if (*choice == QLatin1String("paste"))
        co_await vpnImportFromClipboard(context, controller, std::move(onImported), urlText);
    else if (*choice == QLatin1String("qr"))
        co_await vpnImportFromQr(context, controller, std::move(onImported), urlText);
    else if (*choice == QLatin1String("manual"))
        co_await vpnImportManualDialog(context, controller, std::move(onImported));
    else if (*choice == QLatin1String("json"))
        vpnCopySelectedJson(context, controller);
}
