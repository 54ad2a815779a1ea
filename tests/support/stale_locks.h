// Port lock files in the shared lock folders: those a killed program leaves, removed by the test that
// killed it, and the folder a test plants a lock in.
#pragma once

#include "platform/port_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tessaro::test {

// Removes every serial port lock (LCK..*) that names `pid` as its holder. A test that kills a
// program holding a port calls it: the kernel hands a freed pseudo-terminal number to the next one
// opened, and a later test on that number (perhaps as another user, who may not remove a lock in
// the sticky lock folder) would meet the dead program's lock.
inline void remove_locks_of(qint64 pid) {
    if (pid <= 0) return;
    for (const QString& dir : lock_folders()) {
        for (const QString& name : QDir(dir).entryList({QStringLiteral("LCK..*")}, QDir::Files)) {
            QFile lock(dir + QLatin1Char('/') + name);
            if (!QFileInfo(lock).isFile() || !lock.open(QIODevice::ReadOnly)) continue;
            const QByteArray holder = lock.readLine(64).trimmed();
            lock.close();
            if (holder.toLongLong() == pid) lock.remove();
        }
    }
}

// The folder a serial port's lock goes to when none exists yet, as Qt's serial port picks it (the
// first writable lock folder); empty where the test may write to none.
inline QString writable_lock_folder() {
    for (const QString& dir : lock_folders())
        if (QFileInfo(dir).isWritable()) return dir;
    return {};
}

} // namespace tessaro::test
