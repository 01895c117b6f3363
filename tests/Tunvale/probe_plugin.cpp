// A Qt TLS backend plugin in name only: loading it leaves a file beside it with the capabilities
// of the process that loaded it. tunvale must never load it, wherever the caller puts it.

#include <QtCore/QObject>
#include <QtCore/QtPlugin>

#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

__attribute__((constructor)) void probePluginLeavesAMark() {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void *>(&probePluginLeavesAMark), &self) == 0 || !self.dli_fname)
        return;
    const std::string mark = std::string(self.dli_fname) + ".loaded";
    const int out = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    const ssize_t n = status >= 0 ? ::read(status, buffer, sizeof buffer) : 0;
    if (out >= 0 && n > 0)
        (void)!::write(out, buffer, size_t(n));
    if (status >= 0)
        ::close(status);
    if (out >= 0)
        ::close(out);
}

} // namespace

class ProbePlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QTlsBackend")
};

#include "probe_plugin.moc"
