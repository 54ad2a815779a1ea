// A port the user may not open: the operator is told once per device where it is seen, the status
// lines keep their texts, and the tooltips name both the port's link and the device behind it; a
// port blocked by a dead program's lock file this user may not remove names that file.
// The refusal is the kernel's own (EACCES on a pseudo-terminal slave with its permissions taken
// away): as root the test drops to "nobody" before anything else runs, root opening everything.
#include "link_fixture.h"
#include "link/mscomm.h"
#include "platform/paths.h"
#include "platform/serial_device_map.h"
#include "platform/port_list.h"
#include "platform/port_lock.h"
#include "support/pty_pair.h"
#include "support/stale_locks.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro;
using tessaro::test::LinkFixture;
using tessaro::test::PtyPair;

namespace {

bool set_mode(const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

// Whether the kernel refuses this process a file without permissions (not so for root).
bool refusals_are_real(const QString& path) {
    if (!set_mode(path, 0)) return false;
    const bool refused = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
    set_mode(path, 0620);
    return refused;
}

// A pseudo-terminal behind a lock file that root's program left when it ended in `folder`, made
// while the test is still root: the lock folders are sticky, so the test, as nobody, may not remove
// it, and neither may Qt's serial port, which takes it as stale where it looks. A root child
// removes the file when the test ends, however it ends (it waits for its pipe to close).
struct StuckLock {
    std::unique_ptr<PtyPair> pty;
    QString lock_path;

    void make(const QString& folder) {
        if (::geteuid() != 0 || folder.isEmpty()) return;
        pty = std::make_unique<PtyPair>();
        if (!pty->ok() || !set_mode(pty->slavePath(), 0666)) return;
        const pid_t ended = ::fork();
        if (ended == 0) ::_exit(0);
        ::waitpid(ended, nullptr, 0);
        QFile lock(folder + '/' + lock_file_name(QFileInfo(pty->slavePath()).canonicalFilePath()));
        if (!lock.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
        lock.write(QByteArray::number(ended) + "\ntessaro\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return;
        const QByteArray name = QFile::encodeName(lock.fileName());
        if (::fork() == 0) {
            ::close(pipe_fds[1]);
            char byte;
            while (::read(pipe_fds[0], &byte, 1) > 0) {
            }
            ::unlink(name.constData());
            ::_exit(0);
        }
        ::close(pipe_fds[0]);
        ::fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
        lock_path = lock.fileName();
    }
};
StuckLock g_stuck;     // in the folder Qt's serial port keeps its locks in
StuckLock g_elsewhere; // in a later lock folder, which Qt's serial port does not look at

// A sticky lock folder after the one Qt's serial port writes to (/tmp, /var/tmp), if any.
QString later_lock_folder() {
    const QStringList folders = lock_folders();
    const qsizetype qts = folders.indexOf(tessaro::test::writable_lock_folder());
    for (qsizetype i = qts + 1; qts >= 0 && i < folders.size(); ++i) {
        struct stat st {};
        if (::stat(QFile::encodeName(folders[i]).constData(), &st) == 0 && (st.st_mode & S_ISVTX) &&
            (st.st_mode & S_IWOTH))
            return folders[i];
    }
    return {};
}

} // namespace

class TstPortAccess : public QObject {
    Q_OBJECT
    std::unique_ptr<LinkFixture> t;
    Form1& form() { return t->form(); }

private slots:
    void init() { t = std::make_unique<LinkFixture>(); }
    void cleanup() { t.reset(); }

    void deniedIsToldOncePerDevice() {
        // Catches a refused port told only in a tooltip (the operator sees "COM Close" and nothing
        // else), told again at every supervisor tick, told with a blocking box that stops the link,
        // or told by changing the status texts.
        QVERIFY(t->startPty(3));
        PtyPair second;
        QVERIFY(second.ok() && t->f.xdg.mapPort(4, second.slavePath()));
        if (!refusals_are_real(t->pty->slavePath())) QSKIP("the kernel does not refuse this user a file");
        QVERIFY(set_mode(t->pty->slavePath(), 0));
        QVERIFY(set_mode(second.slavePath(), 0));

        for (int tick = 0; tick < 4; ++tick) {
            form().Timer3_Timer();
            form().Timer1_Timer();
        }
        QVERIFY(!form().MSComm1->PortOpen());
        QCOMPARE(form().MSComm1->lastOpenFailure(), OpenFailure::PermissionDenied);
        QCOMPARE(form().Text39->text(), QStringLiteral("COM Close"));
        QCOMPARE(form().Text40->text(), QStringLiteral("Connection Fail"));
        QCOMPARE(form().Text38->text(), QStringLiteral("COM3"));
        QVERIFY(t->f.user.messages.isEmpty()); // nothing waits for the operator
        QCOMPARE(t->f.user.notices.size(), 1);
        const MessageRequest& told = t->f.user.notices.constFirst();
        QCOMPARE(told.title, QStringLiteral("System prompt"));
        for (const QString& part : {t->pty->slavePath(), QStringLiteral("permission denied"), QStringLiteral("dialout"),
                                    QStringLiteral("sudo usermod -aG dialout $USER"), QStringLiteral("log in again")})
            QVERIFY2(told.text.contains(part), qPrintable(part + " missing in: " + told.text));
        // The tooltips say it too, naming the link and the device.
        QVERIFY(form().Text39->toolTip().contains(QStringLiteral("dialout")));
        QVERIFY(form().Text38->toolTip().contains(paths::port_map_entry(3)));
        QVERIFY(form().Text38->toolTip().contains(t->pty->slavePath()));

        // Another refused device is told once too; the first one is not told again.
        t->choosePort(4);
        for (int tick = 0; tick < 3; ++tick) form().Timer3_Timer();
        QCOMPARE(t->f.user.notices.size(), 2);
        QVERIFY(t->f.user.notices.constLast().text.contains(second.slavePath()));
        t->choosePort(3);
        for (int tick = 0; tick < 3; ++tick) form().Timer3_Timer();
        QCOMPARE(t->f.user.notices.size(), 2);

        // Once allowed, the port opens on the next tick, with no further word.
        QVERIFY(set_mode(t->pty->slavePath(), 0600));
        form().Timer3_Timer();
        QVERIFY(form().MSComm1->PortOpen());
        QCOMPARE(t->f.user.notices.size(), 2);
        QVERIFY(t->f.user.messages.isEmpty());
    }

    void endedProgramsLockNamed() {
        // Catches a port refused because of a lock file its dead owner left, which this user may
        // not remove, told as "held by another program" (or brltty) with nothing to act on, and
        // the Ports list calling that port free.
        if (g_stuck.lock_path.isEmpty()) QSKIP("needs root to leave another user's lock file");
        const QString device = QFileInfo(g_stuck.pty->slavePath()).canonicalFilePath();
        QVERIFY(t->f.xdg.mapPort(5, g_stuck.pty->slavePath()));
        t->choosePort(5);
        for (int tick = 0; tick < 3; ++tick) form().Timer3_Timer();
        QVERIFY(!form().MSComm1->PortOpen());
        QCOMPARE(form().MSComm1->lastOpenFailure(), OpenFailure::Busy);
        const QString tip = form().Text39->toolTip();
        QVERIFY2(tip.contains(g_stuck.lock_path) && tip.contains(QStringLiteral("a program that has ended")) &&
                     tip.contains(QStringLiteral("may not remove")),
                 qPrintable(tip));

        QString holder, lock_file;
        QCOMPARE(check_port_access(device, &holder, &lock_file), PortAccess::Busy);
        QVERIFY(holder.isEmpty());
        QCOMPARE(lock_file, g_stuck.lock_path);
        PortEntry entry;
        entry.access = PortAccess::Busy;
        entry.lock_file = lock_file;
        QVERIFY2(access_text(entry).contains(g_stuck.lock_path), qPrintable(access_text(entry)));
        QVERIFY(port_json(entry).contains("\"lock_file\""));
    }

    void endedProgramsLockElsewhereIsNoBar() {
        // Catches a port called busy, and never opened, for another user's dead lock in a folder
        // Qt's serial port does not keep its locks in.
        if (g_elsewhere.lock_path.isEmpty()) QSKIP("needs root and a second sticky lock folder");
        const QString device = QFileInfo(g_elsewhere.pty->slavePath()).canonicalFilePath();
        QString holder, lock_file;
        QCOMPARE(check_port_access(device, &holder, &lock_file), PortAccess::Free);
        QVERIFY(holder.isEmpty() && lock_file.isEmpty());
        QVERIFY(t->f.xdg.mapPort(6, g_elsewhere.pty->slavePath()));
        t->choosePort(6);
        for (int tick = 0; tick < 3 && !form().MSComm1->PortOpen(); ++tick) form().Timer3_Timer();
        QVERIFY(form().MSComm1->PortOpen());
    }

    void tooltipNamesLinkAndDevice() {
        // Catches a tooltip that names only the port map's link ("…/ports/com3"), not the device
        // the operator knows (/dev/pts/N, a /dev/serial/by-id name).
        QVERIFY(t->startPty(3));
        QVERIFY(t->open());
        const QString tip = form().Text38->toolTip();
        QVERIFY2(tip.startsWith(paths::port_map_entry(3)), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral(" \u2192 ") + QFileInfo(t->pty->slavePath()).canonicalFilePath()),
                 qPrintable(tip));
        QVERIFY(form().Text39->toolTip().isEmpty());

        // A link that leads nowhere says where it points.
        form().MSComm1->setPortOpen(false);
        t->f.xdg.unmapPort(3);
        QVERIFY(QFile::link(QStringLiteral("/dev/no-such-tessaro-device"), paths::port_map_entry(3)));
        form().Timer3_Timer();
        QVERIFY(!form().MSComm1->PortOpen());
        QVERIFY2(form().Text38->toolTip().contains(QStringLiteral("/dev/no-such-tessaro-device (missing)")),
                 qPrintable(form().Text38->toolTip()));
    }
};

int main(int argc, char** argv) {
    g_stuck.make(tessaro::test::writable_lock_folder());
    g_elsewhere.make(later_lock_folder());
    // Root opens files whatever their permissions: drop to "nobody" first, while nothing else runs.
    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            perror("dropping to nobody");
        }
    }
    QApplication app(argc, argv);
    TstPortAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_port_access.moc"
