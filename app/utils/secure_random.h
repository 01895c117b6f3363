#pragma once

#include <QtCore/QByteArray>

// count bytes, each uniform in 0..255, from the system's cryptographically secure generator.
QByteArray secureRandomBytes(int count);
