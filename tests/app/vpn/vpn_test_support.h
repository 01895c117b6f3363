#pragma once

#include <QtCore/QString>

#include <ostream>

// Configuration texts in failure messages as text, not as lists of UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
