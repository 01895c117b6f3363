#pragma once

#include "test_support.h"
#include "window_clicks.h"
#include "widgets/kit/web/web_page_engine.h"
#include "widgets/kit/web/web_page_route.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Real clicks into a web page route's page. The first frames of a page may drop input, so a
// click goes again when the page did not see it; on a busy machine it may see one late, so the
// page is made to follow only its first click: no click acts twice.
namespace WebPageClicks {

constexpr auto kScriptWait = std::chrono::seconds(20);

// The value of script in the route's page once it answered (invalid for undefined); none when
// the page did not answer.
inline std::optional<QVariant> evaluate(WebPageRoute *route, const QString &script) {
    auto answer = std::make_shared<std::optional<QVariant>>();
    route->page()->runJavaScript(script, [answer](const QVariant &value) { *answer = value; });
    waitUntil([&] { return answer->has_value(); }, kScriptWait);
    return *answer;
}

inline QVariant runScript(WebPageRoute *route, const QString &script) {
    const std::optional<QVariant> value = evaluate(route, script);
    EXPECT_TRUE(value.has_value()) << "the page ran no script";
    return value.value_or(QVariant());
}

// A round trip through the page: what the engine queued after the last navigation decision
// (handing a link on, an error page) has run by the time it answers.
inline bool roundTrip(WebPageRoute *route) { return evaluate(route, QStringLiteral("0")).has_value(); }

// Clicks at the view's point at until the page has seen the press (or another document, where
// the click led, has replaced it), or until reacted holds. False when no click got through.
inline ::testing::AssertionResult clickTaken(WebPageRoute *route, QPoint at,
                                             const std::function<bool()> &reacted = [] { return false; }) {
    runScript(route, QStringLiteral("window.pressesSeen = 0; window.clicksFollowed = 0;"
                                    "addEventListener('mousedown', function () { ++window.pressesSeen; }, true);"
                                    "addEventListener('click', function (e) {"
                                    "  if (window.clicksFollowed++) e.preventDefault(); }, true);"));
    for (int attempt = 0; attempt < 10; ++attempt) {
        QWidget *target = route->view()->focusProxy() ? route->view()->focusProxy() : route->view();
        if (::testing::AssertionResult tapped = WindowClicks::tapAt(target, at); !tapped)
            return tapped;
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < 1000) {
            if (reacted())
                return ::testing::AssertionSuccess();
            const QVariant seen = runScript(route, QStringLiteral("window.pressesSeen"));
            if (!seen.isValid() || seen.toInt() > 0)
                return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the page saw none of 10 clicks";
}

// A click taken, then reacted awaited.
inline bool clickUntil(WebPageRoute *route, QPoint at, const std::function<bool()> &reacted,
                       std::chrono::milliseconds wait = kScriptWait) {
    return clickTaken(route, at, reacted) && waitUntil(reacted, wait);
}

} // namespace WebPageClicks
