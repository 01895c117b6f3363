/*
 * Drives the import menu of the VPN tab from its button and checks what each entry does to the
 * controller's recorded calls, the message shown and the remembered URL. The fixture shows the
 * screen, lets its start work pass and clears the calls, so a test sees only its own. Answers for
 * the menu and its dialogs are queued before the tap that opens them; a dialog left without an
 * answer opens for real and is worked with keys and clicks. importGives replaces the controller's
 * import, so an outcome is set by the test and does not depend on the imported text.
 */
#include "app/vpn/screens/vpn_tab_test_support.h"

#include "fakes/fake_camera_scanner.h"
#include "vpn/screens/vpn_connection_screen.h"
#include "vpn/screens/vpn_qr_scan_screen.h"
#include "vpn/links/vpn_qr_decoder.h"
#include "vpn/screens/vpn_import_menu.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/controls/text_editing_controller.h"

namespace {

const QString kMenu = QString::fromUtf8(VpnImportMenu::kMenu);
const QString kUrlDialog = QString::fromUtf8(VpnImportMenu::kUrlDialog);
const QString kManualDialog = QString::fromUtf8(VpnImportMenu::kManualDialog);

// The import menu as the shown VPN tab opens it from its import button.
class VpnImportMenuTest : public VpnWidgetTest {
protected:
    void SetUp() override {
        VpnWidgetTest::SetUp();
        screen = showPage(new VpnConnectionScreen(true), QStringLiteral("shell"));
        // Time is moved past the start work before the calls are cleared: a start call arriving
        // later would sit in the list that some tests compare whole.
        advance(VpnConnectionScreen::kStartSettleMs);
        controller->calls.clear();
    }
    // Chooses entry in the menu and lets its work run.
    void choose(const QString &entry) {
        // The answer has to be waiting before the tap, as the menu asks for it when it opens. A
        // dialog behind the entry needs its own answer queued before this call too.
        ModalAnswers::setNextAnswer(kMenu, entry);
        tap(screen->findChild<QWidget *>(QStringLiteral("vpnImportButton")));
        settle();
    }
    // Chooses entry in the menu and waits for its dialog itself (not an answer) to show.
    QWidget *openDialog(const QString &entry) {
        ModalAnswers::setNextAnswer(kMenu, entry);
        tap(screen->findChild<QWidget *>(QStringLiteral("vpnImportButton")));
        QWidget *dialog = nullptr;
        // The lookup is repeated on each poll, as the dialog does not exist until the menu has
        // handled the entry. Visibility is asked too, so a dialog that is built but not yet shown
        // does not count. nullptr tells the caller that none came in time.
        if (!waitUntil([&] { return (dialog = nav->findChild<QWidget *>(QStringLiteral("vpnImportDialog"))) && dialog->isVisible(); }))
            return nullptr;
        settle();
        return dialog;
    }
    // The import of text ends with nodes, or in the error phase (with error as its text).
    void importGives(int nodes, bool failed = false, std::optional<QString> error = std::nullopt) {
        // There is no co_await in this body, so it runs to its end within the call and reads its
        // captures while the closure is sure to exist. A suspension added here would make that
        // depend on how long the controller keeps the closure.
        controller->onImportManualLink = [this, nodes, failed, error](QString) -> QCoro::Task<> {
            controller->phaseValue = failed ? VpnUiPhase::error : VpnUiPhase::ready;
            controller->errorValue = error;
            controller->profilesValue.clear();
            // With nodes = 3 this gives node_0 to node_2, named N0 to N2. With 0 the list stays
            // empty, and only the phase then tells a failure without text from an import that
            // found nothing.
            for (int i = 0; i < nodes; ++i)
                controller->profilesValue << vpnTestNode(QStringLiteral("node_%1").arg(i), QStringLiteral("N%1").arg(i));
            // No change notification: the tab would toast the raw error over the menu's message.
            co_return;
        };
    }

    VpnConnectionScreen *screen = nullptr;
};

} // namespace

TEST_F(VpnImportMenuTest, TheMenuNeedsALaidOutButton) {
    auto *hidden = new QWidget(nav.get());
    hidden->hide();
    runTask(showVpnHappImportMenu(hidden, screen, controller, {}, screen->urlText()));
    // The menu was never asked for, and runTask came back: for a hidden button the function ends
    // without waiting for anything.
    EXPECT_FALSE(ModalAnswers::wasRequested(kMenu));
}

TEST_F(VpnImportMenuTest, ImportOutcomesAreTold) {
    // nodes, failed and error go to importGives as they are; message is what the user then reads.
    // The second case shows the cut: "Bad state:  Введите ссылку", with its two blanks, comes out
    // as "Введите ссылку".
    struct Case {
        const char *what;
        int nodes;
        bool failed;
        std::optional<QString> error;
        QString message;
    } cases[] = {
        {"three nodes", 3, false, std::nullopt, QStringLiteral("Импортировано узлов: 3")},
        {"a state error", 0, true, QStringLiteral("Bad state:  Введите ссылку"), QStringLiteral("Введите ссылку")},
        {"an error without text", 0, true, std::nullopt, QStringLiteral("Ошибка импорта")},
        {"no nodes, no error", 0, false, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A message left from the case before would be read as this one's, above all in the last
        // case, which expects no text.
        MessageBar::hideCurrent(nav.get());
        importGives(c.nodes, c.failed, c.error);
        ModalAnswers::setNextAnswer(kManualDialog, QStringLiteral("  vless://node  "));
        choose(QStringLiteral("manual"));
        // The calls add up over the cases, so only the newest one is compared.
        EXPECT_EQ(controller->calls.constLast(), QStringLiteral("importManualLink:vless://node"));
        EXPECT_EQ(messageText(), c.message);
    }
    EXPECT_TRUE(screen->urlText()->text().isEmpty()) << "the manual dialog does not touch the remembered URL";
}

// The manual dialog as a person uses it in the tab's narrow column: it fits the navigator, the
// link is typed into its focused field, "Импорт" imports it and the remembered URL stays.
TEST_F(VpnImportMenuTest, TheManualDialogFitsItsColumnAndImportsWhatIsTyped) {
    importGives(1);
    screen->urlText()->setText(QStringLiteral("https://old.example.com/sub"));
    QWidget *dialog = openDialog(QStringLiteral("manual"));
    ASSERT_NE(dialog, nullptr);
    // The dialog need not be a direct child of the navigator, so its corner is mapped into the
    // navigator's coordinates before the rectangles are compared.
    const QRect inNav(dialog->mapTo(nav.get(), QPoint()), dialog->size());
    // A margin of 24 is kept at the left and the right, none at the top and bottom. In a navigator
    // 400 wide, for example, the dialog has to lie within x = 24 to 375.
    EXPECT_TRUE(nav->rect().adjusted(24, 0, -24, 0).contains(inNav))
        << "the dialog sticks out: " << inNav.left() << ".." << inNav.right() << " in " << nav->width();
    // A part could lie inside the navigator and still be cut off by the dialog's edge, so these
    // two are measured against the dialog itself.
    for (const char *name : {"vpnImportDialogField", "vpnImportDialogConfirm"}) {
        QWidget *part = dialog->findChild<QWidget *>(QLatin1String(name));
        const QRect r(part->mapTo(dialog, QPoint()), part->size());
        EXPECT_TRUE(dialog->rect().contains(r)) << name;
    }
    ASSERT_TRUE(WindowClicks::type(QStringLiteral("vless://typed")));
    ASSERT_TRUE(WindowClicks::clickText(nav.get(), QStringLiteral("Импорт")));
    settle();
    EXPECT_EQ(controller->calls.constLast(), QStringLiteral("importManualLink:vless://typed"));
    EXPECT_EQ(screen->urlText()->text(), QStringLiteral("https://old.example.com/sub"));
}

TEST_F(VpnImportMenuTest, TheUrlDialogRemembersWhatItImports) {
    importGives(2);
    screen->urlText()->setText(QStringLiteral("https://old.example.com/sub"));
    // An invalid QVariant is the answer of a cancelled dialog. The blank string further down is a
    // confirmed one: cancel keeps the old URL, while confirmed blanks clear it.
    ModalAnswers::setNextAnswer(kUrlDialog, QVariant());
    choose(QStringLiteral("url"));
    EXPECT_EQ(screen->urlText()->text(), QStringLiteral("https://old.example.com/sub")) << "cancel changes nothing";

    ModalAnswers::setNextAnswer(kUrlDialog, QStringLiteral("   "));
    choose(QStringLiteral("url"));
    EXPECT_TRUE(screen->urlText()->text().isEmpty());
    EXPECT_TRUE(controller->callsStartingWith(QStringLiteral("import")).isEmpty()) << "blanks import nothing";

    ModalAnswers::setNextAnswer(kUrlDialog, QStringLiteral(" https://sub.example.com/s/1 "));
    choose(QStringLiteral("url"));
    EXPECT_EQ(screen->urlText()->text(), QStringLiteral("https://sub.example.com/s/1"));
    // The whole list is compared, so this also shows that the cancelled and the blank round left
    // no call behind.
    EXPECT_EQ(controller->calls, QStringList{QStringLiteral("importManualLink:https://sub.example.com/s/1")});
    EXPECT_EQ(messageText(), QStringLiteral("Импортировано узлов: 2"));
}

// As typed: the remembered link is selected, so a new one replaces it, and Enter imports (a link
// has no lines to break).
TEST_F(VpnImportMenuTest, TheUrlDialogsFieldReplacesTheRememberedLinkAndEnterImports) {
    importGives(1);
    screen->urlText()->setText(QStringLiteral("https://old.example.com/sub"));
    QWidget *dialog = openDialog(QStringLiteral("url"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WindowClicks::type(QStringLiteral("https://new.example.com/sub"), /*enter=*/true));
    ASSERT_TRUE(waitUntil([this] { return !controller->calls.isEmpty(); }));
    EXPECT_EQ(controller->calls, QStringList{QStringLiteral("importManualLink:https://new.example.com/sub")});
    // Read as soon as the call is seen, with no further wait, so the new URL has to be remembered
    // by then.
    EXPECT_EQ(screen->urlText()->text(), QStringLiteral("https://new.example.com/sub"));
}

TEST_F(VpnImportMenuTest, TheClipboardPathWantsText) {
    for (const QString &blank : {QString(), QStringLiteral(" \n\t ")}) {
        AppClipboard::setText(blank);
        choose(QStringLiteral("paste"));
        EXPECT_EQ(messageText(), QStringLiteral("Буфер обмена пуст"));
        EXPECT_TRUE(controller->calls.isEmpty());
    }
    importGives(1);
    // Unlike the manual dialog, the clipboard entry also writes the trimmed text to the remembered
    // URL.
    AppClipboard::setText(QStringLiteral("  happ://add/https://sub.example.com/x \n"));
    choose(QStringLiteral("paste"));
    EXPECT_EQ(controller->calls, QStringList{QStringLiteral("importManualLink:happ://add/https://sub.example.com/x")});
    EXPECT_EQ(screen->urlText()->text(), QStringLiteral("happ://add/https://sub.example.com/x"));
}

TEST_F(VpnImportMenuTest, TheQrPathImportsTheScannedCode) {
    importGives(1);
    choose(QStringLiteral("qr"));
    // The scan page goes over the tab, taking the depth from 1 to 2. Until then the current route
    // is still the tab's, so the route is looked at only after this wait.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    EXPECT_EQ(nav->currentRoute().name, QString::fromUtf8(VpnImportMenu::kQrRoute));
    auto *scanner = qobject_cast<VpnQrScanScreen *>(nav->currentRoute().widget);
    ASSERT_NE(scanner, nullptr);
    // The code is handed to the page directly, past camera and decoder. It reaches the controller
    // only after the page has closed with it, hence the wait below.
    scanner->onDetection({QStringLiteral(" thepelora://vpn?subscriptionUrl=x ")});
    ASSERT_TRUE(waitUntil([this] { return controller->calls.size() == 1; }));
    EXPECT_EQ(controller->calls.constFirst(), QStringLiteral("importManualLink:thepelora://vpn?subscriptionUrl=x"));
    EXPECT_EQ(screen->urlText()->text(), QStringLiteral("thepelora://vpn?subscriptionUrl=x"));
}

TEST_F(VpnImportMenuTest, CopyJsonCopiesTheSelectedNode) {
    choose(QStringLiteral("json"));
    EXPECT_EQ(messageText(), QStringLiteral("Сначала импортируйте подписку и выберите сервер"));

    VpnProfile node = vpnTestNode(QStringLiteral("node_0"), QStringLiteral("Amsterdam"));
    // "remarks" stands before "outbounds" on purpose: the copy keeps the order of the source,
    // which a trip through QJsonObject, with its sorted keys, would not.
    node.configJson = QStringLiteral(R"({"remarks":"Amsterdam","outbounds":[{"protocol":"vless","tag":"proxy"}]})");
    controller->selectedValue = node;
    choose(QStringLiteral("json"));
    EXPECT_EQ(AppClipboard::text(), QStringLiteral("{\n  \"remarks\": \"Amsterdam\",\n  \"outbounds\": [\n    {\n"
                                                   "      \"protocol\": \"vless\",\n      \"tag\": \"proxy\"\n    }\n  ]\n}"));
    EXPECT_EQ(messageText(), QStringLiteral("JSON скопирован (Amsterdam)"));

    // Text that does not parse is copied unchanged, and the message then leaves out the node's
    // name.
    node.configJson = QStringLiteral("{not json");
    controller->selectedValue = node;
    choose(QStringLiteral("json"));
    EXPECT_EQ(AppClipboard::text(), QStringLiteral("{not json"));
    EXPECT_EQ(messageText(), QStringLiteral("JSON скопирован"));
}
