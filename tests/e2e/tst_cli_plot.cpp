// tessaro-cli plot as a process: pictures that decode and show the readings, exit statuses, refusals.
#include "cli_common.h"
#include "support/recording_fixture.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tessaro;
using tessaro::cli::kFailure;
using tessaro::cli::kUsage;

namespace {

// One run's outcome: the exit code, or -1 when the process crashed or timed out, plus its standard
// error and output.
struct Run {
    int status = -1;
    QByteArray err;
    QByteArray out;
};

// Runs "program plot args" in Berlin time and waits up to two minutes. Given input is written to
// standard input and the channel closed. Without input, standard input is the null device, so
// reading "-" meets end of file at once instead of hanging. A run that takes too long is killed
// and returns the default Run, status -1.
Run plot(const QStringList& args, const QString& program = QStringLiteral(CLI_EXE), const QByteArray* input = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY")); // no display needed
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // overridden: plot always draws offscreen
    // A fixed zone keeps the expected texts (CET, tick labels such as 13:00, the skipped spring
    // hour) the same on any machine.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    p.setProcessEnvironment(env);
    if (!input) p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, QStringList{QStringLiteral("plot")} + args);
    if (input) {
        p.write(*input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // A crash counts as -1, so no row can take it for a wanted exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(),
            p.readAllStandardOutput()};
}

} // namespace

class TestCliPlot : public QObject {
    Q_OBJECT
private:
    // Holds every file the tests write, and goes with the test object.
    QTemporaryDir dir_;
    QString log_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Writes the shared recording once for all tests.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        log_ = path(QStringLiteral("day.csv"));
        // Two hours at one reading a second, a spike in the middle, a low-battery half hour.
        auto readings = test::steady_readings(test::fixture_start(), 7200, 1000, [](int i) { return i == 3600 ? 30000 : 500; });
        // Readings 5000 to 6799, 1800 of them, carry low_batt.
        for (int i = 5000; i < 6800; ++i) readings[size_t(i)].low_batt = true;
        QVERIFY(test::write_bytes(log_, test::live_log_bytes(readings)));
    }

    void picturesDecode_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QSize>("size");
        // Without --size the picture is 1200 by 600; the b.PNG row checks that an upper-case
        // suffix is accepted.
        QTest::newRow("png, default size") << QStringLiteral("a.png") << QStringList{} << QSize(1200, 600);
        QTest::newRow("PNG suffix, size") << QStringLiteral("b.PNG") << QStringList{QStringLiteral("--size"), QStringLiteral("640x300")} << QSize(640, 300);
        // From 12:30 to 13:30 local time, in the T form and the space form; 13:00 falls inside and
        // 14:00 outside.
        QTest::newRow("svg, span") << QStringLiteral("c.svg")
                                   << QStringList{QStringLiteral("--from"), QStringLiteral("2026-12-10T12:30"), QStringLiteral("--to"),
                                                  QStringLiteral("2026-12-10 13:30:00")}
                                   << QSize(1200, 600);
    }
    void picturesDecode() {
        // Catches a plot that writes no picture, a broken one, or one without the spike.
        QFETCH(QString, name);
        QFETCH(QStringList, extra);
        QFETCH(QSize, size);
        const QString out = path(name);
        const Run r = plot(QStringList{log_, QStringLiteral("-o"), out} + extra);
        // A failed run shows the program's standard error as the message.
        QVERIFY2(r.status == 0, r.err.constData());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QImage img;
        // An SVG is checked for its view box and tick label texts, then rendered onto a white
        // image of the expected size, so one pixel check serves both formats.
        if (name.endsWith(QLatin1String("svg"))) {
            QSvgRenderer svg(bytes);
            QVERIFY(svg.isValid());
            // The view box must match the size asked for.
            QCOMPARE(svg.viewBox().size(), size);
            QVERIFY(bytes.contains(">13:00<")); // a tick label of the span asked for, in local (Berlin) time
            QVERIFY(!bytes.contains(">14:00<"));
            img = QImage(size, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            svg.render(&p);
        } else {
            QVERIFY(img.loadFromData(bytes, "PNG"));
        }
        QCOMPARE(img.size(), size);
        // The spike reaches near the top of the plot: a dark blue pixel in the top fifth.
        bool spike = false;
        // Scans the top fifth of the rows, rows 0 to 119 of a 600-high picture, and stops at the
        // first dark blue pixel.
        for (int y = 0; y < size.height() / 5 && !spike; ++y)
            for (int x = 0; x < size.width() && !spike; ++x) {
                const QRgb c = img.pixel(x, y);
                // Counts as dark blue when blue is above 100, red below 120 and green below 180.
                spike = qBlue(c) > 100 && qRed(c) < 120 && qGreen(c) < 180;
            }
        QVERIFY(spike);
    }

    // Each row gives arguments, the expected status and a text standard error must contain: bad
    // command lines give kUsage, unreadable input or unwritable output kFailure.
    void exitStatuses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // Rows that are meant to write use this one name, which the check after each run looks
        // for.
        const QString out = dir_.filePath(QStringLiteral("x.png"));
        QTest::newRow("no file") << QStringList{QStringLiteral("-o"), out} << int(kUsage) << QStringLiteral("expected one recording FILE");
        QTest::newRow("no output") << QStringList{log_} << int(kUsage) << QStringLiteral("-o OUT is missing");
        QTest::newRow("jpg") << QStringList{log_, QStringLiteral("-o"), dir_.filePath(QStringLiteral("x.jpg"))} << int(kUsage)
                             << QStringLiteral(".png or .svg");
        QTest::newRow("size") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--size"), QStringLiteral("100000x5")} << int(kUsage)
                              << QStringLiteral("--size");
        QTest::newRow("time") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--from"), QStringLiteral("yesterday")} << int(kUsage)
                              << QStringLiteral("--from");
        QTest::newRow("backwards span") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--from"), QStringLiteral("2026-12-10T13:00"),
                                                       QStringLiteral("--to"), QStringLiteral("2026-12-10T12:00")}
                                        << int(kUsage) << QStringLiteral("after --from");
        QTest::newRow("two files") << QStringList{log_, log_, QStringLiteral("-o"), out} << int(kUsage) << QStringLiteral("unexpected argument");
        QTest::newRow("missing") << QStringList{dir_.filePath(QStringLiteral("none.csv")), QStringLiteral("-o"), out} << int(kFailure)
                                 << QStringLiteral("No such file");
        QTest::newRow("fifo") << QStringList{dir_.filePath(QStringLiteral("fifo")), QStringLiteral("-o"), out} << int(kFailure)
                              << QStringLiteral("not a regular file");
        QTest::newRow("other CSV") << QStringList{dir_.filePath(QStringLiteral("other.csv")), QStringLiteral("-o"), out} << int(kFailure)
                                   << QStringLiteral("Line 1 is \"a,b\"");
        QTest::newRow("output folder missing") << QStringList{log_, QStringLiteral("-o"), dir_.filePath(QStringLiteral("no/x.png"))} << int(kFailure)
                                               << QStringLiteral("cannot write");
        // A span beside the readings is no picture of them.
        QTest::newRow("from past the end") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--from"), QStringLiteral("2026-12-11")}
                                           << int(kFailure) << QStringLiteral("(--from 2026-12-11) holds no reading: %1 runs from 2026-12-10 12:00:00 CET to 2026-12-10 13:59:59 CET").arg(log_);
        QTest::newRow("to before the start") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--to"), QStringLiteral("2026-12-10T11:00")}
                                             << int(kFailure) << QStringLiteral("holds no reading");
        // This span lies between the first two readings, one second apart.
        QTest::newRow("span between readings") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--from"), QStringLiteral("2026-12-10T12:00:00.100"),
                                                              QStringLiteral("--to"), QStringLiteral("2026-12-10T12:00:00.900")}
                                               << int(kFailure) << QStringLiteral("holds no reading");
        // The hour the clock skips in spring is no time here; with its zone it is.
        QTest::newRow("spring-forward hour") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--from"), QStringLiteral("2026-03-29T02:30")}
                                             << int(kUsage) << QStringLiteral("2026-03-29T02:30 does not exist in the local time zone Europe/Berlin (the clock skips that hour); give the zone, for example 2026-03-29T02:30+01:00");
        QTest::newRow("spring-forward, to") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--to"), QStringLiteral("2026-03-29 02:59:59")}
                                            << int(kUsage) << QStringLiteral("--to: 2026-03-29 02:59:59 does not exist");
        // With -o - there is no file name to take the format from.
        QTest::newRow("stdout without format") << QStringList{log_, QStringLiteral("-o"), QStringLiteral("-")} << int(kUsage)
                                               << QStringLiteral("--format png or --format svg");
        QTest::newRow("format unknown") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--format"), QStringLiteral("gif")}
                                        << int(kUsage) << QStringLiteral("--format: expected png or svg");
        // out ends in .png, so --format svg contradicts it.
        QTest::newRow("format against the name") << QStringList{log_, QStringLiteral("-o"), out, QStringLiteral("--format"), QStringLiteral("svg")}
                                                 << int(kUsage) << QStringLiteral("does not match");
        // Empty standard input is only a note: status 0, and the picture is still written.
        QTest::newRow("empty standard input") << QStringList{QStringLiteral("-"), QStringLiteral("-o"), out} << 0
                                              << QStringLiteral("standard input holds no readings");
    }
    // Each row makes the FIFO if it is absent, rewrites other.csv and removes x.png. The last
    // check therefore sees only this run: a picture must exist exactly when the status is 0.
    void exitStatuses() {
        // Catches a failure reported as success, a hang on a pipe, or a bad command line taken as an input failure.
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        const QString fifo = dir_.filePath(QStringLiteral("fifo"));
        // Created once with mode 0600, since the function repeats for each row.
        if (!QFileInfo::exists(fifo)) QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(test::write_bytes(dir_.filePath(QStringLiteral("other.csv")), "a,b\n1,2\n"));
        QFile::remove(dir_.filePath(QStringLiteral("x.png")));
        const Run r = plot(args);
        QCOMPARE(r.status, status);
        // The expected text is compared as UTF-8 bytes against standard error.
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
        QCOMPARE(QFileInfo::exists(dir_.filePath(QStringLiteral("x.png"))), status == 0);
    }

    void readOnlyOutputIsKept_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << QStringLiteral("kept.png");
        QTest::newRow("svg through a link") << QStringLiteral("link.svg");
    }
    // The read-only file must keep its content and its missing write bits, whether named directly
    // or reached through a symbolic link. The run must fail with kFailure, saying the file is
    // read-only.
    void readOnlyOutputIsKept() {
        // Catches a picture replacing a file its owner made read-only (a rename needs only the
        // folder's permission, and root may write anything).
        QFETCH(QString, name);
        const QString kept = path(QStringLiteral("kept-%1").arg(name));
        QVERIFY(test::write_bytes(kept, "keep me\n"));
        QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QString out = kept;
        if (name.startsWith(QLatin1String("link"))) {
            out = path(name);
            QFile::remove(out);
            // link.svg points at kept-link.svg, so writing through the link would reach the
            // read-only file.
            QVERIFY(QFile::link(kept, out));
        }
        const Run r = plot({log_, QStringLiteral("-o"), out});
        QCOMPARE(r.status, int(kFailure));
        QVERIFY2(r.err.contains("It is read-only."), r.err.constData());
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me\n"));
        QCOMPARE(int(QFileInfo(kept).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)), 0);
    }

    void standardStreams_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("pipe_in"); // the recording through a pipe, or FILE as usual
        QTest::newRow("png out") << QStringLiteral("png") << false;
        QTest::newRow("svg out") << QStringLiteral("svg") << false;
        QTest::newRow("pipe in, png out") << QStringLiteral("png") << true;
    }
    // Rows send a PNG or SVG to standard output from the file, and a PNG from a recording piped
    // in.
    void standardStreams() {
        // Catches - taken as a file name, a picture on standard output in another format than asked
        // for, or a recording from a pipe read short.
        QFETCH(QString, format);
        QFETCH(bool, pipe_in);
        QFile f(log_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray recording = f.readAll();
        const QStringList args{pipe_in ? QStringLiteral("-") : log_, QStringLiteral("-o"), QStringLiteral("-"),
                               QStringLiteral("--format"), format};
        const Run r = plot(args, QStringLiteral(CLI_EXE), pipe_in ? &recording : nullptr);
        QVERIFY2(r.status == 0, r.err.constData());
        // No file named "-" may appear in the test folder.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("-"))));
        if (format == QLatin1String("svg")) {
            QVERIFY(r.out.startsWith("<?xml"));
            QVERIFY(QSvgRenderer(r.out).isValid());
        } else {
            QImage img;
            QVERIFY(img.loadFromData(r.out, "PNG"));
            // The default size applies to standard output too.
            QCOMPARE(img.size(), QSize(1200, 600));
        }
        // The same picture as from the file itself: the recording came through whole.
        if (pipe_in) {
            // Only the piped row runs this, and it is PNG, so both outputs decode as PNG.
            const Run direct = plot({log_, QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("--format"), format});
            // Below the title line, which names standard input instead of the file.
            const QImage a = QImage::fromData(r.out, "PNG"), b = QImage::fromData(direct.out, "PNG");
            // Skips the top 40 rows: at 600 high, rows 40 to 599 are compared.
            const QRect below(0, 40, a.width(), a.height() - 40);
            QCOMPARE(a.copy(below), b.copy(below));
        }
    }

    // A junk second line and a cut-short last line must still draw, noting both on standard error.
    // A header-only recording draws a picture of default width and notes that it holds no
    // readings.
    void oddFilesAreDrawnWithNotes() {
        // Catches skipped lines or an empty recording passing unmentioned, or failing the plot.
        const QString odd = path(QStringLiteral("odd.csv"));
        // 100 readings, each with value 200.
        auto readings = test::steady_readings(test::fixture_start(), 100, 500, [](int) { return 200; });
        QByteArray bytes = test::live_log_bytes(readings);
        bytes.insert(bytes.indexOf('\n') + 1, "not a reading\r\n");
        // A partial timestamp with no newline makes the last line unfinished.
        bytes += "2026-12-10T12:0"; // cut short
        QVERIFY(test::write_bytes(odd, bytes));
        Run r = plot({odd, QStringLiteral("-o"), path(QStringLiteral("odd.png"))});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains("Line 2 is no reading") && r.err.contains("unfinished"), r.err.constData());
        const QString empty = path(QStringLiteral("empty.csv"));
        // The header alone: a recording with no reading.
        QVERIFY(test::write_bytes(empty, live_log_header()));
        r = plot({empty, QStringLiteral("-o"), path(QStringLiteral("empty.png"))});
        QCOMPARE(r.status, 0);
        QVERIFY(r.err.contains("holds no readings"));
        QVERIFY(QImage(path(QStringLiteral("empty.png"))).width() == 1200);
        // -q keeps standard error to errors: the notes go, the picture is written all the same.
        QFile::remove(path(QStringLiteral("odd.png")));
        r = plot({QStringLiteral("-q"), odd, QStringLiteral("-o"), path(QStringLiteral("odd.png"))});
        QCOMPARE(r.status, 0);
        // No note, each of which starts with "tessaro-cli plot", may reach standard error under
        // -q.
        QVERIFY2(!r.err.contains("tessaro-cli plot"), r.err.constData());
        QVERIFY(QImage(path(QStringLiteral("odd.png"))).width() == 1200);
    }

    // QByteArray() is null and means no module file; "" is empty but not null and writes a
    // zero-byte file.
    void withoutItsModule_data() {
        QTest::addColumn<QByteArray>("module"); // the bytes of tessaro-cli-plot.so beside the program; null: none
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("the plotting module tessaro-cli-plot.so is missing");
        QTest::newRow("not a library") << QByteArray("not an ELF file\n") << QStringLiteral("cannot load");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("cannot load");
    }
    // Copies the program alone into a fresh folder, adding module bytes beside it when given. The
    // plot must fail with kFailure and the expected reason and leave no picture. --version must
    // still exit 0 and print the program's name.
    void withoutItsModule() {
        // The program alone in a folder (a broken installation): plot fails with a reason, writes
        // nothing and does not crash; the commands that need no module still run.
        QFETCH(QByteArray, module);
        QFETCH(QString, says);
        QTemporaryDir alone;
        QVERIFY(alone.isValid());
        const QString program = alone.filePath(QStringLiteral("tessaro-cli"));
        QVERIFY(QFile::copy(QStringLiteral(CLI_EXE), program));
        // isNull rather than isEmpty, so the empty row writes a zero-byte module.
        if (!module.isNull()) QVERIFY(test::write_bytes(alone.filePath(QStringLiteral("tessaro-cli-plot.so")), module));
        const QString out = alone.filePath(QStringLiteral("x.png"));
        const Run r = plot({log_, QStringLiteral("-o"), out}, program);
        QCOMPARE(r.status, int(kFailure));
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
        QVERIFY(!QFileInfo::exists(out));
        QProcess version;
        version.start(program, {QStringLiteral("--version")});
        QVERIFY(version.waitForFinished(120000));
        QCOMPARE(version.exitCode(), 0);
        QVERIFY(version.readAllStandardOutput().startsWith("tessaro-cli "));
    }
};

// Builds the test program's main, which runs every private slot of TestCliPlot.
QTEST_MAIN(TestCliPlot)
#include "tst_cli_plot.moc"
