#include "test_support.h"

#include "link_receiver/linux_link_receiver.h"
#include "link_receiver/single_instance.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

TEST(LinkFromArguments, FirstArgumentWithAScheme) {
    EXPECT_EQ(linkFromArguments({QStringLiteral("thepelora"), QStringLiteral("--verbose"), QStringLiteral("/home/u/file"),
                                 QStringLiteral("thepelora://catalog/provider/p1"), QStringLiteral("https://x.example")}),
              QUrl(QStringLiteral("thepelora://catalog/provider/p1")));
    EXPECT_EQ(linkFromArguments({QStringLiteral("happ://add/x")}), std::nullopt); // the program itself
    EXPECT_EQ(linkFromArguments({QStringLiteral("thepelora"), QStringLiteral("plain")}), std::nullopt);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QString name() const { return dir.path() + QStringLiteral("/links.sock"); }
    QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsLinkToTheRunningInstance) {
    auto first = std::make_unique<SingleInstance>(name());
    auto *server = first.get();
    ASSERT_TRUE(first->forwardOrListenWith(std::nullopt));
    ASSERT_TRUE(server->isListening());
    LinuxLinkReceiver receiver(std::nullopt, std::move(first));
    QSignalSpy links(&receiver, &LinkReceiver::linkReceived);

    SingleInstance second(name());
    EXPECT_FALSE(second.forwardOrListenWith(QUrl(QStringLiteral("thepelora://catalog/provider/p%201"))));
    EXPECT_FALSE(second.isListening());
    ASSERT_TRUE(waitUntil([&] { return links.count() == 1; }));
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("thepelora://catalog/provider/p%201")));

    // A start without a link still ends, and delivers nothing.
    SingleInstance third(name());
    EXPECT_FALSE(third.forwardOrListenWith(std::nullopt));
    SingleInstance fourth(name());
    EXPECT_FALSE(fourth.forwardOrListenWith(QUrl(QStringLiteral("happ://add/x"))));
    ASSERT_TRUE(waitUntil([&] { return links.count() == 2; }));
    EXPECT_EQ(links.at(1).at(0).toUrl(), QUrl(QStringLiteral("happ://add/x")));
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedInstanceIsReplaced) {
    QFile stale(name());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(name());
    EXPECT_TRUE(instance.forwardOrListenWith(std::nullopt));
    EXPECT_TRUE(instance.isListening());

    QSignalSpy messages(&instance, &SingleInstance::messageReceived);
    SingleInstance later(name());
    EXPECT_TRUE(later.forwardToRunning(QStringLiteral("thepelora://catalog")));
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; }));
}

TEST_F(SingleInstanceTest, InitialLinkIsKept) {
    LinuxLinkReceiver receiver(QUrl(QStringLiteral("thepelora://catalog")), nullptr);
    EXPECT_EQ(runTask(receiver.initialLink()), QUrl(QStringLiteral("thepelora://catalog")));
}
