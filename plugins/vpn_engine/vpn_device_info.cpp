/*
 * Describes this device by a hashed id, the OS and a model name. current() gathers the raw values
 * from QSysInfo and the DMI product name, and the other methods clean or hash them.
 */
#include "vpn_engine/vpn_device_info.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QSysInfo>

namespace {

constexpr qsizetype kMaxDeviceText = 64;

QString dmiProductName() {
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256));
}

} // namespace

QString VpnDeviceIdentity::printable(const QString &text) {
    QString out;
    for (const QChar c : text) {
        // Control characters vanish before simplified() could turn them into spaces: "A\nB"
        // becomes "AB".
        if (c.isPrint())
            out += c;
    }
    return out.simplified().left(kMaxDeviceText);
}

QString VpnDeviceIdentity::hwidFromMachineId(const QByteArray &machineId) {
    if (machineId.trimmed().isEmpty())
        return {};
    // machine-id(5): expose an application-specific hash of the id, never the id itself.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The prefix is part of the hash input, so changing it changes every device's id.
    hash.addData("com.vanter.thepelora/hwid:");
    hash.addData(machineId.trimmed());
    // 32 hex digits keep the first 16 of the hash's 32 bytes.
    return QString::fromLatin1(hash.result().toHex().left(32));
}

VpnDeviceIdentity VpnDeviceIdentity::current() {
    QString version = QSysInfo::productVersion();
    if (version.isEmpty() || version == QLatin1String("unknown"))
        version = QSysInfo::kernelVersion();
    QString model = printable(dmiProductName());
    // Firmware placeholders say nothing about the machine.
    if (model.isEmpty() || model.compare(QLatin1String("To be filled by O.E.M."), Qt::CaseInsensitive) == 0)
        model = QStringLiteral("PC");
    return {
        .hwid = hwidFromMachineId(QSysInfo::machineUniqueId()),
        .os = QStringLiteral("linux"),
        .osVersion = printable(version),
        .model = model,
    };
}
