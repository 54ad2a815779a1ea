// Port numbers resolved against the system's serial devices: the system is asked again only when
// the device folders changed, so a program left unplugged does not walk sysfs at every open attempt.
#include "platform/serial_device_map.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tessaro;

class TstSerialDeviceMap : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString device(const QString& name) const {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // No port map entries: the system's list decides.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
    }

    void unchangedFoldersAreNotListedAgain() {
        // Catches the system listed at every open attempt while no adapter is plugged in.
        QStringList system;
        QString stamp = "a";
        SerialDeviceMap map;
        map.setLister([&] { return system; }, [&] { return stamp; });
        for (int i = 0; i < 20; ++i) QVERIFY(map.resolve(1).isEmpty());
        QCOMPARE(map.listings(), 1);

        // The adapter appears: its node changes the folder, and the next attempt finds it.
        system = {device("ttyUSB0")};
        stamp = "b";
        QCOMPARE(map.resolve(1), system.first());
        QCOMPARE(map.listings(), 2);
        // Kept by its path while it exists, without asking the system.
        for (int i = 0; i < 5; ++i) QCOMPARE(map.resolve(1), system.first());
        QCOMPARE(map.listings(), 2);

        // Unplugged and back under another name: the folder changes twice, the new name is found.
        QVERIFY(QFile::remove(system.first()));
        system = {device("ttyUSB1")};
        stamp = "c";
        QCOMPARE(map.resolve(1), system.first());
        QCOMPARE(map.listings(), 3);
    }

    void anotherPortNumberIsLookedUp() {
        QStringList system = {device("ttyUSB0"), device("ttyUSB1")};
        SerialDeviceMap map;
        map.setLister([&] { return system; }, [] { return QStringLiteral("same"); });
        QCOMPARE(map.resolve(2), system.at(1));
        QCOMPARE(map.resolve(1), system.at(0));
        QVERIFY(map.resolve(3).isEmpty());
        QCOMPARE(map.listings(), 1);
    }

    void withoutAStampEveryAttemptAsks() {
        int asked = 0;
        SerialDeviceMap map;
        map.setLister([&] { ++asked; return QStringList(); });
        for (int i = 0; i < 3; ++i) map.resolve(1);
        QCOMPARE(asked, 3);
    }

    void folderStampFollowsEntries() {
        // Catches a stamp that misses a device node made or removed in the folder.
        const QString folder = dir_.path() + "/dev";
        QVERIFY(QDir().mkpath(folder));
        const QString missing = dir_.path() + "/none";
        auto age = [&] { // an old time, so a change within the clock's tick still shows
            const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), old, 0) == 0);
        };
        age();
        const QString before = folders_stamp({folder, missing});
        QVERIFY(before.endsWith("-;"));
        QCOMPARE(folders_stamp({folder, missing}), before);
        const QString node = device("dev/ttyACM0");
        const QString with_node = folders_stamp({folder, missing});
        QVERIFY(with_node != before);
        age();
        const QString aged = folders_stamp({folder, missing});
        QVERIFY(QFile::remove(node));
        QVERIFY(folders_stamp({folder, missing}) != aged);
        QVERIFY(!device_folders_stamp().isEmpty());
    }

    // A device's stable name: the by-id link leading to it, through any chain of links, the first by
    // name when several lead there; the device as given when none does or the folder is missing.
    void stableName_data() {
        QTest::addColumn<QStringList>("links"); // "name>target": target is a device, a link or missing
        QTest::addColumn<QString>("asked");     // a device or link under the dev folder
        QTest::addColumn<QString>("expected");  // a by-id name, or "" for the path as asked
        QTest::addColumn<bool>("byIdFolder");

        QTest::newRow("one link") << QStringList{"usb-FTDI_A5-if00-port0>ttyUSB0"} << "ttyUSB0"
                                  << "usb-FTDI_A5-if00-port0" << true;
        QTest::newRow("another device's link") << QStringList{"usb-FTDI_A5-if00-port0>ttyUSB1"} << "ttyUSB0" << ""
                                               << true;
        QTest::newRow("asked through a link of its own")
            << QStringList{"usb-FTDI_A5-if00-port0>ttyUSB0"} << "com1" << "usb-FTDI_A5-if00-port0" << true;
        QTest::newRow("two names, the first by name")
            << QStringList{"usb-b-if01>ttyUSB0", "usb-A-if00>ttyUSB0", "usb-c>ttyUSB1"} << "ttyUSB0" << "usb-A-if00"
            << true;
        QTest::newRow("dangling links are passed over")
            << QStringList{"usb-gone>ttyUSB9", "usb-here>ttyUSB0"} << "ttyUSB0" << "usb-here" << true;
        QTest::newRow("a device that is gone") << QStringList{"usb-x>ttyUSB0"} << "ttyUSB7" << "" << true;
        QTest::newRow("no by-id folder") << QStringList{} << "ttyUSB0" << "" << false;
        QTest::newRow("empty by-id folder") << QStringList{} << "ttyUSB0" << "" << true;
    }

    void stableName() {
        QFETCH(QStringList, links);
        QFETCH(QString, asked);
        QFETCH(QString, expected);
        QFETCH(bool, byIdFolder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString dev = dir.path() + "/dev";
        const QString byId = dev + "/serial/by-id";
        QVERIFY(QDir().mkpath(byIdFolder ? byId : dev));
        for (const QString name : {"ttyUSB0", "ttyUSB1"}) {
            QFile f(dev + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(dev + "/ttyUSB0", dev + "/com1"));
        for (const QString& l : links) {
            const QStringList parts = l.split('>');
            QVERIFY(QFile::link("../../" + parts[1], byId + "/" + parts[0]));
        }
        const QString path = dev + "/" + asked;
        QCOMPARE(stable_device_path(path, byId), expected.isEmpty() ? path : byId + "/" + expected);
    }
};

QTEST_GUILESS_MAIN(TstSerialDeviceMap)
#include "tst_serial_device_map.moc"
