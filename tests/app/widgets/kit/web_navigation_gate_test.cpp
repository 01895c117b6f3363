/*
 * Checks how WebNavigationGate::decide answers hand-built requests, with each decision flattened
 * to a string for comparison. The cases cover a gate without a rule, one whose rule finishes it,
 * one closed directly and one whose rule throws. A gate keeps state: after a finish or a close it
 * blocks, so tests that need an open gate construct a new one.
 */
#include "test_support.h"
#include "widgets/kit/web/web_page_route.h"

#include <stdexcept>

// The decision half of the web page route, without the engine (web_tests drive it through
// Qt WebEngine).

namespace {

// Folds action and result into one string, so a single comparison covers both: a finish carrying
// outcome=success reads "finish:outcome=success".
QString describeDecision(const WebNavigationDecision &d) {
    switch (d.action) {
    case WebNavigationDecision::Action::Allow:
        return QStringLiteral("allow");
    case WebNavigationDecision::Action::Block:
        return QStringLiteral("block");
    case WebNavigationDecision::Action::Finish:
        return QStringLiteral("finish:") + d.result.toString();
    }
    return {};
}

WebNavigationRequest gateRequest(const char *url, bool mainFrame = true, bool failedLoad = false) {
    return {QUrl(QString::fromUtf8(url)), WebNavigationType::Link, mainFrame, failedLoad};
}

} // namespace

TEST(WebNavigationGate, DefaultRuleLoadsTheWebAndBlocksOtherSchemes) {
    struct Row {
        WebNavigationRequest request;
        const char *expected;
    };
    // about:blank appears twice because the address alone does not decide: in a subframe it is
    // allowed, as a failed load of the main frame it is blocked.
    const Row rows[] = {
        {gateRequest("https://pay.example/checkout"), "allow"},
        {gateRequest("http://127.0.0.1:9/x"), "allow"},
        {gateRequest("about:blank", false), "allow"},
        {gateRequest("data:text/html,<p>x</p>", false), "allow"},
        {gateRequest("about:blank", true, true), "block"},
        {gateRequest("sberbankonline://pay?id=1"), "block"},
        {gateRequest("intent://pay#Intent;scheme=bank;end"), "block"},
        {gateRequest("file:///etc/passwd"), "block"},
        {gateRequest("ftp://files.example/a"), "block"},
        {gateRequest("javascript:alert(1)"), "block"},
        {gateRequest("mailto:a@b.c"), "block"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.request.url.toString().toStdString());
        WebNavigationGate gate;
        EXPECT_EQ(describeDecision(gate.decide(row.request)), QString::fromUtf8(row.expected));
    }
}

TEST(WebNavigationGate, FinishesOnceThenBlocksEverything) {
    // Paths the rule was asked about, which tells a block by the gate itself from one the rule
    // chose.
    QStringList asked;
    WebNavigationGate gate([&](const WebNavigationRequest &r) {
        asked << r.url.path();
        if (r.url.path().contains(QStringLiteral("payment/done"), Qt::CaseInsensitive))
            return WebNavigationDecision::finish(r.url.query());
        return WebNavigationDecision::allow();
    });
    EXPECT_EQ(describeDecision(gate.decide(gateRequest("https://api.example/pay"))), QStringLiteral("allow"));
    EXPECT_FALSE(gate.isFinished());
    EXPECT_EQ(describeDecision(gate.decide(gateRequest("https://api.example/Payment/Done?outcome=success"))),
              QStringLiteral("finish:outcome=success"));
    EXPECT_TRUE(gate.isFinished());
    // A second return address (a late redirect) and ordinary pages no longer reach the rule.
    EXPECT_EQ(describeDecision(gate.decide(gateRequest("https://api.example/payment/done?outcome=cancel"))),
              QStringLiteral("block"));
    EXPECT_EQ(describeDecision(gate.decide(gateRequest("https://api.example/pay"))), QStringLiteral("block"));
    // Four requests were decided but only two reached the rule: the finish at the second one cut
    // the rest off.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("/pay"), QStringLiteral("/Payment/Done")}));

    WebNavigationGate closed;
    closed.close();
    EXPECT_EQ(describeDecision(closed.decide(gateRequest("https://pay.example/"))), QStringLiteral("block"));
}

TEST(WebNavigationGate, ARuleThatThrowsBlocksAndIsLogged) {
    LogCapture log;
    WebNavigationGate gate([](const WebNavigationRequest &) -> WebNavigationDecision {
        throw std::runtime_error("bad rule");
    });
    EXPECT_EQ(describeDecision(gate.decide(gateRequest("https://pay.example/secret?token=1"))), QStringLiteral("block"));
    // A throwing rule blocks that one request; it does not count as a finish.
    EXPECT_FALSE(gate.isFinished());
    EXPECT_TRUE(log.contains(QStringLiteral("bad rule")));
    // The exception's text is logged, but the query of the refused address is not.
    EXPECT_FALSE(log.contains(QStringLiteral("token")));
}
