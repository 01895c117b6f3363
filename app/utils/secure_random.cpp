/*
 * Draws every byte separately from Qt's system generator, overwriting the whole uninitialized
 * buffer before it is returned.
 */
#include "utils/secure_random.h"

#include <QtCore/QRandomGenerator>

QByteArray secureRandomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::system();
    for (char &b : bytes)
        b = char(random->bounded(256));
    return bytes;
}
