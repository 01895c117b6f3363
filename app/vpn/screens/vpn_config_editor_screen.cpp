/*
 * Lets the user type or paste a configuration and import it through the controller. The
 * constructor fills the editor with a template and wires the two buttons. Import goes from
 * importAsNew to the coroutine runImport, which validates the text, waits for the controller and
 * then either closes the page or shows an error above the editor. mImporting spans that wait and
 * keeps a second import from starting.
 */
#include "vpn/screens/vpn_config_editor_screen.h"

#include "net/user_failure_text.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/pages/profile_page_frame.h"
#include "theme/app_palette.h"
#include "vpn/config/vpn_config_editor_check.h"
#include "vpn/vpn_shield_palette.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCursor>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

namespace {
}

VpnConfigEditorScreen::VpnConfigEditorScreen(AbstractVpnTabController *controller, QWidget *parent)
    : QWidget(parent), mController(controller),
      // The kit's error red: a fixed red reads on one theme's ground only.
      mError(new KitLabel(QString(), KitLabel::style(FontRole::Text, 12, 400, KitColor::Error))),
      mEditor(nullptr), mImport(new KitButton(QStringLiteral("Импорт"), KitButton::Variant::Filled)) {
    setObjectName(QStringLiteral("VpnConfigEditorScreen"));
    setAutoFillBackground(true);
    auto *area = new KitTextArea;
    area->setObjectName(QStringLiteral("vpnEditorArea"));
    // The editor is created inside the text area, so it is null until here; setText and text()
    // both dereference it and may be called only after this line.
    mEditor = area->editor();
    mEditor->setObjectName(QStringLiteral("vpnEditorText"));
    // Monospace 11 with a line height of 1.4, as an editor of configurations wants.
    mEditor->setFont(vpnShieldMonoFont(11, 400));
    mEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A page-high editor of unwrapped lines: its bars show where the view is in a long file.
    mEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mEditor->setAccessibleName(QStringLiteral("Конфигурация JSON"));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mEditor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lifts the height limits, so that the layout's stretch alone decides how tall the editor is.
    mEditor->setMinimumHeight(0);
    mEditor->setMaximumHeight(QWIDGETSIZE_MAX);
    setText(VpnConfigEditorCheck::templateText());

    mError->setObjectName(QStringLiteral("vpnEditorError"));
    mError->setWordWrap(true);
    mError->hide();
    mImport->setObjectName(QStringLiteral("vpnEditorImport"));

    auto *header = profilePageHeader(this, QStringLiteral("JSON Xray"), QStringLiteral("Новый конфиг / массив"));
    auto *copy = new KitIconButton(AppIcon::Copy, KitColor::TextPrimary);
    copy->setObjectName(QStringLiteral("vpnEditorCopy"));
    copy->setToolTip(QStringLiteral("Копировать"));
    copy->setAccessibleName(QStringLiteral("Копировать JSON конфига"));
    header->setTrailing(copy);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(10);
    body->addWidget(mError);
    body->addWidget(area, 1);
    body->addWidget(mImport);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addLayout(body, 1);

    // Copies the text as it stands at the click, neither checked nor trimmed, so an unfinished
    // configuration can be copied too.
    connect(copy, &QAbstractButton::clicked, this, [this] {
        AppClipboard::setText(text());
        showVpnToast(this, QStringLiteral("Скопировано"));
    });
    connect(mImport, &QAbstractButton::clicked, this, &VpnConfigEditorScreen::importAsNew);
}

QString VpnConfigEditorScreen::text() const { return mEditor->toPlainText(); }

void VpnConfigEditorScreen::setText(const QString &text) {
    mEditor->setPlainText(text);
    // The format goes on after the text is set, since it applies to the blocks present now.
    // Merging changes the line height alone; 140 percent is the 1.4 wanted above.
    QTextCursor all(mEditor->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
}

// isHidden reads the label's own flag, so the answer holds even while the page itself is not on
// screen.
QString VpnConfigEditorScreen::errorText() const { return mError->isHidden() ? QString() : mError->plainText(); }

void VpnConfigEditorScreen::showError(const QString &text) {
    mError->setText(text);
    mError->setVisible(!text.isEmpty());
}

void VpnConfigEditorScreen::importAsNew() {
    // importAsNew is public and can be called without the button, so the loading state alone would
    // not stop a second run.
    if (mImporting)
        return;
    runGuarded(this, QStringLiteral("VpnConfigEditorScreen.import"), runImport());
}

QCoro::Task<> VpnConfigEditorScreen::runImport() {
    // Checked before the controller is involved: a text with a problem never reaches the import,
    // and the button does not enter its loading state.
    if (const std::optional<QString> problem = VpnConfigEditorCheck::validate(text())) {
        showError(*problem);
        co_return;
    }
    if (!mController)
        co_return;
    WidgetGuard guard(this);
    // Worked out before the wait, from the text about to be imported; the user could edit it while
    // the import runs.
    const QString removed = VpnConfigEditorCheck::removedNotice(VpnConfigEditorCheck::removedOnConnect(text()));
    // A local guarded pointer, because the controller may be destroyed during the wait; it is
    // tested again before its error is read.
    QPointer<AbstractVpnTabController> controller = mController;
    mImporting = true;
    mImport->setLoading(true);
    const bool imported = co_await controller->importRawJsonConfig(text().trimmed());
    // The page may be closed while the import runs, so the check comes before any member is
    // touched.
    guard.check();
    // Both are reset before the outcome is looked at, so a failed import leaves the page ready for
    // another try.
    mImporting = false;
    mImport->setLoading(false);
    if (imported) {
        // The notice is shown before finish, while this page is still there to show it from.
        if (!removed.isEmpty())
            showVpnToast(this, removed);
        Navigator::finish(this, true);
        co_return;
    }
    // A controller that is gone or reports no error leaves an empty text, which is passed on
    // together with the general failure message.
    const std::optional<QString> error = controller ? controller->error() : std::nullopt;
    showError(userVisibleText(error.value_or(QString()), QStringLiteral("Ошибка импорта")));
}

#include "moc_vpn_config_editor_screen.cpp"
