// The live log: its line format, appending and continuing a log, damaged and truncated files, write failures, a kill mid-run.
#include "link/live_json.h"
#include "link/live_log.h"
#include "support/child_writer.h"
#include "support/odd_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro;

namespace {

// The shape of every line the log may hold after its header.
const QRegularExpression kLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d,"
                                              "(\\d+(\\.\\d+)?)?,[^,\"\\r\\n]*,[01],[01],(alarm|normal|not locked)\\r$"));

QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Every line after the header has the log's shape; the count of such lines.
int whole_lines(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() + '\n' != live_log_header()) return -1;
    if (!lines.last().isEmpty()) return -1; // a cut line at the end
    int n = 0;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        if (!kLine.match(QString::fromUtf8(lines[i])).hasMatch()) return -1;
        ++n;
    }
    return n;
}

LiveLogReading reading(int count, uint8_t range) {
    LiveLogReading r;
    r.time = QDateTime(QDate(2026, 12, 10), QTime(17, 5, 3, 120), QTimeZone(3600));
    r.count = count;
    r.range = range;
    return r;
}

} // namespace

class TstLiveLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // Catches inexact amperes, a wrong overload flag, a lost offset or millisecond, unquoted texts.
    void line_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("low");
        QTest::addColumn<int>("alarm");
        QTest::addColumn<QByteArray>("line");
        const QByteArray t = "2026-12-10T17:05:03.120+01:00,";
        QTest::newRow("12.3 mA") << 123 << 65 << false << int(AlarmState::NotLocked) << QByteArray(t + "0.0123,12.3mA,0,0,not locked\r\n");
        QTest::newRow("0.05 mA low battery") << 5 << 66 << true << int(AlarmState::Normal) << QByteArray(t + "0.00005,0.05mA,0,1,normal\r\n");
        QTest::newRow("0.005 A") << 5 << 51 << false << int(AlarmState::Alarm) << QByteArray(t + "0.005,0.005A,0,0,alarm\r\n");
        QTest::newRow("10 A") << 10 << 48 << false << int(AlarmState::Normal) << QByteArray(t + "10,10A,0,0,normal\r\n");
        QTest::newRow("zero") << 0 << 49 << false << int(AlarmState::Normal) << QByteArray(t + "0,0.0A,0,0,normal\r\n");
        QTest::newRow("overload") << 4000 << 65 << false << int(AlarmState::Alarm) << QByteArray(t + ",OL   mA,1,0,alarm\r\n");
        QTest::newRow("O  L in range 50") << 10000 << 50 << false << int(AlarmState::Normal) << QByteArray(t + ",O  L,1,0,normal\r\n");
        QTest::newRow("no factor") << 12 << 0x43 << false << int(AlarmState::NotLocked) << QByteArray(t + ",,0,0,not locked\r\n");
    }
    void line() {
        QFETCH(int, count);
        QFETCH(int, range);
        QFETCH(bool, low);
        QFETCH(int, alarm);
        QFETCH(QByteArray, line);
        LiveLogReading r = reading(count, static_cast<uint8_t>(range));
        r.low_batt = low;
        r.alarm = static_cast<AlarmState>(alarm);
        QCOMPARE(live_log_line(r), line);
        QVERIFY(kLine.match(QString::fromUtf8(line.chopped(1))).hasMatch());
    }

    // Catches locale-dependent digits or separators in the time or the amperes.
    void same_line_in_every_locale() {
        const QByteArray reference = live_log_line(reading(123, 65));
        const QLocale saved;
        for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            QLocale::setDefault(locale);
            if (live_log_line(reading(123, 65)) != reference) {
                QLocale::setDefault(saved);
                QFAIL(qPrintable(locale.name()));
            }
        }
        QLocale::setDefault(saved);
    }

    // Catches a wrong sign or rounding of the offset west of Greenwich and at half hours.
    void offsets_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("UTC") << 0 << QStringLiteral("+00:00");
        QTest::newRow("New York") << -5 * 3600 << QStringLiteral("-05:00");
        QTest::newRow("Newfoundland") << -(3 * 3600 + 1800) << QStringLiteral("-03:30");
        QTest::newRow("Kathmandu") << 5 * 3600 + 2700 << QStringLiteral("+05:45");
    }
    void offsets() {
        QFETCH(int, seconds);
        QFETCH(QString, suffix);
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5, 6), QTimeZone(seconds));
        QCOMPARE(iso_time_ms(t), QStringLiteral("2026-01-02T03:04:05.006") + suffix);
    }

    // Catches a missing header, a header written twice, or a count that ignores what the file held.
    void new_and_continued() {
        const QString path = dir_.filePath(QStringLiteral("continued.csv"));
        {
            LiveLog log;
            QCOMPARE(log.open(path), std::nullopt);
            QCOMPARE(log.readings(), 0);
            for (int i = 0; i < 3; ++i) QCOMPARE(log.append(live_log_line(reading(i, 65))), std::nullopt);
            QCOMPARE(log.readings(), 3);
            QCOMPARE(log.close(), std::nullopt);
        }
        LiveLog log;
        QCOMPARE(log.open(path), std::nullopt);
        QCOMPARE(log.readings(), 3);
        QCOMPARE(log.append(live_log_line(reading(9, 65))), std::nullopt);
        QCOMPARE(log.readings(), 4);
        log.close();
        const QByteArray bytes = read_all(path);
        QCOMPARE(whole_lines(bytes), 4);
        QCOMPARE(bytes.count("time,"), 1);
    }

    // Catches a cut last line (power failure) being glued to the next reading.
    void cut_line_is_ended() {
        const QString path = dir_.filePath(QStringLiteral("cut.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(live_log_header() + live_log_line(reading(1, 65)) + "2026-12-10T17:0");
        f.close();
        LiveLog log;
        QCOMPARE(log.open(path), std::nullopt);
        QCOMPARE(log.append(live_log_line(reading(2, 65))), std::nullopt);
        log.close();
        const QList<QByteArray> lines = read_all(path).split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[2], QByteArray("2026-12-10T17:0\r"));
        QCOMPARE(lines[3] + '\n', live_log_line(reading(2, 65)));
    }

    // Catches lines written on into a file no one can see: a log deleted, renamed or replaced while
    // recording is noticed at the next line or sync and started again at its path; the old file
    // keeps its lines whole; a foreign file put in its place stops the log and is left as it was.
    void deleted_or_replaced_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("at_sync"); // noticed by sync_if_due instead of the next line
        QTest::addColumn<int>("lines_after"); // lines of the log at the path afterwards; -1: stopped
        QTest::addColumn<int>("told");        // the notice's kind
        QTest::newRow("deleted") << "delete" << false << 1 << int(LiveLogNotice::Deleted);
        QTest::newRow("deleted, noticed at the sync") << "delete" << true << 0 << int(LiveLogNotice::Deleted);
        QTest::newRow("renamed away") << "rename" << false << 1 << int(LiveLogNotice::RenamedAway);
        QTest::newRow("replaced by another log") << "other log" << false << 6 << int(LiveLogNotice::Replaced);
        QTest::newRow("replaced by a foreign file") << "foreign" << false << -1 << -1;
        QTest::newRow("replaced by a folder") << "folder" << true << -1 << -1;
        QTest::newRow("its folder removed") << "folder gone" << false << -1 << -1;
    }
    void deleted_or_replaced() {
        QFETCH(QString, change);
        QFETCH(bool, at_sync);
        QFETCH(int, lines_after);
        QFETCH(int, told);
        QTemporaryDir here;
        const QString folder = here.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/live.csv");
        const QString moved = here.filePath(QStringLiteral("moved.csv"));
        LiveLog log;
        QCOMPARE(log.open(path), std::nullopt);
        for (int i = 0; i < 2; ++i) QCOMPARE(log.append(live_log_line(reading(i, 65))), std::nullopt);

        QByteArray other_log = live_log_header();
        for (int i = 0; i < 5; ++i) other_log += live_log_line(reading(100 + i, 66));
        if (change == "delete") QVERIFY(QFile::remove(path));
        if (change == "rename") QVERIFY(QFile::rename(path, moved));
        if (change == "folder gone") QVERIFY(QDir(folder).removeRecursively());
        if (change == "folder") {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        }
        if (change == "other log" || change == "foreign") {
            QFile f(moved);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(change == "foreign" ? QByteArray("a,b\r\n") : other_log);
            f.close();
            QVERIFY(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(path).constData()) == 0);
        }
        const QByteArray foreign = read_all(path);

        const auto outcome = at_sync ? log.sync_if_due() : log.append(live_log_line(reading(7, 65)));
        if (lines_after < 0) {
            QVERIFY(outcome.has_value());
            QVERIFY2(outcome->contains(QStringLiteral("deleted or replaced")), qPrintable(*outcome));
            QVERIFY(!log.is_open());
            QCOMPARE(read_all(path), foreign);
            QVERIFY(log.take_notices().isEmpty());
            return;
        }
        QCOMPARE(outcome, std::nullopt);
        QVERIFY(log.is_open());
        const QList<LiveLogNotice> notices = log.take_notices();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(int(notices.first().kind), told);
        QVERIFY(log.take_notices().isEmpty()); // told once
        QCOMPARE(log.readings(), lines_after);
        QCOMPARE(log.append(live_log_line(reading(8, 65))), std::nullopt);
        QVERIFY(log.take_notices().isEmpty());
        QCOMPARE(log.close(), std::nullopt);
        QCOMPARE(whole_lines(read_all(path)), lines_after + 1);
        if (change == "rename") QCOMPARE(whole_lines(read_all(moved)), 2);
    }

    // Catches lines going on without a header into a log cut short under the writer (logrotate's
    // copytruncate, ": > FILE"), and, with a full disk, the file cut back to the writer's old length
    // (extended with zeros) instead of its last whole line. Each run is a child under the limit.
    void truncated_under_the_writer_data() {
        QTest::addColumn<int>("keep");      // bytes left by the truncation; -1: the header and a line and a half
        QTest::addColumn<int>("disk_full"); // the file size limit afterwards; 0: none
        QTest::newRow("emptied") << 0 << 0;
        QTest::newRow("cut inside a line") << -1 << 0;
        QTest::newRow("emptied, then a full disk") << 0 << 1500;
        QTest::newRow("cut inside a line, then a full disk") << -1 << 1500;
    }
    void truncated_under_the_writer() {
        QFETCH(int, keep);
        QFETCH(int, disk_full);
        QTemporaryDir here;
        const QString path = here.filePath(QStringLiteral("live.csv"));
        const QByteArray first = live_log_line(reading(1, 65));
        const qint64 cut = keep >= 0 ? keep : live_log_header().size() + first.size() + first.size() / 2;
        const auto outcome = test::write_in_child({disk_full > 0 ? std::optional<rlim_t>(4000) : std::nullopt, false}, [&] {
            LiveLog log;
            if (log.open(path)) return std::optional<QString>(QStringLiteral("open failed"));
            for (int i = 0; i < 60; ++i) log.append(live_log_line(reading(1, 65))); // about 3000 bytes
            if (::truncate(QFile::encodeName(path).constData(), static_cast<off_t>(cut)) != 0)
                return std::optional<QString>(QStringLiteral("truncate failed"));
            if (disk_full > 0) {
                const rlimit limit{static_cast<rlim_t>(disk_full), static_cast<rlim_t>(disk_full)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            QString told;
            int written = 0;
            for (int i = 0; i < 100; ++i) {
                const auto failure = log.append(live_log_line(reading(2, 65)));
                for (const LiveLogNotice& n : log.take_notices())
                    told += QStringLiteral("%1%2 ").arg(int(n.kind)).arg(n.new_header ? "+header" : "");
                if (failure) return std::optional<QString>(told + QStringLiteral("failed after %1").arg(written));
                ++written;
            }
            return std::optional<QString>(told + QStringLiteral("wrote %1").arg(written));
        });
        QVERIFY(outcome.has_value());
        const QString expected_notice =
            QStringLiteral("%1%2 ").arg(int(LiveLogNotice::Truncated)).arg(keep == 0 ? "+header" : "");
        // Told once, as a truncation (with the header written again when the file was emptied).
        QVERIFY2(outcome->startsWith(expected_notice + QStringLiteral("wrote"))
                     || outcome->startsWith(expected_notice + QStringLiteral("failed")),
                 qPrintable(*outcome));
        const QByteArray bytes = read_all(path);
        QVERIFY2(!bytes.contains('\0'), "the file holds NUL bytes");
        if (disk_full > 0) {
            QVERIFY2(outcome->contains(QStringLiteral("failed after")), qPrintable(*outcome));
            QVERIFY(bytes.size() <= disk_full);
        } else {
            QVERIFY2(outcome->endsWith(QStringLiteral("wrote 100")), qPrintable(*outcome));
        }
        // A reader takes the whole file: the header first, then whole lines, the one cut by the
        // truncation ended as a line of its own.
        QVERIFY(bytes.startsWith(live_log_header()));
        QVERIFY(bytes.endsWith("\r\n"));
        const QList<QByteArray> lines = bytes.split('\n');
        int readings = 0, cut_lines = 0;
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            if (kLine.match(QString::fromUtf8(lines[i])).hasMatch()) ++readings;
            else ++cut_lines;
        }
        QCOMPARE(cut_lines, keep == 0 ? 0 : 1);
        QVERIFY(readings >= (disk_full > 0 ? 5 : 100));
    }

    // Catches a log whose start a power failure spoilt being refused for ever (a service records
    // nothing until someone deletes it), a damaged file deleted or overwritten, and a foreign file
    // taken for a damaged log. The damaged file is kept aside, whole; a new log starts at the path.
    void damaged_start_data() {
        QTest::addColumn<bool>("json");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("outcome"); // "aside", "continued" or "refused"
        const QByteArray zeros(4096, '\0');
        const QByteArray line = live_log_line(reading(1, 65));
        const QByteArray json = "{\"alarm\":\"normal\",\"count\":12,\"current_a\":0.0012,\"low_battery\":false,"
                                "\"overload\":false,\"range_code\":65,\"shown\":\"1.2mA\","
                                "\"time\":\"2026-12-10T17:05:03.120+01:00\"}";
        QTest::newRow("csv: cut inside the header") << false << QByteArray("time,current_a,sh") << "aside";
        QTest::newRow("csv: a run of NUL bytes") << false << zeros << "aside";
        QTest::newRow("csv: cut header, then NULs") << false << QByteArray("time,cur") + zeros << "aside";
        QTest::newRow("csv: NULs, then whole lines") << false << zeros + line + line << "aside";
        QTest::newRow("csv: header cut before its LF") << false << live_log_header().chopped(1) << "continued";
        QTest::newRow("csv: NULs after whole lines") << false << live_log_header() + line + zeros << "continued";
        QTest::newRow("csv: another program's text") << false << QByteArray("hello") << "refused";
        QTest::newRow("csv: a compressed file") << false << QByteArray("\x1f\x8b\x08\0\0\0\0\0", 8) + zeros << "refused";
        QTest::newRow("csv: a whole header's prefix line") << false << QByteArray("time,current_a\r\n") << "refused";
        QTest::newRow("json: cut inside the first line") << true << json.left(40) << "aside";
        QTest::newRow("json: a run of NUL bytes") << true << zeros << "aside";
        QTest::newRow("json: cut first line, then NULs") << true << json.left(20) + zeros << "aside";
        QTest::newRow("json: current_a a text") << true
            << QByteArray("{\"time\":\"2026-12-10T17:05:03.120+01:00\",\"current_a\":\"0.5\"}\n") << "aside";
        QTest::newRow("json: time no time") << true << QByteArray("{\"time\":\"yesterday\",\"current_a\":0.5}\n") << "aside";
        QTest::newRow("json: overload a text") << true << QByteArray(json).replace("\"overload\":false", "\"overload\":\"no\"") + '\n' << "aside";
        QTest::newRow("json: whole line without its LF") << true << json << "continued";
        QTest::newRow("json: whole lines, zeros after") << true << json + '\n' + zeros << "continued";
        QTest::newRow("json: another object") << true << QByteArray("{\"name\":\"x\"}\n") << "refused";
        QTest::newRow("json: another object, no LF") << true << QByteArray("{\"name\":\"x\"}") << "refused";
        QTest::newRow("json: the CSV log") << true << live_log_header() + line << "refused";
    }
    void damaged_start() {
        QFETCH(bool, json);
        QFETCH(QByteArray, content);
        QFETCH(QString, outcome);
        QTemporaryDir here;
        const QString path = here.filePath(json ? QStringLiteral("live.jsonl") : QStringLiteral("live.csv"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        LiveLog log;
        const auto failure = log.open(path, json ? live_json_format() : live_log_format());
        const QStringList files = QDir(here.path()).entryList(QDir::Files);
        if (outcome == "refused") {
            QVERIFY(failure.has_value());
            QVERIFY(!log.is_open());
            QCOMPARE(files.size(), 1);
            QCOMPARE(read_all(path), content);
            return;
        }
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        const QList<LiveLogNotice> notices = log.take_notices();
        const QByteArray next = json ? live_json_line(reading(3, 65)) : live_log_line(reading(3, 65));
        QCOMPARE(log.append(next), std::nullopt);
        QCOMPARE(log.close(), std::nullopt);
        if (outcome == "continued") {
            QVERIFY(notices.isEmpty());
            QCOMPARE(files.size(), 1);
            const QByteArray bytes = read_all(path);
            QVERIFY(bytes.startsWith(content));
            QVERIFY(bytes.endsWith(next));
            // The cut line is ended once: no empty line and no CR CR LF.
            QVERIFY(!bytes.contains("\r\r\n"));
            QVERIFY(!bytes.mid(content.size()).startsWith(json ? "\n\n" : "\r\n\r\n"));
            if (!json) QCOMPARE(bytes.count("time,current_a,shown,overload,low_battery,alarm\r\n"), 1);
            return;
        }
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().kind, LiveLogNotice::SetAside);
        const QString aside = notices.first().aside;
        QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(path).absolutePath());
        QVERIFY2(QFileInfo(aside).fileName().contains(QStringLiteral(".damaged-")), qPrintable(aside));
        QVERIFY(aside.endsWith(json ? QStringLiteral(".jsonl") : QStringLiteral(".csv")));
        QCOMPARE(files.size(), 2);
        QCOMPARE(read_all(aside), content); // kept whole
        QCOMPARE(read_all(path), (json ? QByteArray() : live_log_header()) + next);
    }

    // Catches a kept-aside name that loses the suffix, leaves the folder, or repeats.
    void damaged_log_names_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << "/var/lib/x/live.csv" << 1 << "/var/lib/x/live.damaged-20261213-073105.csv";
        QTest::newRow("second") << "/var/lib/x/live.csv" << 2 << "/var/lib/x/live.damaged-20261213-073105-2.csv";
        QTest::newRow("two dots") << "a.b/live.log.jsonl" << 1 << "a.b/live.log.damaged-20261213-073105.jsonl";
        QTest::newRow("no suffix") << "readings" << 1 << "readings.damaged-20261213-073105";
        QTest::newRow("hidden") << "/tmp/.live" << 1 << "/tmp/.live.damaged-20261213-073105";
    }
    void damaged_log_names() {
        QFETCH(QString, path);
        QFETCH(int, attempt);
        QFETCH(QString, name);
        QCOMPARE(damaged_log_name(path, QDateTime(QDate(2026, 12, 13), QTime(7, 31, 5)), attempt), name);
    }

    // Catches a JSON lines log continued whose first line plot refuses (a value of the wrong kind).
    void json_line_types_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("taken");
        QTest::newRow("as written") << live_json_line(reading(123, 65)).chopped(1) << true;
        QTest::newRow("overload: current null") << live_json_line(reading(4000, 65)).chopped(1) << true;
        QTest::newRow("only time and current") << QByteArray("{\"time\":\"2026-12-10T17:05:03Z\",\"current_a\":1}") << true;
        QTest::newRow("current a text") << QByteArray("{\"time\":\"2026-12-10T17:05:03Z\",\"current_a\":\"1\"}") << false;
        QTest::newRow("current missing") << QByteArray("{\"time\":\"2026-12-10T17:05:03Z\"}") << false;
        QTest::newRow("time a number") << QByteArray("{\"time\":1765000000,\"current_a\":1}") << false;
        QTest::newRow("time without offset") << QByteArray("{\"time\":\"2026-12-10T17:05:03\",\"current_a\":1}") << false;
        QTest::newRow("30 February") << QByteArray("{\"time\":\"2026-02-30T17:05:03Z\",\"current_a\":1}") << false;
        QTest::newRow("low battery a text") << QByteArray("{\"time\":\"2026-12-10T17:05:03Z\",\"current_a\":1,\"low_battery\":\"no\"}") << false;
        QTest::newRow("alarm unknown") << QByteArray("{\"time\":\"2026-12-10T17:05:03Z\",\"current_a\":1,\"alarm\":\"loud\"}") << false;
        QTest::newRow("count a fraction") << QByteArray("{\"time\":\"2026-12-10T17:05:03Z\",\"current_a\":1,\"count\":1.5}") << false;
        QTest::newRow("an array") << QByteArray("[1,2]") << false;
    }
    void json_line_types() {
        QFETCH(QByteArray, line);
        QFETCH(bool, taken);
        QCOMPARE(is_live_json_line(line), taken);
    }

    // Catches a reopen (SIGHUP after a rotation) that writes on into the rotated file, or starts the
    // new one without its header; a reopen with nothing rotated continues the same file.
    void reopen_after_rotation() {
        QTemporaryDir here;
        const QString path = here.filePath(QStringLiteral("live.csv"));
        const QString rotated = here.filePath(QStringLiteral("live-1.csv"));
        LiveLog log;
        QCOMPARE(log.open(path), std::nullopt);
        QCOMPARE(log.append(live_log_line(reading(1, 65))), std::nullopt);
        QCOMPARE(log.reopen(), std::nullopt);
        QVERIFY(!log.started_new());
        QCOMPARE(log.readings(), 1);
        QCOMPARE(log.append(live_log_line(reading(2, 65))), std::nullopt);
        QVERIFY(QFile::rename(path, rotated));
        QCOMPARE(log.reopen(), std::nullopt);
        QVERIFY(log.started_new());
        QVERIFY(log.take_notices().isEmpty()); // asked for: nothing to tell
        QCOMPARE(log.readings(), 0);
        QCOMPARE(log.append(live_log_line(reading(3, 65))), std::nullopt);
        QCOMPARE(log.close(), std::nullopt);
        QCOMPARE(whole_lines(read_all(rotated)), 2);
        QCOMPARE(read_all(path), live_log_header() + live_log_line(reading(3, 65)));
    }

    // Catches appending readings to a file that is not a log (the operator's data would be spoilt).
    void foreign_file_refused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("records file") << QByteArray("record,time,current_a\r\n1,,\r\n");
        QTest::newRow("text") << QByteArray("hello");
        QTest::newRow("other columns") << QByteArray("time,current_a,shown\r\n");
    }
    void foreign_file_refused() {
        QFETCH(QByteArray, content);
        const QString path = dir_.filePath(QStringLiteral("foreign.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        LiveLog log;
        QVERIFY(log.open(path).has_value());
        QVERIFY(!log.is_open());
        QCOMPARE(read_all(path), content);
    }

    // Catches an unopenable target being reported as recording: a missing or read-only folder, a folder, a device.
    void unopenable_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << dir_.filePath(QStringLiteral("nope/log.csv"));
        QTest::newRow("a folder") << dir_.path();
        QTest::newRow("a device") << QStringLiteral("/dev/null");
    }
    void unopenable() {
        QFETCH(QString, path);
        LiveLog log;
        const auto reason = log.open(path);
        QVERIFY(reason.has_value());
        QVERIFY(!reason->isEmpty());
        QVERIFY(!log.is_open());
    }

    // Catches a FIFO that stops the window in open(), a device opened (its lines would change) or
    // a folder taken for a log: refused at once, by the kind of file, nothing written.
    void non_regular_refused_data() { tessaro::test::add_odd_file_rows(); }
    void non_regular_refused() {
        QFETCH(int, kind);
        const QString path = dir_.filePath(QStringLiteral("odd-%1.csv").arg(kind));
        PLANT_ODD_FILE(kind, path);
        LiveLog log;
        const auto reason = log.open(path);
        QVERIFY(reason.has_value());
        QVERIFY2(reason->endsWith(QStringLiteral(", not a file.")), qPrintable(*reason));
        QVERIFY(!log.is_open());
    }

    void read_only_folder() {
        if (geteuid() == 0) QSKIP("root writes into read-only folders");
        const QString folder = dir_.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        LiveLog log;
        QVERIFY(log.open(folder + QStringLiteral("/log.csv")).has_value());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Catches a full disk leaving half a line or going unreported: the log stops, whole up to its last line.
    void full_disk_stops_whole() {
        const QString path = dir_.filePath(QStringLiteral("full.csv"));
        LiveLog log;
        QCOMPARE(log.open(path), std::nullopt);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = 4000; // lines are about 50 bytes: the limit falls inside one
        setrlimit(RLIMIT_FSIZE, &limit);
        std::optional<QString> reason;
        int written = 0;
        for (int i = 0; i < 1000 && !reason; ++i) {
            reason = log.append(live_log_line(reading(i, 65)));
            if (!reason) ++written;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        QVERIFY(reason.has_value());
        QVERIFY(!log.is_open());
        QCOMPARE(log.append(live_log_line(reading(1, 65))).has_value(), true);
        QCOMPARE(whole_lines(read_all(path)), written);
    }

    // Catches lines held in a user-space buffer: a SIGKILL mid-run loses nothing written, and cuts no line.
    void sigkill_mid_run() {
        const QString path = dir_.filePath(QStringLiteral("killed.csv"));
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            LiveLog log;
            if (log.open(path)) _exit(2);
            for (int i = 0;; i = (i + 1) % 32768)
                if (log.append(live_log_line(reading(i, 66)))) _exit(3);
        }
        // Wait until the child has written a good many lines, then kill it in the middle of its work.
        QTRY_VERIFY_WITH_TIMEOUT(read_all(path).count('\n') > 2000, 60000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        const QByteArray bytes = read_all(path);
        QVERIFY(whole_lines(bytes) > 2000);
    }
};

QTEST_GUILESS_MAIN(TstLiveLog)
#include "tst_live_log.moc"
