#pragma once

#include <QtCore/QString>

// Where a module opened on first use (Qt Multimedia's camera, Qt WebEngine's pages) lies: beside
// this library, in the build's lib/ folder or wherever both are installed. QLibrary adds the
// platform's prefix and suffix to the returned path.
QString runtimeModulePath(const QString &name);
