#include "port_lock.h"

#include "regular_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

// The folders Qt's serial port tries, in its order, and the UUCP ones.
const char* const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

// A lock file holds a process id, a program and a host name: a few lines.
constexpr qint64 kMaxLockFileBytes = 1024;

bool process_lives(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString process_name(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

// The file name of the program the process runs; empty where it may not be seen (another user's).
QString executable_name(qint64 pid) {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName();
}

// Whether this user may delete the file: write access to the folder and, where the folder is
// sticky (/run/lock, /tmp), owning the file or the folder; root may always.
bool removable_by_this_user(const QString& dir, const QString& path) {
    const uid_t me = ::geteuid();
    if (me == 0) return true;
    const QByteArray folder = QFile::encodeName(dir);
    struct stat folder_st {};
    struct stat file_st {};
    if (::stat(folder.constData(), &folder_st) != 0 || ::lstat(QFile::encodeName(path).constData(), &file_st) != 0)
        return true; // gone meanwhile: nothing left to remove
    if (::access(folder.constData(), W_OK | X_OK) != 0) return false;
    return !(folder_st.st_mode & S_ISVTX) || file_st.st_uid == me || folder_st.st_uid == me;
}

} // namespace

QString lock_file_name(const QString& device) {
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

QStringList lock_folders() {
    QStringList folders;
    for (const char* folder : kLockFolders) {
        // /var/lock is often a link to /run/lock: one folder, listed once.
        const QString dir = QFileInfo(QString::fromLatin1(folder)).canonicalFilePath();
        if (!dir.isEmpty() && !folders.contains(dir)) folders << dir;
    }
    return folders;
}

DeviceLock read_device_lock(const QString& device) {
    DeviceLock lock;
    const QString name = lock_file_name(device);
    bool qts_folder_seen = false;
    for (const QString& dir : lock_folders()) {
        const QString path = dir + QLatin1Char('/') + name;
        const bool exists = QFileInfo::exists(path);
        // The folder Qt's serial port keeps this device's lock in: the first readable one that
        // holds it already or may be written. A stale lock anywhere else never stops an open.
        const QFileInfo folder(dir);
        const bool qts_folder = !qts_folder_seen && folder.isReadable() && (exists || folder.isWritable());
        qts_folder_seen = qts_folder_seen || qts_folder;
        if (!exists) continue;
        lock.found = true;
        // The lock folders are open to every user: a FIFO or a device planted there is never read.
        const auto bytes = read_regular_file(path, kMaxLockFileBytes);
        if (!std::holds_alternative<QByteArray>(bytes)) continue;
        // Qt writes "pid\nprogram\nhost\n", UUCP tools the pid in ten columns.
        const QList<QByteArray> lines = std::get<QByteArray>(bytes).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        if (!ok) continue;
        // A process id used again by another program after the holder died: Qt's serial port
        // takes such a lock as stale too, when the program named in it is not the one running.
        const QString named = QString::fromLocal8Bit(lines.value(1).trimmed());
        const bool lives = process_lives(pid);
        const QString running = lives ? executable_name(pid) : QString();
        const bool ended = !lives ||
                           (!named.isEmpty() && !running.isEmpty() && QFileInfo(named).fileName() != running);
        if (ended) {
            if (qts_folder && !removable_by_this_user(dir, path)) lock.stuck_file = path;
            continue;
        }
        LockHolder holder;
        holder.pid = pid;
        holder.program = process_name(pid);
        if (holder.program.isEmpty()) holder.program = named;
        lock.holder = holder;
        return lock;
    }
    return lock;
}

QString holder_text(const LockHolder& holder) {
    const QString program = holder.program.isEmpty() ? QStringLiteral("a program") : holder.program;
    return QStringLiteral("%1 (pid %2)").arg(program).arg(holder.pid);
}

} // namespace tessaro
