#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QLockFile;
class QMainWindow;

// The program's entry points in the host module (libthepelora_host.so: the App, the platform
// layers and the VPN engine's channel). The program loads it once its splash is painted, or
// before any window when the start may end by handing its link over.
extern "C" {

// Hands the command line's link to a running instance, or makes this process the instance: -1
// when it is (it listens for later starts and keeps the link for the App), else the exit code.
// serverName: the instance socket (empty when there is no private folder for it); heldLock: its
// lock, which the program took (the module owns it from here), or null.
int thepeloraClaimInstance(const QStringList *arguments, const QString *serverName, QLockFile *heldLock);
using ThepeloraClaimInstance = int (*)(const QStringList *, const QString *, QLockFile *);

// Starts the App in window, which shows the splash. keepAlive holds what must live until the
// window has gone (the VPN engine's channel).
void thepeloraStart(QMainWindow *window, std::shared_ptr<void> *keepAlive);
using ThepeloraStart = void (*)(QMainWindow *, std::shared_ptr<void> *);
}
