/*
 * Opens the QR scan page, the configuration editor, the settings and the television page over a
 * first page and checks the texts they show, the values they close with and what they leave in the
 * preferences and the clipboard. pushPage starts a push as a coroutine kept by the fixture and
 * returns a slot that stays empty until the page closes, which tests poll with waitUntil. The fake
 * camera and engine are set up before a page is made, as pages turn to them while opening. Decode
 * intervals and engine time-outs are passed with advance instead of real waiting.
 */
#include "app/vpn/screens/vpn_tab_test_support.h"
#include "shell_stand_in.h"

#include "fakes/fake_camera_scanner.h"
#include "fakes/fake_vpn_engine.h"
#include "navigation/app_shell_service.h"
#include "vpn/vpn_shield_palette.h"
#include "vpn/screens/vpn_config_editor_screen.h"
#include "vpn/screens/vpn_qr_scan_screen.h"
#include "vpn/screens/vpn_settings_screen.h"
#include "vpn/screens/vpn_tv_screen.h"
#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/subscriptions/vpn_hwid.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/links/vpn_qr_decoder.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "data/storage_failure_text.h"
#include "preferences/preferences_store.h"
#include "small_tmpfs.h"
#include "test_support.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace {

// A QR code of text, as a camera would see it: black on white with a quiet zone.
QImage qrFrameOf(const std::string &text) {
    // The image below is sized from the matrix that comes back, not from the 240 by 240 asked for
    // here, so the loops stay inside both whatever size the writer settles on.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 240, 240);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// The pages pushed over a first page, so that they can close with a value.
class VpnPagesTest : public VpnWidgetTest {
protected:
    void SetUp() override {
        VpnWidgetTest::SetUp();
        // This page stays at depth 1 beneath the pushed ones, so a depth of 1 later means that the
        // pushed page has closed and nothing more went with it.
        auto *shell = new QWidget;
        showPage(shell, QStringLiteral("shell"));
        followShellToFront(nav.get(), shell);
        scripted = new ScriptedVpnTabController(nav.get());
    }
    // Pushes page; what it closes with lands in the returned slot (none until it closes). The
    // slot outlives the test's body, as the push may complete after it.
    template <typename T, typename W>
    std::shared_ptr<std::optional<std::optional<T>>> pushPage(W *page) {
        RouteOptions options;
        options.name = QStringLiteral("pushed");
        // The two optionals mean different things: the outer is empty while the page is open, the
        // inner is empty when the page closed without a value. So result->has_value() asks whether
        // it has closed, and **result is what it closed with.
        auto slot = std::make_shared<std::optional<std::optional<T>>>();
        // The lambda captures nothing and gets all it needs as parameters, which are kept in the
        // coroutine's frame. Captures would live in the closure, which is gone once pushPage
        // returns, while the push is still waiting for its page to close.
        auto run = [](Navigator *n, W *p, RouteOptions o, std::shared_ptr<std::optional<std::optional<T>>> out) -> QCoro::Task<> {
            *out = co_await n->push<T>(p, std::move(o));
        };
        // The task is stored and not awaited: it ends only when the page closes, and the test has
        // to act on the page before that.
        pending.push_back(run(nav.get(), page, std::move(options), slot));
        settle();
        return slot;
    }

    // The editor's controller in these tests: rawJsonResult and errorValue set how its next raw
    // import ends, and calls records what reached it.
    ScriptedVpnTabController *scripted = nullptr;
    std::vector<QCoro::Task<>> pending;
};

} // namespace

TEST_F(VpnPagesTest, QrFramesReturnTheFirstLinkOnce) {
    FakeCameraScanner &camera = FakeCameraScanner::installed();
    auto *page = new VpnQrScanScreen;
    auto result = pushPage<QString>(page);
    // The page takes the installed scanner, so the last session there is the one this page has
    // just opened, and frames fed to it reach this page.
    ASSERT_TRUE(camera.lastSession);
    EXPECT_TRUE(camera.lastSession->running);
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("vpnQrPermission"))->isVisible());
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("vpnQrHint"))->isVisible());

    camera.lastSession->feed(qrFrameOf(" "));
    settle();
    EXPECT_FALSE(*result) << "a blank code is passed over";
    // A full decode interval passes after the blank frame, so the frame with the first link does
    // not fall into the same interval.
    advance(VpnQrScanScreen::kDecodeIntervalMs);
    camera.lastSession->feed(qrFrameOf("vless://id@nl.example.com:443#NL"));
    // Two more links follow, one with no time in between and one an interval later. Neither may
    // replace the first, and the depth checked at the end shows that neither closed a second page.
    camera.lastSession->feed(qrFrameOf("vless://second@de.example.com:443#DE"));
    advance(VpnQrScanScreen::kDecodeIntervalMs);
    camera.lastSession->feed(qrFrameOf("vless://third@fi.example.com:443#FI"));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::optional<QString>(QStringLiteral("vless://id@nl.example.com:443#NL")));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(VpnPagesTest, OneDetectionTakesItsFirstNonBlankCode) {
    auto *page = new VpnQrScanScreen;
    auto result = pushPage<QString>(page);
    page->onDetection({QStringLiteral("  "), QStringLiteral(" https://sub.example.com/1 "), QStringLiteral("https://x")});
    page->onDetection({QStringLiteral("https://later")});
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::optional<QString>(QStringLiteral("https://sub.example.com/1")));
}

TEST_F(VpnPagesTest, QrPageTellsARefusedCameraAndReadsPictures) {
    // The permission is set before the page exists, since the page asks for it while opening.
    FakeCameraScanner::installed().permission = CameraPermission::denied;
    auto *page = new VpnQrScanScreen;
    auto result = pushPage<QString>(page);
    auto *message = page->findChild<KitLabel *>(QStringLiteral("vpnQrPermission"));
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->plainText(), QStringLiteral("Нужен доступ к камере для сканирования QR"));
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("vpnQrHint"))->isVisible()) << "no camera to point";

    // The directory deletes itself with the picture in it, so it has to live until the page has
    // read the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    ASSERT_TRUE(qrFrameOf("happ://add/https://sub.example.com/z").save(path));
    // With an answer queued, the picker returns the path and no file dialog opens. The picture is
    // read although the camera is refused, and its text closes the page as a scanned code would.
    ModalAnswers::setNextAnswer(QString::fromUtf8(VpnQrScanScreen::kImagePicker), path);
    tap(page->findChild<QWidget *>(QStringLiteral("vpnQrPickImage")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::optional<QString>(QStringLiteral("happ://add/https://sub.example.com/z")));
}

// Without a camera the page says so where the camera would be, and the picture button stays.
TEST_F(VpnPagesTest, NoCameraSaysSoAndOffersAPicture) {
    FakeCameraScanner::installed().permission = CameraPermission::unsupported;
    auto *page = new VpnQrScanScreen;
    // The slot can be dropped: the coroutine holds its own share of it, and nothing closes the
    // page in this test.
    pushPage<QString>(page);
    auto *message = page->findChild<KitLabel *>(QStringLiteral("vpnQrNoCamera"));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->plainText(),
              QStringLiteral("Камера не найдена. Выберите изображение с QR-кодом кнопкой «Выбрать изображение»."));
    // Having no camera is kept apart from a refusal: there is nothing to permit, so another label
    // speaks and this flag stays false.
    EXPECT_FALSE(page->permissionRefused());
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("vpnQrCamera"))->isVisible());
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("vpnQrPickImage"))->isVisible());
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("vpnQrHint"))->isVisible()) << "no camera to point";
}

TEST_F(VpnPagesTest, TheEditorChecksBeforeItImports) {
    auto *editor = new VpnConfigEditorScreen(scripted);
    auto result = pushPage<bool>(editor);
    // The text a new editor starts with. Its empty outbounds make it the first case below: the
    // editor's own template is refused until a server is filled in.
    EXPECT_EQ(editor->text(), QStringLiteral("{\n  \"remarks\": \"Мой узел\",\n  \"outbounds\": []\n}"));
    auto *import = editor->findChild<QWidget *>(QStringLiteral("vpnEditorImport"));

    // error is compared as the beginning of the text, as the parser adds its own message in the
    // third case. The cases are an object without a server, an array where an object is expected,
    // and JSON that breaks off.
    struct Case {
        QString text;
        QString error;
    } cases[] = {
        {editor->text(), QStringLiteral("Не найден адрес VPN-сервера в outbounds")},
        {QStringLiteral(R"([{"outbounds":[]}])"), QStringLiteral("Ожидается JSON-объект")},
        {QStringLiteral("{\"remarks\": "), QStringLiteral("Некорректный JSON: ")},
    };
    for (const Case &c : cases) {
        editor->setText(c.text);
        tap(import);
        EXPECT_TRUE(editor->errorText().startsWith(c.error)) << editor->errorText().toStdString();
    }
    EXPECT_GT(editor->errorText().size(), int(qstrlen("Некорректный JSON: ")) ) << "the parser's message follows";
    EXPECT_TRUE(scripted->calls.isEmpty()) << "nothing reaches the controller";

    // The blanks around the object serve the copy check: the clipboard must get them too, so the
    // editor neither trims nor formats what it copies.
    const QString good = QStringLiteral(
        R"(  {"remarks":"Мой","outbounds":[{"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"nl.example.com","port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none"}]}]}}]}  )");
    editor->setText(good);
    tap(editor->findChild<QWidget *>(QStringLiteral("vpnEditorCopy")));
    EXPECT_EQ(AppClipboard::text(), good) << "copied as typed";
    EXPECT_EQ(messageText(), QStringLiteral("Скопировано"));
    // The message lies over the bottom of the page until it goes.
    MessageBar::hideCurrent(nav.get());
    advance(1000);

    // This text passes the editor's own checks, so the controller is asked and it is the
    // controller that refuses. The slot stays empty: after a refusal the page remains open with
    // the text in it.
    scripted->rawJsonResult = false;
    scripted->errorValue = QStringLiteral("Bad state: В JSON нет узлов Xray");
    tap(import);
    EXPECT_EQ(scripted->calls, QStringList{QStringLiteral("importRawJsonConfig")});
    EXPECT_EQ(editor->errorText(), QStringLiteral("В JSON нет узлов Xray")) << "never a state error's prefix";
    EXPECT_FALSE(*result);

    scripted->rawJsonResult = true;
    tap(import);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::optional<bool>(true));
}

TEST_F(VpnPagesTest, SettingsShowAndStoreThePreferences) {
    // Stored before the page is made, so that one switch has to come up on while auto-connect,
    // which nobody has stored, comes up off.
    runTask(VpnPreferencesStore::setKillSwitch(true));
    // The device id waits for the engine (3 s): the page shows its spinner until all is read.
    FakeVpnEngine::installed().setAnswer(&VpnEnginePlatform::getDeviceInfo, FakeVpnEngine::Answer::never());
    auto *settings = new VpnSettingsScreen;
    pushPage<bool>(settings);
    EXPECT_TRUE(settings->isLoading());
    EXPECT_TRUE(settings->findChild<QWidget *>(QStringLiteral("vpnSettingsLoading"))->isVisible());
    // During loading the controls do not exist at all, they are not merely hidden. That is why the
    // picker and its hint are looked up only after the wait below.
    EXPECT_EQ(settings->findChild<QWidget *>(QStringLiteral("vpnRoutingPicker")), nullptr);
    advance(3000);
    ASSERT_TRUE(waitUntil([&] { return !settings->isLoading(); }));
    EXPECT_TRUE(settings->findChild<QAbstractButton *>(QStringLiteral("vpnSwitch.killSwitch"))->isChecked());
    EXPECT_FALSE(settings->findChild<QAbstractButton *>(QStringLiteral("vpnSwitch.autoConnect"))->isChecked());
    auto *picker = settings->findChild<QAbstractButton *>(QStringLiteral("vpnRoutingPicker"));
    auto *hint = settings->findChild<KitLabel *>(QStringLiteral("vpnRoutingHint"));
    EXPECT_EQ(picker->text(), QStringLiteral("Из подписки"));
    EXPECT_EQ(hint->plainText(), QStringLiteral("Как задал провайдер"));

    // The answer is the option's id. It ends up as VpnRoutingProfileId::ruDirect in the store and
    // as a title on the button, which are both checked below.
    ModalAnswers::setNextAnswer(QString::fromUtf8(VpnSettingsScreen::kRoutingMenu), QStringLiteral("ru_direct"));
    tap(picker);
    // The hint changes as a result of the choice, so it serves as the sign to wait for before the
    // store is read.
    ASSERT_TRUE(waitUntil([&] { return hint->plainText() == QStringLiteral("ru/su сайты напрямую"); }));
    EXPECT_EQ(runTask(VpnPreferencesStore::routingProfile()), VpnRoutingProfileId::ruDirect);
    EXPECT_EQ(picker->text(), QStringLiteral("Россия без VPN"));

    // Opened for real, the menu's current item is heard as checked, the others as not.
    tap(picker);
    // The queued answer has been used up by the first tap, so this time the menu itself opens. Its
    // rows are new widgets and can be found only once it is up.
    QWidget *current = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        current = nav->findChild<QWidget *>(QStringLiteral("vpnRoutingOption.ru_direct"));
        return current && current->isVisible();
    }));
    // The rows are picked by the prefix of their names from all widgets under the navigator, so an
    // option added to the menu later is checked as well.
    for (QWidget *row : nav->findChildren<QWidget *>()) {
        if (!row->objectName().startsWith(QStringLiteral("vpnRoutingOption.")))
            continue;
        const QAccessible::State state = QAccessible::queryAccessibleInterface(row)->state();
        EXPECT_TRUE(state.checkable) << qPrintable(row->objectName());
        EXPECT_EQ(bool(state.checked), row == current) << qPrintable(row->objectName());
    }
    // Closing the menu may hide the row or delete it. The QPointer becomes null in the second
    // case, so the wait below covers both and never reads a deleted widget.
    const QPointer<QWidget> shown = current;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));

    auto *autoConnect = settings->findChild<QAbstractButton *>(QStringLiteral("vpnSwitch.autoConnect"));
    autoConnect->click();
    ASSERT_TRUE(waitUntil([&] { return autoConnect->isChecked(); }));
    EXPECT_TRUE(runTask(VpnPreferencesStore::autoConnectEnabled()));
}

// With Debian's v2ray as the core, the page says under "Обход DPI" that it cannot fragment.
TEST_F(VpnPagesTest, SettingsSayWhenTheCoreCannotFragment) {
    // The engine answers with the whole version line, while the note quotes only "V2Ray 4.34.0"
    // from it, without the build details.
    FakeVpnEngine::installed().setAnswer(&VpnEnginePlatform::getCoreVersion,
                                                FakeVpnEngine::Answer::of("V2Ray 4.34.0 (user) 20230518-074445"));
    auto *settings = new VpnSettingsScreen;
    pushPage<bool>(settings);
    ASSERT_TRUE(waitUntil([&] { return !settings->isLoading(); }));
    auto *note = settings->findChild<KitLabel *>(QStringLiteral("vpnFragmentCoreHint"));
    ASSERT_NE(note, nullptr);
    // The label already exists when loading ends, but it may be shown later than that, so its
    // visibility gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return note->isVisible(); }));
    EXPECT_TRUE(note->plainText().startsWith(QStringLiteral("Ядро VPN (V2Ray 4.34.0) не умеет фрагментировать TLS")))
        << note->plainText().toStdString();
}

// On a full or read-only configuration folder every write of the page is refused: the page says
// why, and each control shows what is stored (what the next start reads), not what was asked.
TEST_F(VpnPagesTest, ASettingTheDiskRefusesIsSaidAndShowsWhatIsStored) {
    const QString storedRules = QStringLiteral("https://rules.example.com/routing.json");
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        TempXdg xdg;
        // Declared after xdg and therefore destroyed before it, so the small disk is let go before
        // the folder it was set on is removed.
        SmallTmpfs disk(xdg.configHome());
        if (!disk.ok())
            PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
        const QString path = xdg.configHome() + QStringLiteral("/ThePelora/preferences.ini");
        // The store is one for the whole process, so each round has to point it at a file on its
        // own small disk.
        PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>(path));
        // Both values are written while the disk still accepts them. They are what the page must
        // come back to after each refusal.
        runTask(VpnPreferencesStore::setKillSwitch(true));
        runTask(VpnAutorouting::setUrl(storedRules));
        auto *settings = new VpnSettingsScreen;
        pushPage<bool>(settings);
        ASSERT_TRUE(waitUntil([&] { return !settings->isLoading(); }));
        // The disk is spoiled only after the page has loaded: reading has succeeded by then, and
        // what fails from here on is the writing.
        ASSERT_TRUE(readOnly ? disk.makeReadOnly() : disk.fill());
        const QString told = readOnly ? StorageFailureTexts::kReadOnly : StorageFailureTexts::kNoSpace;

        // The kill switch is stored as on and auto-connect is off, so the loop covers a refused
        // change in both directions.
        for (const char *name : {"vpnSwitch.autoConnect", "vpnSwitch.killSwitch", "vpnSwitch.lanBypass",
                                 "vpnSwitch.tlsFragmentation"}) {
            SCOPED_TRACE(name);
            auto *sw = settings->findChild<QAbstractButton *>(QString::fromUtf8(name));
            const bool before = sw->isChecked();
            // The same text is expected for every control, so a message left from the switch
            // before would end the wait below without this tap having done anything.
            MessageBar::hideCurrent(nav.get());
            tap(sw);
            ASSERT_TRUE(waitUntil([&] { return messageText() == told; })) << qPrintable(messageText());
            EXPECT_EQ(sw->isChecked(), before);
        }

        auto *field = settings->findChild<KitTextField *>(QStringLiteral("vpnRulesUrl"));
        field->setText(QStringLiteral("https://other.example.com/rules.json"));
        MessageBar::hideCurrent(nav.get());
        tap(settings->findChild<QWidget *>(QStringLiteral("vpnRulesSave")));
        ASSERT_TRUE(waitUntil([&] { return messageText() == told; })) << qPrintable(messageText());
        // The field drops the refused address and goes back to the stored one, as the switches do.
        EXPECT_EQ(field->text(), storedRules);
        EXPECT_EQ(runTask(VpnAutorouting::storedUrl()), storedRules);
        // A later run reads the same.
        PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>(path));
        EXPECT_TRUE(runTask(VpnPreferencesStore::killSwitchEnabled()));
        EXPECT_FALSE(runTask(VpnPreferencesStore::autoConnectEnabled()));
        EXPECT_EQ(runTask(VpnAutorouting::storedUrl()), storedRules);
        // The page is closed while the disk of this round still exists, and the next round pushes
        // its own page over the first one again.
        runTask(nav->popToFirst());
        settle();
    }
}

TEST_F(VpnPagesTest, SavingABlankRulesUrlForgetsIt) {
    runTask(VpnAutorouting::setUrl(QStringLiteral("https://rules.example.com/routing.json")));
    auto *settings = new VpnSettingsScreen;
    pushPage<bool>(settings);
    ASSERT_TRUE(waitUntil([&] { return !settings->isLoading(); }));
    auto *field = settings->findChild<KitTextField *>(QStringLiteral("vpnRulesUrl"));
    EXPECT_EQ(field->text(), QStringLiteral("https://rules.example.com/routing.json"));
    // Focus is given as the Tab key gives it, the way in for somebody who has the field read
    // aloud.
    field->lineEdit()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field->lineEdit())->text(QAccessible::Name),
              QStringLiteral("Адрес правил с сервера"))
        << "read by what it takes, not by its example address";
    field->setText(QStringLiteral("   "));
    settings->saveAutorouteUrl();
    ASSERT_TRUE(waitUntil([&] { return messageText() == QStringLiteral("Автороутинг сохранён"); }));
    // Three blanks trim to nothing, and the stored address is then removed: the result is no
    // value, not an empty string.
    EXPECT_EQ(runTask(VpnAutorouting::storedUrl()), std::nullopt);
}

TEST_F(VpnPagesTest, AdvancedSectionLeadsToTheEditorAndTheTelevision) {
    FakeVpnEngine::installed().setAnswer(&VpnEnginePlatform::getDeviceInfo, FakeVpnEngine::Answer::never());
    auto *settings = new VpnSettingsScreen;
    auto result = pushPage<bool>(settings);
    advance(5000); // the engine stays silent: the device id falls back to a generated one
    ASSERT_TRUE(waitUntil([&] { return !settings->isLoading(); }));
    EXPECT_FALSE(settings->findChild<QWidget *>(QStringLiteral("vpnAdvancedBody"))->isVisible());
    QAccessibleInterface *advanced = QAccessible::queryAccessibleInterface(settings->findChild<QWidget *>(QStringLiteral("vpnAdvanced")));
    // expandable says that the section can fold at all; collapsed and expanded have to be
    // opposites here and change places after the tap. The same interface is asked again then, as
    // it works out its state anew on each call.
    EXPECT_TRUE(advanced->state().expandable && advanced->state().collapsed && !advanced->state().expanded);
    tap(settings->findChild<QWidget *>(QStringLiteral("vpnAdvanced")));
    EXPECT_TRUE(settings->advancedExpanded());
    EXPECT_TRUE(advanced->state().expanded && !advanced->state().collapsed) << "heard as unfolded";
    auto *id = settings->findChild<KitLabel *>(QStringLiteral("vpnDeviceId"));
    // Asked for again after the page has shown its id. An id generated anew for each call would
    // fail the comparison.
    const QString deviceId = runTask(VpnHwid::get());
    EXPECT_EQ(id->plainText(), deviceId);
    tap(settings->findChild<QWidget *>(QStringLiteral("vpnDeviceIdCopy")));
    EXPECT_EQ(AppClipboard::text(), deviceId);
    EXPECT_EQ(messageText(), QStringLiteral("ID скопирован"));
    // What went right looks as the tab's failures do: the shield's surface.
    MessageBar *bar = MessageBar::current(nav.get());
    ASSERT_NE(bar, nullptr);
    const QImage drawn = bar->grab().toImage();
    // The sample is taken at half the width and a quarter of the height (h/2 - h/4). In a bar of
    // 300 by 40 that is the point (150, 10), above a line of text in the middle, where only the
    // background is drawn.
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2 - drawn.height() / 4).rgb(),
              VpnShieldPalette::of(settings).surface.rgb());

    tap(settings->findChild<QWidget *>(QStringLiteral("vpnOpenTv")));
    ASSERT_TRUE(waitUntil([&] { return nav->currentRoute().name == QStringLiteral("vpn_tv"); }));
    auto *tv = qobject_cast<VpnTvScreen *>(nav->currentRoute().widget);
    ASSERT_NE(tv, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tv->deviceIdText() == deviceId; }));
    // The television page has to go first: the next button to tap is on the settings page beneath
    // it.
    nav->pop();
    settle();

    tap(settings->findChild<QWidget *>(QStringLiteral("vpnOpenEditor")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); })) << "the settings page closes first";
    // The settings page does not open the editor itself. It closes and leaves an intent with
    // AppShellService for the tab to pick up. The whole intent is compared, so it may ask for
    // nothing else.
    const std::optional<VpnOpenIntent> intent = AppShellService::instance().pendingVpnOpen();
    ASSERT_TRUE(intent);
    EXPECT_EQ(*intent, (VpnOpenIntent{.openJsonEditor = true}));
}

TEST_F(VpnPagesTest, TheTelevisionPageWaitsForTheIdentifier) {
    FakeVpnEngine::installed().setAnswer(&VpnEnginePlatform::getDeviceInfo, FakeVpnEngine::Answer::never());
    auto *tv = new VpnTvScreen;
    pushPage<bool>(tv);
    // The ellipsis holds the place while the engine has not answered, and the wait below takes its
    // disappearance as the sign that an id has come.
    EXPECT_EQ(tv->deviceIdText(), QStringLiteral("…"));
    // 5000 ms are more than the 3 s the device id waits for the engine, so the page must get an id
    // although the engine never answers.
    advance(5000);
    ASSERT_TRUE(waitUntil([&] { return tv->deviceIdText() != QStringLiteral("…"); }));
    EXPECT_FALSE(tv->deviceIdText().trimmed().isEmpty());
}
