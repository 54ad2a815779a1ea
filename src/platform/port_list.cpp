/*
 * Lists the machine's serial devices for the Ports window and the command line. list_serial_ports
 * merges the system's ports, the numbered port map links, and the USB details from QSerialPortInfo
 * into one PortEntry for each canonical device path. It then sets each entry's access state
 * through check_port_access, which reads the device's lock files and then tries a non-blocking
 * open. It sorts the result in system order, then by name. serial_ports_signature gives a cheap
 * string that changes when the devices or links seen here change, and the text and JSON functions
 * turn a PortEntry into operator words, a tab-separated line or one compact object.
 */
#include "port_list.h"

#include "paths.h"
#include "port_lock.h"
#include "serial_device_map.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tessaro {
namespace {

// The port numbers whose map links are looked at, 1 to 16 inclusive.
constexpr int kFirstPort = 1;
constexpr int kLastPort = 16;

// QFileInfo gives an empty string when the path does not exist, so callers fall back to the raw
// path.
QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// Four lowercase hex digits, zero-padded: 0x1a86 gives "1a86" and 7 gives "0007".
QString hex4(quint16 id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')); }

} // namespace

bool brltty_running() {
    // Only numeric folder names under /proc are processes; a process whose comm file cannot be
    // read is skipped.
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid.isEmpty() || !pid.front().isDigit()) continue;
        QFile comm("/proc/" + pid + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "brltty") return true;
    }
    return false;
}

namespace {

void add_usb_details(PortEntry& e, const QSerialPortInfo& info) {
    e.manufacturer = info.manufacturer();
    e.product = info.description();
    e.serial_number = info.serialNumber();
    // The ids are written only when the port reports them, so an entry without them keeps empty
    // strings.
    if (info.hasVendorIdentifier()) e.vendor_id = hex4(info.vendorIdentifier());
    if (info.hasProductIdentifier()) e.product_id = hex4(info.productIdentifier());
}

} // namespace

namespace {

// What opening the device tells, with its lock files' word on who holds it.
PortAccess open_access(const QByteArray& path, const DeviceLock& lock) {
    // Non-blocking and without a controlling terminal: a modem line never holds the open up.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The open failed, so errno decides the state. Any errno not listed here, such as EBUSY,
    // counts as Busy.
    if (fd < 0) {
        switch (errno) {
        case EACCES:
        case EPERM: return PortAccess::PermissionDenied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO: return PortAccess::Missing;
        case EISDIR: return PortAccess::NotSerial;
        default: return PortAccess::Busy;
        }
    }
    PortAccess access = PortAccess::Free;
    int exclusive = 0;
    // The checks run in this order and the first match wins. A device that opens but is not a
    // terminal is NotSerial even when a lock names a holder.
    if (!::isatty(fd)) {
        access = PortAccess::NotSerial;
    } else if (lock.holder) {
        access = PortAccess::Busy;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        access = PortAccess::Busy; // a flock ends with its owner: it is always a live one
    } else if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive && !lock.found) {
        // The owner asked for exclusive use; root gets through it, everybody else does not. A
        // killed program leaves the mode set on a pseudo-terminal, and its lock file behind
        // naming a process that has ended: that device is free for whoever may open it.
        access = PortAccess::Busy;
    } else if (!lock.stuck_file.isEmpty()) {
        access = PortAccess::Busy;
    }
    ::close(fd);
    return access;
}

} // namespace

// Lock files are named after the resolved path, while the open uses the path as given, encoded for
// the file system.
PortAccess check_port_access(const QString& device, QString* holder, QString* lock_file) {
    const QByteArray path = QFile::encodeName(device);
    const QString resolved = canonical(device).isEmpty() ? device : canonical(device);
    const DeviceLock lock = read_device_lock(resolved);
    const PortAccess access = open_access(path, lock);
    const bool busy = access == PortAccess::Busy;
    // `holder` is filled only for a busy device with a live lock. `lock_file` is filled only for a
    // busy device without a holder, and then it may still be empty.
    if (holder) *holder = busy && lock.holder ? holder_text(*lock.holder) : QString();
    if (lock_file) *lock_file = busy && !lock.holder ? lock.stuck_file : QString();
    return access;
}

std::vector<PortEntry> list_serial_ports(const QString& in_use_device) {
    std::vector<PortEntry> entries;
    // Finds or adds the entry for a canonical device, so each device appears once. The reference
    // it returns can be invalidated by the next push_back, so each caller uses it at once and
    // keeps it no longer.
    auto entry_for = [&entries](const QString& device) -> PortEntry& {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const PortEntry& e) { return e.device == device; });
        if (it != entries.end()) return *it;
        PortEntry e;
        e.device = device;
        e.stable = stable_device_path(device);
        entries.push_back(e);
        return entries.back();
    };

    const QStringList system = system_serial_ports();
    // The system's ports are added first, so they exist before any port numbers are attached.
    for (const QString& device : system) entry_for(canonical(device).isEmpty() ? device : canonical(device));

    // For each number: when a map link exists, even a dangling one, the entry is marked mapped.
    // Otherwise the n-th system port gets number n. For example, with no link for 3 and five
    // system ports, the third port gets 3.
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        const QFileInfo link(paths::port_map_entry(n));
        if (link.isSymLink() || link.exists()) {
            const QString target = canonical(link.absoluteFilePath());
            if (target.isEmpty()) {
                // A link to a device that is gone: the number reaches nothing.
                PortEntry& e = entry_for(link.symLinkTarget());
                // The dangling target cannot be resolved, so it serves as both the stable name and
                // the device. Being Missing, it is never opened below.
                e.stable = e.device;
                e.access = PortAccess::Missing;
                e.numbers << n;
                e.mapped = true;
            } else {
                PortEntry& e = entry_for(target);
                e.numbers << n;
                e.mapped = true;
            }
        } else if (n <= system.size()) {
            const QString target = canonical(system.at(n - 1));
            entry_for(target.isEmpty() ? system.at(n - 1) : target).numbers << n;
        }
    }

    // Matched by canonical path. A device that QSerialPortInfo does not report keeps empty USB
    // fields.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString device = canonical(info.systemLocation());
        for (PortEntry& e : entries) {
            if (e.device == device) add_usb_details(e, info);
        }
    }

    // Canonicalized so that any path to the device in use matches the canonical entries.
    const QString in_use = in_use_device.isEmpty() ? QString() : canonical(in_use_device);
    bool brltty_checked = false;
    bool brltty = false;
    for (PortEntry& e : entries) {
        // A Missing entry keeps its state and is not opened.
        if (e.access == PortAccess::Missing) continue;
        if (!in_use.isEmpty() && e.device == in_use) {
            e.access = PortAccess::InUse;
            continue;
        }
        e.access = check_port_access(e.device, &e.holder, &e.lock_file);
        if (e.access == PortAccess::Busy) {
            // /proc is scanned at most once for each listing, and only when some device is busy.
            if (!brltty_checked) brltty = brltty_running();
            brltty_checked = true;
            // Brltty is blamed only when neither a live lock holder nor a stuck lock file explains
            // the busy device.
            if (brltty && e.holder.isEmpty() && e.lock_file.isEmpty()) e.access = PortAccess::Brltty;
        }
    }

    // The n-th-port order first (it is the order of the numbers), then the rest by name.
    QCollator natural;
    natural.setNumericMode(true);
    std::stable_sort(entries.begin(), entries.end(), [&](const PortEntry& a, const PortEntry& b) {
        const int ia = system.indexOf(a.device);
        const int ib = system.indexOf(b.device);
        // Entries found in the system list come before all others, in that list's order. The rest
        // follow in natural order, so ttyUSB2 sorts before ttyUSB10.
        if ((ia < 0) != (ib < 0)) return ia >= 0;
        if (ia >= 0) return ia < ib;
        return natural.compare(a.device, b.device) < 0;
    });
    return entries;
}

QByteArray serial_ports_signature() {
    QByteArray sig;
    const QDir dev("/dev");
    // Only names and link targets go in, with no device opened, so a change in who holds a port
    // alone leaves the signature the same.
    for (const QString& name : dev.entryList({"ttyUSB*", "ttyACM*"}, QDir::System | QDir::Files))
        sig += name.toUtf8() + '\n';
    for (const QFileInfo& link : QDir("/dev/serial/by-id").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        sig += link.fileName().toUtf8() + '>' + link.symLinkTarget().toUtf8() + '\n';
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        const QFileInfo link(paths::port_map_entry(n));
        if (!link.isSymLink() && !link.exists()) continue;
        // The closing "+" or "-" records whether the link reaches an existing device, so a target
        // that appears or vanishes changes the signature even when the link text stays the same.
        sig += QByteArray::number(n) + '>' + link.symLinkTarget().toUtf8() + (link.exists() ? "+" : "-") + '\n';
    }
    return sig;
}

QString access_text(PortAccess access) {
    switch (access) {
    case PortAccess::Free: return QStringLiteral("free");
    case PortAccess::InUse: return QStringLiteral("in use by Tessaro");
    case PortAccess::Busy: return QStringLiteral("busy: held by another program");
    case PortAccess::Brltty:
        return QStringLiteral("busy: the braille display service brltty may hold it "
                              "(remove the brltty package if no braille display is used)");
    case PortAccess::PermissionDenied:
        return QStringLiteral("permission denied: add your user to the dialout group and log in again");
    case PortAccess::Missing: return QStringLiteral("missing: the link points at no device");
    case PortAccess::NotSerial: return QStringLiteral("not a serial port");
    }
    return {};
}

// A known holder takes precedence over a stuck lock file; any other state uses the plain text.
QString access_text(const PortEntry& entry) {
    if (entry.access == PortAccess::Busy && !entry.holder.isEmpty())
        return QStringLiteral("busy: held by %1").arg(entry.holder);
    if (entry.access == PortAccess::Busy && !entry.lock_file.isEmpty())
        return QStringLiteral("busy: the lock file %1 of a program that has ended is in the way, and this user "
                              "may not remove it")
            .arg(entry.lock_file);
    return access_text(entry.access);
}

QString probe_text(ProbeResult probe) {
    switch (probe) {
    case ProbeResult::NotTried: return {};
    case ProbeResult::Meter: return QStringLiteral("meter answers");
    case ProbeResult::NoAnswer: return QStringLiteral("no answer");
    case ProbeResult::WrongAnswer: return QStringLiteral("answers, but not as the meter");
    case ProbeResult::CannotOpen: return QStringLiteral("cannot open");
    }
    return {};
}

QString numbers_text(const QList<int>& numbers) {
    if (numbers.isEmpty()) return QStringLiteral("-");
    QStringList parts;
    for (int n : numbers) parts << QString::number(n);
    return parts.join(QStringLiteral(", "));
}

QString probe_round_text(const PortEntry& e) {
    if (e.probe != ProbeResult::NotTried) return probe_text(e.probe);
    return QStringLiteral("not probed: ") + access_text(e);
}

// The fields are stable name, numbers, access and then USB text. The probe field comes before the
// USB text when `probed` is set, or when a probe result exists. Without either, the line has four
// fields instead of five.
QString port_line(const PortEntry& e, bool probed) {
    QStringList usb;
    for (const QString& part : {e.manufacturer, e.product, e.serial_number}) {
        if (!part.isEmpty()) usb << part;
    }
    QStringList fields{e.stable, numbers_text(e.numbers), access_text(e)};
    if (probed) fields << probe_round_text(e);
    else if (e.probe != ProbeResult::NotTried) fields << probe_text(e.probe);
    fields << usb.join(QStringLiteral(" / "));
    // Tabs and line breaks inside a field (a USB string) would break the columns.
    for (QString& f : fields) f.replace(QRegularExpression(QStringLiteral("[\\t\\r\\n]")), QStringLiteral(" "));
    return fields.join('\t');
}

QByteArray port_json(const PortEntry& e, bool probed) {
    // These tables are indexed by the enum's value, so their order must follow the declaration
    // order of PortAccess and ProbeResult.
    static const char* const access_keys[] = {"free", "in_use", "busy", "brltty", "permission_denied",
                                              "missing", "not_serial"};
    static const char* const probe_keys[] = {"not_tried", "meter", "no_answer", "wrong_answer", "cannot_open"};
    QJsonArray numbers;
    for (int n : e.numbers) numbers.append(n);
    QJsonObject o{
        {"stable", e.stable},
        {"device", e.device},
        {"manufacturer", e.manufacturer},
        {"product", e.product},
        {"serial_number", e.serial_number},
        {"vendor_id", e.vendor_id},
        {"product_id", e.product_id},
        {"ports", numbers},
        {"mapped", e.mapped},
        {"access", access_keys[static_cast<int>(e.access)]},
        {"access_text", access_text(e)},
    };
    // Written as null rather than left out, so every object has the same keys.
    o.insert("holder", e.holder.isEmpty() ? QJsonValue() : QJsonValue(e.holder));
    o.insert("lock_file", e.lock_file.isEmpty() ? QJsonValue() : QJsonValue(e.lock_file));
    if (probed) {
        o.insert("probe", e.probe == ProbeResult::NotTried ? QJsonValue() : QJsonValue(probe_keys[static_cast<int>(e.probe)]));
        o.insert("probe_text", probe_round_text(e));
    } else if (e.probe != ProbeResult::NotTried) {
        o.insert("probe", probe_keys[static_cast<int>(e.probe)]);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace tessaro
