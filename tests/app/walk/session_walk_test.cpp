// A user's session through the whole App, every step a click or key press at the window: five
// imports of the sample subscription from the VPN tab, one that fails, a restart over the same
// files, another import, then Anna signs in and opens a support ticket whose provider answer is
// about 5 MB of Cyrillic text. Run under the sanitised build, any memory fault on the way fails.

#include "app/walk/walk_app.h"
#include "window_clicks.h"

#include "shell/screens/main_shell.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"

#include "support/widgets/chat_bubble_text.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPlainTextEdit>

namespace {

constexpr int kVpnTab = 3;
constexpr int kSupportTab = 0;

class SessionWalkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString()); }

    QMainWindow *window() const { return app.window(); }
    // The visible widget named name, once there is one (nullptr on time-out).
    QWidget *waitForVisible(const QString &name, std::chrono::seconds timeout = std::chrono::seconds(10)) const {
        QWidget *found = nullptr;
        WalkApp::runUntil([&] {
            found = nullptr;
            for (QWidget *w : window()->findChildren<QWidget *>(name))
                if (w->isVisible())
                    found = w;
            return found != nullptr;
        }, timeout);
        return found;
    }
    bool clickNamed(const QString &name) {
        QWidget *w = waitForVisible(name);
        // An opening page may still be sliding in: click once it is where it is drawn.
        return w && WalkApp::runUntil([&] { return WindowClicks::clickWidget(window(), w); }, std::chrono::seconds(3));
    }

    // Subscription cards shown on the VPN tab (their title is the subscription's, or the provider's
    // once an order of the account names it).
    int subscriptionTitles() const {
        int shown = 0;
        for (auto *title : window()->findChildren<KitElidedLabel *>(QStringLiteral("vpnSubTitle")))
            shown += title->isVisible() && !title->text().isEmpty();
        return shown;
    }

    // "+" → "URL подписки", the text typed over whatever the field holds, "Импорт"; returns the
    // message the import ends with.
    QString importThroughTheWindow(const QString &url) {
        MessageBar *before = window() ? MessageBar::current(window()->centralWidget()) : nullptr;
        QPointer<MessageBar> previous(before);
        if (!clickNamed(QStringLiteral("vpnImportButton")))
            return QStringLiteral("<no import button>");
        if (!clickNamed(QStringLiteral("vpnImportMenu.url")))
            return QStringLiteral("<no menu entry>");
        auto *field = qobject_cast<KitTextArea *>(waitForVisible(QStringLiteral("vpnImportDialogField")));
        if (!field)
            return QStringLiteral("<no dialog>");
        if (!WalkApp::runUntil([&] { return field->editor()->hasFocus(); }, std::chrono::seconds(3)))
            return QStringLiteral("<field not focused>");
        WindowClicks::key(Qt::Key_A, Qt::ControlModifier);
        WindowClicks::type(url);
        EXPECT_EQ(field->text().toStdString(), url.toStdString());
        if (!WalkApp::runUntil([&] { return WindowClicks::clickText(window(), QStringLiteral("Импорт")); },
                               std::chrono::seconds(3)))
            return QStringLiteral("<no Импорт button>");
        QString message;
        WalkApp::runUntil([&] {
            MessageBar *bar = MessageBar::current(window()->centralWidget());
            if (!bar || bar == previous.data() || bar->isDismissed())
                return false;
            message = bar->text();
            return true;
        }, std::chrono::seconds(15));
        return message;
    }

    FakeBackend backend;
    TempXdg xdg;
    WalkApp app{backend};
};

} // namespace

TEST_F(SessionWalkTest, ImportsRestartAndAHugeSupportAnswer) {
    ASSERT_TRUE(app.start(750, 900));
    ASSERT_TRUE(app.clickTab(kVpnTab));
    ASSERT_TRUE(WalkApp::runUntil([&] { return app.shell()->selectedTab() == kVpnTab; }));

    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(importThroughTheWindow(app.subscriptionUrl()).toStdString(), "Импортировано узлов: 3") << "import " << i;
    EXPECT_EQ(backend.requestCount("GET", "/api/v1/public/subscription/{token}"), 5);

    // A token the backend does not know: an error message, and the subscription stays.
    const QString failed = importThroughTheWindow(app.subscriptionUrl(QStringLiteral("ffffffffffffffffffffffffffffffffffffffff")));
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_FALSE(failed.startsWith(QStringLiteral("Импортировано"))) << failed.toStdString();
    EXPECT_FALSE(failed.startsWith(QLatin1Char('<'))) << failed.toStdString();
    EXPECT_EQ(subscriptionTitles(), 1);

    // A new start over the same files: the subscription is back on the VPN tab.
    app.stop();
    ASSERT_TRUE(app.start(750, 900));
    ASSERT_TRUE(app.clickTab(kVpnTab));
    EXPECT_TRUE(WalkApp::runUntil([&] { return subscriptionTitles() == 1; })) << "the active subscription is not restored";
    EXPECT_EQ(importThroughTheWindow(app.subscriptionUrl()).toStdString(), "Импортировано узлов: 3");

    // Anna, then a ticket whose provider answered with about 5 MB of text.
    QString huge;
    huge.reserve(2'600'000);
    while (huge.size() < 2'600'000)
        huge += QStringLiteral("Очень длинный ответ провайдера. ");
    backend.setAnswer("GET", "/api/v1/me/support/messages",
                      FakeResponse::json({{"ticketId", "t-anna-shchit"},
                                          {"ticketStatus", "open"},
                                          {"messages", FakeJson::array({{{"id", "m1"}, {"text", huge.toStdString()},
                                                                         {"fromUser", false},
                                                                         {"createdAt", "2025-03-07T09:06:00Z"}}})}}));
    ASSERT_TRUE(app.signInThroughProfile());
    ASSERT_TRUE(app.clickTab(kSupportTab));
    ASSERT_TRUE(clickNamed(QStringLiteral("supportTicketHubCard")));
    // 5 MB of JSON read and laid out under the sanitisers take a while.
    QWidget *text = waitForVisible(QStringLiteral("chatBubbleText"), std::chrono::seconds(60));
    ASSERT_NE(text, nullptr) << "the conversation did not open";
    auto *bubbleText = qobject_cast<ChatBubbleText *>(text);
    ASSERT_NE(bubbleText, nullptr);
    const QString shown = bubbleText->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Очень длинный ответ провайдера. Очень"))) << shown.left(80).toStdString();
    EXPECT_LT(shown.size(), huge.size());
    EXPECT_EQ(app.strayWindows().join(QStringLiteral(", ")).toStdString(), "");
    app.stop();
}
