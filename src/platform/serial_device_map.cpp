/*
 * Resolves the port numbers 1..16 to device paths: a port map entry first, otherwise the n-th
 * hardware serial port of the system's list, named by its by-id link where one exists.
 * system_serial_ports filters and orders the ports, and stable_device_path finds a link for a
 * device by comparing canonical paths. SerialDeviceMap keeps the last path it resolved for one
 * port, and asks the system again only when the folder stamp changes or the last listing is older
 * than kRelistMs. device_chain_text shows the resulting chain to the operator.
 */
#include "serial_device_map.h"

#include "paths.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace tessaro {
namespace {

// Sort key: ttyUSB is 0, ttyACM is 1 and everything else is 2; classes 0 and 1 also count as
// hardware even without ids.
int port_class(const QString& name) {
    if (name.startsWith("ttyUSB")) return 0;
    if (name.startsWith("ttyACM")) return 1;
    return 2;
}

} // namespace

QStringList system_serial_ports() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Built-in UARTs without a device behind them report no manufacturer and no ids.
        const bool hardware = info.hasVendorIdentifier() || !info.manufacturer().isEmpty() ||
                              !info.serialNumber().isEmpty() || port_class(info.portName()) < 2;
        if (hardware) names << info.portName();
    }
    // Numeric mode puts ttyUSB2 before ttyUSB10, where plain string order would put ttyUSB10
    // first.
    QCollator natural;
    natural.setNumericMode(true);
    // Class first, then natural order within a class: ttyACM0, ttyS0 and ttyUSB1 come out as
    // ttyUSB1, ttyACM0, ttyS0.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        if (port_class(a) != port_class(b)) return port_class(a) < port_class(b);
        return natural.compare(a, b) < 0;
    });
    QStringList paths;
    for (const QString& n : names) paths << "/dev/" + n;
    return paths;
}

QString stable_device_path(const QString& device, const QString& folder) {
    // A plain directory listing: a monitor asks at every change of the link, and Qt's directory
    // listing machinery would stay mapped in each of a gateway's dozens of monitors for this alone.
    const QString target = QFileInfo(device).canonicalFilePath();
    // A device that resolves to no file can have no link pointing at it, so it is handed back
    // unchanged.
    if (target.isEmpty()) return device;
    const QByteArray base = QFile::encodeName(folder);
    DIR* dir = opendir(base.constData());
    if (!dir) return device;
    QString found;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        const QString path = QFile::decodeName(base + '/' + name);
        // Each entry is followed through its links to the real node; only entries landing on the
        // same node as the device count.
        if (QFileInfo(path).canonicalFilePath() != target) continue;
        // Several names for one device (two interfaces of one adapter): the first by name, always.
        if (found.isEmpty() || path.compare(found, Qt::CaseInsensitive) < 0) found = path;
    }
    closedir(dir);
    // With no match, or with an unreadable folder above, the caller gets the device exactly as it
    // passed it, not its canonical form.
    return found.isEmpty() ? device : found;
}

QString device_chain_text(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    const QString device = info.canonicalFilePath(); // empty when the path leads nowhere
    QString text = path;
    if (device.isEmpty()) {
        // A dangling link shows its target marked missing; a path that is neither a link nor a
        // device is shown alone.
        if (info.isSymLink()) text += QStringLiteral(" \u2192 %1 (missing)").arg(info.symLinkTarget());
        return text;
    }
    // For example "com1 → /dev/ttyUSB0"; a path that already is the device gets no arrow.
    if (device != path) text += QStringLiteral(" \u2192 ") + device;
    const QString stable = stable_device_path(device);
    // The stable name is added only when it tells something new: not when the given path is that
    // link, and not when stable_device_path found none and returned the device.
    if (stable != path && stable != device) text += QStringLiteral(" (%1)").arg(stable);
    return text;
}

namespace {
QString map_entry_of(int n) {
    const QString entry = paths::port_map_entry(n);
    const QFileInfo info(entry);
    // isSymLink keeps a dangling link, which exists() would reject because it follows the link;
    // such an entry still wins in both resolvers.
    return info.isSymLink() || info.exists() ? entry : QString();
}
} // namespace

QString resolve_serial_port(int n, const PortLister& list) {
    // Numbers outside 1..16 never resolve, however many map entries or ports there are.
    if (n < 1 || n > 16) return {};
    if (QString entry = map_entry_of(n); !entry.isEmpty()) return entry;
    const QStringList ports = list();
    // Port n is the n-th listed entry, so n = 3 with two ports listed gives an empty string.
    if (n > ports.size()) return {};
    return stable_device_path(ports.at(n - 1));
}

QString SerialDeviceMap::resolve(int n) {
    if (n < 1 || n > 16) return {};
    if (QString entry = map_entry_of(n); !entry.isEmpty()) return entry;
    // The kept path is reused only for the same number while its file exists; once it vanishes the
    // system is listed again.
    if (n == kept_port_ && !kept_path_.isEmpty() && QFileInfo::exists(kept_path_)) return kept_path_;
    // Kept even when the result is empty: the exists check above then fails, so the next call asks
    // again.
    kept_port_ = n;
    kept_path_ = resolve_serial_port(n, [this] { return ports(); });
    return kept_path_;
}

QStringList SerialDeviceMap::ports() {
    const QString stamp = stamp_ ? stamp_() : QString();
    // Fresh needs a started timer, a non-empty stamp equal to the last listing's stamp, and less
    // than kRelistMs since then; setLister invalidates the timer.
    const bool fresh = listed_at_.isValid() && !stamp.isEmpty() && stamp == listed_stamp_
                       && !listed_at_.hasExpired(kRelistMs);
    if (!fresh) {
        ports_ = list_();
        listed_stamp_ = stamp;
        listed_at_.start();
        ++listings_;
    }
    return ports_;
}

QString folders_stamp(const QStringList& folders) {
    QString stamp;
    for (const QString& folder : folders) {
        struct stat st = {};
        // One piece per folder, in the order given, so a change in any single folder changes the
        // whole stamp.
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
            stamp += QStringLiteral("%1.%2;").arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
        else
            stamp += QStringLiteral("-;");
    }
    return stamp;
}

QString device_folders_stamp() {
    return folders_stamp({QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id"), QStringLiteral("/dev/serial/by-path")});
}

} // namespace tessaro
