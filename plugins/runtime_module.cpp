/*
 * Finds this library's folder by asking dladdr about the function's own address; otherwise returns
 * the bare name.
 */
#include "runtime_module.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

QString runtimeModulePath(const QString &name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&runtimeModulePath), &info) && info.dli_fname)
        return QDir(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath()).filePath(name);
    return name;
}
