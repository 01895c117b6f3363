#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// What the engine tells subscription servers about this device.
struct VpnDeviceIdentity {
    QString hwid;      // stable per machine; empty when the machine has no id
    QString os;        // "linux"
    QString osVersion; // the distribution's version, else the kernel's
    QString model;     // the machine's product name, else "PC"

    // This machine.
    static VpnDeviceIdentity current();
    // The device id derived from a machine id: 32 lower-case hexadecimal digits of a keyed
    // digest, so the raw machine id (which other programs use) never leaves the machine.
    static QString hwidFromMachineId(const QByteArray &machineId);
    // Printable text only (it ends up in request headers), at most 64 characters.
    static QString printable(const QString &text);
};
