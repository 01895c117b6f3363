#include "data/app_data_folders.h"
#include "startup/screens/app_main.h"
#include "main_window.h"

#include "link_receiver/single_instance.h"
#include "linux_platform.h"

#include <QtWidgets/QApplication>

#include <exception>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ThePelora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("thepelora"));
    registerLinuxPlatform();
    // A second start hands its link to the running instance and ends here.
    if (!SingleInstance::forwardOrListen(QCoreApplication::arguments()))
        return 0;
    // Installs from before the data was private keep no file readable by others; once, before
    // the App opens any of them.
    AppDataFolders::tightenExisting();

    // The window opens at once in the launch colour; the App fills it once its first start-up
    // steps have run (the Firebase block may wait on the network).
    MainWindow window;
    window.show();
    auto start = [&window]() -> QCoro::Task<> {
        try {
            co_await appMain(&window);
        } catch (const std::exception &e) {
            qCritical("start-up failed: %s", e.what());
        }
    };
    start();
    return app.exec();
}
