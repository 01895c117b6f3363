#include "app/catalog/catalog_test_support.h"

#include "catalog/catalog_controller.h"
#include "fakes/fake_connectivity.h"
#include "fakes/fake_firestore.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "firestore/rest_firestore.h"
#include "net/backend_reachability.h"
#include "preferences/preferences_store.h"
#include "support/support_confirm_answer_queue.h"
#include "haptics/app_haptics.h"
#include "navigation/app_shell_service.h"
#include "support/support_user_tickets_listener.h"
#include "profile/widgets/support_ticket_confirm_overlay.h"
#include "identity/firebase_bootstrap.h"
#include "theme/app_theme_scope.h"
#include "utils/errors.h"
#include "utils/scope_registry.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtGui/QAccessible>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

constexpr qint64 kConfirmClockStart = 1'700'000'000'000;

SupportTicketAwaitingConfirm waitingTicket(const char *ticketId, const char *providerId) {
    return {QString::fromUtf8(ticketId), QString::fromUtf8(providerId)};
}

// The support area's listener as the tests drive it: they publish the waiting tickets; answers
// are recorded ("closed:t1", "reopen:t1"), may take a while on the clock and may fail.
class FakeTicketsListener : public SupportUserTicketsListener {
public:
    void ensureStarted() override { ++starts; }
    QCoro::Task<> submitConfirmChoice(bool solved, QString ticketId) override {
        submits << (solved ? QStringLiteral("closed:") : QStringLiteral("reopen:")) + ticketId;
        if (haptics)
            pulsesBeforeSubmit << haptics->pulses().join(u' ');
        if (holdMs > 0)
            co_await AppClock::delay(holdMs);
        if (storeFailure)
            throw FirestoreException(*storeFailure, QStringLiteral("network is unreachable"));
        if (failure)
            throw AppException(*failure);
    }
    void publish(SupportTicketsAwaitingConfirm tickets) { publishAwaitingConfirm(std::move(tickets)); }

    int starts = 0;
    QStringList submits;
    std::shared_ptr<RecordingHaptics> haptics; // what had played when an answer came in
    QStringList pulsesBeforeSubmit;
    qint64 holdMs = 0;
    std::optional<QString> failure;
    std::optional<QString> storeFailure; // a store error code ("unavailable")
};

// A window laid out as the application root lays it out: a navigator whose page has a button and
// a field, the confirmation layer over it, the catalogue of the fake backend, a theme scope.
class ConfirmLayerTest : public CatalogBackendTest {
protected:
    void SetUp() override {
        CatalogBackendTest::SetUp();
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kConfirmClockStart; });
        listener = std::make_shared<FakeTicketsListener>();
        listener->haptics = haptics;
        SupportUserTicketsListener::setInstance(listener);
        AppThemeScope::publish(&theme, &host);

        backend.enqueue("GET", QStringLiteral("/api/v1/catalog"),
                        FakeResponse::json(catalogDocument({catalogEntry("alpha"), catalogEntry("beta")})));
        signIn();
        controller.listenHttpCatalogApi();
        ASSERT_TRUE(waitUntil([this] { return !controller.isLoading(); }));
        ASSERT_EQ(controller.providers().size(), 2);
        CatalogScope::publish(&controller, &host);

        host.resize(400, 760);
        nav = new Navigator(&host);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        beneath = new QPushButton(QStringLiteral("beneath"));
        field = new QLineEdit;
        column->addWidget(beneath);
        column->addWidget(field);
        column->addStretch(1);
        QObject::connect(beneath, &QPushButton::clicked, [this] { ++beneathClicks; });
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), page);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcuts; });
        nav->push(page, RouteOptions{.name = QStringLiteral("page")});
    }

    void TearDown() override {
        delete layer.data();
        ScopeRegistry::withdraw("AppThemeScope", &host);
        CatalogBackendTest::TearDown();
    }

    // Creates the layer over the navigator and shows the window.
    void showLayer() {
        layer = new SupportTicketConfirmLayer(&host);
        nav->setGeometry(host.rect());
        layer->setGeometry(host.rect());
        layer->raise();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // Ends a running switch between prompts.
    void settleSwitch() {
        QVariantAnimation *a = layer->switchAnimation();
        if (a->state() == QAbstractAnimation::Running)
            a->setCurrentTime(a->duration());
        QCoreApplication::processEvents();
    }

    // A real click at the widget's centre, through the window (what lies on top there takes it).
    void clickThroughWindow(QWidget *w) {
        QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, w->mapTo(&host, w->rect().center()));
    }

    QString promptTicket() const { return layer->prompt() ? layer->prompt()->ticket().ticketId : QString(); }
    QString message() const {
        MessageBar *bar = MessageBar::current(&host);
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }

    ScopedVirtualClock clock{kConfirmClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    std::shared_ptr<FakeTicketsListener> listener;
    AppThemeScope theme{ThemeMode::Light, nullptr};
    CatalogController controller;
    QWidget host;
    Navigator *nav = nullptr;
    QPushButton *beneath = nullptr;
    QLineEdit *field = nullptr;
    int beneathClicks = 0;
    int shortcuts = 0;
    QPointer<SupportTicketConfirmLayer> layer;
};

} // namespace

TEST_F(ConfirmLayerTest, StartsTheListenerAndLetsInputThroughWhileNothingWaits) {
    showLayer();
    EXPECT_EQ(listener->starts, 1);
    EXPECT_EQ(layer->prompt(), nullptr);
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    clickThroughWindow(beneath);
    EXPECT_EQ(beneathClicks, 1);
}

TEST_F(ConfirmLayerTest, ShowsTheFirstTicketWithTheBadgeFromTwoWaiting) {
    showLayer();
    listener->publish({waitingTicket("t2", "beta"), waitingTicket("t1", "alpha")});
    ASSERT_NE(layer->prompt(), nullptr);
    EXPECT_EQ(layer->switchAnimation()->duration(), 350);
    EXPECT_EQ(layer->switchAnimation()->state(), QAbstractAnimation::Running);
    settleSwitch();
    SupportTicketConfirmPrompt *prompt = layer->prompt();
    EXPECT_EQ(prompt->ticket(), waitingTicket("t1", "alpha")); // sorted by provider id
    EXPECT_TRUE(prompt->badge()->isVisible());
    EXPECT_EQ(prompt->badge()->plainText(), QStringLiteral("Ожидает ответа: 2"));
    EXPECT_EQ(prompt->providerLabel()->plainText(), QStringLiteral("Провайдер alpha"));
    EXPECT_EQ(prompt->titleLabel()->plainText(), QStringLiteral("Ваш вопрос решен?"));
    EXPECT_EQ(prompt->messageLabel()->plainText(),
              QStringLiteral("Специалист завершил работу над вашим обращением. Если вас всё устроило — закройте тикет. "
                             "Если проблема осталась, вы сможете продолжить диалог."));
    EXPECT_EQ(prompt->closeButton()->text(), QStringLiteral("Закрыть тикет"));
    EXPECT_EQ(prompt->remainsButton()->text(), QStringLiteral("Проблема осталась"));
    EXPECT_EQ(prompt->card()->width(), host.width() - 48);

    // One ticket: no badge.
    listener->publish({waitingTicket("t1", "alpha")});
    EXPECT_EQ(layer->prompt(), prompt); // the same ticket: no switch
    EXPECT_FALSE(prompt->badge()->isVisible());
}

// A wide window: the card keeps a dialog's width, in the middle.
TEST_F(ConfirmLayerTest, OnAWideWindowTheCardKeepsADialogsWidthInTheMiddle) {
    host.resize(1100, 760);
    showLayer();
    listener->publish({waitingTicket("t1", "alpha")});
    settleSwitch();
    ASSERT_NE(layer->prompt(), nullptr);
    QWidget *card = layer->prompt()->card();
    EXPECT_EQ(card->width(), SupportTicketConfirmPrompt::kMaxCardWidth);
    const QRect inHost(card->mapTo(&host, QPoint()), card->size());
    EXPECT_LE(std::abs(inHost.center().x() - host.rect().center().x()), 1);
}

TEST_F(ConfirmLayerTest, TheCardStaysDarkWithLightTextsInBothThemes) {
    showLayer();
    listener->publish({waitingTicket("t1", "alpha")});
    settleSwitch();
    SupportTicketConfirmPrompt *prompt = layer->prompt();
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        runTask(theme.setThemeMode(mode));
        QCoreApplication::processEvents();
        const AppPalette &p = theme.palette();
        const QImage image = host.grab().toImage();
        const QRect card = prompt->card()->geometry();
        EXPECT_EQ(image.pixelColor(card.left() + 8, card.center().y()), QColor::fromRgba(0xFF0A0A0F));
        EXPECT_EQ(prompt->titleLabel()->textColor(), QColor::fromRgba(0xFFF5F5FA));
        EXPECT_EQ(prompt->providerLabel()->textColor(), p.accent);
        EXPECT_EQ(prompt->closeButton()->colors().fill, p.accent);
        EXPECT_EQ(prompt->remainsButton()->colors().fill, QColor::fromRgba(0xFF2563EB));
        EXPECT_EQ(prompt->remainsButton()->colors().label, QColor(Qt::white));
    }
}

TEST_F(ConfirmLayerTest, AProviderTheCatalogueDoesNotKnowShowsItsId) {
    showLayer();
    listener->publish({waitingTicket("t9", "ghost-vpn")});
    settleSwitch();
    EXPECT_EQ(layer->prompt()->providerLabel()->plainText(), QStringLiteral("ghost-vpn"));
    // Nor without any catalogue above the layer.
    EXPECT_EQ(SupportTicketConfirmLayer::providerTitle(nullptr, QStringLiteral("alpha")), QStringLiteral("alpha"));
    EXPECT_EQ(SupportTicketConfirmLayer::providerTitle(layer, QStringLiteral("alpha")), QStringLiteral("Провайдер alpha"));
}

TEST_F(ConfirmLayerTest, NothingBeneathTakesInputWhileThePromptShows) {
    showLayer();
    listener->publish({waitingTicket("t1", "alpha")});
    // Blocked from the first frame of the switch on.
    clickThroughWindow(beneath);
    settleSwitch();
    clickThroughWindow(beneath);
    QTest::mouseClick(beneath, Qt::LeftButton); // even sent to the button itself
    QTest::keyClicks(field, QStringLiteral("abc"));
    QApplication::setActiveWindow(&host);
    QTest::keyClick(&host, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(beneathClicks, 0);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(shortcuts, 0);
    EXPECT_FALSE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));

    listener->publish({});
    EXPECT_EQ(layer->prompt(), nullptr);
    ASSERT_NE(layer->outgoingPrompt(), nullptr); // fading out
    settleSwitch();
    EXPECT_EQ(layer->outgoingPrompt(), nullptr);
    clickThroughWindow(beneath);
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(&host, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(beneathClicks, 1);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(shortcuts, 1);
}

TEST_F(ConfirmLayerTest, AnAnswerMovesOnOnlyWhenTheListenerDropsTheTicket) {
    showLayer();
    listener->publish({waitingTicket("t1", "alpha"), waitingTicket("t2", "beta")});
    settleSwitch();

    clickThroughWindow(layer->prompt()->closeButton());
    clock->advance(100);
    EXPECT_EQ(listener->submits, QStringList{QStringLiteral("closed:t1")});
    EXPECT_EQ(listener->pulsesBeforeSubmit, QStringList{QStringLiteral("medium@0")}); // the haptic first
    EXPECT_FALSE(layer->isBusy());
    EXPECT_EQ(promptTicket(), QStringLiteral("t1")); // still waiting until the listener says otherwise

    listener->publish({waitingTicket("t2", "beta")});
    EXPECT_EQ(promptTicket(), QStringLiteral("t2"));
    ASSERT_NE(layer->outgoingPrompt(), nullptr);
    EXPECT_EQ(layer->outgoingPrompt()->ticket().ticketId, QStringLiteral("t1"));
    settleSwitch();
    EXPECT_FALSE(layer->prompt()->badge()->isVisible());
    EXPECT_EQ(layer->prompt()->providerLabel()->plainText(), QStringLiteral("Провайдер beta"));

    clock->advance(1000);
    haptics->clear();
    clickThroughWindow(layer->prompt()->remainsButton());
    clock->advance(100);
    EXPECT_EQ(haptics->pulses(), QStringList{QStringLiteral("selection@1100")});
    EXPECT_EQ(listener->submits, (QStringList{QStringLiteral("closed:t1"), QStringLiteral("reopen:t2")}));
    EXPECT_EQ(listener->pulsesBeforeSubmit.last(), QStringLiteral("selection@1100"));
}

TEST_F(ConfirmLayerTest, AFailedAnswerKeepsThePromptAndSaysWhy) {
    showLayer();
    listener->failure = QStringLiteral("PERMISSION_DENIED: no access");
    listener->publish({waitingTicket("t1", "alpha")});
    settleSwitch();
    clickThroughWindow(layer->prompt()->closeButton());
    clock->advance(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(message(), QStringLiteral("Не удалось отправить: попробуйте ещё раз.")) << "the backend's code stays in the log";
    EXPECT_EQ(promptTicket(), QStringLiteral("t1"));
    EXPECT_FALSE(layer->isBusy());
    EXPECT_TRUE(layer->prompt()->closeButton()->isEnabled());

    // The user can answer again.
    listener->failure.reset();
    clock->advance(1000);
    clickThroughWindow(layer->prompt()->remainsButton());
    clock->advance(100);
    EXPECT_EQ(listener->submits, (QStringList{QStringLiteral("closed:t1"), QStringLiteral("reopen:t1")}));
}

TEST_F(ConfirmLayerTest, WhileOneAnswerIsSentTheOtherCannotRace) {
    showLayer();
    listener->holdMs = 2000;
    listener->publish({waitingTicket("t1", "alpha"), waitingTicket("t2", "beta")});
    settleSwitch();
    SupportTicketConfirmPrompt *prompt = layer->prompt();

    clickThroughWindow(prompt->closeButton());
    EXPECT_TRUE(layer->isBusy());
    EXPECT_FALSE(prompt->closeButton()->isEnabled());
    EXPECT_FALSE(prompt->remainsButton()->isEnabled());
    EXPECT_TRUE(prompt->closeButton()->isLoading());
    EXPECT_EQ(prompt->remainsButton()->colors().fill, withOpacity(QColor::fromRgba(0xFF2563EB), 0.4));
    // A second answer by any way, during the haptic and during the write, is ignored.
    clickThroughWindow(prompt->remainsButton());
    clock->advance(100);
    ASSERT_EQ(listener->submits, QStringList{QStringLiteral("closed:t1")});
    clickThroughWindow(prompt->remainsButton());
    clickThroughWindow(prompt->closeButton());
    emit prompt->choiceMade(false);
    clock->advance(100);
    EXPECT_EQ(listener->submits, QStringList{QStringLiteral("closed:t1")});

    // The listener drops the ticket before the write returns: the next prompt waits too.
    listener->publish({waitingTicket("t2", "beta")});
    settleSwitch();
    EXPECT_FALSE(layer->prompt()->remainsButton()->isEnabled());
    clock->advance(2000);
    EXPECT_FALSE(layer->isBusy());
    EXPECT_TRUE(layer->prompt()->closeButton()->isEnabled());
    EXPECT_TRUE(layer->prompt()->remainsButton()->isEnabled());
    EXPECT_FALSE(layer->prompt()->closeButton()->isLoading());
}

TEST_F(ConfirmLayerTest, ALayerGoneDuringTheHapticSendsNothing) {
    showLayer();
    listener->publish({waitingTicket("t1", "alpha")});
    settleSwitch();
    // A pulse just before: the tap's pattern waits for its gap.
    auto earlier = AppHaptics::uiSecondaryTap();
    clickThroughWindow(layer->prompt()->closeButton());
    ASSERT_TRUE(listener->submits.isEmpty());
    delete layer.data();
    clock->advance(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener->submits.isEmpty());
    clickThroughWindow(beneath);
    EXPECT_EQ(beneathClicks, 1); // and nothing is blocked any more
}

TEST_F(ConfirmLayerTest, TheSupportAreasListenerBringsThePromptAndTakesTheAnswer) {
    // The product's listener over the signed-in user's ticket documents.
    SupportUserTicketsListener::setInstance(nullptr);
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
    auto &store = dynamic_cast<FakeFirestore &>(Firestore::instance());
    store.setDocument(QStringLiteral("support_chats/t1"),
                      {{QStringLiteral("user_ref"), FirestoreValue::reference(QStringLiteral("users/u1"))},
                       {QStringLiteral("provider_ref"), FirestoreValue::reference(QStringLiteral("providers/beta"))},
                       {QStringLiteral("status"), FirestoreValue::string(QStringLiteral("user_confirm_wait"))}});
    showLayer();
    ASSERT_TRUE(waitUntil([this] { return layer->prompt() != nullptr; }));
    settleSwitch();
    EXPECT_EQ(promptTicket(), QStringLiteral("t1"));
    EXPECT_EQ(layer->prompt()->providerLabel()->plainText(), QStringLiteral("Провайдер beta"));

    clickThroughWindow(layer->prompt()->closeButton());
    clock->advance(100);
    ASSERT_TRUE(waitUntil([this] { return promptTicket().isEmpty(); }));
    EXPECT_EQ(store.document(QStringLiteral("support_chats/t1"))->field(QStringLiteral("status")),
              FirestoreValue::string(QStringLiteral("closed")));
}

// "Позже" and Escape put the question off: the ticket stays waiting (nothing is sent), the pages
// beneath take input again, and the question comes back later.
TEST_F(ConfirmLayerTest, ThePromptCanBePutOffAndAsksAgainLater) {
    showLayer();
    listener->publish({waitingTicket("t1", "alpha"), waitingTicket("t2", "beta")});
    settleSwitch();
    EXPECT_EQ(layer->prompt()->laterButton()->text(), QStringLiteral("Позже"));
    clickThroughWindow(layer->prompt()->laterButton());
    settleSwitch();
    EXPECT_EQ(promptTicket(), QStringLiteral("t2"));
    EXPECT_FALSE(layer->prompt()->badge()->isVisible()) << "one ticket is still to answer now";
    // Escape wherever the focus was left.
    field->setFocus();
    QApplication::setActiveWindow(&host);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &host, Qt::Key_Escape);
    settleSwitch();
    EXPECT_EQ(layer->prompt(), nullptr);
    clickThroughWindow(beneath);
    EXPECT_EQ(beneathClicks, 1);
    EXPECT_TRUE(listener->submits.isEmpty());

    // "Later" holds for the sitting: not back within the next half hour.
    clock->advance(30 * 60 * 1000);
    EXPECT_EQ(layer->prompt(), nullptr);
    clock->advance(SupportTicketConfirmLayer::kAskAgainMs - 30 * 60 * 1000 - 1);
    EXPECT_EQ(layer->prompt(), nullptr);
    clock->advance(1);
    settleSwitch();
    EXPECT_EQ(promptTicket(), QStringLiteral("t1"));
    EXPECT_TRUE(layer->prompt()->badge()->isVisible());
}

// A sheet (the payment methods, say) keeps its focus: the question waits until it is closed.
TEST_F(ConfirmLayerTest, ThePromptNeverOpensOverASheet) {
    showLayer();
    auto *sheet = new QWidget;
    auto *pick = new QPushButton(QStringLiteral("Банковская карта"), sheet);
    nav->push(sheet, RouteOptions{.kind = RouteKind::Sheet, .name = QStringLiteral("sheet")});
    QCoreApplication::processEvents();
    pick->setFocus(Qt::TabFocusReason);
    listener->publish({waitingTicket("t1", "alpha")});
    clock->advance(SupportTicketConfirmLayer::kIdleBeforeAskMs * 4);
    settleSwitch();
    EXPECT_EQ(layer->prompt(), nullptr) << "not over the open sheet";
    EXPECT_EQ(QApplication::focusWidget(), pick);

    ASSERT_TRUE(Navigator::finish(sheet));
    ASSERT_TRUE(waitUntil([this] { return nav->currentRoute().kind == RouteKind::Page; }));
    clock->advance(SupportTicketConfirmLayer::kIdleBeforeAskMs);
    settleSwitch();
    EXPECT_EQ(promptTicket(), QStringLiteral("t1")) << "asked once the sheet is closed";
}

// A sheet the App opens by itself after the question (a purchase's result) takes the focus: the
// question steps aside until the sheet is gone, or the keys would go nowhere.
TEST_F(ConfirmLayerTest, ASheetOpenedOverThePromptPutsItAsideUntilItCloses) {
    showLayer();
    listener->publish({waitingTicket("t1", "alpha")});
    clock->advance(SupportTicketConfirmLayer::kIdleBeforeAskMs * 4);
    settleSwitch();
    ASSERT_EQ(promptTicket(), QStringLiteral("t1"));

    auto *sheet = new QWidget;
    auto *first = new QPushButton(QStringLiteral("Скопировать ссылку"), sheet);
    auto *second = new QPushButton(QStringLiteral("Позже"), sheet);
    second->move(0, 40);
    nav->push(sheet, RouteOptions{.kind = RouteKind::Sheet, .name = QStringLiteral("sheet")});
    QCoreApplication::processEvents();
    first->setFocus(Qt::OtherFocusReason);
    settleSwitch();
    EXPECT_EQ(layer->prompt(), nullptr) << "not left over the sheet";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second) << "Tab works in the sheet";

    ASSERT_TRUE(Navigator::finish(sheet));
    ASSERT_TRUE(waitUntil([this] { return nav->currentRoute().kind == RouteKind::Page; }));
    clock->advance(SupportTicketConfirmLayer::kIdleBeforeAskMs);
    settleSwitch();
    EXPECT_EQ(promptTicket(), QStringLiteral("t1")) << "asked again once the sheet is closed";
}

// The question takes the keyboard, so it waits while the user types or clicks on a page (a
// sign-in just made, a review being written); shown, its focus is on "Позже", so an Enter meant
// for the page closes no ticket. On the support tab it is asked at once.
TEST_F(ConfirmLayerTest, ThePromptWaitsForAPauseAndFocusesTheAnswerThatChangesNothing) {
    showLayer();
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("review"));
    listener->publish({waitingTicket("t1", "alpha")});
    EXPECT_EQ(layer->prompt(), nullptr) << "not in the middle of typing";
    clock->advance(SupportTicketConfirmLayer::kIdleBeforeAskMs - 1000);
    QTest::keyClick(field, Qt::Key_Space);
    clock->advance(SupportTicketConfirmLayer::kIdleBeforeAskMs - 1);
    EXPECT_EQ(layer->prompt(), nullptr) << "still typing a second ago";
    EXPECT_EQ(QApplication::focusWidget(), field);
    clock->advance(1);
    settleSwitch();
    ASSERT_NE(layer->prompt(), nullptr);
    EXPECT_TRUE(waitUntil([this] { return QApplication::focusWidget() == layer->prompt()->laterButton(); }))
        << "the focus is on " << qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return layer->prompt() == nullptr; }));
    settleSwitch();
    EXPECT_TRUE(listener->submits.isEmpty()) << "put off, nothing answered";
    EXPECT_EQ(QApplication::focusWidget(), field) << "back where the user was";

    AppShellService::instance().setTab(AppShellService::SupportTab);
    QTest::keyClicks(field, QStringLiteral("x"));
    listener->publish({waitingTicket("t2", "beta")});
    settleSwitch();
    EXPECT_EQ(promptTicket(), QStringLiteral("t2"));
}

TEST_F(ConfirmLayerTest, AClickOnTheDimmingKeepsTheKeyboardOnThePromptWhichIsReadAsADialog) {
    showLayer();
    field->setFocus(Qt::TabFocusReason);
    listener->publish({waitingTicket("t1", "alpha")});
    clock->advance(SupportTicketConfirmLayer::kIdleBeforeAskMs);
    settleSwitch();
    SupportTicketConfirmPrompt *prompt = layer->prompt();
    ASSERT_NE(prompt, nullptr);
    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(prompt);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Ваш вопрос решен?"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == prompt->laterButton(); }));

    // The dimming beside the card: the focus stays on the answer it was on, Tab goes on from it.
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(QApplication::focusWidget(), prompt->laterButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), prompt->closeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return layer->prompt() == nullptr; }));
    settleSwitch();
    EXPECT_EQ(QApplication::focusWidget(), field) << "back where the user was";
}

// Without the backend the answer is kept: one plain line says so, the prompt goes, and the answer
// is sent when the system reports a network or when any request to the backend succeeds; the
// ticket is not asked about meanwhile.
TEST_F(ConfirmLayerTest, AnAnswerThatCouldNotBeSentIsSentWhenTheBackendAnswers) {
    // A kept answer belongs to the signed-in user.
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
    showLayer();
    listener->storeFailure = QStringLiteral("unavailable");
    listener->publish({waitingTicket("t1", "alpha")});
    settleSwitch();
    clickThroughWindow(layer->prompt()->remainsButton());
    clock->advance(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(message(), QStringLiteral("Нет связи с сервером. Ответ отправится, когда связь вернётся."));
    settleSwitch();
    EXPECT_EQ(layer->prompt(), nullptr);
    EXPECT_TRUE(SupportConfirmAnswerQueue::instance().isKept(QStringLiteral("t1")));
    clickThroughWindow(beneath);
    EXPECT_EQ(beneathClicks, 1);
    clock->advance(SupportTicketConfirmLayer::kAskAgainMs);
    EXPECT_EQ(layer->prompt(), nullptr);

    // A send starts at once when it starts at all: a report of no network starts none.
    const qsizetype before = listener->submits.size();
    auto &connectivity = static_cast<FakeConnectivity &>(Connectivity::instance());
    connectivity.report({QStringLiteral("none")});
    EXPECT_EQ(listener->submits.size(), before);
    // A network report while the store still fails: kept for the next chance.
    connectivity.report({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return listener->submits.size() == before + 1; }));
    EXPECT_TRUE(SupportConfirmAnswerQueue::instance().isKept(QStringLiteral("t1")));
    // The backend answers a request again: sent, with no network report.
    listener->storeFailure.reset();
    BackendReachability::instance().noteAnswered();
    ASSERT_TRUE(waitUntil([this] { return !SupportConfirmAnswerQueue::instance().isKept(QStringLiteral("t1")); }));
    EXPECT_EQ(listener->submits.last(), QStringLiteral("reopen:t1"));
    EXPECT_EQ(layer->prompt(), nullptr) << "not asked again until the listener drops the ticket";
    listener->publish({});
    EXPECT_EQ(layer->prompt(), nullptr);
}

namespace {

// The product's listener over Firestore on the fake backend (polled every 50 ms), preferences in
// a real file, user u1 signed in with one ticket waiting.
class KeptAnswerTest : public ConfirmLayerTest {
protected:
    void SetUp() override {
        ConfirmLayerTest::SetUp();
        prefsFile = prefsDir.path() + QStringLiteral("/prefs.ini");
        PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>(prefsFile));
        Firestore::setInstance(std::make_shared<RestFirestore>(std::chrono::milliseconds(50), std::chrono::seconds(5)));
        SupportUserTicketsListener::setInstance(nullptr);
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
        const std::string root = "projects/thepelora/databases/(default)/documents/";
        backend.data(QStringLiteral("firestore/documents")) = {
            {"support_chats/t1",
             {{"fields",
               {{"user_ref", {{"referenceValue", root + "users/u1"}}},
                {"provider_ref", {{"referenceValue", root + "providers/alpha"}}},
                {"status", {{"stringValue", "user_confirm_wait"}}}}}}}};
    }
    void TearDown() override {
        delete layer.data();
        SupportUserTicketsListener::setInstance(std::make_shared<IdleSupportUserTicketsListener>()); // the polls end
        ConfirmLayerTest::TearDown();
    }

    int patches() const { return backend.requestCount("PATCH", kDocuments); }
    int polls() const { return backend.requestCount("POST", kDocuments); }
    QString storedStatus() {
        return QString::fromStdString(
            backend.data(QStringLiteral("firestore/documents"))["support_chats/t1"]["fields"]["status"].value("stringValue", ""));
    }
    static FakeResponse unavailable() {
        return FakeResponse::json({{"error", {{"code", 503}, {"status", "UNAVAILABLE"}, {"message", "down"}}}}, 503);
    }

    // Answers "Закрыть тикет" while the server answers every store request with 503.
    void answerWhileTheServerFails(const FakeResponse &failure = unavailable()) {
        ASSERT_TRUE(waitUntil([this] { return layer->prompt() != nullptr; }));
        settleSwitch();
        backend.setAnswer("*", kDocuments, failure);
        clickThroughWindow(layer->prompt()->closeButton());
        clock->advance(100);
        ASSERT_TRUE(waitUntil([this] { return !message().isEmpty(); }));
        EXPECT_EQ(message(), QStringLiteral("Нет связи с сервером. Ответ отправится, когда связь вернётся."));
        EXPECT_EQ(patches(), 1);
        settleSwitch();
        EXPECT_EQ(layer->prompt(), nullptr);
    }

    // The server answers again: the kept answer arrives once, and a later poll sends nothing more.
    void expectOneAnswerArrives(int patchesBefore) {
        ASSERT_TRUE(waitUntil([&] { return patches() == patchesBefore + 1; }));
        EXPECT_EQ(storedStatus(), QStringLiteral("closed"));
        ASSERT_TRUE(waitUntil([this] { return SupportUserTicketsListener::instance().awaitingConfirm().value().isEmpty(); }));
        const int after = polls();
        ASSERT_TRUE(waitUntil([&] { return polls() >= after + 2; }));
        EXPECT_EQ(patches(), patchesBefore + 1);
        EXPECT_EQ(SupportConfirmAnswerQueue::instance().size(), 0);
        EXPECT_EQ(layer->prompt(), nullptr);
    }

    static constexpr const char *kDocuments = "/v1/projects/*";
    QTemporaryDir prefsDir;
    QString prefsFile;
};

} // namespace

// 503 and then 200, with no network report: the answer goes once the ticket watch gets through.
TEST_F(KeptAnswerTest, AnAnswerGivenWhileTheServerFailsArrivesOnceItAnswersAgain) {
    showLayer();
    answerWhileTheServerFails();
    backend.clearAnswers();
    expectOneAnswerArrives(1);
}

// A proxy in front of the store answers 503 in its own shape (no "status"): the answer is kept
// all the same, and the ticket watch's failing polls do not end the program.
TEST_F(KeptAnswerTest, AGatewaysErrorBodyKeepsTheAnswerToo) {
    showLayer();
    answerWhileTheServerFails(FakeResponse::json({{"error", {{"code", 503}, {"message", "fault"}}}}, 503));
    const int after = polls();
    ASSERT_TRUE(waitUntil([&] { return polls() >= after + 2; }));
    backend.clearAnswers();
    expectOneAnswerArrives(1);
}

// The answer outlives the program: the next start finds it in the preferences file, does not ask
// again, and sends it.
TEST_F(KeptAnswerTest, AKeptAnswerIsSentAtTheNextStart) {
    showLayer();
    answerWhileTheServerFails();
    // The program ends.
    delete layer.data();
    SupportUserTicketsListener::setInstance(std::make_shared<IdleSupportUserTicketsListener>());
    SupportConfirmAnswerQueue::resetForTesting();
    ASSERT_TRUE(static_cast<QSettingsPreferencesStore &>(PreferencesStore::instance()).flush());
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>(prefsFile));
    ASSERT_TRUE(PreferencesStore::instance().getString(QString::fromLatin1(SupportConfirmAnswerQueue::kPreferenceKey)));

    // It starts again with the server back.
    backend.clearAnswers();
    SupportUserTicketsListener::setInstance(nullptr);
    bool asked = false;
    showLayer();
    QObject::connect(&SupportUserTicketsListener::instance().awaitingConfirm(), &ObservableBase::changed, layer.data(),
                     [&] { asked = asked || layer->prompt() != nullptr; });
    expectOneAnswerArrives(1);
    EXPECT_FALSE(asked);
}
