// tessaro-cli ports: the serial devices as the Ports window lists them, one line (or JSON object) each.
#include "cli_commands.h"
#include "cli_common.h"

#include "link/port_probe.h"
#include "platform/port_list.h"
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace tessaro::cli {

// Parses the options, lists the devices, probes the free ones together when asked, and writes the
// whole list in one write. It returns the status from parse, kFailure on an interrupt or a failed
// write, and kSuccess otherwise.
int run_ports(QCoreApplication& app, const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists every serial device: its stable name, the port numbers that reach it, whether it can be "
        "opened, and with --probe whether a meter answers on it. One line a device, fields separated by "
        "tabs: name, port numbers, state, [probe,] USB maker / product / serial number. With --probe "
        "every line has the probe field; a device that is not free is not opened (\"not probed: busy\")."));
    const QCommandLineOption probe(QStringLiteral("probe"), QStringLiteral("Ask each free device whether a meter answers."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("One JSON object a line instead."));
    parser.addOption(probe);
    parser.addOption(json);
    // A status from parse means the command ends here with that status; no device is listed.
    if (const auto status = parse(parser, QStringLiteral("ports"), args)) return *status;

    std::vector<PortEntry> entries = list_serial_ports();
    if (parser.isSet(probe)) {
        // All devices at once: the round takes as long as the slowest one.
        std::vector<std::unique_ptr<PortProbe>> probes;
        for (const PortEntry& e : entries) {
            if (e.access != PortAccess::Free) continue; // a held device is never opened a second time
            probes.push_back(std::make_unique<PortProbe>(e.device));
        }
        // Counts the probes still running. Each finished signal decrements it, and the last one
        // quits the loop. The lambdas capture left and loop by reference, and both outlive every
        // probe's signal.
        int left = static_cast<int>(probes.size());
        QEventLoop loop;
        for (auto& p : probes) {
            QObject::connect(p.get(), &PortProbe::finished, &loop, [&] {
                if (--left == 0) loop.quit();
            });
        }
        // Probes start only after every handler is connected, so no finished signal can come
        // before its handler exists.
        for (auto& p : probes) p->start();
        bool interrupted = false;
        // An interrupt quits the loop early. The flag checked below then ends the command without
        // printing a partial list.
        catch_quit_signals(app, [&] {
            interrupted = true;
            loop.quit();
        });
        // With no free device, left is 0 and nothing would ever quit the loop, so exec is skipped.
        if (left > 0) loop.exec();
        if (interrupted) {
            complain(QStringLiteral("ports"), QStringLiteral("interrupted"));
            return kFailure;
        }
        // Results are matched to entries by device. A busy entry has no probe, so its probe field
        // is left as list_serial_ports set it.
        for (PortEntry& e : entries) {
            for (const auto& p : probes) {
                if (p->device() == e.device) e.probe = p->result();
            }
        }
    }
    // Every line is built first so the list goes out in a single write_stdout call.
    QByteArray text;
    const bool probed = parser.isSet(probe);
    for (const PortEntry& e : entries)
        text += (parser.isSet(json) ? port_json(e, probed) : port_line(e, probed).toUtf8()) + '\n';
    if (write_stdout(text) == Written::Failed) {
        complain(QStringLiteral("ports"), QStringLiteral("cannot write the list"));
        return kFailure;
    }
    return kSuccess; // also when the reader has gone: it took what it wanted
}

} // namespace tessaro::cli
