// Preloaded into tunvale by a test: records every Qt variable the program reads from the start of
// main until it clears its environment, into the file GETENV_PROBE_REPORT names. tunvale must clear
// it before Qt reads any, or a caller's QT_* would steer a program that holds CAP_NET_ADMIN.
// (QtCore's own load-time initialisers read two harmless ones, QT_NO_CPU_FEATURE and QT_HASH_SEED,
// before any main runs; no program can help that.)

#include <dlfcn.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

using GetenvFn = char *(*)(const char *);
using ClearenvFn = int (*)();

char reportPath[4096];
bool inMain = false;
bool cleared = false;
using MainFn = int (*)(int, char **, char **);
MainFn programMain = nullptr;
// Names read before the clearing, one a line; what the report says when the clearing comes.
char readBefore[8192];
size_t readBeforeLength = 0;
// Qt variables read after it: proof that the probe sees Qt's reads at all.
unsigned readAfter = 0;

void append(const char *text) {
    const size_t length = std::strlen(text);
    if (readBeforeLength + length + 1 >= sizeof readBefore)
        return;
    std::memcpy(readBefore + readBeforeLength, text, length);
    readBeforeLength += length;
    readBefore[readBeforeLength++] = '\n';
}

void writeReport(const char *state) {
    if (!reportPath[0])
        return;
    const int out = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return;
    char line[64];
    const int n = __builtin_snprintf(line, sizeof line, "%s\nread after: %u\n", state, readAfter);
    (void)!::write(out, line, size_t(n));
    (void)!::write(out, readBefore, readBeforeLength);
    ::close(out);
}

GetenvFn realGetenv() {
    static const auto real = reinterpret_cast<GetenvFn>(::dlsym(RTLD_NEXT, "getenv"));
    return real;
}

__attribute__((constructor)) void probeStarts() {
    if (const char *path = realGetenv()("GETENV_PROBE_REPORT"))
        std::strncpy(reportPath, path, sizeof reportPath - 1);
}

__attribute__((destructor)) void probeEnds() {
    writeReport(!inMain ? "main never ran" : cleared ? "cleared" : "never cleared");
}

void note(const char *name) {
    if (!name || std::strncmp(name, "QT_", 3) != 0)
        return;
    if (cleared)
        ++readAfter;
    else if (inMain)
        append(name);
}

int watchedMain(int argc, char **argv, char **environment) {
    inMain = true;
    return programMain(argc, argv, environment);
}

} // namespace

// glibc calls the program's main from here: the probe calls it through watchedMain instead.
extern "C" int __libc_start_main(MainFn main, int argc, char **argv, void (*init)(), void (*fini)(),
                                 void (*loaderFini)(), void *stackEnd) {
    using StartFn = int (*)(MainFn, int, char **, void (*)(), void (*)(), void (*)(), void *);
    const auto real = reinterpret_cast<StartFn>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    programMain = main;
    return real(watchedMain, argc, argv, init, fini, loaderFini, stackEnd);
}

extern "C" char *getenv(const char *name) {
    note(name);
    return realGetenv()(name);
}

extern "C" char *secure_getenv(const char *name) {
    note(name);
    static const auto real = reinterpret_cast<GetenvFn>(::dlsym(RTLD_NEXT, "secure_getenv"));
    return real(name);
}

extern "C" int clearenv() {
    static const auto real = reinterpret_cast<ClearenvFn>(::dlsym(RTLD_NEXT, "clearenv"));
    cleared = true;
    writeReport("cleared");
    return real();
}
