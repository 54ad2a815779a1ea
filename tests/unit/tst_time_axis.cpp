// The trend's time axis: steps by span, ticks on the local calendar, daylight-saving changes.
#include "trend/time_axis.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace tessaro::trend;

namespace {
// Axis width in pixels and the pixel width of one label character: the checks below take a label
// of n characters as n × kCharPx pixels wide.
constexpr double kWidth = 1000, kCharPx = 7;
// A zone with daylight-saving changes, needed by the spring-forward and fall-back rows and used as
// the fixed zone of the other tests.
const char* const kBerlin = "Europe/Berlin";
} // namespace

// Qt Test runs each private slot as a test; a slot with the _data suffix fills the rows that
// QFETCH reads in the slot of the same name, which then runs once per row.
class TestTimeAxis : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a zone, a wall-clock start read in that zone, a span, the step kind expected,
    // the labels expected at the front of the tick list (a prefix only) and the date marks
    // expected in full; an empty dates list skips the date check.
    void ticks_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("start");  // local, in the zone
        QTest::addColumn<qint64>("span_ms");
        QTest::addColumn<int>("kind");          // StepKind
        QTest::addColumn<QStringList>("first_labels");
        QTest::addColumn<QStringList>("dates");
        // The start carries no zone; ticks() takes only its date and time and places them in the
        // row's zone.
        const auto at = [](int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); };
        // Ten seconds on 1000 px gives whole-second ticks, the first on the start's own second,
        // since a tick at the start itself is allowed.
        QTest::newRow("10 s") << QByteArray(kBerlin) << at(2026, 12, 10, 17, 5, 3) << qint64(10'000) << int(StepKind::Seconds)
                              << QStringList{"17:05:03", "17:05:04"} << QStringList{"2026-12-10 CET"};
        // An hour from 17:07 gives five-minute ticks on the local clock, so the first tick is the
        // next multiple, 17:10, not the start.
        QTest::newRow("1 h") << QByteArray(kBerlin) << at(2026, 12, 10, 17, 7) << qint64(3'600'000) << int(StepKind::Minutes)
                             << QStringList{"17:10", "17:15"} << QStringList{"2026-12-10 CET"};
        // Date marks carry the zone abbreviation on the first mark and where the abbreviation
        // changes; the next day's mark here has none.
        QTest::newRow("1 day") << QByteArray(kBerlin) << at(2026, 12, 10, 12, 0) << qint64(86'400'000) << int(StepKind::Hours)
                               << QStringList{"12:00"} << QStringList{"2026-12-10 CET", "2026-12-11"};
        // A week takes twelve-hour steps, so labels alternate 12:00 and 00:00, and each of the
        // eight calendar days touched gets one date mark.
        QTest::newRow("1 week") << QByteArray(kBerlin) << at(2026, 12, 7, 12, 0) << qint64(7 * 86'400'000LL) << int(StepKind::Hours)
                                << QStringList{"12:00", "00:00", "12:00"}
                                << QStringList{"2026-12-07 CET", "2026-12-08", "2026-12-09", "2026-12-10", "2026-12-11",
                                               "2026-12-12", "2026-12-13", "2026-12-14"};
        // A month takes day steps; no tick labels are compared, and the date row is one mark
        // holding only the year.
        QTest::newRow("1 month") << QByteArray(kBerlin) << at(2026, 12, 1, 0, 0) << qint64(30 * 86'400'000LL) << int(StepKind::Days)
                                 << QStringList{} << QStringList{"2026"};
        // The clock jumps from 02:00 to 03:00 here, so the tick 15 real minutes after 01:45 reads
        // 03:00, and the same day gets a second date mark with the summer abbreviation.
        QTest::newRow("spring forward") << QByteArray(kBerlin) << at(2026, 3, 29, 0, 0) << qint64(4 * 3'600'000LL)
                                        << int(StepKind::Minutes)
                                        << QStringList{"00:00", "00:15", "00:30", "00:45", "01:00", "01:15", "01:30", "01:45", "03:00", "03:15"}
                                        << QStringList{"2026-03-29 CET", "2026-03-29 CEST"};
        // The hour from 02:00 is lived twice, so 02:00 to 02:45 appear first in summer and then in
        // winter time while the ticks still rise strictly in real time.
        QTest::newRow("fall back") << QByteArray(kBerlin) << at(2026, 10, 25, 1, 0) << qint64(4 * 3'600'000LL)
                                   << int(StepKind::Minutes)
                                   << QStringList{"01:00", "01:15", "01:30", "01:45", "02:00", "02:15", "02:30", "02:45",
                                                  "02:00", "02:15", "02:30", "02:45", "03:00"}
                                   << QStringList{"2026-10-25 CEST", "2026-10-25 CET"};
        // A zone whose offset is not a whole number of hours: from 09:50 the hourly ticks must
        // fall on 10:00 local time, not on the UTC hour.
        QTest::newRow("quarter-hour zone") << QByteArray("Asia/Kathmandu") << at(2026, 12, 10, 9, 50) << qint64(12 * 3'600'000LL)
                                           << int(StepKind::Hours) << QStringList{"10:00", "11:00", "12:00"} << QStringList{};
    }
    // Builds the axis for the row's span, checks each tick lies inside the span, follows the
    // previous one strictly and carries the label Qt gives for its local time, then compares kind,
    // count, label prefix and date marks with the row.
    void ticks() {
        // Catches ticks that follow UTC instead of the local clock, break at a daylight-saving
        // change, or a step that does not fit the span.
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, start);
        QFETCH(qint64, span_ms);
        QFETCH(int, kind);
        QFETCH(QStringList, first_labels);
        QFETCH(QStringList, dates);
        const QTimeZone tz(zone);
        QVERIFY(tz.isValid());
        // Reading the start in tz makes the row's wall time the first instant; 01:00 on the autumn
        // day occurs once, so it is not ambiguous.
        const qint64 t0 = QDateTime(start.date(), start.time(), tz).toMSecsSinceEpoch();
        const TimeAxis axis = time_axis(t0, t0 + span_ms, kWidth, kCharPx, tz);
        QCOMPARE(int(axis.step.kind), kind);
        // Between three and sixty ticks, both bounds included, for every span in the rows.
        QVERIFY(axis.ticks.size() >= 3);
        QVERIFY(axis.ticks.size() <= 60);
        QStringList labels;
        for (size_t i = 0; i < axis.ticks.size(); ++i) {
            const TimeTick& t = axis.ticks[i];
            // Both ends are inclusive, so a tick exactly at the start or the end passes.
            QVERIFY(t.t_ms >= t0 && t.t_ms <= t0 + span_ms);
            if (i > 0) QVERIFY(t.t_ms > axis.ticks[i - 1].t_ms);
            // The label is the wall clock at the tick, as the zone database tells it.
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(t.t_ms, tz);
            // The format follows StepKind's order: every kind at or above Days gets "MM-dd",
            // Seconds gets "HH:mm:ss", the kinds between get "HH:mm".
            const QString expected = axis.step.kind >= StepKind::Days ? local.toString(QStringLiteral("MM-dd"))
                                     : axis.step.kind == StepKind::Seconds ? local.toString(QStringLiteral("HH:mm:ss"))
                                                                           : local.toString(QStringLiteral("HH:mm"));
            QCOMPARE(t.label, expected);
            // Day and longer steps must sit on local midnight; in a zone one hour east of UTC, UTC
            // midnight would read 01:00.
            if (axis.step.kind >= StepKind::Days) QCOMPARE(local.time(), QTime(0, 0));
            labels << t.label;
        }
        // Only the first first_labels.size() labels are compared; an empty list compares nothing.
        QCOMPARE(labels.mid(0, first_labels.size()), first_labels);
        if (!dates.isEmpty()) {
            QStringList got;
            for (const DateMark& d : axis.dates) got << d.label;
            QCOMPARE(got, dates);
        }
    }

    // Spans from 50 ms to 800 days, each row named by its millisecond count.
    void stepsKeepLabelsApart_data() {
        QTest::addColumn<qint64>("span_ms");
        for (qint64 span : {50LL, 2'000LL, 90'000LL, 7'200'000LL, 86'400'000LL * 3, 86'400'000LL * 40, 86'400'000LL * 800})
            QTest::newRow(qPrintable(QString::number(span))) << span;
    }
    void stepsKeepLabelsApart() {
        // Catches a step so short that labels overlap, or so long that the axis shows under two ticks.
        QFETCH(qint64, span_ms);
        const QTimeZone tz(kBerlin);
        // The start lies off every whole second, minute and hour, so no step can begin on it
        // without rounding.
        const qint64 t0 = QDateTime(QDate(2026, 5, 4), QTime(9, 13, 7, 250), tz).toMSecsSinceEpoch();
        const TimeAxis axis = time_axis(t0, t0 + span_ms, kWidth, kCharPx, tz);
        QVERIFY2(axis.ticks.size() >= 2, qPrintable(QString::number(axis.ticks.size())));
        // With a 2000 ms span this is 0.5, so ticks 100 ms apart are 50 px apart.
        const double px_per_ms = kWidth / double(span_ms);
        for (size_t i = 1; i < axis.ticks.size(); ++i) {
            const double gap = double(axis.ticks[i].t_ms - axis.ticks[i - 1].t_ms) * px_per_ms;
            // Each gap must reach 90% of the later label's width: for eight characters, 8 × 7 ×
            // 0.9 = 50.4 px.
            QVERIFY2(gap >= axis.ticks[i].label.size() * kCharPx * 0.9, qPrintable(axis.ticks[i].label));
        }
    }

    // Rows of a year span, an axis width, a factor on each label character's width and the stride
    // label_stride must return.
    void yearLabelsEven_data() {
        QTest::addColumn<int>("years");      // the span
        QTest::addColumn<double>("width");   // pixels
        QTest::addColumn<double>("digit");   // a digit's width against the average character's
        QTest::addColumn<int>("stride");     // every how many ticks a label shows
        // One year is about 50 px: a step of one year for labels of seven average characters.
        QTest::newRow("36 years, 1800 px") << 36 << 1800.0 << 1.0 << 1;
        // Four-digit labels at 1.6 are 4 × 7 × 1.6 = 44.8 px; with the 7 px gap neighbours need
        // 51.8 px, more than the roughly 50 px a year takes, so every second label shows.
        QTest::newRow("36 years, 1800 px, wide digits") << 36 << 1800.0 << 1.6 << 2;
        // At 3.8 a label is 106.4 px and neighbours need 113.4 px between centres; the row expects
        // every fifth label shown.
        QTest::newRow("36 years, 1800 px, very wide digits") << 36 << 1800.0 << 3.8 << 5;
        // Twelve years on 640 px is about 53 px a year, enough for the 51.8 px of wide labels, so
        // every label shows.
        QTest::newRow("12 years, 640 px, wide digits") << 12 << 640.0 << 1.6 << 1;
        // Eighty years on 1000 px is 12.5 px a year; a stride of 1 with 51.8 px labels means the
        // step itself spans at least five years.
        QTest::newRow("80 years, 1000 px, wide digits") << 80 << 1000.0 << 1.6 << 1;
    }
    // Places each tick at its pixel position, sizes its label with the row's digit factor, asks
    // label_stride for the stride, then checks that the labels shown clear each other and that
    // their years differ by one constant amount.
    void yearLabelsEven() {
        // Catches year labels left out wherever the next one happens not to fit (a leap year's
        // extra day, a font with wide digits), so that the years shown step unevenly.
        QFETCH(int, years);
        QFETCH(double, width);
        QFETCH(double, digit);
        QFETCH(int, stride);
        const QTimeZone tz(kBerlin);
        const qint64 t0 = QDateTime(QDate(1990, 3, 1), QTime(12, 0), tz).toMSecsSinceEpoch();
        const qint64 t1 = QDateTime(QDate(1990 + years, 3, 1), QTime(12, 0), tz).toMSecsSinceEpoch();
        const TimeAxis axis = time_axis(t0, t1, width, kCharPx, tz);
        QCOMPARE(int(axis.step.kind), int(StepKind::Years));
        std::vector<double> xs, widths;
        for (const TimeTick& t : axis.ticks) {
            // x grows linearly from 0 at t0 to width at t1.
            xs.push_back(width * double(t.t_ms - t0) / double(t1 - t0));
            widths.push_back(double(t.label.size()) * kCharPx * digit);
        }
        const double gap = kCharPx;
        QCOMPARE(label_stride(xs, widths, gap), stride);
        QList<int> shown;
        for (size_t i = 0; i < axis.ticks.size(); i += size_t(stride)) {
            shown << axis.ticks[i].label.toInt();
            if (i >= size_t(stride)) {
                const size_t j = i - size_t(stride);
                // Labels are centred on their ticks, so two centres must be apart by half of each
                // width plus the gap.
                QVERIFY2(xs[i] - xs[j] >= (widths[i] + widths[j]) / 2 + gap, qPrintable(axis.ticks[i].label));
            }
        }
        QVERIFY(shown.size() >= 2);
        // Every difference between shown years must equal the first one.
        for (int k = 1; k < shown.size(); ++k) QCOMPARE(shown[k] - shown[k - 1], shown[1] - shown[0]);
    }

    // 350 ms stays in milliseconds and 12500 ms shows as seconds with one decimal; 185000 ms is 3
    // min 5 s and 7380000 ms is 2 h 3 min, the smaller unit padded to two digits in each case.
    void durations() {
        // Catches a statistics duration in the wrong unit.
        QCOMPARE(duration_text(350), QStringLiteral("350 ms"));
        QCOMPARE(duration_text(12'500), QStringLiteral("12.5 s"));
        QCOMPARE(duration_text(185'000), QStringLiteral("3 min 05 s"));
        QCOMPARE(duration_text(7'380'000), QStringLiteral("2 h 03 min"));
        QCOMPARE(duration_text(3 * 86'400'000LL + 4 * 3'600'000LL), QStringLiteral("3 d 04 h"));
    }
};

// Builds a main that runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTimeAxis)
#include "tst_time_axis.moc"
