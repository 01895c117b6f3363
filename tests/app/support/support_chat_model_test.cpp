/*
 * Tests the support chat model against a fake HTTP backend and a scripted host: which ticket a
 * request opens, how conversations load, send, close and get read, and what survives hiding the
 * tab or changing the user. The fixture signs in, gives the routes default answers and activates
 * the model; enterWith() then takes a request through tab entry, AppShellService and the model, in
 * that order. The pending request and the bound ticket live in shared services, so the checks read
 * those as well as the model. The rule tests at the start need no fixture, because they call
 * static functions.
 */
#include "app/reviews/reviews_test_support.h"
#include "scoped_time_zone.h"

#include "support/support_user_tickets_listener.h"
#include "navigation/app_shell_service.h"
#include "support/support_chat_model.h"
#include "support/support_chat_service.h"
#include "utils/detached_tasks.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtTest/QTest>

namespace {

// The model takes a support request in a task of this name.
const QString kConsumeIntent = QStringLiteral("SupportChatModel.consumePendingSupportIntent");

// One path serves both the ticket list (GET) and the creation of a ticket (POST), so tests tell
// them apart by method; the messages path is shared in the same way by reading and sending.
const char *const kTicketsRoute = "/api/v1/me/support/tickets";
const char *const kMessagesRoute = "/api/v1/me/support/messages";

// The screen as the model sees it: scripted answers, recorded requests.
class ChatModelTestHost : public SupportChatModelHost {
public:
    QCoro::Task<bool> ensureSupportAccount() override {
        ++gateCalls;
        co_return gateAnswer;
    }
    void showMessage(const QString &text) override { messages << text; }
    QCoro::Task<bool> confirmCloseTicket() override { co_return closeAnswer; }
    // Loads through the real service and hands the list to the model, so the model's tickets
    // follow whatever setTickets() last scripted.
    QCoro::Task<> refreshSupportTicketsList() override {
        ++ticketReloads;
        // A reload still running when its test ends must not touch the next test's host.
        const std::weak_ptr<bool> alive = mAlive;
        SupportTicketSummaryList tickets = co_await SupportChatService::instance().listSupportTickets();
        // After the wait only the local weak pointer may be looked at first: if the host is gone,
        // reading the model member would touch a destroyed object.
        if (alive.expired())
            co_return;
        if (model)
            model->setTickets(tickets);
    }
    QCoro::Task<> prefetchHubTicketStatuses(SupportOrderProviderList) override { co_return; }
    QCoro::Task<> openOrCreatePeloraReport(QString source, std::optional<QString> contextProviderId) override {
        // Logged as "source|provider" with "-" for no provider, for example "provider_page|-".
        reportOpenings << source + QLatin1Char('|') + contextProviderId.value_or(QStringLiteral("-"));
        co_return;
    }
    // Only "sokol" has a display name and a product tag here; another id is shown as it is, with
    // no tag.
    QString providerDisplayName(const QString &providerId) const override {
        return providerId == QLatin1String("sokol") ? QStringLiteral("Сокол") : providerId;
    }
    QString providerProductTag(const QString &providerId) const override {
        return providerId == QLatin1String("sokol") ? QStringLiteral("Wi-Fi") : QString();
    }
    bool conversationOnScreen() const override { return onScreen; }

    SupportChatModel *model = nullptr;
    bool gateAnswer = true;
    bool closeAnswer = true;
    bool onScreen = false; // the conversation on screen in the active window
    int gateCalls = 0;
    int ticketReloads = 0;
    QStringList messages;
    QStringList reportOpenings;

private:
    // The host is the only owner, so weak copies held by running reloads expire as soon as it is
    // destroyed.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// Messages made here share one creation time, so tests tell them apart by id and by how many there
// are.
FakeJson chatModelMessage(const char *id, const char *text, bool fromUser) {
    return {{"id", id}, {"text", text}, {"fromUser", fromUser}, {"createdAt", "2025-03-07T09:05:00Z"}};
}

FakeJson chatModelTicket(const char *id, const char *provider, const char *status, const char *createdAt) {
    return {{"ticketId", id}, {"providerId", provider}, {"status", status}, {"createdAt", createdAt}};
}

// Encodes a real 8 by 8 picture in memory; the buffer writes straight into the returned bytes.
QByteArray chatModelPhoto() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class SupportChatModelTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        signInAnna();
        // The conversation echoes the ticket it was asked for, as the backend binds it.
        backend.route("GET", kMessagesRoute, [](const FakeRequest &r) {
            // Without a ticketId in the query the reply holds an empty message list and names no
            // ticket or status.
            FakeJson body = {{"messages", FakeJson::array()}};
            if (!r.queryValue(QStringLiteral("ticketId")).isEmpty()) {
                body["ticketId"] = r.queryValue(QStringLiteral("ticketId")).toStdString();
                body["ticketStatus"] = "open";
            }
            return FakeResponse::json(body);
        });
        // Standing answers for the requests around a conversation. Setting a route again replaces
        // its answer, which is how single tests make one of them fail.
        backend.setAnswer("GET", "/api/v1/me/support/order-providers", FakeResponse::json({{"providers", FakeJson::array()}}));
        backend.setAnswer("GET", "/api/v1/me/reports", FakeResponse::json({{"error", {{"code", "report_not_found"}}}}, 404));
        backend.setAnswer("POST", "/api/v1/me/support/tickets/{id}/mark-read", FakeResponse::json(FakeJson::object()));
        backend.setAnswer("GET", "/api/v1/me/support/unread-count", FakeResponse::json({{"unreadCount", 0}}));
        model = std::make_unique<SupportChatModel>(&host);
        // The link back can only be made once the model exists, as the model takes the host in its
        // constructor.
        host.model = model.get();
        // Requests are carried out by the tests themselves (enterWith), one at a time.
        model->setActive(true);
    }
    void TearDown() override {
        // The model goes first, while the backend and the services it works with are still up.
        model.reset();
        ReviewsBackendTest::TearDown();
    }
    // Changes only what the backend will answer: the model keeps its present list until the next
    // load.
    void setTickets(const FakeJson &tickets) {
        backend.setAnswer("GET", kTicketsRoute, FakeResponse::json({{"tickets", tickets}}));
    }
    // The tab entry, then a request carried out to its end (and the first messages, when a
    // conversation opened).
    void enterWith(const SupportOpenIntent &intent) {
        // The entry has to finish first, because finding a provider's open ticket needs the loaded
        // list.
        runTask(model->enterSupportTab());
        AppShellService::instance().openSupport(intent);
        runTask(model->consumePendingSupportIntent());
        // Leaving the loading view can mean a shown conversation or an error, so a caller that
        // needs one of them checks for it.
        if (model->inConversation())
            waitUntil([this] { return model->view() != SupportChatModel::View::ConversationLoading; });
    }
    // Read from the service, which holds the binding; an empty string means no ticket is bound.
    QString boundTicket() const { return SupportChatService::instance().ticketId().value_or(QString()); }
    void openConversation(const char *ticket) {
        setTickets(FakeJson::array({chatModelTicket(ticket, "sokol", "open", "2025-03-07T09:05:00Z")}));
        // Names the ticket explicitly, so the conversation opens without a search through the
        // list.
        enterWith({.contextProviderId = QStringLiteral("sokol"), .ticketId = QString::fromLatin1(ticket)});
        ASSERT_TRUE(waitUntil([this] { return model->view() == SupportChatModel::View::Conversation; }));
    }

    // Declared before the model, which keeps a pointer to it, so the host is destroyed after the
    // model.
    ChatModelTestHost host;
    std::unique_ptr<SupportChatModel> model;
};

} // namespace

// ---- rules ----

TEST(SupportChatRules, HeaderTimeIsLocalDayMonthTwoDigitYearAndMinutes) {
    // In this notation the sign counts westwards, so "MSK-3" is three hours ahead of UTC and
    // 09:05Z shows as 12:05.
    ScopedTimeZone zone("MSK-3");
    struct Case { std::optional<QString> iso; const char *shown; };
    // 20:59:59.999Z becomes 23:59 because seconds are cut off, not rounded, and the year 2125
    // shows as 25. Blanks around the value are accepted. A missing, empty or unreadable value, or
    // a day that does not exist such as 30 February, shows as a dash.
    const Case cases[] = {
        {QStringLiteral("2025-03-07T09:05:00Z"), "07/03/25 12:05"},
        {QStringLiteral("2025-03-07T12:05:00+03:00"), "07/03/25 12:05"},
        {QStringLiteral(" 2125-12-31T20:59:59.999Z "), "31/12/25 23:59"},
        {std::nullopt, "—"},
        {QString(), "—"},
        {QStringLiteral("вчера"), "—"},
        {QStringLiteral("2025-02-30T10:00:00Z"), "—"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SupportChatModel::formatTicketHeaderDateTime(c.iso), QString::fromUtf8(c.shown))
            << c.iso.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(SupportChatRules, ARequestSkipsClosedTicketsWhateverTheirLetterCase) {
    // No creation time is set, so the position in the list alone decides which open ticket wins.
    auto t = [](const char *id, const char *provider, const char *status) {
        SupportTicketSummary s;
        s.ticketId = QString::fromLatin1(id);
        s.providerId = QString::fromLatin1(provider);
        s.status = QString::fromLatin1(status);
        return s;
    };
    struct Case { const char *name; SupportTicketSummaryList tickets; const char *found; };
    // Closed is recognised after trimming and ignoring case, and other statuses, such as "pending"
    // or "user_confirm_wait", count as open. A closed ticket is passed over without ending the
    // search: "n" is skipped and "o" found.
    const Case cases[] = {
        {"newest closed, older open", {t("n", "p", "closed"), t("o", "p", "open")}, "o"},
        {"\"Closed\" is closed", {t("n", "p", "Closed"), t("o", "p", "pending")}, "o"},
        {"blanks around", {t("n", "p", " CLOSED "), t("o", "p", "user_confirm_wait")}, "o"},
        {"only closed ones", {t("n", "p", "Closed"), t("o", "p", "closed")}, nullptr},
        {"another provider's open ticket", {t("x", "q", "open")}, nullptr},
        {"first open wins", {t("a", "p", "open"), t("b", "p", "open")}, "a"},
    };
    for (const Case &c : cases) {
        const auto found = SupportChatModel::findOpenTicket(c.tickets, QStringLiteral("p"));
        EXPECT_EQ(found ? found->ticketId : QString(), c.found ? QString::fromLatin1(c.found) : QString()) << c.name;
    }
}

TEST(SupportChatRules, NewTicketContextKeepsOnlyGivenValuesInItsOrder) {
    SupportOpenIntent intent;
    // An empty request gives no map at all, not an empty object.
    EXPECT_FALSE(SupportChatModel::supportContextMapFromIntent(intent).has_value());
    intent.source = QStringLiteral(" push ");
    intent.orderId = QStringLiteral("  ");
    intent.tariffId = QStringLiteral("sokol|m1");
    const auto map = SupportChatModel::supportContextMapFromIntent(intent);
    ASSERT_TRUE(map.has_value());
    // Compared as text so that order counts: tariffId stands before source although source was set
    // first. The blank orderId is dropped and " push " is trimmed.
    EXPECT_EQ(map->dump(), R"({"tariffId":"sokol|m1","source":"push"})");
}

// ---- requests ----

TEST_F(SupportChatModelTest, RequestCases) {
    struct Case {
        const char *name;
        SupportOpenIntent intent;
        const char *openedTicket; // null: the hub stays
        int created;
        const char *report;
    };
    // A report request goes to the host with the provider as its context, and with
    // "external_navigation" when it names no source. The only ticket of "mirazh" is closed, so a
    // new one is made only with a source or the flag; with neither the hub stays. An explicit
    // ticket is opened though the list does not hold it.
    const Case cases[] = {
        {"report without a source", {.openReport = true, .contextProviderId = QStringLiteral("sokol")}, nullptr, 0,
         "external_navigation|sokol"},
        {"report with its source", {.openReport = true, .reportSource = QStringLiteral("provider_page")}, nullptr, 0,
         "provider_page|-"},
        {"blank provider shows the hub", {.contextProviderId = QStringLiteral("  ")}, nullptr, 0, nullptr},
        {"the older open ticket under a closed newer one", {.contextProviderId = QStringLiteral("sokol")}, "t-open", 0, nullptr},
        {"a \"Closed\" ticket is no open one: a new ticket with a source",
         {.contextProviderId = QStringLiteral("mirazh"), .source = QStringLiteral("provider_page")}, "t-new", 1, nullptr},
        {"no open ticket, no source, no flag", {.contextProviderId = QStringLiteral("mirazh")}, nullptr, 0, nullptr},
        {"no open ticket, the flag", {.contextProviderId = QStringLiteral("mirazh"), .createTicketIfMissing = true}, "t-new", 1,
         nullptr},
        {"an explicit ticket", {.contextProviderId = QStringLiteral("mirazh"), .ticketId = QStringLiteral(" t-given ")},
         "t-given", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model and one backend, so the last conversation, the host's record
        // and the request log are cleared to make each count belong to its own case.
        model->backToSupportHub();
        host.reportOpenings.clear();
        backend.clearLog();
        // Newest first: for "sokol" the closed ticket of 9 March precedes the open one of 1 March,
        // so taking the first match would pick the wrong one.
        setTickets(FakeJson::array({chatModelTicket("t-closed", "sokol", "closed", "2025-03-09T10:00:00Z"),
                                    chatModelTicket("t-mirazh", "mirazh", "Closed", "2025-03-08T10:00:00Z"),
                                    chatModelTicket("t-open", "sokol", "open", "2025-03-01T10:00:00Z")}));
        backend.setAnswer("POST", kTicketsRoute, FakeResponse::json({{"ticketId", "t-new"}}));
        enterWith(c.intent);
        EXPECT_EQ(backend.requestCount("POST", kTicketsRoute), c.created);
        if (c.created) {
            const FakeJson body = backend.requests("POST", kTicketsRoute).last().json();
            EXPECT_EQ(body.value("providerId", ""), "mirazh");
        }
        EXPECT_EQ(host.reportOpenings, c.report ? QStringList{QString::fromUtf8(c.report)} : QStringList());
        if (c.openedTicket) {
            EXPECT_TRUE(model->inConversation());
            // The binding holds the trimmed id: " t-given " was asked for and "t-given" is bound.
            EXPECT_EQ(boundTicket(), QString::fromLatin1(c.openedTicket));
            EXPECT_TRUE(model->composerShown());
        } else {
            EXPECT_FALSE(model->inConversation());
        }
    }
}

TEST_F(SupportChatModelTest, ARequestWaitsForTheHubListsAndAGuestWhoDeclinesKeepsIt) {
    setTickets(FakeJson::array({chatModelTicket("t-open", "sokol", "open", "2025-03-01T10:00:00Z")}));
    // Once attached, the model reacts to openSupport() by itself, in the detached task the waits
    // below look for.
    model->attach();
    // The tab was just selected (openSupport does so before it signals): the request waits for
    // the entry that follows instead of searching lists that are not loaded yet.
    model->setActive(false);
    model->setActive(true);
    AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol"), .source = QStringLiteral("push")});
    // Lets the consuming task end first, so a request still pending afterwards was left there by
    // the model and not merely unreached.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(kConsumeIntent) == 0; }));
    EXPECT_TRUE(AppShellService::instance().pendingSupportIntent().has_value());
    // This request has a source, which creates a ticket when no open one is found. Searching the
    // unloaded list would therefore show up here as a POST.
    EXPECT_EQ(backend.requestCount("POST", kTicketsRoute), 0);
    // The hub is still loading: the request is taken at the end of the entry, with the list.
    backend.setAnswer("GET", kTicketsRoute,
                      FakeResponse::json({{"tickets", FakeJson::array({chatModelTicket("t-open", "sokol", "open", "")})}})
                          .withDelay(50));
    AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol")});
    // A QCoro task starts running when it is called, so the entry is already waiting for the
    // delayed list when the next request comes in.
    QCoro::Task<> entry = model->enterSupportTab();
    AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol")});
    EXPECT_TRUE(AppShellService::instance().pendingSupportIntent().has_value());
    runTask(std::move(entry));
    ASSERT_TRUE(waitUntil([this] { return boundTicket() == QLatin1String("t-open"); }));

    // A guest who declines the account gate leaves the request waiting for the next chance.
    model->backToSupportHub();
    host.gateAnswer = false;
    AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol"), .ticketId = QStringLiteral("t-2")});
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(kConsumeIntent) == 0; }));
    ASSERT_TRUE(model->isGuest());
    EXPECT_TRUE(AppShellService::instance().pendingSupportIntent().has_value());
    EXPECT_FALSE(model->inConversation());
    host.gateAnswer = true;
    // No new openSupport() is needed: the request the guest left behind is taken as soon as the
    // gate allows it.
    runTask(model->consumePendingSupportIntent());
    EXPECT_EQ(boundTicket(), QStringLiteral("t-2"));
}

TEST_F(SupportChatModelTest, TemplateGoesIntoTheComposerOnlyOnceAConversationOpened) {
    QStringList composed;
    QObject::connect(model.get(), &SupportChatModel::inputChanged, [&composed](const QString &t) { composed << t; });
    // With no tickets, and a request with neither a source nor the create flag, no conversation
    // can open.
    setTickets(FakeJson::array());
    // No conversation opens: the template waits.
    enterWith({.contextProviderId = QStringLiteral("sokol"), .templateId = QStringLiteral(" no-such-template ")});
    EXPECT_EQ(model->input(), QString());
    EXPECT_EQ(model->pendingTemplateId(), QStringLiteral("no-such-template"));
    // The next request that opens one takes it.
    enterWith({.contextProviderId = QStringLiteral("sokol"), .ticketId = QStringLiteral("t-1")});
    // The id matches no template, so the composer gets a general greeting with the provider's
    // display name. The second request brought no template of its own and did not wipe the waiting
    // one.
    EXPECT_EQ(model->input(), QStringLiteral("Здравствуйте! Обращение по Сокол."));
    EXPECT_FALSE(model->pendingTemplateId().has_value());
    EXPECT_EQ(composed.last(), model->input());
}

TEST_F(SupportChatModelTest, HeaderNamesProviderTagAndLocalCreationTime) {
    ScopedTimeZone zone("MSK-3");
    openConversation("t-1");
    // The time is the creation time of the listed ticket, 09:05Z, moved to the zone set above.
    EXPECT_EQ(model->headerSubtitle(), QStringLiteral("Сокол · Wi-Fi · 07/03/25 12:05"));
    model->backToSupportHub();
    EXPECT_EQ(model->headerSubtitle(), QStringLiteral("Ваши обращения в поддержку"));
}

// ---- sending ----

TEST_F(SupportChatModelTest, AFailedSendPutsTextAndPhotoBackOnlyIntoTheSameEmptyComposer) {
    openConversation("t-1");
    const QByteArray photo = chatModelPhoto();
    // The upload succeeds, so the failure under test is that of the message itself.
    backend.setAnswer("POST", "/api/v1/me/support/upload-image",
                      FakeResponse::json({{"imageUrl", "http://127.0.0.1:1/p.png"}}));
    struct Case { const char *name; std::function<void()> duringSend; bool restored; };
    // Text and photo come back only if the composer is still empty of both and the conversation is
    // still the same; each of the last three cases breaks one of these conditions.
    const Case cases[] = {
        {"nothing happened meanwhile", [] {}, true},
        {"the user typed something new", [this] { model->setInput(QStringLiteral("новое")); }, false},
        {"the user picked another photo", [this] { model->setPendingImage(QByteArray("other")); }, false},
        {"the user went back to the hub", [this] { model->backToSupportHub(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!model->inConversation())
            openConversation("t-1");
        // The first case puts its photo back, and it must not leak into the next one.
        model->setPendingImage(std::nullopt);
        host.messages.clear();
        // The backend refuses; what the user does while the send is on its way runs first.
        backend.route("POST", kMessagesRoute, [&c](const FakeRequest &) {
            c.duringSend();
            return FakeResponse::json({{"error", {{"code", "boom"}, {"message", "сломалось"}}}}, 500);
        });
        model->setInput(QStringLiteral("  Не работает VPN  "));
        model->setPendingImage(photo);
        runTask(model->send());
        ASSERT_FALSE(host.messages.isEmpty());
        // For a 500 the user gets general wording; the backend's own message is not shown.
        EXPECT_EQ(host.messages.last(),
                  QStringLiteral("Не удалось отправить: Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже."));
        if (c.restored) {
            // Restored exactly as typed, with the blanks at both ends.
            EXPECT_EQ(model->input(), QStringLiteral("  Не работает VPN  "));
            EXPECT_EQ(model->pendingImage(), std::optional<QByteArray>(photo));
        } else {
            // The three cases leave different things in the composer, so the check is only that
            // the old text and photo did not return.
            EXPECT_NE(model->pendingImage(), std::optional<QByteArray>(photo));
            EXPECT_NE(model->input(), QStringLiteral("  Не работает VPN  "));
        }
    }
}

TEST_F(SupportChatModelTest, SendingNeedsTheGateAndAnOpenProvider) {
    // Still at the hub, with no conversation opened, so the send has no provider to go to.
    model->setInput(QStringLiteral("Привет"));
    runTask(model->send());
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Сейчас этот чат недоступен. Попробуйте позже.")});
    EXPECT_EQ(model->input(), QStringLiteral("Привет")); // kept

    openConversation("t-1");
    host.gateAnswer = false;
    model->setInput(QStringLiteral("Привет"));
    runTask(model->send());
    // A declined gate stops the send before any request and leaves the text in the composer.
    EXPECT_EQ(backend.requestCount("POST", kMessagesRoute), 0);
    EXPECT_EQ(model->input(), QStringLiteral("Привет"));

    host.gateAnswer = true;
    backend.setAnswer("POST", kMessagesRoute, FakeResponse::json({{"ticketId", "t-1"}}));
    // Sends the text kept from the declined attempt; only a successful send empties the composer.
    runTask(model->send());
    EXPECT_EQ(backend.requestCount("POST", kMessagesRoute), 1);
    EXPECT_EQ(model->input(), QString());
    EXPECT_EQ(backend.requests("POST", kMessagesRoute).last().json().value("text", ""), "Привет");
}

// A send waiting for its answer is shown on its way; an answer lost while the conversation
// cannot be read either is told as one that may have arrived, not as refused, and the text stays.
TEST_F(SupportChatModelTest, ASendOnItsWayIsShownAndALostAnswerIsNotToldRefused) {
    openConversation("t-1");
    // Stays at -1 if the backend is never asked, so the later 1 proves both that the request
    // arrived and that it was counted while open.
    int sendingWhileAsked = -1;
    backend.route("POST", kMessagesRoute, [&](const FakeRequest &) {
        sendingWhileAsked = model->sendingCount();
        return FakeResponse::closeConnection();
    });
    // Set only after the conversation has opened, which needs working reads. From here on the
    // model cannot look up whether the message arrived.
    backend.setAnswer("GET", kMessagesRoute, FakeResponse::empty(503));
    model->setInput(QStringLiteral("Не работает VPN"));
    runTask(model->send());
    EXPECT_EQ(sendingWhileAsked, 1);
    EXPECT_EQ(model->sendingCount(), 0);
    ASSERT_FALSE(host.messages.isEmpty());
    EXPECT_EQ(host.messages.last(), QString::fromUtf8(SupportChatService::kSendUnconfirmed));
    EXPECT_EQ(model->input(), QStringLiteral("Не работает VPN"));
}

// ---- closing, going back, hiding ----

TEST_F(SupportChatModelTest, ClosingHidesTheComposerOnlyWhenConfirmed) {
    openConversation("t-1");
    backend.setAnswer("POST", "/api/v1/me/support/tickets/{id}/close", FakeResponse::json(FakeJson::object()));
    host.closeAnswer = false;
    runTask(model->confirmCloseTicket());
    // Declining the question sends nothing to the backend and leaves the composer in place.
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/me/support/tickets/{id}/close"), 0);
    EXPECT_TRUE(model->composerShown());

    host.closeAnswer = true;
    runTask(model->confirmCloseTicket());
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/me/support/tickets/{id}/close"), 1);
    EXPECT_TRUE(model->ticketClosed());
    EXPECT_FALSE(model->composerShown());
    EXPECT_FALSE(model->ticketActionsShown());
    // Closing does not leave the conversation: only the composer and the ticket actions go, and
    // the empty thread gets a title that says so.
    EXPECT_TRUE(model->inConversation());
    EXPECT_EQ(model->emptyTitle(), QStringLiteral("Обращение закрыто"));
}

TEST_F(SupportChatModelTest, HidingTheTabEmptiesEverythingButThePendingTemplate) {
    openConversation("t-1");
    model->setInput(QStringLiteral("черновик"));
    model->setPendingImage(chatModelPhoto());
    AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("  "), .templateId = QStringLiteral("x")});
    model->setActive(false);
    EXPECT_FALSE(model->inConversation());
    EXPECT_TRUE(model->tickets().isEmpty());
    EXPECT_FALSE(model->pendingImage().has_value());
    EXPECT_EQ(model->input(), QString());
    // The shared service must let go of the provider too, or the hidden conversation would stay
    // bound there after the model was emptied.
    EXPECT_FALSE(SupportChatService::instance().providerId().has_value());
    EXPECT_EQ(model->view(), SupportChatModel::View::Hub);
}

TEST_F(SupportChatModelTest, AFailedHubLoadShowsAnErrorAndARetryLoadsAgain) {
    // The status is 200, so it is the unreadable body alone that makes the load fail.
    backend.setAnswer("GET", kTicketsRoute, FakeResponse::text(QStringLiteral("<html>"), 200, "text/html"));
    runTask(model->enterSupportTab());
    EXPECT_EQ(model->view(), SupportChatModel::View::HubError);
    EXPECT_FALSE(model->loadError().isEmpty());
    // A failed entry must still end, with its flag cleared.
    EXPECT_FALSE(model->entering());
    setTickets(FakeJson::array({chatModelTicket("t-1", "sokol", "open", "2025-03-07T09:05:00Z")}));
    runTask(model->retry());
    EXPECT_EQ(model->view(), SupportChatModel::View::Hub);
    EXPECT_EQ(model->tickets().size(), 1);
}

TEST_F(SupportChatModelTest, AFailedConnectShowsAnErrorAndARetryConnects) {
    setTickets(FakeJson::array());
    runTask(model->enterSupportTab());
    // Queued for one request only: the first connect reads garbage, and the retry gets the
    // fixture's normal reply.
    backend.enqueue("GET", kMessagesRoute, FakeResponse::text(QStringLiteral("garbage"), 200));
    runTask(model->openChatForProvider(QStringLiteral("sokol"), QStringLiteral("t-9"), SupportTicketHints{}));
    EXPECT_EQ(model->view(), SupportChatModel::View::ConversationError);
    EXPECT_FALSE(model->composerShown());
    // The same retry() that reloads the list after a hub error reconnects here, to the ticket
    // whose opening failed.
    runTask(model->retry());
    ASSERT_TRUE(waitUntil([this] { return model->view() == SupportChatModel::View::Conversation; }));
    EXPECT_EQ(boundTicket(), QStringLiteral("t-9"));
}

// Another user signs in while the hub shows (from an account sheet of another tab): the hub
// loads that user's tickets without waiting for the tab to be entered again.
TEST_F(SupportChatModelTest, ASignInChangeReloadsTheHub) {
    setTickets(FakeJson::array());
    runTask(model->enterSupportTab());
    ASSERT_TRUE(model->tickets().isEmpty());
    // Counted after the entry's own load, as the base for the check at the end.
    const int reads = backend.requestCount("GET", kTicketsRoute);

    // The same user published again: nothing to load.
    AuthStateNotifier::instance().publish(AuthStateNotifier::instance().snapshot());
    setTickets(FakeJson::array({chatModelTicket("t1", "sokol", "open", "2025-03-07T09:05:00Z"),
                                chatModelTicket("t2", "sokol", "closed", "2025-03-06T09:05:00Z"),
                                chatModelTicket("t3", "orbita", "open", "2025-03-05T09:05:00Z")}));
    // The identity and the published snapshot are changed together, so both name the same new user
    // when the model reacts.
    FirebaseBootstrap::setIdentityUid(QStringLiteral("someone-else"));
    AuthSnapshot other = AuthStateNotifier::instance().snapshot();
    other.uid = QStringLiteral("someone-else");
    AuthStateNotifier::instance().publish(other);
    ASSERT_TRUE(waitUntil([this] { return model->tickets().size() == 3; }));
    // Exactly one more read: a reload for the unchanged user would have made it two.
    EXPECT_EQ(backend.requestCount("GET", kTicketsRoute), reads + 1);
}

// Escalation opens the report thread: the provider's unsent draft stays with the provider's
// conversation and comes back there; the report composer starts with its own.
TEST_F(SupportChatModelTest, EachConversationKeepsItsOwnDraft) {
    openConversation("t1");
    model->setInput(QStringLiteral("черновик для провайдера"));
    model->beginReportConversation();
    // The report composer starts empty although the provider's draft was never sent; that draft is
    // put aside under its own conversation.
    EXPECT_EQ(model->input(), QString());
    model->setInput(QStringLiteral("для ThePelora"));

    model->backToSupportHub();
    // The hub shows no draft, yet both are kept and come back below as each conversation is
    // reopened.
    EXPECT_EQ(model->input(), QString());
    enterWith({.contextProviderId = QStringLiteral("sokol"), .ticketId = QStringLiteral("t1")});
    ASSERT_TRUE(waitUntil([this] { return model->view() == SupportChatModel::View::Conversation; }));
    EXPECT_EQ(model->input(), QStringLiteral("черновик для провайдера"));
    model->beginReportConversation();
    EXPECT_EQ(model->input(), QStringLiteral("для ThePelora"));
}

// What arrives while the conversation is on screen in the active window is read at once; what
// arrives while it is not is read when the window becomes active again, once.
TEST_F(SupportChatModelTest, ArrivalsAreMarkedReadWhenTheyAreSeen) {
    const char *markRead = "/api/v1/me/support/tickets/t1/mark-read";
    const char *unreadCount = "/api/v1/me/support/unread-count";
    // Shared with the route below, so a message added to this list is part of the backend's next
    // reply.
    auto served = std::make_shared<FakeJson>(FakeJson::array({chatModelMessage("m1", "Здравствуйте", false)}));
    backend.route("GET", kMessagesRoute, [served](const FakeRequest &) {
        return FakeResponse::json({{"messages", *served}, {"ticketId", "t1"}, {"ticketStatus", "open"}});
    });
    openConversation("t1");
    ASSERT_TRUE(backend.waitForRequests("POST", markRead, 1)); // opening reads what is there
    ASSERT_TRUE(backend.waitForRequests("GET", unreadCount, 1));
    // Adds a message to the backend's list and makes the session fetch again, then waits until
    // exactly one more is shown. Each id must therefore be new.
    const auto arrive = [&](const char *id, bool fromUser) {
        const qsizetype shown = model->messages().size();
        served->push_back(chatModelMessage(id, "текст", fromUser));
        SupportChatService::instance().resetAndPoke(SupportChatService::instance().sessionKey());
        ASSERT_TRUE(waitUntil([&] { return model->messages().size() == shown + 1; }));
    };
    // The unread count is asked for after a mark-read, so waiting for that request shows the read
    // has gone out. The exact comparison then also catches one read too many.
    const auto readsAfterCount = [&](int reads) {
        EXPECT_TRUE(backend.waitForRequests("GET", unreadCount, reads));
        EXPECT_EQ(backend.requestCount("POST", markRead), reads);
    };

    host.onScreen = true;
    arrive("m2", false);
    // One read from the opening and one for "m2".
    readsAfterCount(2);
    // The user's own message is nothing to read.
    arrive("u1", true);
    // Nothing is unread, so this must not send a read; a stray one would spoil the count of three
    // below.
    model->windowActivated();

    // Another window in front: the reply waits, also through a second delivery.
    host.onScreen = false;
    arrive("m3", false);
    arrive("u2", true);
    // The conversation is still not on screen, so this activation must leave "m3" unread.
    model->windowActivated();
    host.onScreen = true;
    model->windowActivated();
    readsAfterCount(3);
    model->windowActivated(); // read already
    arrive("u3", true);
    host.onScreen = false;
    arrive("m4", false);
    host.onScreen = true;
    model->windowActivated();
    // Four in all: the opening, "m2", "m3" and "m4". The user's own messages and the repeated
    // activations add none.
    readsAfterCount(4);
}
