/*
 * Drives the support hub through a fixture: tests put tickets, a catalogue or backend replies in
 * place, then build a body or run a hub method. Results are read back from the widgets, from the
 * calls the fake host recorded and from the requests the fake backend received. Bodies are built
 * after host.tickets and the sign-in state are set, and queued backend replies and sheet answers
 * must be in place before the action that consumes them. Taps go through the window, so a covered
 * widget fails the test, and settle() follows a tap before its effects are checked.
 */
#include "drawn_colour.h"
#include "window_clicks.h"
#include "app/support/screens/support_hub_test_support.h"

#include "support/screens/support_hub_body.h"
#include "support/widgets/spring_subscription_picker_sheet.h"
#include "support/widgets/support_hub_views.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/state_view.h"

#include <QtWidgets/QScrollArea>

namespace {

// A click at the centre of w (on its texts, as a person aims) through the window.
void tapHubWidget(QWidget *w) {
    // A fatal assertion returns from this helper alone, so the calling test carries on after a
    // failed tap. Callers therefore still check the effect of the tap themselves.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
}

// Each card as "ticketId: title / subtitle / date / pill", in the order shown.
QStringList hubCards(const QWidget *body) {
    // findChildren walks the object tree, not the geometry, so this list alone doesn't prove where
    // cards are drawn. The sections test compares y positions as well.
    QStringList out;
    for (const SupportTicketHubCard *card : body->findChildren<SupportTicketHubCard *>()) {
        // The multi-argument arg() fills the places in one pass, so a percent sign inside a title
        // or label is not taken for another placeholder.
        out << QStringLiteral("%1: %2 / %3 / %4 / %5")
                   .arg(card->property("ticketId").toString(), card->titleText(), card->subtitleText(),
                        card->dateText(), card->statusPill()->text());
    }
    return out;
}

// Gives null when no descendant has the name, and also finds hidden widgets. Comparing with
// nullptr thus tests that a part was not built, while isVisible() tests that it was built but is
// hidden.
QWidget *hubChild(const QWidget *root, const char *name) { return root->findChild<QWidget *>(QString::fromUtf8(name)); }

// Where a section title sits among the list's cards: its y against the cards' y.
int hubY(const QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); }

// How a status pill's label reads on its tint over the card (the theme the pill sees).
double pillContrast(KitPill *pill) {
    // The fill is translucent, so it is blended over the card's surface first; the raw fill would
    // give a ratio for a colour that is never on screen.
    return contrastRatio(pill->labelColor(), drawnOver(pill->fillColor(), AppPalette::of(pill).surface));
}

} // namespace

TEST_F(SupportHubTest, SectionsSplitByTheNormalisedStatusAndCardsLabelFromTheCatalogue) {
    // "ghost" is left out of the catalogue on purpose, so that t3 has to fall back to its provider
    // id as the title and has no product tag to show.
    loadCatalogue({hubCatalogEntry("alpha", "Альфа"), hubCatalogEntry("beta", "Бета", "alwaysOnline")});
    // The rows cover the fallbacks: t1's padded label is trimmed to "Месяц"; t2 and t4 have no
    // label and take the catalogue's "LTE"; t3's blank label counts as none and leaves the
    // subtitle empty. A date that is missing, empty or unparsable becomes a dash. "Closed" and "
    // closed " both go to the archive, while "user_confirm_wait" counts as open.
    host.tickets = {
        hubTicket("t1", "alpha", "open", QStringLiteral("2025-03-07T12:00:00Z"), QStringLiteral("  Месяц ")),
        hubTicket("t2", "beta", "Closed", QStringLiteral("not a date")),
        hubTicket("t3", "ghost", " closed ", std::nullopt, QStringLiteral("   ")),
        hubTicket("t4", "beta", "user_confirm_wait", QStringLiteral("")),
    };
    // Open tickets come first and the input order holds within a section: t1, t2, t3, t4 becomes
    // t1, t4, then t2, t3.
    QWidget *body = place(hub->buildHubBody());

    // "Closed" sits in the archive with its pill: the sections and the pill agree.
    EXPECT_EQ(hubCards(body), (QStringList{
                                  QStringLiteral("t1: Альфа / Месяц / 07.03.2025 / Открыт"),
                                  QStringLiteral("t4: Бета / LTE / — / Открыт"),
                                  QStringLiteral("t2: Бета / LTE / — / Закрыт"),
                                  QStringLiteral("t3: ghost /  / — / Закрыт"),
                              }));
    QWidget *open = hubChild(body, "supportHubSectionOpen");
    QWidget *archive = hubChild(body, "supportHubSectionArchive");
    ASSERT_TRUE(open && archive);
    const auto cards = body->findChildren<SupportTicketHubCard *>();
    // Together the three comparisons pin the layout from top to bottom: open title, cards 0 and 1,
    // archive title, card 2.
    EXPECT_LT(hubY(open), hubY(cards[0]));
    EXPECT_LT(hubY(cards[1]), hubY(archive));
    EXPECT_LT(hubY(archive), hubY(cards[2]));
    // 4.5 to 1 is the WCAG AA minimum for text of normal size.
    EXPECT_GE(pillContrast(cards[2]->statusPill()), 4.5) << "closed";
    EXPECT_GE(pillContrast(cards[0]->statusPill()), 4.5) << "open";
    EXPECT_NE(cards[2]->statusPill()->labelColor(), cards[0]->statusPill()->labelColor());
    EXPECT_EQ(hubChild(body, "supportEmptyState"), nullptr);
}

TEST_F(SupportHubTest, OnlyArchivedTicketsShowNoOpenSectionAndNoTicketsShowTheEmptyState) {
    host.tickets = {hubTicket("t1", "alpha", "closed")};
    QWidget *archivedOnly = place(hub->buildHubBody());
    // A section without tickets must not be built at all, title included; a hidden title would
    // still be found here and fail the check.
    EXPECT_EQ(hubChild(archivedOnly, "supportHubSectionOpen"), nullptr);
    EXPECT_NE(hubChild(archivedOnly, "supportHubSectionArchive"), nullptr);
    // The next body is built from the changed ticket list, so the old one is removed first and the
    // page holds one hub at a time.
    delete archivedOnly;

    host.tickets.clear();
    QWidget *empty = place(hub->buildHubBody());
    auto *state = empty->findChild<KitStateView *>(QStringLiteral("supportEmptyState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->content().title, QStringLiteral("Пока нет диалогов"));
    EXPECT_EQ(state->content().text, QStringLiteral("Вопрос провайдеру — из каталога. Споры и баги — в карточке ThePelora."));
    // The state view has an action button even here, but it must stay hidden: signing in is
    // offered by the signed-out body, not by an empty list.
    EXPECT_FALSE(state->actionButton()->isVisible());
    EXPECT_EQ(hubChild(empty, "supportHubSectionOpen"), nullptr);
    EXPECT_EQ(hubChild(empty, "supportHubSectionArchive"), nullptr);
}

TEST_F(SupportHubTest, TheListTakesAColumnFromSixHundredPixels) {
    host.tickets = {hubTicket("t1", "alpha", "open")};
    auto *body = static_cast<SupportHubBody *>(hub->buildHubBody());
    // Without a parent the body is a window of its own, so resize() sets the exact width with no
    // outer layout to override it. The test owns it from here and deletes it at the end.
    body->setParent(nullptr);
    struct Case {
        int width;
        bool wide;
    };
    // 599 and 600 sit on the two sides of the breakpoint. The same body is reused, so going from
    // 600 to 320 also checks that the wide layout is undone again.
    for (const Case c : {Case{599, false}, Case{600, true}, Case{320, false}, Case{1024, true}}) {
        SCOPED_TRACE(c.width);
        body->resize(c.width, 700);
        body->show();
        // Pending resize and layout events have to be delivered before widths and visibility are
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(body->isWide(), c.wide);
        auto *scroll = body->findChild<QScrollArea *>(QStringLiteral("supportHubScroll"));
        EXPECT_EQ(hubChild(body, "supportHubWidePlaceholder")->isVisible(), c.wide);
        EXPECT_EQ(hubChild(body, "supportHubWideDivider")->isVisible(), c.wide);
        // A narrow list fills the body, so 320 gives 320; a wide one keeps its fixed column at 600
        // and at 1024 alike, and the rest goes to the placeholder.
        EXPECT_EQ(scroll->width(), c.wide ? SupportHubBody::kDesktopListWidth : c.width);
    }
    auto *text = body->findChild<KitLabel *>(QStringLiteral("supportHubWidePlaceholderText"));
    EXPECT_EQ(text->plainText(), QStringLiteral("Выберите обращение слева или создайте новое"));
    delete body;
}

TEST_F(SupportHubTest, TheGuestBannerShowsOnlyForAGuestAndItsTapRunsTheGate) {
    signInGuest();
    QWidget *guestBody = place(hub->buildHubBody());
    QWidget *banner = hubChild(guestBody, "supportGuestAccountBanner");
    ASSERT_NE(banner, nullptr);
    tapHubWidget(banner);
    settle();
    EXPECT_EQ(host.gateCalls, 1);
    delete guestBody;

    signInAnna();
    // The notifier is refreshed before the second body is built, so that body starts from Anna's
    // account and not from the guest's state.
    runTask(AuthStateNotifier::instance().refresh());
    QWidget *annaBody = place(hub->buildHubBody());
    EXPECT_EQ(hubChild(annaBody, "supportGuestAccountBanner"), nullptr);
}

TEST_F(SupportHubTest, ReportCardPillFollowsTheReport) {
    struct Case {
        std::optional<const char *> status; // none: no report
        const char *pill;
        QColor tint; // the pill's fill, at 12 %
    };
    // The report's status is trimmed but compared with its case: "closed " gives "Закрыт", while
    // "Closed" gives "В работе". This differs from the tickets, where "Closed" is archived.
    // Unknown values such as "escalated" also count as in progress, and only a missing report is
    // "Новый".
    const Case cases[] = {
        {std::nullopt, "Новый", AppPalette::of(nav.get()).accent},
        {"closed ", "Закрыт", QColor::fromRgba(0xFFEF4444)},
        {"open", "В работе", QColor::fromRgba(PeloraReportHubCard::kInProgressOrange)},
        {"escalated", "В работе", QColor::fromRgba(PeloraReportHubCard::kInProgressOrange)},
        {"Closed", "В работе", QColor::fromRgba(PeloraReportHubCard::kInProgressOrange)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pill);
        std::optional<UserReportSummary> report;
        if (c.status)
            report = UserReportSummary{QStringLiteral("rep-1"), QString::fromUtf8(*c.status), std::nullopt};
        auto *card = new PeloraReportHubCard(report);
        pageLayout->addWidget(card);
        QCoreApplication::processEvents();
        EXPECT_EQ(card->statusPill()->text(), QString::fromUtf8(c.pill));
        EXPECT_EQ(card->statusPill()->fillColor(), withOpacity(c.tint, 0.12));
        EXPECT_GE(pillContrast(card->statusPill()), 4.5) << "the label is small text";
        // Deleting the widget also takes it out of the layout, so the next case starts with an
        // empty place in the page.
        delete card;
    }
}

TEST_F(SupportHubTest, ATicketCardOpensItsConversationWithItsHintsOnlyPastTheGate) {
    loadCatalogue({hubCatalogEntry("alpha", "Альфа")});
    host.tickets = {hubTicket("t1", "alpha", "Open", QStringLiteral("2025-03-07T09:05:00Z"), QStringLiteral("Месяц"))};
    QWidget *body = place(hub->buildHubBody());

    // A refused gate is asked once and nothing reaches the host; the same card must then work when
    // the gate allows it, so the refusal leaves no lasting block.
    host.gateAllows = false;
    tapHubWidget(body->findChild<SupportTicketHubCard *>());
    settle();
    EXPECT_EQ(host.gateCalls, 1);
    EXPECT_TRUE(host.calls.isEmpty());

    host.gateAllows = true;
    tapHubWidget(body->findChild<SupportTicketHubCard *>());
    settle();
    // The recorded call carries the ticket's status and creation time as they were given: "Open"
    // keeps its capital and the time is not reformatted, although the card shows a normalised pill
    // and date.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("chat alpha t1 Open 2025-03-07T09:05:00Z Месяц")});
}

TEST_F(SupportHubTest, HubActionsGateAllButTheHelp) {
    struct Case {
        const char *action;
        bool gateAllows;
        int gateCalls;
        QString route; // the page on top afterwards
    };
    // The help is tried with a refusing gate and still opens with no gate call, which shows it
    // bypasses the gate. Purchases are tried both ways, so a refusal is seen to keep the hub on
    // top and a consent to open the page.
    const Case cases[] = {
        {SupportHubActions::kCatalogFaq, false, 0, CatalogRoutes::kGuideFaq.name()},
        {SupportHubActions::kPurchases, false, 1, QStringLiteral("support")},
        {SupportHubActions::kPurchases, true, 1, ProfileRoutes::kMyPurchases.name()},
        {SupportHubActions::kAskProvider, false, 1, QStringLiteral("support")},
    };
    QWidget *body = place(hub->buildHubBody());
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 gate %2").arg(QString::fromUtf8(c.action)).arg(c.gateAllows).toStdString());
        // One body and one host serve all the cases, so the counter is reset to make the expected
        // number that of a single tap.
        host.gateCalls = 0;
        host.gateAllows = c.gateAllows;
        // The temporary string lives until the end of the whole statement, so the pointer from
        // c_str() stays valid during the lookup.
        tapHubWidget(hubChild(body, (std::string("supportHubAction_") + c.action).c_str()));
        settle();
        EXPECT_EQ(host.gateCalls, c.gateCalls);
        EXPECT_EQ(topRoute(), c.route);
        // A page left on top would cover the hub and make the next tap fail, so the stack goes
        // back to its root.
        while (nav->depth() > 1) {
            nav->pop();
            settle();
        }
    }
    // The refused request for a provider must stop before the sheet, not open it and drop the
    // answer.
    EXPECT_FALSE(ModalAnswers::wasRequested(QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName)));
}

TEST_F(SupportHubTest, SignedOutBodyOpensTheHelpAtOnceAndAsksForAnAccountOtherwise) {
    QWidget *body = place(hub->buildSignedOutBody());
    auto *state = body->findChild<KitStateView *>(QStringLiteral("supportEmptyState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->content().title, QStringLiteral("Войдите в аккаунт"));
    EXPECT_EQ(state->content().text, QStringLiteral("Чат с провайдером и ThePelora доступен после входа по email."));
    EXPECT_EQ(state->actionButton()->text(), QStringLiteral("Войти"));

    tapHubWidget(hubChild(body, "supportHubAction_catalog_faq"));
    settle();
    EXPECT_EQ(topRoute(), CatalogRoutes::kGuideFaq.name());
    // The help page covers the body, so it has to go before the remaining taps can reach their
    // targets.
    nav->pop();
    settle();

    // The other actions and "Войти" run the account gate (whose default presenter declines).
    tapHubWidget(hubChild(body, "supportHubAction_ask_provider"));
    settle();
    tapHubWidget(state->actionButton());
    settle();
    EXPECT_EQ(topRoute(), QStringLiteral("support"));
    // These taps bypass the host's own gate, hence the zero; the declined account gate leaves the
    // hub's page on top.
    EXPECT_EQ(host.gateCalls, 0);
}

TEST_F(SupportHubTest, AskingAProviderWithNoProvidersAnywhereSaysSo) {
    loadCatalogue({});
    // The action is taken by its position in defaults(), here and in the tests below, so a new
    // order there would change which action these tests run.
    run(hub->handleHubAction(SupportHubActions::defaults()[0]));
    EXPECT_EQ(messageBarText(), QStringLiteral("Сначала откройте каталог и выберите провайдера."));
    EXPECT_FALSE(ModalAnswers::wasRequested(QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName)));

    // Order providers alone open the sheet, with no rows (the sheet lists the catalogue).
    host.orderProviders = {SupportOrderProvider{std::nullopt, QStringLiteral("alpha")}};
    // The null answer stands for a sheet closed without a choice. The sheet is therefore requested
    // but no ticket is posted.
    ModalAnswers::setNextAnswer(QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName), QVariant());
    run(hub->handleHubAction(SupportHubActions::defaults()[0]));
    EXPECT_TRUE(ModalAnswers::wasRequested(QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName)));
    EXPECT_TRUE(hub->catalogProviderEntries().isEmpty());
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/me/support/tickets"), 0);
}

TEST_F(SupportHubTest, ATicketPickedInTheSheetIsCreatedAndOpensAtOnceAsPending) {
    signInAnna();
    loadCatalogue({hubCatalogEntry("alpha", "Альфа"), hubCatalogEntry("beta", "Бета")});
    // Entries made from the catalogue keep its order and carry a provider id with the other field
    // empty.
    EXPECT_EQ(hub->catalogProviderEntries(),
              (SupportOrderProviderList{{std::nullopt, QStringLiteral("alpha")}, {std::nullopt, QStringLiteral("beta")}}));

    struct Case {
        const char *name;
        FakeJson listed;     // the reloaded list's entry for the new ticket; null: not listed yet
        bool expectNowTime;  // the header falls back to the current time
    };
    // Both rounds create t9 for "beta". When the reloaded list has the ticket, its time and label
    // go to the chat; when it doesn't, the chat still opens as "pending", with the current time
    // and "-" for the label.
    const Case cases[] = {
        {"listed", {{"ticketId", "t9"}, {"providerId", "beta"}, {"status", "pending"},
                    {"createdAt", "2025-03-07T09:05:00Z"}, {"tariffLabel", "Год"}}, false},
        {"not listed yet", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The host's record spans the rounds, so it is cleared to keep the later count of two
        // calls exact. The backend's requests pile up too, which is why the last POST is the one
        // examined.
        host.calls.clear();
        backend.enqueue("POST", "/api/v1/me/support/tickets", FakeResponse::json({{"ticketId", "t9"}}));
        FakeJson tickets = FakeJson::array();
        if (!c.listed.is_null())
            tickets.push_back(c.listed);
        backend.enqueue("GET", "/api/v1/me/support/tickets", FakeResponse::json({{"tickets", tickets}}));
        ModalAnswers::setNextAnswer(QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName), QStringLiteral("beta"));
        // Taken before the action, this is the lower bound for the fallback time; the clock read
        // after it gives the upper bound, so no fixed time is needed.
        const qint64 before = AppClock::nowMs();
        run(hub->handleHubAction(SupportHubActions::defaults()[0]));

        const FakeJson body = backend.requests("POST", "/api/v1/me/support/tickets").last().json();
        EXPECT_EQ(body.value("providerId", std::string()), "beta");
        EXPECT_EQ(body.value("source", std::string()), "new_ticket_sheet");
        EXPECT_FALSE(body.contains("tariffId") || body.contains("orderId") || body.contains("templateId"));
        ASSERT_EQ(host.calls.size(), 2) << host.calls.join(u'\n').toStdString();
        // The host gets the reloaded list first, "tickets 1" or "tickets 0", and the chat second;
        // an empty reload doesn't prevent the opening.
        EXPECT_EQ(host.calls[0], QStringLiteral("tickets %1").arg(tickets.size()));
        const QStringList chat = host.calls[1].split(u' ');
        // Splitting on spaces gives six parts because no value here contains a space. The fatal
        // check protects the indexing below.
        ASSERT_EQ(chat.size(), 6);
        EXPECT_EQ(chat.mid(0, 4), (QStringList{"chat", "beta", "t9", "pending"}));
        if (c.expectNowTime) {
            const QDateTime at = QDateTime::fromString(chat[4], Qt::ISODateWithMs);
            EXPECT_TRUE(at.isValid());
            EXPECT_EQ(at.timeSpec(), Qt::UTC);
            EXPECT_GE(at.toMSecsSinceEpoch(), before);
            EXPECT_LE(at.toMSecsSinceEpoch(), AppClock::nowMs());
            EXPECT_EQ(chat[5], QStringLiteral("-"));
        } else {
            EXPECT_EQ(chat[4], QStringLiteral("2025-03-07T09:05:00Z"));
            EXPECT_EQ(chat[5], QStringLiteral("Год"));
        }
    }
}

TEST_F(SupportHubTest, ATicketThatCouldNotBeCreatedIsReportedAndNothingOpens) {
    signInAnna();
    loadCatalogue({hubCatalogEntry("alpha", "Альфа")});
    // The request succeeds but the reply has no ticketId, and without an id there is nothing to
    // open, so it is treated as a failed creation.
    backend.enqueue("POST", "/api/v1/me/support/tickets", FakeResponse::json({{"ok", true}}));
    ModalAnswers::setNextAnswer(QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName), QStringLiteral("alpha"));
    run(hub->handleHubAction(SupportHubActions::defaults()[0]));
    EXPECT_EQ(messageBarText(), QStringLiteral("Не удалось создать обращение. Попробуйте позже."));
    EXPECT_TRUE(host.calls.isEmpty());

    // Nor when the tab was left while the ticket was being created.
    MessageBar::hideCurrent(nav.get());
    // The delay keeps the POST pending long enough for the tab to be left in between. The earlier
    // message was hidden first, otherwise the final check for an empty bar would see the old text.
    backend.enqueue("POST", "/api/v1/me/support/tickets", FakeResponse::json({{"ticketId", "t9"}}).withDelay(200));
    ModalAnswers::setNextAnswer(QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName), QStringLiteral("alpha"));
    leaveTabOnRequest("POST", "/api/v1/me/support/tickets");
    run(hub->handleHubAction(SupportHubActions::defaults()[0]));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(messageBarText(), QString());
}

TEST_F(SupportHubTest, TheTicketListReloadsNewestFirstAndOnlyWithASession) {
    // Without a session the refresh ends before any request, and the host isn't handed even an
    // empty list.
    run(hub->refreshSupportTicketsList());
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(backend.requestCount("GET", "/api/v1/me/support/tickets"), 0);

    signInAnna();
    // The times are compared as instants: "new" is 2024-12-31T21:00:00Z once its offset is
    // applied, still later than "old". The ticket without a time goes last, though the backend
    // lists it in the middle.
    backend.enqueue("GET", "/api/v1/me/support/tickets",
                    FakeResponse::json({{"tickets",
                                         {{{"ticketId", "old"}, {"providerId", "a"}, {"createdAt", "2024-01-01T00:00:00Z"}},
                                          {{"ticketId", "none"}, {"providerId", "a"}},
                                          {{"ticketId", "new"}, {"providerId", "a"}, {"createdAt", "2025-01-01T00:00:00+03:00"}}}}}));
    run(hub->refreshSupportTicketsList());
    QStringList ids;
    for (const SupportTicketSummary &t : host.tickets)
        ids << t.ticketId;
    EXPECT_EQ(ids, (QStringList{"new", "old", "none"}));
}

TEST_F(SupportHubTest, TheStatusPrefetchAsksForEveryOrderProviderAndSurvivesFailures) {
    signInAnna();
    // The first request's connection closes (twice: Qt tries such a request once more).
    backend.enqueue("GET", "/api/v1/me/support/messages", FakeResponse::closeConnection(), 2);
    run(hub->prefetchHubTicketStatuses(
        {SupportOrderProvider{std::nullopt, QStringLiteral("alpha")}, SupportOrderProvider{std::nullopt, QStringLiteral("beta")}}));
    QStringList asked;
    for (const FakeRequest &r : backend.requests("GET", "/api/v1/me/support/messages"))
        asked << r.queryValue(QStringLiteral("providerId")) + QLatin1Char('/') + r.queryValue(QStringLiteral("meta"));
    // Sorting makes the check independent of the order of the requests, and removing duplicates
    // folds the repeated attempt into one entry. Both providers must remain, so one failure can't
    // stop the other's request.
    asked.sort();
    asked.removeDuplicates();
    EXPECT_EQ(asked, (QStringList{"alpha/1", "beta/1"}));
}

TEST_F(SupportHubTest, ProviderLabelsComeFromTheCatalogueAndTheTickets) {
    EXPECT_EQ(hub->providerDisplayName(QStringLiteral("alpha")), QStringLiteral("alpha")); // no catalogue
    EXPECT_EQ(hub->providerProductTag(QStringLiteral("alpha")), QString());
    loadCatalogue({hubCatalogEntry("alpha", "Альфа"), hubCatalogEntry("beta", "Бета", "alwaysOnline")});
    // For "beta" the blank label is skipped and the first usable one, trimmed to "Год", wins over
    // the later "Месяц".
    host.tickets = {hubTicket("t1", "beta", "open", std::nullopt, QStringLiteral("  ")),
                    hubTicket("t2", "beta", "open", std::nullopt, QStringLiteral(" Год ")),
                    hubTicket("t3", "beta", "open", std::nullopt, QStringLiteral("Месяц"))};
    struct Case {
        const char *id;
        const char *name;
        const char *tag;
        const char *subscription;
    };
    // The subscription label prefers a ticket's label, then the product tag: "alpha" has no
    // tickets and gets "Wi-Fi". An id unknown to both serves as its own name and has empty labels.
    const Case cases[] = {
        {"alpha", "Альфа", "Wi-Fi", "Wi-Fi"},
        {"beta", "Бета", "LTE", "Год"},
        {"gone", "gone", "", ""},
    };
    for (const Case &c : cases) {
        const QString id = QString::fromUtf8(c.id);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(hub->providerDisplayName(id), QString::fromUtf8(c.name));
        EXPECT_EQ(hub->providerProductTag(id), QString::fromUtf8(c.tag));
        EXPECT_EQ(hub->providerSupportSubscriptionLabel(id), QString::fromUtf8(c.subscription));
    }
}
