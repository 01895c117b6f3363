#pragma once

#include "test_support.h"

#include "vpn_app_group.h"
#include "vpn_engine/vpn_engine_plugin.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <memory>

// An environment variable set while alive; the old value (or its absence) comes back after.
class EngineScopedEnv {
public:
    EngineScopedEnv(const char *name, const QByteArray &value)
        : mName(name), mHad(qEnvironmentVariableIsSet(name)), mOld(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EngineScopedEnv() {
        if (mHad)
            qputenv(mName, mOld);
        else
            qunsetenv(mName);
    }
    EngineScopedEnv(const EngineScopedEnv &) = delete;
    EngineScopedEnv &operator=(const EngineScopedEnv &) = delete;

private:
    const char *mName;
    bool mHad;
    QByteArray mOld;
};

// A fresh container, a folder for the fake tunnel's records, a runnable stand-in core, and a
// plug-in that starts the fake tunnel with short time limits.
class VpnEngineFixture : public ::testing::Test {
protected:
    using EngineJson = nlohmann::ordered_json;

    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        QDir().mkpath(recordDir());
        core = writeScript(QStringLiteral("xray"), "echo 'Xray 1.8.24 (Xray, Penetrates Everything.) 5e20b8d (go1.22.2 linux/amd64)'\n"
                                                   "echo 'A unified platform for anti-censorship.'\n");
        script = std::make_unique<EngineScopedEnv>("FAKE_TUNVALE_SCRIPT", "connect");
        record = std::make_unique<EngineScopedEnv>("FAKE_TUNVALE_RECORD", recordDir().toUtf8());
    }

    VpnEngineOptions options() const {
        VpnEngineOptions o;
        o.tunvaleProgram = QStringLiteral(PELORA_FAKE_TUNVALE);
        o.coreProgram = core;
        o.startTimeout = std::chrono::seconds(5);
        // A tunnel's last log line comes after its stop: a busy machine may be slow to run it.
        o.stopGrace = std::chrono::seconds(10);
        o.killWait = std::chrono::seconds(2);
        o.statsInterval = std::chrono::milliseconds(30);
        o.probeTimeout = std::chrono::seconds(1);
        o.versionTimeout = std::chrono::milliseconds(800);
        o.mayAdministerNetwork = [](const QString &) { return true; };
        return o;
    }

    // A plug-in whose state events are kept in `events` (their last item: the state).
    std::unique_ptr<VpnEnginePlugin> makePlugin(VpnEngineOptions o) {
        auto plugin = std::make_unique<VpnEnginePlugin>(std::move(o));
        QObject::connect(plugin.get(), &VpnEnginePlugin::statusChanged, [this](const VpnEngineStatusEvent &e) {
            const QStringList event = eventTexts(e);
            events << event;
            if (states.isEmpty() || states.last() != event.last())
                states << event.last();
        });
        return plugin;
    }
    std::unique_ptr<VpnEnginePlugin> makePlugin() { return makePlugin(options()); }
    // One whose stop grace leaves a tunvale --clean time to start and end on a loaded machine.
    std::unique_ptr<VpnEnginePlugin> makePluginWithLongGrace() {
        VpnEngineOptions o = options();
        o.stopGrace = std::chrono::seconds(10);
        return makePlugin(std::move(o));
    }
    // Started with the kill switch on or off, and connected.
    static void startWithKillSwitch(VpnEnginePlugin &plugin, bool killSwitch) {
        VpnEngineStartRequest request = startRequest();
        request.killSwitchBlocking = killSwitch;
        EXPECT_TRUE(runTask(plugin.startEngine(std::move(request))).ok());
        ASSERT_TRUE(waitUntil([&] { return plugin.state() == VpnEngineState::connected; }));
    }

    // An event as one line of texts: the time connected, the four counters, the state.
    static QStringList eventTexts(const VpnEngineStatusEvent &e) {
        return {e.connectedFor,
                QString::number(e.uploadSpeed),
                QString::number(e.downloadSpeed),
                QString::number(e.uploadTotal),
                QString::number(e.downloadTotal),
                vpnEngineStateName(e.state)};
    }

    static VpnEngineStartRequest startRequest(EngineJson config = EngineJson{{"outbounds", EngineJson::array({EngineJson{{"protocol", "freedom"}}})}}) {
        return VpnEngineStartRequest{.remark = QStringLiteral("node"), .config = std::move(config)};
    }

    // The failure, for a test's message; empty for success.
    template <typename T>
    static QString failureOf(const VpnEngineResult<T> &result) {
        return result.ok() ? QString() : result.failure().describe();
    }

    // Starts and waits for the fake tunnel to say it is connected.
    void startConnected(VpnEnginePlugin &plugin) {
        const VpnEngineDone started = runTask(plugin.startEngine(startRequest()));
        ASSERT_TRUE(started.ok()) << failureOf(started).toStdString();
        ASSERT_TRUE(waitUntil([&] { return plugin.state() == VpnEngineState::connected; })) << vpnEngineStateName(plugin.state()).toStdString();
    }

    QString writeScript(const QString &name, const QByteArray &body) {
        const QString path = scratch.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QString recordDir() const { return scratch.path() + QStringLiteral("/records"); }
    // The fake tunnels' records, one per process (file name: its pid).
    QStringList recordedPids() const {
        QStringList pids;
        for (const QString &name : QDir(recordDir()).entryList({QStringLiteral("*.txt")}, QDir::Files))
            pids << name.chopped(4);
        return pids;
    }
    void clearRecords() const {
        for (const QString &pid : recordedPids())
            QFile::remove(recordDir() + QLatin1Char('/') + pid + QStringLiteral(".txt"));
    }
    QByteArray recordOf(const QString &pid) const {
        QFile file(recordDir() + QLatin1Char('/') + pid + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool processAlive(const QString &pid) {
        // A zombie still answers kill(0): it counts as gone once its state says so.
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        const QByteArray stat = status.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        return close < 0 || stat.mid(close + 2, 1) != "Z";
    }

    static QString containerFile(const char *name) {
        return VpnAppGroup::containerPath() + QLatin1Char('/') + QLatin1String(name);
    }
    static QByteArray readContainerFile(const char *name) {
        QFile file(containerFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeContainerFile(const char *name, const QByteArray &data) {
        QFile file(containerFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    // The messages of the tunnel log, without their time stamps.
    static QStringList logMessages() {
        QStringList messages;
        for (const QByteArray &line : readContainerFile(VpnAppGroup::tunnelLogFileName).split('\n')) {
            if (line.isEmpty())
                continue;
            const qsizetype close = line.indexOf("] ");
            messages << QString::fromUtf8(close < 0 ? line : line.mid(close + 2));
        }
        return messages;
    }

    TempXdg xdg;
    QTemporaryDir scratch;
    QString core;
    std::unique_ptr<EngineScopedEnv> script;
    std::unique_ptr<EngineScopedEnv> record;
    QList<QStringList> events;
    QStringList states; // the states the events went through, repeats folded
};
