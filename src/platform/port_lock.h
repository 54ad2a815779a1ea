// Who holds a serial device: the lock files serial programs leave beside it, and whether their owner lives.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tessaro {

// The program named by a live lock.
struct LockHolder {
    qint64 pid = 0;
    QString program; // its process name ("tessaro-cli"), or the name the lock file gives
};

// The lock file name Qt's serial port and the UUCP tools give the device: "LCK..ttyUSB0" for
// /dev/ttyUSB0, "LCK..pts_7" for /dev/pts/7. device is the resolved path.
QString lock_file_name(const QString& device);

// The lock folders of this machine in the order Qt's serial port tries them, then the UUCP ones:
// each once, by its real path (/var/lock is often a link to /run/lock); missing ones left out.
QStringList lock_folders();

// What the lock files of a device say.
struct DeviceLock {
    bool found = false;                // a lock file exists
    std::optional<LockHolder> holder;  // its owner, when that process still runs
    // A lock file whose process has ended and that this user may not remove (another user's, in
    // the sticky /run/lock), in the folder Qt's serial port keeps the device's lock in: Qt takes it
    // as stale, cannot remove it and refuses the device, although nothing holds it.
    QString stuck_file;
};

// Reads the device's lock files in the lock folders (/run/lock, /var/lock, /tmp, ...). A lock
// naming a process that has ended (a killed program's leftover), or whose process id now runs
// another program than the lock names, has no holder.
DeviceLock read_device_lock(const QString& device);

// "tessaro-cli (pid 4242)".
QString holder_text(const LockHolder& holder);

} // namespace tessaro
