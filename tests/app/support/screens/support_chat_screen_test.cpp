/*
 * Runs the support chat screen in a real navigator window against a fake backend, from the
 * signed-out tab through the ticket hub to an open conversation. The main fixture scripts one open
 * ticket with two messages; a test changes the answers it cares about, signs in, and then shows
 * the screen, because the screen starts loading as soon as it is up. Taps and keys go in through
 * the window, and results are read from the widgets, the screen's model and the backend's request
 * log. Modal questions are answered in advance, and network or detached work is waited for before
 * anything is asserted about it.
 */
#include "window_clicks.h"
#include "app/reviews/reviews_test_support.h"
#include "image_routes.h"
#include "spoken_events.h"

#include "accounts/auth_state_notifier.h"
#include "identity/firebase_bootstrap.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "navigation/app_shell_service.h"
#include "support/screens/support_chat_screen.h"
#include "net/failure_cause.h"
#include "support/support_chat_service.h"
#include "widgets/kit/lists/state_view.h"
#include "support/widgets/chat_attachments.h"
#include "support/widgets/chat_bubble_text.h"
#include "support/widgets/chat_image_lightbox.h"
#include "support/widgets/chat_message_bubble.h"
#include "support/widgets/chat_message_row.h"
#include "support/widgets/close_ticket_dialog.h"
#include "theme/app_theme_scope.h"
#include "utils/detached_tasks.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/images/network_image.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>

namespace {

// Serves the demo fixture below, which has no find() of its own; in SupportChatScreenTest the
// member of the same name hides this one. The result is null when no descendant has both the name
// and the type.
template <typename T = QWidget>
T *find(QWidget *root, const char *name) {
    return root->findChild<T *>(QString::fromLatin1(name));
}

const char *const kScreenMessagesRoute = "/api/v1/me/support/messages";

class SupportChatScreenTest : public ReviewsBackendTest {
protected:
    // The base comes first, since it brings up the backend that the answers are set on. The theme
    // is published before a screen is pushed, so the screen can find it while it is being built.
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        AppThemeScope::publish(&theme, &nav);
        backend.setAnswer("GET", "/api/v1/me/support/order-providers", FakeResponse::json({{"providers", FakeJson::array()}}));
        // This request fails with a 404 in the tests that keep the default answers, and they still
        // reach the hub and the conversation, so an error here must not block either.
        backend.setAnswer("GET", "/api/v1/me/reports", FakeResponse::json({{"error", {{"code", "report_not_found"}}}}, 404));
        backend.setAnswer("POST", "/api/v1/me/support/tickets/{id}/mark-read", FakeResponse::json(FakeJson::object()));
        backend.setAnswer("GET", "/api/v1/me/support/unread-count", FakeResponse::json({{"unreadCount", 0}}));
        // The ids "t-1" and "sokol" are repeated in conversation() and openTicket(); change them
        // together, or the request will name a ticket the list does not have.
        backend.setAnswer("GET", "/api/v1/me/support/tickets",
                          FakeResponse::json({{"tickets", FakeJson::array({{{"ticketId", "t-1"},
                                                                            {"providerId", "sokol"},
                                                                            {"status", "open"},
                                                                            {"createdAt", "2025-03-07T09:05:00Z"}}})}}));
        backend.setAnswer("GET", kScreenMessagesRoute, conversation());
    }
    // One message from the user and one reply. The ids reappear in the row names, so "m1" is
    // looked up as "cloud-m1". The retry test uses the same answer to let its second attempt
    // succeed.
    static FakeResponse conversation() {
        return FakeResponse::json({{"ticketId", "t-1"},
                                   {"ticketStatus", "open"},
                                   {"messages", FakeJson::array({{{"id", "m1"}, {"text", "Не подключается"},
                                                                  {"fromUser", true},
                                                                  {"createdAt", "2025-03-07T09:06:00Z"}},
                                                                 {{"id", "m2"}, {"text", "Обновите подписку"},
                                                                  {"fromUser", false},
                                                                  {"createdAt", "2025-03-07T09:07:00Z"}}})}});
    }
    void TearDown() override {
        // The navigator is a member and still alive here, so its address is still the key the
        // theme was published under.
        ScopeRegistry::withdraw("AppThemeScope", &nav);
        ReviewsBackendTest::TearDown();
    }
    // Anna, known as a full account to the sign-in state (no account gate).
    void signInFull() {
        signInAnna();
        // The notifier works from a snapshot, so it is refreshed to the end after the sign-in;
        // otherwise a screen shown next could still see the state from before.
        runTask(AuthStateNotifier::instance().refresh());
        ASSERT_TRUE(AuthStateNotifier::instance().snapshot().isFullAccount());
    }
    // Builds the screen at the moment of the call, so backend answers and support requests meant
    // for its first load have to be in place before. A failed ASSERT in this helper leaves the
    // helper, not the test that called it.
    void show(bool active) {
        screen = new SupportChatScreen(active);
        nav.resize(420, 760);
        nav.push(screen);
        nav.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    }
    // Opens the ticket as a request from elsewhere in the app would, without going through the
    // hub. The limit covers just the wait for the conversation view; the huge message test raises
    // it from 5 to 60 seconds.
    void openTicket(std::chrono::milliseconds within = std::chrono::seconds(5)) {
        // Left with the service before the screen exists, so the new screen finds it and goes
        // straight to the conversation.
        AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol"), .ticketId = QStringLiteral("t-1")});
        show(true);
        ASSERT_TRUE(waitUntil([this] { return screen->model()->view() == SupportChatModel::View::Conversation; }, within));
        // Lays the rows out now, so a test can look up "cloud-m1" right after this helper without
        // waiting for a paint.
        screen->messageList()->layoutNow();
    }
    // Empty both when there is no message bar and when the current one is already dismissed, so a
    // caller can wait for non-empty text as the sign of a new message.
    QString bar() const {
        MessageBar *b = MessageBar::current(&nav);
        return b && !b->isDismissed() ? b->text() : QString();
    }
    // Searches inside the screen, so it needs show() to have run and does not see pages pushed
    // beside it, such as the full view of a picture.
    template <typename T = QWidget>
    T *find(const char *name) const {
        return screen->findChild<T *>(QString::fromLatin1(name));
    }

    // Declared before the navigator: members are destroyed in reverse order, so the theme outlives
    // the navigator and the pages in it.
    AppThemeScope theme{ThemeMode::Light, nullptr};
    Navigator nav;
    // Turns null by itself when the screen is deleted, which lets the long conversation test
    // delete it and show another.
    QPointer<SupportChatScreen> screen;
    // The next photo button's questions answered: the gallery, allowed, the file at path.
    static void answerGalleryPick(const QString &path) {
        // The answers are consumed by the questions the next tap raises, so call this before
        // tapping the photo button, and again for a second pick.
        ModalAnswers::setNextAnswer(QString::fromLatin1(kChatImageSourceSheet), int(ChatImageSource::Gallery));
        ModalAnswers::setNextAnswer(QString::fromLatin1(kChatPickPermissionDialog), true);
        ModalAnswers::setNextAnswer(QString::fromLatin1(kChatGalleryPicker), path);
    }
};

} // namespace

TEST_F(SupportChatScreenTest, SignedOutShowsTheSignedOutHeaderAndNoComposer) {
    show(true);
    EXPECT_EQ(screen->header()->subtitleLabel()->plainText(), QStringLiteral("В локальном режиме поддержка недоступна"));
    EXPECT_FALSE(screen->composerVisible());
    EXPECT_TRUE(find("supportBackButton")->isHidden());
    // The backend does have a ticket to give, so a count of zero shows that a signed-out tab does
    // not even ask for the list.
    EXPECT_EQ(backend.requestCount("GET", "/api/v1/me/support/tickets"), 0);
}

// While a kept account waits for the sign-in service, the tab says it is coming back and offers
// no sign-in (that would start another account); once it is back the tab is the account's.
TEST_F(SupportChatScreenTest, AKeptAccountComingBackIsNoSignedOutTab) {
    // Switched on before the restore is attempted, so that its retry timer runs on the virtual
    // clock and advance() can fire it.
    useVirtualClock();
    signInAnna();
    resetAccounts(); // the next start
    AuthStateNotifier::instance().bind();
    // The 503 makes the restore fail for now without ending the session: the stored account is
    // kept and the bootstrap reports that it is still restoring.
    backend.setAnswer("POST", "/v1/token", FakeResponse::empty(503));
    runTask(FirebaseBootstrap::ensureAuth());
    ASSERT_TRUE(FirebaseBootstrap::restoringStoredSession());

    show(true);
    EXPECT_EQ(screen->header()->subtitleLabel()->plainText(), QStringLiteral("Восстанавливаем вход в аккаунт…"));
    EXPECT_TRUE(WindowClicks::findText(&nav, QStringLiteral("Восстанавливаем вход")));
    EXPECT_FALSE(WindowClicks::findText(&nav, QStringLiteral("Войти")));
    EXPECT_FALSE(WindowClicks::findText(&nav, QStringLiteral("Войдите в аккаунт")));

    backend.clearAnswers(); // the service answers again
    // Moves time by exactly the first retry delay, so the retry fires without a real wait. Its
    // answer still comes through the event loop, hence the waitUntil() that follows.
    virtualClock().advance(FirebaseBootstrap::kRestoreRetryFirstMs);
    ASSERT_TRUE(waitUntil([] { return FirebaseBootstrap::authenticated(); }));
    // Being authenticated again is not enough for the tab; the sign-in state has to be refreshed
    // before the screen can drop its restoring text.
    runTask(AuthStateNotifier::instance().refresh());
    ASSERT_TRUE(waitUntil([this] { return !WindowClicks::findText(&nav, QStringLiteral("Восстанавливаем вход")); }));
    EXPECT_NE(screen->header()->subtitleLabel()->plainText(), QStringLiteral("В локальном режиме поддержка недоступна"));
}

// Covers the way in by request and the way out by the header's back button, including which header
// buttons and whether the composer belong to the conversation.
TEST_F(SupportChatScreenTest, ARequestOpensTheConversationWithItsBubblesAndComposer) {
    signInFull();
    openTicket();
    EXPECT_TRUE(find("cloud-m1"));
    EXPECT_TRUE(find("cloud-m2"));
    EXPECT_TRUE(find<ChatMessageRow>("cloud-m1")->bubble()->fromUser());
    EXPECT_TRUE(screen->composerVisible());
    EXPECT_FALSE(find("supportCloseTicketButton")->isHidden());
    EXPECT_FALSE(find("supportEscalateButton")->isHidden());
    EXPECT_FALSE(find("supportBackButton")->isHidden());

    // Back: the hub again, the composer gone.
    ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportBackButton")));
    // Read straight after the tap with no wait, so leaving a conversation has to take effect
    // within the click itself.
    EXPECT_FALSE(screen->model()->inConversation());
    EXPECT_FALSE(screen->composerVisible());
    EXPECT_EQ(screen->header()->subtitleLabel()->plainText(), QStringLiteral("Ваши обращения в поддержку"));
}

// A provider's reply of about 5 MB (2.6 million characters, under the answer cap) opens at once: its bubble shows the start as
// plain text with "…", its shadow costs what a small one does, and the rest comes on request.
TEST_F(SupportChatScreenTest, AHugeMessageShowsItsStartAndTheRestOnRequest) {
    // The phrase is 32 characters long, so 81,250 repeats give exactly 2,600,000 and the string
    // does not outgrow its reservation. In UTF-8 a repeat takes 59 bytes, about 4.8 MB for the
    // whole text.
    QString huge;
    huge.reserve(2'600'000);
    while (huge.size() < 2'600'000)
        huge += QStringLiteral("Очень длинный ответ провайдера. ");
    backend.setAnswer("GET", kScreenMessagesRoute,
                      FakeResponse::json({{"ticketId", "t-1"},
                                          {"ticketStatus", "open"},
                                          {"messages", FakeJson::array({{{"id", "m1"}, {"text", huge.toStdString()},
                                                                         {"fromUser", false},
                                                                         {"createdAt", "2025-03-07T09:06:00Z"}}})}}));
    signInFull();
    // Reading and parsing 5 MB takes its time under the sanitisers; the screen must not hang.
    openTicket(std::chrono::seconds(60));
    auto *row = find<ChatMessageRow>("cloud-m1");
    ASSERT_TRUE(row);
    ChatMessageBubble *bubble = row->bubble();
    // The bubble keeps the full text; it is the label inside that is cut, as the next checks show.
    EXPECT_EQ(bubble->text().size(), huge.size());
    auto *label = bubble->findChild<ChatBubbleText *>(QStringLiteral("chatBubbleText"));
    ASSERT_TRUE(label);
    // One step of text plus one character for the ellipsis, U+2026. Chopping that character off
    // must leave an exact start of the message.
    EXPECT_EQ(label->text().size(), ChatMessageBubble::kShownTextStep + 1);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(huge.startsWith(label->text().chopped(1)));

    // "Показать ещё", clicked where it is drawn, shows the next part.
    auto *more = bubble->findChild<KitButton *>(QStringLiteral("chatBubbleMore"));
    ASSERT_TRUE(more);
    // The button sits below a tall block of text, so the list is scrolled to its end and laid out
    // before the button's position is worked out.
    screen->messageList()->scrollToEnd();
    screen->messageList()->layoutNow();
    ASSERT_TRUE(more->isVisible());
    const QPoint at = more->mapTo(nav.window(), more->rect().center());
    QWidget *hit = nav.window()->childAt(at);
    // The click is sent to a point in the window, not to the button, so first make sure the button
    // is the topmost widget there. On failure the message names what covers it.
    ASSERT_EQ(hit, more) << (hit ? hit->metaObject()->className() : "nothing") << " at " << at.x() << "," << at.y();
    WindowClicks::click(nav.window(), at);
    // The second part is added to the first: two steps of text and still a single ellipsis, as
    // most of the message remains.
    EXPECT_EQ(label->text().size(), 2 * ChatMessageBubble::kShownTextStep + 1);
}

// The end of a conversation a few lines away is glided to; a conversation far longer than the
// window lands on its end at once, without gliding through every message on the way.
TEST_F(SupportChatScreenTest, ALongConversationOpensAtItsEndWithoutGliding) {
    signInFull();
    // The two counts lie on either side of the limit: 2 messages must be reached with a glide and
    // 300 with a jump.
    for (const auto &[count, glides] : {std::pair{2, true}, std::pair{300, false}}) {
        FakeJson messages = FakeJson::array();
        for (int i = 0; i < count; ++i)
            messages.push_back({{"id", "m" + std::to_string(i)},
                                {"text", "Сообщение " + std::to_string(i)},
                                {"fromUser", i % 2 == 0},
                                {"createdAt", "2025-03-07T09:06:00Z"}});
        backend.setAnswer("GET", kScreenMessagesRoute,
                          FakeResponse::json({{"ticketId", "t-1"}, {"ticketStatus", "open"}, {"messages", messages}}));
        // Each round needs a fresh screen, since the opening scroll is what is tested. In the
        // first round the pointer is null and the delete does nothing.
        delete screen;
        AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol"), .ticketId = QStringLiteral("t-1")});
        show(true);
        LazyList *list = screen->messageList();
        // Records when the list's scroll animation starts or stops. A jump leaves the animation
        // alone, so the spy stays empty.
        QSignalSpy glide(list->scrollAnimation(), &QAbstractAnimation::stateChanged);
        const QString last = QStringLiteral("cloud-m%1").arg(count - 1);
        // Being at the end with the last row built is not enough for the short case: two messages
        // may already fit, so the wait goes on until the animation has been seen. For the 300
        // messages the spy is read once, after the end is reached.
        ASSERT_TRUE(waitUntil([&] {
            return list->model() && list->model()->count() == count && list->isAtEnd()
                   && screen->findChild<QWidget *>(last) && (!glides || !glide.isEmpty());
        })) << count;
        EXPECT_EQ(!glide.isEmpty(), glides) << count;
    }
}

// Replies that come into the conversation on screen reach a screen reader; a conversation that
// comes back whole (thousands of messages) is told by its count, in one line and without a stall.
TEST_F(SupportChatScreenTest, RepliesThatArriveAreSaidAndAFloodIsToldByItsCount) {
    signInFull();
    openTicket();
    SpokenEvents spoken;
    // Replaces the whole conversation with the two known messages plus the given number of
    // replies, r0 upwards, and reports whether the model came to hold them all. Ids repeat between
    // calls, so a second call brings only the ids that were not there before.
    const auto arrive = [&](int replies) {
        FakeJson messages = FakeJson::array({{{"id", "m1"}, {"text", "Не подключается"}, {"fromUser", true},
                                              {"createdAt", "2025-03-07T09:06:00Z"}},
                                             {{"id", "m2"}, {"text", "Обновите подписку"}, {"fromUser", false},
                                              {"createdAt", "2025-03-07T09:07:00Z"}}});
        for (int i = 0; i < replies; ++i)
            messages.push_back({{"id", "r" + std::to_string(i)}, {"text", "Ответ номер " + std::to_string(i)},
                                {"fromUser", false}, {"createdAt", "2025-03-07T09:08:00Z"}});
        backend.setAnswer("GET", kScreenMessagesRoute,
                          FakeResponse::json({{"ticketId", "t-1"}, {"ticketStatus", "open"}, {"messages", messages}}));
        // Cleared before the fetch is started, so what is read afterwards belongs to this arrival
        // alone.
        spoken.clear();
        SupportChatService &service = SupportChatService::instance();
        service.resetAndPoke(service.sessionKey());
        return waitUntil([&] { return screen->model()->messages().size() == qsizetype(2 + replies); });
    };
    // A single new reply is read out in full, without a count.
    ASSERT_TRUE(arrive(1));
    EXPECT_EQ(spoken.notifications(), QStringList{QStringLiteral("Ответ: Ответ номер 0")});
    // Reply r0 is already in the conversation from the first call, so 5000 replies bring 4999 new
    // ones. Numbering starts at 0, so the last one is also number 4999.
    ASSERT_TRUE(arrive(5000));
    EXPECT_EQ(spoken.notifications(), QStringList{QStringLiteral("Новых ответов: 4999. Последний: Ответ номер 4999")});
}

// A send that fails keeps what was written and the picture, and says why in words of ours. An
// answer that is not the backend's (a network's login page, `[]`) is such a failure: the message
// may never have arrived.
TEST_F(SupportChatScreenTest, TheSendButtonSendsTheFieldAndAFailurePutsItBack) {
    // Goes through four failing sends and then one that succeeds, all on the same screen, so
    // whatever a failure leaves behind is carried into the next send.
    signInFull();
    openTicket();
    QTemporaryDir dir;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(image.save(path));
    auto *field = find<KitTextArea>("supportInput");
    // Pairs an answer with the cause the user is told. Two of the rows come with status 200, so a
    // success status alone must not pass for a delivered message.
    const struct {
        const char *name;
        FakeResponse answer;
        FailureCause cause;
    } rows[] = {
        {"a server error with its own words", FakeResponse::json({{"error", {{"code", "x"}, {"message", "fault"}}}}, 503),
         FailureCause::serverError},
        {"a network's login page",
         FakeResponse::text(QStringLiteral("<html><body>Wi-Fi: примите условия</body></html>"), 200, "text/html"),
         FailureCause::captivePortal},
        {"an empty list", FakeResponse::json(FakeJson::array()), FailureCause::unreadableAnswer},
        {"the connection closed", FakeResponse::closeConnection(), FailureCause::serverUnreachable},
    };
    // The backend's log grows over the whole test, so the expected number is counted along. An
    // exact match also shows that a failed send is not repeated on its own.
    int posts = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        field->setText(QStringLiteral("Помогите"));
        answerGalleryPick(path);
        ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportPhotoButton")));
        ASSERT_TRUE(waitUntil([this] { return screen->model()->pendingImage().has_value(); }));
        backend.enqueue("POST", kScreenMessagesRoute, row.answer);
        // The bar of the previous row would satisfy the wait below at once and be compared with
        // the wrong sentence, so it is dismissed before the next send.
        if (MessageBar *b = MessageBar::current(&nav))
            b->dismiss();
        ASSERT_TRUE(WindowClicks::tap(find("chatSendButton")));
        ++posts;
        ASSERT_TRUE(waitUntil([this] { return !bar().isEmpty(); }));
        // The first row's answer carries the word "fault"; an exact comparison proves that the
        // server's own words do not get into the message.
        EXPECT_EQ(bar(), QStringLiteral("Не удалось отправить: ") + failureCauseSentence(row.cause));
        EXPECT_EQ(field->text(), QStringLiteral("Помогите"));
        EXPECT_TRUE(screen->model()->pendingImage().has_value());
        EXPECT_EQ(backend.requestCount("POST", kScreenMessagesRoute), posts);
        // Without this the next row's wait for a pending image would end on the old picture before
        // the new one is picked. It also makes the last send below a text-only one.
        screen->model()->removePendingImage();
    }

    // Nothing is typed again: the text sent here is what the last failure left in the field, which
    // the body check confirms.
    backend.enqueue("POST", kScreenMessagesRoute, FakeResponse::json({{"message", {{"id", "m-sent"}}}}, 201));
    ASSERT_TRUE(WindowClicks::tap(find("chatSendButton")));
    ASSERT_TRUE(waitUntil([&] { return backend.requestCount("POST", kScreenMessagesRoute) == posts + 1; }));
    EXPECT_EQ(backend.requests("POST", kScreenMessagesRoute).last().json().value("text", ""), "Помогите");
    // Unlike in the failing rows, the field is emptied once the send has gone through.
    ASSERT_TRUE(waitUntil([field] { return field->text().isEmpty(); }));
}

// A conversation whose messages cannot be loaded says why and offers a retry, never "Начните
// диалог"; the retry that gets through shows the messages.
TEST_F(SupportChatScreenTest, AConversationThatDoesNotLoadSaysWhyAndRetries) {
    // openTicket() cannot be used here, as it waits for the conversation view and this load ends
    // in the error view. The request is therefore placed and the screen shown by hand.
    signInFull();
    backend.setAnswer("GET", kScreenMessagesRoute, FakeResponse::json({{"error", {{"code", "x"}, {"message", "fault"}}}}, 503));
    AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol"), .ticketId = QStringLiteral("t-1")});
    show(true);
    ASSERT_TRUE(waitUntil([this] { return screen->model()->view() == SupportChatModel::View::ConversationError; }));
    EXPECT_TRUE(WindowClicks::findText(&nav, QStringLiteral("Чат: Сервер ответил с ошибкой. Попробуйте ещё раз чуть "
                                                            "позже.")));
    EXPECT_FALSE(WindowClicks::findText(&nav, QStringLiteral("Начните диалог")));
    EXPECT_FALSE(WindowClicks::findText(&nav, QStringLiteral("fault")));

    // The good answer replaces the 503 before the retry is clicked, because the click sends the
    // request again.
    backend.setAnswer("GET", kScreenMessagesRoute, conversation());
    ASSERT_TRUE(WindowClicks::clickText(&nav, QStringLiteral("Повторить")));
    ASSERT_TRUE(waitUntil([this] { return screen->model()->view() == SupportChatModel::View::Conversation; }));
    screen->messageList()->layoutNow();
    EXPECT_TRUE(find("cloud-m2"));
}

// The keyboard goes on where the user acts next: Ctrl+Enter leaves the focus in the message
// field for the next message, and a picked photo puts it there for the words that go with it.
TEST_F(SupportChatScreenTest, AfterASendOrAPickedPhotoTheFocusIsInTheMessageField) {
    signInFull();
    openTicket();
    auto *field = find<KitTextArea>("supportInput");
    QWidget *editor = field->editor();
    // Focus goes to the editor inside the field, not to the KitTextArea around it, so this is the
    // widget compared with the focus later.
    editor->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WindowClicks::type(QStringLiteral("Помогите")));
    backend.enqueue("POST", kScreenMessagesRoute, FakeResponse::json({{"message", {{"id", "m-sent"}}}}, 201));
    WindowClicks::key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([this] { return backend.requestCount("POST", kScreenMessagesRoute) == 1; }));
    // Waits until the finished send has cleared the field, so that the focus is checked after that
    // change and not in the middle of it.
    ASSERT_TRUE(waitUntil([field] { return field->text().isEmpty(); }));
    EXPECT_EQ(QApplication::focusWidget(), editor);

    QTemporaryDir dir;
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(image.save(path));
    answerGalleryPick(path);
    // Starts with the focus on the photo button and opens the picker by key, so finding the focus
    // in the editor afterwards means it was moved there.
    find("supportPhotoButton")->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return screen->model()->pendingImage().has_value(); }));
    // The image can be pending while the pick task is still running its last steps, so the task
    // has to be finished before the focus is judged.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("SupportChatScreen.pickImage")) == 0; }));
    EXPECT_EQ(QApplication::focusWidget(), editor);
}

// Follows a picked photo through being scaled, shown and dropped, first by the badge and then by
// the keyboard, and ends with a pick that is refused at the permission question.
TEST_F(SupportChatScreenTest, APickedPhotoShowsAsAThumbnailAndItsBadgeDropsIt) {
    signInFull();
    openTicket();
    QTemporaryDir dir;
    QImage image(2000, 1000, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(image.save(path));

    answerGalleryPick(path);
    ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportPhotoButton")));
    ASSERT_TRUE(waitUntil([this] { return screen->model()->pendingImage().has_value(); }));
    const QImage pending = QImage::fromData(*screen->model()->pendingImage());
    // The 2000 by 1000 picture is scaled so that its longer side is 1280: the factor is 0.64, and
    // 1000 becomes 640.
    EXPECT_EQ(pending.size(), QSize(1280, 640));
    // Checks that the bytes kept for sending are still PNG. The escape ends after 89, since P is
    // not a hexadecimal digit.
    EXPECT_TRUE(screen->model()->pendingImage()->startsWith("\x89PNG"));
    auto *thumb = find<DismissibleAttachment>("supportAttachment");
    ASSERT_TRUE(thumb);
    EXPECT_FALSE(find("supportAttachmentRow")->isHidden());

    ASSERT_TRUE(WindowClicks::tapAt(thumb, thumb->badgeRect().center()));
    EXPECT_FALSE(screen->model()->pendingImage().has_value());
    EXPECT_TRUE(find("supportAttachmentRow")->isHidden());

    // The keyboard reaches the thumbnail as "Убрать фото"; Delete drops it as the badge does.
    answerGalleryPick(path);
    ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportPhotoButton")));
    ASSERT_TRUE(waitUntil([this] { return screen->model()->pendingImage().has_value(); }));
    // Looked up again, because the attachment was dropped and picked anew since the first lookup.
    thumb = find<DismissibleAttachment>("supportAttachment");
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(KitFocusOrder::stops(screen).contains(thumb));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(thumb)->text(QAccessible::Name), QStringLiteral("Убрать фото"));
    thumb->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Delete);
    EXPECT_FALSE(screen->model()->pendingImage().has_value());
    EXPECT_TRUE(find("supportAttachmentRow")->isHidden());

    // Declining the explanation asks nothing further.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kChatImageSourceSheet), int(ChatImageSource::Camera));
    ModalAnswers::setNextAnswer(QString::fromLatin1(kChatPickPermissionDialog), false);
    ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportPhotoButton")));
    // The request count covers the whole test: two gallery picks above and this camera attempt
    // make three.
    ASSERT_TRUE(waitUntil([] { return ModalAnswers::requestCount(QString::fromLatin1(kChatPickPermissionDialog)) == 3; }));
    // Only when the task has ended is it certain that the camera page will not be asked for any
    // more.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("SupportChatScreen.pickImage")) == 0; }));
    EXPECT_FALSE(ModalAnswers::wasRequested(QString::fromLatin1(kChatCameraPage)));
    EXPECT_FALSE(screen->model()->pendingImage().has_value());
}

TEST_F(SupportChatScreenTest, TheHeadersCloseAsksFirstAndOnlyAYesCloses) {
    signInFull();
    openTicket();
    backend.setAnswer("POST", "/api/v1/me/support/tickets/{id}/close", FakeResponse::json(FakeJson::object()));
    // An invalid QVariant is the dialog closed without a choice, as opposed to an explicit true or
    // false.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kCloseTicketDialogName), QVariant()); // a tap outside
    ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportCloseTicketButton")));
    // The count of zero below means something only after the confirmation task has ended; before
    // that, a close request could still be on its way.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("SupportChatModel.confirmCloseTicket")) == 0; }));
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/me/support/tickets/{id}/close"), 0);
    EXPECT_TRUE(screen->composerVisible());

    ModalAnswers::setNextAnswer(QString::fromLatin1(kCloseTicketDialogName), true);
    ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportCloseTicketButton")));
    ASSERT_TRUE(waitUntil([this] { return !screen->composerVisible(); }));
    EXPECT_TRUE(find("supportCloseTicketButton")->isHidden());
    // Closing a ticket takes away the composer and the close button but leaves the conversation on
    // screen to be read.
    EXPECT_TRUE(screen->model()->inConversation());
}

// The walk of the demo on the sample backend's own routes and fixtures: Anna opens a provider's
// ticket as the hub does, sends a text and a photo, and sees both with the provider's replies.
class SupportChatDemoTest : public ReviewsBackendTest {
protected:
    // This fixture has no SetUp() of its own: the test publishes the theme itself, and it has to
    // be withdrawn here while the navigator is alive.
    void TearDown() override {
        ScopeRegistry::withdraw("AppThemeScope", &nav);
        ReviewsBackendTest::TearDown();
    }
    AppThemeScope theme{ThemeMode::Light, nullptr};
    Navigator nav;
};

TEST_F(SupportChatDemoTest, TextAndPhotoGoOutAndTheProvidersRepliesComeBack) {
    AppThemeScope::publish(&theme, &nav);
    signInAnna();
    runTask(AuthStateNotifier::instance().refresh());
    auto *screen = new SupportChatScreen(true);
    nav.resize(400, 760); // narrow: the bottom bar's width
    nav.push(screen);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    SupportChatModel *model = screen->model();
    // The hub view alone is not enough, as the ticket to open is taken from the list.
    ASSERT_TRUE(waitUntil([model] { return model->view() == SupportChatModel::View::Hub && !model->tickets().isEmpty(); }));

    const auto ticket = SupportChatModel::findOpenTicket(model->tickets(), QStringLiteral("severnyi-shchit"));
    ASSERT_TRUE(ticket.has_value());
    // Hands over the ticket's id together with its status, date and tariff from the list entry, as
    // the hub would, and runs the opening to its end.
    runTask(model->openChatForProvider(ticket->providerId, ticket->ticketId, {ticket->status, ticket->createdAt, ticket->tariffLabel}));
    ASSERT_TRUE(waitUntil([model] { return model->view() == SupportChatModel::View::Conversation; }));
    // The sample conversation may already hold messages, so the arrival is measured from this
    // number.
    const qsizetype before = model->messages().size();

    // Uses the free find() with the screen as root, as this fixture has no member for it.
    find<KitTextArea>(screen, "supportInput")->setText(QStringLiteral("Обновил, теперь работает?"));
    QImage shot(300, 200, QImage::Format_RGB32);
    shot.fill(Qt::darkGreen);
    QByteArray png;
    {
        // The buffer lives in its own block, so it is closed before the bytes are handed to the
        // model.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
    }
    // The picture goes straight to the model and send() is called directly; picking and clicking
    // are left to the other tests.
    model->setPendingImage(png);
    screen->send();
    // The stream is poked after the send: the message, its photo and the reply arrive.
    ASSERT_TRUE(waitUntil([model, before] { return model->messages().size() >= before + 2; }, std::chrono::seconds(10)));
    const SupportChatMessageList &messages = model->messages();
    // Searched for by sender and text, because replies come after it and its place in the list is
    // not fixed.
    auto sent = std::find_if(messages.begin(), messages.end(),
                             [](const SupportChatMessage &m) { return m.fromUser && m.text == QStringLiteral("Обновил, теперь работает?"); });
    ASSERT_NE(sent, messages.end());
    EXPECT_TRUE(sent->imageUrl && sent->imageUrl->startsWith(QStringLiteral("http://127.0.0.1")));
    EXPECT_FALSE(messages.last().fromUser);
    EXPECT_FALSE(model->pendingImage().has_value());
    EXPECT_EQ(screen->composerText(), QString());
    // Brings the newest rows into the window and lays them out, so that the sent message's row
    // exists when it is looked up.
    screen->messageList()->scrollToEnd();
    screen->messageList()->layoutNow();
    auto *row = screen->findChild<ChatMessageRow *>(QStringLiteral("cloud-") + sent->id);
    ASSERT_TRUE(row);
    // The photo is fetched from the server's address as it is, without the session's token.
    const QString imagePath = QUrl(*sent->imageUrl).path();
    // Waits for at least one image request, since the loop below would pass without checking
    // anything on an empty list.
    ASSERT_TRUE(waitUntil([&] { return backend.requestCount("GET", imagePath) > 0; }));
    for (const FakeRequest &r : backend.requests("GET", imagePath))
        EXPECT_FALSE(r.hasHeader("Authorization"));
    ASSERT_TRUE(waitUntil([row] { return row->bubble()->image() && !row->bubble()->imageLoading(); }));
    // Loading also ends when the picture cannot be fetched, so the wait above does not tell
    // success from failure; this does.
    EXPECT_FALSE(row->bubble()->imageFailed());
}

// The conversation with the keyboard only: every stop Tab reaches is read by a name, the send
// button shows the kit's ring, and a message typed in the field goes out with Enter on it.
TEST_F(SupportChatScreenTest, EveryStopOfTheConversationHasANameAndTheSendButtonShowsTheRing) {
    signInFull();
    openTicket();
    ASSERT_TRUE(WindowClicks::activate(&nav));
    find("supportBackButton")->setFocus(Qt::OtherFocusReason);
    QStringList stops, unnamed;
    QWidget *send = find("chatSendButton");
    // At most 20 presses, so a focus order that goes round without meeting the send button ends in
    // a failed check instead of an endless loop.
    for (int i = 0; i < 20 && QApplication::focusWidget() != send; ++i) {
        WindowClicks::key(Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(now);
        // A widget with no accessible interface counts as unnamed too; its class name goes into
        // the list so that the failure message can point to it.
        const QString name = a ? a->text(QAccessible::Name) : QString();
        stops << (name.isEmpty() ? QString::fromLatin1(now->metaObject()->className()) : name);
        if (name.isEmpty())
            unnamed << stops.last();
        // Typed on the way, when Tab reaches the field, so there is a text to send once the focus
        // arrives at the button.
        if (now == find<KitTextArea>("supportInput")->editor())
            WindowClicks::type(QStringLiteral("Помогите"));
    }
    EXPECT_TRUE(unnamed.isEmpty()) << "without a name: " << qPrintable(unnamed.join(QStringLiteral(", ")));
    ASSERT_EQ(QApplication::focusWidget(), send) << "reached: " << qPrintable(stops.join(QStringLiteral(", ")));
    EXPECT_EQ(stops.last(), QStringLiteral("Отправить"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(send)->role(), QAccessible::Button);
    // Limited to direct children, so a focus ring belonging to something nested deeper is not
    // taken for the button's own.
    QWidget *ring = send->findChild<QWidget *>(QStringLiteral("kitFocusRing"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(ring && ring->isVisible()) << "the focus ring shows on the send button";

    backend.enqueue("POST", kScreenMessagesRoute, FakeResponse::json({{"message", {{"id", "m-sent"}}}}, 201));
    WindowClicks::key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return backend.requestCount("POST", kScreenMessagesRoute) == 1; }));
    EXPECT_EQ(backend.requests("POST", kScreenMessagesRoute).last().json().value("text", ""), "Помогите");
}

// A ticket opened with Enter: the hub's page goes, and the focus must not stay behind on the
// panel that replaces it (a screen reader would read an unnamed filler there).
TEST_F(SupportChatScreenTest, AConversationOpenedWithTheKeyboardKeepsTheFocusOnANamedControl) {
    // No ticket is requested before show(), so the screen starts on the hub and the conversation
    // is opened from the card.
    signInFull();
    show(true);
    ASSERT_TRUE(WindowClicks::activate(&nav));
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = find("supportTicketHubCard");
        return card && card->isVisible();
    }));
    card->setFocus(Qt::TabFocusReason);
    // Remembered by name and not by pointer: on the way back the hub may show a new card widget
    // for the same ticket.
    const QString openerName = QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name);
    WindowClicks::key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] {
        return screen->model()->view() == SupportChatModel::View::Conversation && !screen->model()->messages().isEmpty();
    }));
    // A widget with the NoFocus policy can still hold the focus if it was given in code, so the
    // policy is checked as well as the presence of a focus widget.
    ASSERT_TRUE(waitUntil([] {
        QWidget *w = QApplication::focusWidget();
        return w && w->focusPolicy() != Qt::NoFocus;
    })) << "the focus stays on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());

    // Escape goes back to the tickets, the focus on the card the conversation was opened from.
    WindowClicks::key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return screen->model()->view() == SupportChatModel::View::Hub; }));
    // The object name is shared by the hub's cards, so the accessible name is compared too, to
    // tell that it is the card the user left from.
    EXPECT_TRUE(waitUntil([&] {
        QWidget *w = QApplication::focusWidget();
        QAccessibleInterface *focused = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        return w && w->isVisible() && w->objectName() == QStringLiteral("supportTicketHubCard") && focused &&
               focused->text(QAccessible::Name) == openerName;
    })) << "the focus is on " << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "nothing");
}

// A ticket opened with a click: the focus goes straight to the conversation's message field
// (through its first control while the messages load), never through the loading panel or another
// unnamed panel a screen reader would announce on the way; whether the keyboard's focus was on
// the hub or nowhere (a mouse user's). A hub that loads again gives the focus back to its first
// control once it shows.
TEST_F(SupportChatScreenTest, TheFocusGoesOnlyToNamedControlsAsTheHubAndAConversationOpen) {
    signInFull();
    show(true);
    ASSERT_TRUE(WindowClicks::activate(&nav));
    QStringList unnamed;
    // Catches places the focus merely passes through, which a look at the final focus widget would
    // miss. A change to no widget is ignored; a widget without an interface, or with a blank name,
    // is noted as class#objectName.
    QObject::connect(qApp, &QApplication::focusChanged, screen, [&](QWidget *, QWidget *now) {
        QAccessibleInterface *a = now ? QAccessible::queryAccessibleInterface(now) : nullptr;
        if (now && (!a || a->text(QAccessible::Name).trimmed().isEmpty()))
            unnamed << QString::fromLatin1(now->metaObject()->className()) + u'#' + now->objectName();
    });
    const auto focusName = [] {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("nothing");
    };
    const auto hubCard = [this]() -> QWidget * {
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("supportTicketHubCard")))
            if (card->isVisible())
                return card; // (a hub built again leaves the old one hidden until it is deleted)
        return nullptr;
    };
    // The second round starts from the hub that the back button at the end of the first one
    // returns to, so the wait for a visible card serves both rounds.
    for (const bool focusOnHub : {true, false}) {
        SCOPED_TRACE(focusOnHub ? "focus on the hub" : "no focus");
        ASSERT_TRUE(waitUntil([&] { return hubCard() != nullptr; }));
        if (focusOnHub)
            KitFocusOrder::stops(find("supportHubSlot")).value(0)->setFocus(Qt::OtherFocusReason);
        else if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        // Cleared after the starting focus is set up, so that only moves caused by the tap are
        // judged.
        unnamed.clear();
        ASSERT_TRUE(WindowClicks::tap(hubCard()));
        ASSERT_TRUE(waitUntil([this] {
            return screen->model()->view() == SupportChatModel::View::Conversation && !screen->model()->messages().isEmpty();
        }));
        EXPECT_TRUE(waitUntil([this] { return QApplication::focusWidget() == find<KitTextArea>("supportInput")->editor(); }))
            << "the focus is on " << qPrintable(focusName());
        EXPECT_TRUE(unnamed.isEmpty()) << "focused on the way: " << qPrintable(unnamed.join(QStringLiteral(", ")));
        ASSERT_TRUE(WindowClicks::tap(find<QAbstractButton>("supportBackButton")));
    }

    // Away from the tab and back: the hub loads again while the focus is on it.
    ASSERT_TRUE(waitUntil([&] { return hubCard() != nullptr; }));
    QWidget *first = KitFocusOrder::stops(find("supportHubSlot")).value(0);
    first->setFocus(Qt::OtherFocusReason);
    // Kept as a name because the hub is loaded again below and its first control may then be
    // another widget.
    const QString firstName = first->objectName();
    unnamed.clear();
    // Leaving the tab and coming back makes the hub load again without leaving the screen.
    screen->setTabSelected(false);
    screen->setTabSelected(true);
    // The loading view has to be seen first; otherwise the wait for the hub could be satisfied by
    // the old one before the reload has begun.
    ASSERT_TRUE(waitUntil([this] { return screen->model()->view() == SupportChatModel::View::HubLoading; }));
    ASSERT_TRUE(waitUntil([&] { return screen->model()->view() == SupportChatModel::View::Hub && hubCard(); }));
    EXPECT_TRUE(waitUntil([&] { return focusName() == firstName; })) << "the focus is on " << qPrintable(focusName());
    EXPECT_TRUE(unnamed.isEmpty()) << "focused on the way: " << qPrintable(unnamed.join(QStringLiteral(", ")));
}

// A picture in a message is reached with Tab as "Фото"; Enter opens the full view and Escape
// closes it with the focus back on the picture.
TEST_F(SupportChatScreenTest, APictureOpensWithEnterAndEscapeBringsTheFocusBackToIt) {
    QImage shot(120, 80, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(shot.save(&buffer, "PNG"));
    // The picture is put on the backend before the conversation that links to it is fetched, so
    // the bubble's first load can succeed.
    FakeImages::put(backend, QStringLiteral("shot.png"), png);
    backend.setAnswer("GET", kScreenMessagesRoute,
                      FakeResponse::json({{"ticketId", "t-1"},
                                          {"ticketStatus", "open"},
                                          {"messages", FakeJson::array({{{"id", "m1"}, {"text", "Вот снимок"},
                                                                         {"fromUser", true},
                                                                         {"imageUrl", FakeImages::url(backend, QStringLiteral("shot.png")).toStdString()},
                                                                         {"createdAt", "2025-03-07T09:06:00Z"}}})}}));
    signInFull();
    openTicket();
    ASSERT_TRUE(WindowClicks::activate(&nav));
    Pressable *picture = nullptr;
    // Loading the picture takes several turns of the event loop, and the list is laid out on each
    // try, since a finished picture can change the row. Its button is taken only once the image is
    // ready and then has to be visible, or Tab could not reach it.
    ASSERT_TRUE(waitUntil([&] {
        screen->messageList()->layoutNow();
        for (ChatMessageBubble *bubble : screen->findChildren<ChatMessageBubble *>())
            if (bubble->image() && bubble->image()->state() == NetworkImage::State::Ready)
                picture = bubble->imageButton();
        return picture && picture->isVisible();
    }));
    find("supportBackButton")->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 20 && QApplication::focusWidget() != picture; ++i)
        WindowClicks::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picture);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picture)->text(QAccessible::Name), QStringLiteral("Фото"));

    WindowClicks::key(Qt::Key_Return);
    QPointer<ChatImageLightboxPage> box;
    // Both are needed: the lightbox page exists and the navigator counts it as its second route.
    ASSERT_TRUE(waitUntil([&] {
        box = nav.findChild<ChatImageLightboxPage *>();
        return box && nav.depth() == 2;
    }));
    // Sets the fade to its end instead of waiting for it, so Escape meets a fully opened page.
    box->fadeAnimation()->setCurrentTime(ChatImageLightboxPage::kFadeMs);
    WindowClicks::key(Qt::Key_Escape);
    ASSERT_TRUE(box->isClosing());
    // Closing runs the same animation backwards, so time 0 is its finish and lets the page leave
    // the navigator.
    box->fadeAnimation()->setCurrentTime(0);
    ASSERT_TRUE(waitUntil([&] { return nav.depth() == 1; }));
    EXPECT_EQ(QApplication::focusWidget(), picture) << "the focus is back on the picture";
}
