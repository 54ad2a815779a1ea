// Recordings read into the column store: line parsing, the pyramid's sums, runs, and bad and odd files.
#include "support/pty_pair.h"
#include "support/recording_fixture.h"
#include "trend/recording_file.h"
#include "trend/trend_geometry.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro;
using namespace tessaro::trend;

// Each test works on its own file names inside dir_, a temporary folder that lives as long as the
// test object and is removed with it.
class TestTrendRecording : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    // Full path of a named file inside the temporary folder.
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    // Each row is a time text and the milliseconds since the epoch expected, or -1 where
    // parse_iso_time must refuse it; the at helper takes the expected value from Qt's own ISO
    // parser.
    void isoTimes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("expected"); // -1: refused
        const auto at = [](const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch(); };
        QTest::newRow("log") << QByteArray("2026-12-10T17:05:03.120+01:00") << at("2026-12-10T17:05:03.120+01:00");
        // The +02:00 offset moves local midnight back two hours into the previous UTC day.
        QTest::newRow("summer") << QByteArray("2026-07-01T00:00:00.000+02:00") << at("2026-06-30T22:00:00.000Z");
        QTest::newRow("zulu") << QByteArray("2026-12-10T17:05:03Z") << at("2026-12-10T17:05:03Z");
        // A negative offset is added back: 17:05:03.5 at -03:30 is 20:35:03.500 UTC, the single
        // fraction digit meaning 500 ms.
        QTest::newRow("west, half hour") << QByteArray("2026-12-10T17:05:03.5-03:30") << at("2026-12-10T20:35:03.500Z");
        // A blank in place of T is taken, and six fraction digits are cut to milliseconds: .123456
        // gives 123.
        QTest::newRow("blank, micros") << QByteArray("2026-12-10 17:05:03.123456+00:00") << at("2026-12-10T17:05:03.123Z");
        QTest::newRow("leap day") << QByteArray("2028-02-29T00:00:00.000+00:00") << at("2028-02-29T00:00:00Z");
        // Day and month are checked against the calendar, so a leap day in a year without one,
        // month 13 and hour 24 are refused.
        QTest::newRow("no leap day") << QByteArray("2026-02-29T00:00:00.000+00:00") << qint64(-1);
        QTest::newRow("month 13") << QByteArray("2026-13-01T00:00:00.000+00:00") << qint64(-1);
        QTest::newRow("hour 24") << QByteArray("2026-12-10T24:00:00.000+00:00") << qint64(-1);
        // A time with no offset or Z is refused, as is an offset cut short, a byte after it, or a
        // dot with no digits.
        QTest::newRow("no offset") << QByteArray("2026-12-10T17:05:03.120") << qint64(-1);
        QTest::newRow("cut") << QByteArray("2026-12-10T17:05:03.120+01:0") << qint64(-1);
        QTest::newRow("tail") << QByteArray("2026-12-10T17:05:03.120+01:00x") << qint64(-1);
        QTest::newRow("empty fraction") << QByteArray("2026-12-10T17:05:03.+01:00") << qint64(-1);
        // Fraction digits are scaled to milliseconds, .12 giving 120, and a fourth digit is
        // dropped without rounding, .1239 giving 123.
        QTest::newRow("two fraction digits") << QByteArray("2026-12-10T17:05:03.12+01:00") << at("2026-12-10T16:05:03.120Z");
        QTest::newRow("four fraction digits") << QByteArray("2026-12-10T17:05:03.1239+01:00") << at("2026-12-10T16:05:03.123Z");
        QTest::newRow("millis, zulu") << QByteArray("2026-12-10T17:05:03.004Z") << at("2026-12-10T17:05:03.004Z");
        // These rows put a wrong byte where a digit belongs, among them the ASCII bytes just
        // either side of '0' to '9' and the first byte of a two-byte UTF-8 character.
        QTest::newRow("letter O for 0") << QByteArray("2026-12-1OT17:05:03.120+01:00") << qint64(-1);
        QTest::newRow("slash below 0") << QByteArray("2/26-12-10T17:05:03.120+01:00") << qint64(-1);
        QTest::newRow("colon above 9") << QByteArray("2026-12-10T1::05:03.120+01:00") << qint64(-1);
        QTest::newRow("UTF-8 in the year") << QByteArray("20\xC3\xA9-12-10T17:05:03.120+01:00") << qint64(-1);
        // Only dashes separate the date fields; minute 60 is refused like a letter among the
        // seconds.
        QTest::newRow("slashes") << QByteArray("2026/12/10T17:05:03.120+01:00") << qint64(-1);
        QTest::newRow("minute 60") << QByteArray("2026-12-10T17:60:03.120+01:00") << qint64(-1);
        QTest::newRow("second digit") << QByteArray("2026-12-10T17:05:0x.120+01:00") << qint64(-1);
    }
    // The text goes in as a view with no terminating NUL, so the parser must stop at its length; a
    // refused text gives an empty result.
    void isoTimes() {
        // Catches a hand parser that drifts from the calendar, ignores the offset or takes a bad time.
        QFETCH(QByteArray, text);
        QFETCH(qint64, expected);
        const auto t = parse_iso_time(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        if (expected < 0) {
            QVERIFY(!t);
        } else {
            QVERIFY(t);
            QCOMPARE(*t, expected);
        }
    }

    // Rows pair a count, range code, low-battery bit and alarm state with the flags and amperes
    // the written line must parse back to; the range codes are used as they stand.
    void logLines_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("low");
        QTest::addColumn<int>("alarm");
        QTest::addColumn<int>("flags");
        QTest::addColumn<double>("amperes");
        // NotLocked adds no alarm flag, so this row expects flags 0, while Normal adds kNormal and
        // Alarm adds kAlarm.
        QTest::newRow("mA") << 123 << 65 << false << int(AlarmState::NotLocked) << 0 << 0.0123;
        QTest::newRow("A, low, alarm") << 1234 << 49 << true << int(AlarmState::Alarm) << int(kLowBattery | kAlarm) << 123.4;
        QTest::newRow("normal") << 5 << 66 << false << int(AlarmState::Normal) << int(kNormal) << 0.00005;
        // Count 4000 at this range code is expected as an overload with no current, so only the
        // flags are compared.
        QTest::newRow("OL") << 4000 << 65 << false << int(AlarmState::Normal) << int(kOverload | kNoValue | kNormal) << 0.0;
        QTest::newRow("no factor") << 12 << 70 << false << int(AlarmState::NotLocked) << int(kNoValue) << 0.0;
    }
    // Round-trips the reading: live_log_line writes it, chopped(2) drops the CR LF line end, and
    // parse_csv_line must give back the same instant and flags.
    void logLines() {
        // Catches a parser that misreads a line the program's own live log writes.
        QFETCH(int, count);
        QFETCH(int, range);
        QFETCH(bool, low);
        QFETCH(int, alarm);
        QFETCH(int, flags);
        QFETCH(double, amperes);
        LiveLogReading r;
        // The time carries a zone and time_ms is compared with its instant, so the written offset
        // must be read back.
        r.time = QDateTime(QDate(2026, 12, 10), QTime(17, 5, 3, 120), QTimeZone("Europe/Berlin"));
        r.count = count;
        r.range = static_cast<uint8_t>(range);
        r.low_batt = low;
        r.alarm = static_cast<AlarmState>(alarm);
        const QByteArray line = live_log_line(r).chopped(2);
        const auto got = parse_csv_line(std::string_view(line.constData(), static_cast<size_t>(line.size())));
        QVERIFY2(got, line.constData());
        QCOMPARE(got->time_ms, r.time.toMSecsSinceEpoch());
        QCOMPARE(int(got->flags), flags);
        // The current is compared as a float, the type the parser stores, and only when the line
        // has a value.
        if (!(flags & kNoValue)) QCOMPARE(got->amperes, float(amperes));
    }

    // Parses each text twice with a shared TimeCache and compares each result with a parse without
    // one; neighbours share a prefix but differ in offset, hour, day, separator, fraction length
    // or one bad byte, so a wrongly reused prefix shows as a mismatch.
    void timesOfOneHourReadInTurn() {
        // Catches the hour and zone kept from the time before being applied to a time that differs
        // from it (another zone, hour or form, a bad minute or second) or a good time read wrongly.
        const QList<QByteArray> times = {
            "2026-12-10T17:05:03.120+01:00", "2026-12-10T17:59:60.999+01:00", "2026-12-10T17:60:00.000+01:00",
            "2026-12-10T17:05:6x.120+01:00", "2026-12-10T17:05:03.120+02:00", "2026-12-10T17:05:03.120-01:00",
            "2026-12-10T17:05:03.120Z",      "2026-12-10T17:06:00.001Z",      "2026-12-10T17:05:03.12Z",
            "2026-12-10T17:05:03.1200Z",     "2026-12-10T17:05:03.120+01:00x", "2026-12-10 17:05:03.120+01:00",
            "2026-12-10T18:05:03.120+01:00", "2026-12-11T17:05:03.120+01:00", "2026-12-10T17:05:03,120+01:00",
            "2026-12-10T17:05:03.1a0+01:00", "2026-12-10T17:05:03.120+01:0",  "2026-12-10T17:05:03.120+01:001",
        };
        // Both orders run, each with a fresh cache, so every neighbouring pair is met with either
        // text filling the cache first.
        for (const bool backwards : {false, true}) {
            TimeCache cache;
            for (int k = 0; k < times.size(); ++k) {
                const QByteArray& text = times[backwards ? times.size() - 1 - k : k];
                const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
                // The second round meets a cache the same text has just filled; a refusal must
                // match a refusal too.
                for (int again = 0; again < 2; ++again)
                    QVERIFY2(parse_iso_time(view, &cache) == parse_iso_time(view), text.constData());
            }
        }
    }

    // Each row is a current text; whether it is valid, and its value, come from std::from_chars,
    // not from the row.
    void currentNumbers_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("log") << QByteArray("0.0123");
        QTest::newRow("negative") << QByteArray("-12.5");
        QTest::newRow("whole") << QByteArray("400");
        QTest::newRow("minus zero") << QByteArray("-0.000");
        QTest::newRow("tie to even") << QByteArray("0.1000000000000001");
        QTest::newRow("15 digits") << QByteArray("123456789.012345");
        QTest::newRow("16 digits") << QByteArray("1234567890.123456");
        QTest::newRow("leading zeros") << QByteArray("00000000000000000000000001.5");
        QTest::newRow("exponent") << QByteArray("1e-05");
        QTest::newRow("trailing dot") << QByteArray("1.");
        QTest::newRow("leading dot") << QByteArray(".5");
        QTest::newRow("plus") << QByteArray("+1");
        QTest::newRow("two dots") << QByteArray("1.2.3");
        QTest::newRow("minus only") << QByteArray("-");
        QTest::newRow("letter") << QByteArray("0.12a");
        QTest::newRow("inf") << QByteArray("inf");
        QTest::newRow("huge") << QByteArray("1e999");
    }
    // Puts the number in the current field of a CSV line; the line must parse exactly when
    // from_chars reads the whole text into a finite double, and the stored float must be that
    // double rounded to float.
    void currentNumbers() {
        // Catches the quick reading of plain decimals giving another value than the full number
        // parser, or taking a number that it refuses.
        QFETCH(QByteArray, number);
        const QByteArray line = "2026-12-10T17:05:03.120+01:00," + number + ",x,0,0,normal";
        double v = 0;
        const auto [end, ec] = std::from_chars(number.constData(), number.constData() + number.size(), v);
        // All three must hold: no error (1e999 is out of range), every byte read (1.2.3 and 0.12a
        // stop early) and a finite value (inf parses but is not finite); from_chars takes no
        // leading plus, so +1 is invalid.
        const bool valid = ec == std::errc() && end == number.constData() + number.size() && std::isfinite(v);
        const auto got = parse_csv_line(std::string_view(line.constData(), static_cast<size_t>(line.size())));
        QCOMPARE(bool(got), valid);
        if (valid) // the very same bits (QCOMPARE on floats would allow a little difference)
            QCOMPARE(std::bit_cast<uint32_t>(got->amperes), std::bit_cast<uint32_t>(static_cast<float>(v)));
    }

    // Lines parse_csv_line must refuse: cut inside a field, too few fields, a bad or NaN current,
    // a flag field of 2, an unclosed quote and the header line itself.
    void badLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("cut in the time") << QByteArray("2026-12-10T17:05:03.1");
        QTest::newRow("cut in the alarm") << QByteArray("2026-12-10T17:05:03.120+01:00,0.0123,12.3mA,0,0,norm");
        QTest::newRow("words") << QByteArray("hello,world");
        QTest::newRow("bad number") << QByteArray("2026-12-10T17:05:03.120+01:00,1.2.3,x,0,0,normal");
        QTest::newRow("nan") << QByteArray("2026-12-10T17:05:03.120+01:00,nan,x,0,0,normal");
        QTest::newRow("flag 2") << QByteArray("2026-12-10T17:05:03.120+01:00,0.1,x,2,0,normal");
        QTest::newRow("open quote") << QByteArray("2026-12-10T17:05:03.120+01:00,0.1,\"x,0,0,normal");
        QTest::newRow("header") << QByteArray("time,current_a,shown,overload,low_battery,alarm");
    }
    void badLines() {
        // Catches a line that is no reading being taken as one.
        QFETCH(QByteArray, line);
        QVERIFY(!parse_csv_line(std::string_view(line.constData(), static_cast<size_t>(line.size()))));
    }

    void jsonLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("flags"); // -1: no reading
        QTest::addColumn<double>("amperes");
        // Extra keys such as count and range_code are passed over; with no alarm key neither
        // kAlarm nor kNormal is set.
        QTest::newRow("monitor") << QByteArray(R"({"time":"2026-12-10T17:05:03.120+01:00","current_a":0.0123,"shown":"12.3mA","overload":false,"low_battery":true,"count":123,"range_code":65})")
                                 << int(kLowBattery) << 0.0123;
        QTest::newRow("exponent") << QByteArray(R"({"time":"2026-12-10T17:05:03.120+01:00","current_a":1e-05,"overload":false,"low_battery":false})")
                                  << 0 << 0.00001;
        // Blanks around braces, keys, colons and commas are allowed; a null current sets kNoValue,
        // and "alarm" as the alarm value sets kAlarm.
        QTest::newRow("OL, blanks") << QByteArray(R"( { "time" : "2026-12-10T17:05:03.120+01:00" , "current_a" : null, "overload": true, "alarm": "alarm" } )")
                                    << int(kOverload | kNoValue | kAlarm) << 0.0;
        // A line is refused without a time, with an object or a string as the current, or cut
        // before its closing brace.
        QTest::newRow("no time") << QByteArray(R"({"current_a":0.1})") << -1 << 0.0;
        QTest::newRow("nested") << QByteArray(R"({"time":"2026-12-10T17:05:03.120+01:00","current_a":{"v":1}})") << -1 << 0.0;
        QTest::newRow("cut") << QByteArray(R"({"time":"2026-12-10T17:05:03.120+01:00","current_a":0.1)") << -1 << 0.0;
        QTest::newRow("string current") << QByteArray(R"({"time":"2026-12-10T17:05:03.120+01:00","current_a":"0.1"})") << -1 << 0.0;
    }
    // With flags -1 the line must give no reading; otherwise the flags must match, and the current
    // too when kNoValue is clear.
    void jsonLines() {
        // Catches a JSON-lines reader that misses a field monitor writes or takes a broken line.
        QFETCH(QByteArray, line);
        QFETCH(int, flags);
        QFETCH(double, amperes);
        const auto got = parse_json_line(std::string_view(line.constData(), static_cast<size_t>(line.size())));
        if (flags < 0) {
            QVERIFY(!got);
            return;
        }
        QVERIFY(got);
        QCOMPARE(int(got->flags), flags);
        if (!(flags & kNoValue)) QCOMPARE(got->amperes, float(amperes));
    }

    // Fills 70000 readings from a seeded generator, so every run sees the same data, then compares
    // summarize over 200 random index ranges with a Summary built by adding one reading at a time.
    void pyramidSumsEqualDirectSums() {
        // Catches a pyramid block summed wrongly or a span that misses or doubles readings.
        Recording rec;
        QRandomGenerator rng(7);
        const int n = 70000;
        int64_t t = 1'700'000'000'000;
        for (int i = 0; i < n; ++i) {
            // Half the steps are 500 ms, the rest anything from 0 to 19999 ms, so both gaps and
            // equal times occur.
            t += rng.bounded(2) ? 500 : rng.bounded(20000); // some gaps
            // About one reading in ten is an overload with no value, one in three is in alarm and
            // one in fifty has a low battery.
            uint8_t f = rng.bounded(10) == 0 ? uint8_t(kOverload | kNoValue) : 0;
            f |= rng.bounded(3) == 0 ? kAlarm : kNormal;
            if (rng.bounded(50) == 0) f |= kLowBattery;
            rec.append(t, float(rng.bounded(100000)) / 1000.0f, f);
            // update runs at i = 0, 9999, 19998 and so on, so the pyramid is built over several
            // appends before the final update.
            if (i % 9999 == 0) rec.update(); // grown in pieces, as a followed file is
        }
        rec.update();
        for (int k = 0; k < 200; ++k) {
            // a lies in [0, n) and b in [0, n]; after the swap [a, b) may be empty, and then both
            // sides must be an empty Summary.
            size_t a = rng.bounded(n), b = rng.bounded(n + 1);
            if (a > b) std::swap(a, b);
            Summary direct;
            for (size_t i = a; i < b; ++i) {
                // A one-reading summary: count 1, its flags, its value as min, max and sum only
                // when it has one, and its duration as covered time, and as alarm time when in
                // alarm.
                Summary one;
                one.count = 1;
                one.flags = rec.flags(i);
                if (!(one.flags & kNoValue)) {
                    one.valued = 1;
                    one.min = one.max = rec.value(i);
                    one.sum = rec.value(i);
                }
                one.covered_ms = rec.duration(i);
                if (one.flags & kAlarm) one.alarm_ms = rec.duration(i);
                direct.add(one);
            }
            const Summary s = rec.summarize(a, b);
            QCOMPARE(s.count, direct.count);
            QCOMPARE(s.valued, direct.valued);
            QCOMPARE(s.min, direct.min);
            QCOMPARE(s.max, direct.max);
            QCOMPARE(s.alarm_ms, direct.alarm_ms);
            QCOMPARE(s.covered_ms, direct.covered_ms);
            QCOMPARE(s.flags, direct.flags);
            // The pyramid adds in another order, so the sum may differ in the last bits: up to one
            // millionth of the direct sum, or 1e-6 when that sum is below 1.
            QVERIFY(std::abs(s.sum - direct.sum) <= 1e-6 * std::max(1.0, std::abs(direct.sum)));
        }
    }

    void runsExpectedIntervalAndDurations() {
        // Catches time going backwards breaking the search, and a wrong gap or alarm duration.
        Recording rec;
        // Readings 0 to 4 step 500 ms, then 1200 falls below 3000 and starts the second run; 9000
        // follows 1700 after a 7300 ms gap.
        for (int64_t t : {1000, 1500, 2000, 2500, 3000, 1200, 1700, 9000}) rec.append(t, 0.01f, kAlarm);
        rec.update();
        QCOMPARE(rec.runs(), size_t(2));
        QCOMPARE(rec.run_first(1), size_t(5));
        QVERIFY(rec.flags(5) & kBackwards);
        QVERIFY(!(rec.flags(6) & kBackwards));
        // lower_bound searches run 1 only (indices 5 to 7: 1200, 1700, 9000); the first time at or
        // above 1600 is 1700, index 6.
        QCOMPARE(rec.lower_bound(1, 1600), size_t(6));
        // Five of the seven steps are 500 ms, and the expected interval must come out as 500.
        QCOMPARE(rec.expected_interval_ms(), int64_t(500));
        QCOMPARE(rec.duration(0), int64_t(500));
        QCOMPARE(rec.duration(4), int64_t(500)); // the next one is earlier: one interval
        QCOMPARE(rec.duration(6), int64_t(500)); // 7300 ms to the next is a gap
        QCOMPARE(rec.duration(7), int64_t(500)); // the last one
        // Each of the eight readings stands for one 500 ms interval, so 4000 ms are in alarm.
        QCOMPARE(rec.summarize(0, rec.size()).alarm_ms, int64_t(8 * 500));
    }

    // Each row lists reading times, an alarm letter per reading, a view from t0 to t1 and the
    // alarm and covered milliseconds expected.
    void alarmShareOfTheTimeInView_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QString>("alarms"); // one letter a reading: a alarm, n normal
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        QTest::addColumn<qint64>("alarm_ms");
        QTest::addColumn<qint64>("covered_ms");
        const QList<qint64> ten{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500};
        // Ten readings 500 ms apart stand for 5000 ms, not the 4500 ms from first to last.
        QTest::newRow("all alarm") << ten << "aaaaaaaaaa" << qint64(0) << qint64(4500) << qint64(5000) << qint64(5000);
        QTest::newRow("last half") << ten << "nnnnnaaaaa" << qint64(0) << qint64(4500) << qint64(2500) << qint64(5000);
        // The view 1000 to 2000 takes the readings at 1000, 1500 and 2000, both ends included, 500
        // ms each: 1500 ms.
        QTest::newRow("a view inside") << ten << "aaaaaaaaaa" << qint64(1000) << qint64(2000) << qint64(1500)
                                       << qint64(1500);
        // A view reaching past the data counts only the readings at 4000 and 4500: 1000 ms.
        QTest::newRow("view past the end") << ten << "aaaaaaaaaa" << qint64(4000) << qint64(99000) << qint64(1000)
                                           << qint64(1000);
        // A gap stands for one interval in both, as it is drawn.
        const QList<qint64> gap{0, 500, 1000, 60000, 60500};
        // The 59 s jump counts as one 500 ms interval, so five readings cover 2500 ms.
        QTest::newRow("gap") << gap << "aaaaa" << qint64(0) << qint64(60500) << qint64(2500) << qint64(2500);
        // Only the two readings after the gap are in alarm: 2 × 500 = 1000 ms.
        QTest::newRow("gap, alarm after it") << gap << "nnnaa" << qint64(0) << qint64(60500) << qint64(1000)
                                             << qint64(2500);
        // Time going backwards: two runs, each reading counted once.
        const QList<qint64> back{1000, 1500, 2000, 1200, 1700};
        // The five readings of both runs lie inside the view, 500 ms each: 2500 ms.
        QTest::newRow("backwards") << back << "aaaaa" << qint64(0) << qint64(3000) << qint64(2500) << qint64(2500);
    }
    // Builds a recording from the row, reading any letter other than a as normal, and compares
    // summarize_span's alarm and covered time with the row.
    void alarmShareOfTheTimeInView() {
        // Catches the share at or above the threshold counted over another time than the alarm
        // time itself ("111.1%" for a view of readings all in alarm).
        QFETCH(QList<qint64>, times);
        QFETCH(QString, alarms);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        QFETCH(qint64, alarm_ms);
        QFETCH(qint64, covered_ms);
        Recording rec;
        for (qsizetype i = 0; i < times.size(); ++i)
            rec.append(times.at(i), 0.5f, alarms.at(i) == u'a' ? kAlarm : kNormal);
        rec.update();
        const Summary s = summarize_span(rec, t0, t1);
        QCOMPARE(s.alarm_ms, alarm_ms);
        QCOMPARE(s.covered_ms, covered_ms);
        QVERIFY(s.alarm_ms <= s.covered_ms);
    }

    // Writes three hours of readings, one a second from 01:30 local time on the day the clocks go
    // back, into a live log whose times carry their offset, and reads it back.
    void daylightSavingChangeInsideTheLog() {
        // Catches the autumn hour that repeats on the wall clock read as time going backwards.
        const QTimeZone berlin("Europe/Berlin");
        const QDateTime start(QDate(2026, 10, 25), QTime(1, 30), berlin);
        const auto readings = test::steady_readings(start, 3 * 3600, 1000, [](int) { return 500; });
        const QByteArray bytes = test::live_log_bytes(readings);
        // The log must hold the wall time 02:30 twice, with either offset, so the file really
        // repeats the hour.
        QVERIFY(bytes.contains("T02:30:00.000+02:00") && bytes.contains("T02:30:00.000+01:00"));
        const QString p = path("autumn.csv");
        QVERIFY(test::write_bytes(p, bytes));
        RecordingFile file;
        // open gives back a reason only when it refuses, so an empty result means the file is
        // open.
        QVERIFY(!file.open(p));
        QCOMPARE(file.read_all(), RecordingFile::Step::AtEnd);
        QCOMPARE(file.recording().size(), readings.size());
        QCOMPARE(file.recording().runs(), size_t(1));
        // 10800 readings one second apart span 10799 s of real time.
        QCOMPARE(file.recording().latest() - file.recording().earliest(), qint64(3 * 3600 - 1) * 1000);
        QCOMPARE(file.notes(), QString());
    }

    // Rows: the file's bytes, whether reading must refuse it, a text the refusal or notes must
    // contain (empty: no notes at all), and the readings kept and lines skipped.
    void badFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("reason");  // part of the refusal or of the notes
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("skipped");
        // Three readings 500 ms apart, written with the live log's header, are the base most rows
        // alter.
        const auto three = test::steady_readings(test::fixture_start(), 3, 500, [](int i) { return 100 + i; });
        const QByteArray log = test::live_log_bytes(three);
        QTest::newRow("empty") << QByteArray() << false << QString() << 0 << 0;
        // An empty file and a header alone are both read without a note and give no readings.
        QTest::newRow("header only") << test::live_log_bytes({}) << false << QString() << 0 << 0;
        QTest::newRow("whole") << log << false << QString() << 3 << 0;
        // A byte-order mark at the start and LF line ends are both taken.
        QTest::newRow("LF lines, BOM") << QByteArray("\xEF\xBB\xBF") + QByteArray(log).replace("\r\n", "\n") << false << QString() << 3 << 0;
        // The first 20 bytes of the first reading line, with no line end, are left as an
        // unfinished last line: noted, neither read nor skipped.
        QTest::newRow("truncated last line") << log + log.mid(log.indexOf('\n') + 1, 20) << false
                                             << QStringLiteral("The last line is unfinished (20 bytes)") << 3 << 0;
        QTest::newRow("lines no readings") << QByteArray(log).insert(log.indexOf('\n') + 1, "garbage\r\n\r\n2026,1\r\n") << false
                                           << QStringLiteral("2 lines are no readings and were skipped (the first is line 2)") << 3 << 2;
        QTest::newRow("long line") << log + QByteArray(100000, 'x') + "\r\n" + log.mid(log.indexOf('\n') + 1) << false
                                   << QStringLiteral("Line 5 is no reading") << 6 << 1;
        // The three readings written again step back in time once; both copies are kept.
        QTest::newRow("backwards") << log + log.mid(log.indexOf('\n') + 1) << false
                                   << QStringLiteral("The time goes backwards once") << 6 << 0;
        // A CSV with another header, a records file and bytes that are not text are refused
        // outright, the first line quoted or the kind named.
        QTest::newRow("other CSV") << QByteArray("date,value\n2026-01-01,3\n") << true
                                   << QStringLiteral("Line 1 is \"date,value\"") << 0 << 0;
        QTest::newRow("records file") << QByteArray("record,time,current_a,shown,count\r\n") << true
                                      << QStringLiteral("this is a records file") << 0 << 0;
        QTest::newRow("binary") << QByteArray("\x7f" "ELF\0\0\0\n", 8) << true << QStringLiteral("not a text file") << 0 << 0;
        // A JSON first line whose time cannot be read refuses the whole file rather than being
        // skipped.
        QTest::newRow("broken JSON first line") << QByteArray("{\"time\":\"x\"}\n") << true
                                                << QStringLiteral("Line 1 is \"{\"time\":\"x\"}\"") << 0 << 0;
        // Values the store cannot hold are skipped like any bad line; the others are drawn.
        const qsizetype second = log.indexOf('\n', log.indexOf('\n') + 1) + 1;
        const QByteArray bad_value = "2026-12-10T17:05:03.120+01:00,%1,x,0,0,normal\r\n";
        // Each current beyond the float range (whose largest finite value is about 3.4e38),
        // infinite or NaN makes its line a skipped line; the three good readings stay.
        for (const char* v : {"1e39", "-1e39", "3.5e38", "inf", "-inf", "nan", "1e999"})
            QTest::addRow("current %s", v) << QByteArray(log).insert(second, QByteArray(bad_value).replace("%1", v))
                                           << false << QStringLiteral("Line 3 is no reading") << 3 << 1;
        const QByteArray json = R"({"time":"2026-12-10T17:05:03.120+01:00","current_a":0.5})" "\n";
        // In JSON lines too, a current of 1e39 in the middle line skips that line alone: two
        // readings.
        QTest::newRow("JSON current 1e39") << json + QByteArray(json).replace("0.5", "1e39") + json << false
                                           << QStringLiteral("Line 2 is no reading") << 2 << 1;
        // Line ends.
        QTest::newRow("CR CR LF lines") << QByteArray(log).replace("\r\n", "\r\r\n") << false << QString() << 3 << 0;
        QTest::newRow("CR CR LF JSON") << QByteArray(json + json).replace("\n", "\r\r\n") << false << QString() << 2 << 0;
        QTest::newRow("CR lines") << QByteArray(log).replace("\r\n", "\r") << true
                                  << QStringLiteral("lines end in a CR alone") << 0 << 0;
        QTest::newRow("CR lines, quoted") << QByteArray(log).replace("\r\n", "\r") << true
                                          << QStringLiteral("line 1 is \"time,current_a,shown,overload,low_battery,alarm\"")
                                          << 0 << 0;
        // 9000 NUL bytes alone refuse the file, with their count given.
        QTest::newRow("all NUL") << QByteArray(9000, '\0') << true << QStringLiteral("nothing but NUL bytes (9000 bytes)") << 0 << 0;
        QTest::newRow("NUL line first") << QByteArray(300, '\0') + "\n" + log << true
                                        << QStringLiteral("Line 1 is 300 NUL bytes") << 0 << 0;
        // NUL bytes after the last good line keep the readings and add only a note with their
        // count.
        QTest::newRow("NUL tail") << log + QByteArray(7215, '\0') << false
                                  << QStringLiteral("The file ends in 7215 NUL bytes") << 3 << 0;
        // A run of NUL bytes between lines is passed over without counting as a skipped line, and
        // the line after it is still numbered 5.
        QTest::newRow("NUL run before a line") << log + QByteArray(4096, '\0') + log.mid(log.indexOf('\n') + 1) << false
                                               << QStringLiteral("4096 NUL bytes, as a power cut leaves, were passed over "
                                                                 "(the first before line 5)")
                                               << 6 << 0;
        // A refused first line shows what cannot be seen.
        QTest::newRow("header with a tab") << "time,current_a,shown,overload,low_battery,alarm\t\r\n" + log.mid(log.indexOf('\n') + 1)
                                           << true << QStringLiteral("alarm\\t\"") << 0 << 0;
        QTest::newRow("header with a CR inside") << "time,current_a,shown,overload,low_\rbattery,alarm\r\n" + log.mid(log.indexOf('\n') + 1)
                                                 << true << QStringLiteral("low_\\rbattery") << 0 << 0;
        QTest::newRow("header with a BOM inside") << QByteArray("time,current_a,\xEF\xBB\xBFshown,overload,low_battery,alarm\n")
                                                  << true << QStringLiteral("current_a,\\ufeffshown") << 0 << 0;
    }
    // Writes the row's bytes and opens them, which must succeed for every row; read_all then
    // either refuses with the row's reason or keeps the readings and skipped lines the row gives,
    // with notes empty unless a reason is given.
    void badFiles() {
        // Catches a bad or odd file that crashes, hangs, loses good readings or is refused without a reason.
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        QFETCH(QString, reason);
        QFETCH(int, readings);
        QFETCH(int, skipped);
        const QString p = path("odd.csv");
        QVERIFY(test::write_bytes(p, bytes));
        RecordingFile file;
        QVERIFY(!file.open(p));
        const auto step = file.read_all();
        QCOMPARE(step == RecordingFile::Step::Refused, refused);
        if (refused) {
            QVERIFY2(file.refusal().contains(reason), qPrintable(file.refusal()));
            return;
        }
        QCOMPARE(file.recording().size(), size_t(readings));
        QCOMPARE(file.skipped_lines(), qint64(skipped));
        if (reason.isEmpty())
            QCOMPARE(file.notes(), QString());
        else
            QVERIFY2(file.notes().contains(reason), qPrintable(file.notes()));
    }

    // A FIFO, a pseudo-terminal's device and the temporary folder itself, none of them a regular
    // file.
    void onlyRegularFilesAreRead_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("serial device") << QStringLiteral("pty");
        QTest::newRow("folder") << dir_.path();
    }
    // Makes the node, watches its path for opens with inotify, then calls open: it must return a
    // reason and leave nothing open, and the watch must have seen no open at all.
    void onlyRegularFilesAreRead() {
        // Catches a pipe with no writer that blocks the program, a device read as a recording, and
        // either of them opened at all: opening a serial device changes its lines.
        QFETCH(QString, which);
        QString p = which;
        std::optional<tessaro::test::PtyPair> pty;
        if (which == QLatin1String("fifo")) {
            p = path("fifo");
            // Owner-only read and write.
            QVERIFY(::mkfifo(QFile::encodeName(p).constData(), 0600) == 0);
        } else if (which == QLatin1String("pty")) {
            pty.emplace();
            QVERIFY(pty->ok());
            p = pty->slavePath();
        }
        // Non-blocking, so the read at the end returns at once with EAGAIN when no event is queued
        // instead of waiting.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // The watch is set before open, so any open of the node by RecordingFile queues an IN_OPEN
        // event.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(p).constData(), IN_OPEN) >= 0);
        RecordingFile file;
        const auto why = file.open(p);
        QVERIFY(why);
        QVERIFY2(why->contains(QLatin1String("not a regular file")) || why->contains(QLatin1String("folder")), qPrintable(*why));
        QVERIFY(!file.is_open());
        char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        ::close(watch);
        // A read failing with EAGAIN means the queue is empty: nothing opened the node.
        QVERIFY2(got < 0 && errno == EAGAIN, "the file was opened");
    }

    void tooLargeForTheMemoryIsRefused() {
        // Catches a huge file taking memory without bound instead of a clear refusal.
        const auto many = test::steady_readings(test::fixture_start(), 200000, 500, [](int i) { return i % 1000; });
        const QString p = path("large.csv");
        QVERIFY(test::write_bytes(p, test::live_log_bytes(many)));
        // open's second argument is a memory budget in bytes; all 200000 readings are read only at
        // 64 MiB.
        RecordingFile early;
        const auto why = early.open(p, 64 * 1024); // not even the least estimate fits
        QVERIFY(why && why->contains(QLatin1String("too large")));
        RecordingFile late;
        // 4 MiB passes open's check, but read_all refuses once the readings outgrow it.
        QVERIFY(!late.open(p, 4 << 20)); // fits the estimate, not the readings
        QCOMPARE(late.read_all(), RecordingFile::Step::Refused);
        QVERIFY2(late.refusal().contains(QLatin1String("too large")), qPrintable(late.refusal()));
        QVERIFY(late.recording().memory_bytes() < (8 << 20)); // stopped at the first block over the budget
        RecordingFile enough;
        QVERIFY(!enough.open(p, 64 << 20));
        QCOMPARE(enough.read_all(), RecordingFile::Step::AtEnd);
        QCOMPARE(enough.recording().size(), size_t(200000));
    }

    void growingFileIsFollowed() {
        // Catches readings added to a followed file being missed, doubled, or an unfinished line taken early.
        const auto all = test::steady_readings(test::fixture_start(), 10, 500, [](int i) { return 100 + i; });
        const QByteArray bytes = test::live_log_bytes(all);
        const QString p = path("growing.csv");
        // indexOf finds the CR of the first line end at or past the middle; 2 bytes pass the CR LF
        // and 10 more end the cut inside the next line.
        const qsizetype cut = bytes.indexOf("\r\n", bytes.size() / 2) + 12; // inside a line
        QVERIFY(test::write_bytes(p, bytes.left(cut)));
        RecordingFile file;
        QVERIFY(!file.open(p));
        QCOMPARE(file.read_all(), RecordingFile::Step::AtEnd);
        const size_t before = file.recording().size();
        // The cut line's first bytes are held back as unfinished rather than read.
        QVERIFY(file.unfinished_bytes() > 0);
        // Nothing was added since read_all, so grew stays false until the append.
        QVERIFY(!file.grew());
        QVERIFY(test::write_bytes(p, bytes.mid(cut), QIODevice::Append));
        QVERIFY(file.grew());
        // The held bytes and the rest join into whole lines: exactly 10 readings, the last with
        // the last time.
        QCOMPARE(file.read_all(), RecordingFile::Step::AtEnd);
        QCOMPARE(file.recording().size(), size_t(10));
        QVERIFY(before < 10);
        QCOMPARE(file.recording().time(9), all[9].time.toMSecsSinceEpoch());
        QCOMPARE(file.notes(), QString());
        // Cut shorter (rewritten by someone): noted, never read as new readings.
        QVERIFY(test::write_bytes(p, bytes.left(100)));
        QVERIFY(!file.grew());
        QVERIFY(file.shrank());
        QVERIFY(file.notes().contains(QLatin1String("got shorter")));
        // The readings already read are kept.
        QCOMPARE(file.recording().size(), size_t(10));
    }

    void renamedAwayFileIsFollowedAtItsPath() {
        // Catches a reader frozen on a log that a rotation renamed away (logrotate without
        // copytruncate), the old file's last lines lost, or an export reading the wrong file.
        const auto all = test::steady_readings(test::fixture_start(), 30, 500, [](int i) { return 100 + i; });
        // part(a, b) copies readings a to b - 1.
        const auto part = [&](size_t a, size_t b) { return std::vector<LiveLogReading>(all.begin() + a, all.begin() + b); };
        const QString p = path("rotated.csv");
        QVERIFY(test::write_bytes(p, test::live_log_bytes(part(0, 10))));
        RecordingFile file;
        QVERIFY(!file.open(p));
        QCOMPARE(file.read_all(), RecordingFile::Step::AtEnd);
        // The log is renamed away while the reader keeps its open file.
        QVERIFY(QFile::rename(p, p + ".1"));
        // Renamed, nothing new yet: the old file is still followed, and the window can say so.
        QVERIFY(!file.path_replaced());
        QVERIFY2(file.notes().contains(QLatin1String("renamed or removed")), qPrintable(file.notes()));
        // The writer goes on in the old file until it reopens its log.
        QVERIFY(test::write_bytes(p + ".1", test::live_log_bytes(part(10, 15), false), QIODevice::Append));
        QVERIFY(file.grew());
        QCOMPARE(file.read_all(), RecordingFile::Step::AtEnd);
        QCOMPARE(file.recording().size(), size_t(15));
        // The new log at the path, with its header.
        QVERIFY(test::write_bytes(p, test::live_log_bytes(part(15, 30))));
        // The old file did not grow, but a new file now sits at the path.
        QVERIFY(!file.grew());
        QVERIFY(file.path_replaced());
        // An empty result means the switch to the file at the path succeeded; read_all then adds
        // its 15 readings to the 15 held.
        QVERIFY(!file.follow_replacement());
        QCOMPARE(file.read_all(), RecordingFile::Step::AtEnd);
        QCOMPARE(file.recording().size(), size_t(30));
        // The new file's readings continue in time, so all 30 stay in one run.
        QCOMPARE(file.recording().runs(), size_t(1));
        for (size_t i = 0; i < all.size(); ++i) QCOMPARE(file.recording().time(i), all[i].time.toMSecsSinceEpoch());
        QCOMPARE(file.replacements(), 1);
        QVERIFY2(file.notes().contains(QLatin1String("renamed away (rotated)")), qPrintable(file.notes()));
        QVERIFY(!file.notes().contains(QLatin1String("renamed or removed")));
        QVERIFY(!file.path_replaced());
        // An export over the rotation takes each line from the file it is in.
        QByteArray out;
        // Readings 5 to 24 lie in both files; the export must equal one header and those 20 lines,
        // as from a single log.
        QVERIFY(!file.export_csv(all[5].time.toMSecsSinceEpoch(), all[24].time.toMSecsSinceEpoch(), out));
        QCOMPARE(out, test::live_log_bytes(part(5, 25)));
    }

    // Each export case runs once on a live log and once on a JSON-lines file.
    void exportedRangeIsTheLogsOwnLines_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("live log") << false;
        QTest::newRow("JSON lines") << true;
    }
    void exportedRangeIsTheLogsOwnLines() {
        // Catches an export that drops, adds or alters readings of the span, or misses those after a step back.
        auto readings = test::steady_readings(test::fixture_start(), 500, 500, [](int i) { return i % 7 == 0 ? 4000 : 100 + i; });
        for (int i = 0; i < 500; i += 11) readings[size_t(i)].low_batt = true;
        for (int i = 0; i < 500; i += 5) readings[size_t(i)].alarm = i % 2 ? AlarmState::Alarm : AlarmState::Normal;
        // Appending reading 200 again makes the time step back once at the end.
        readings.push_back(readings[200]); // the time goes back to reading 200
        QFETCH(bool, json);
        QByteArray bytes;
        if (json) {
            // As tessaro-cli monitor --json writes them (with the alarm key).
            for (const LiveLogReading& r : readings) {
                // The current text comes from live_amperes; an empty text is written as JSON null.
                const QString a = live_amperes(r.count, r.range);
                const char* alarm = r.alarm == AlarmState::Alarm ? "alarm" : r.alarm == AlarmState::Normal ? "normal" : "not locked";
                bytes += QStringLiteral("{\"time\":\"%1\",\"current_a\":%2,\"shown\":\"x\",\"overload\":%3,\"low_battery\":%4,\"alarm\":\"%5\"}\n")
                             .arg(iso_time_ms(r.time), a.isEmpty() ? QStringLiteral("null") : a,
                                  live_overload(r.count, r.range) ? QStringLiteral("true") : QStringLiteral("false"),
                                  r.low_batt ? QStringLiteral("true") : QStringLiteral("false"), QLatin1String(alarm))
                             .toUtf8();
            }
        } else {
            bytes = test::live_log_bytes(readings);
        }
        const QString p = path("export.src");
        QVERIFY(test::write_bytes(p, bytes));
        RecordingFile file;
        QVERIFY(!file.open(p));
        QCOMPARE(file.read_all(), RecordingFile::Step::AtEnd);
        // Both ends are reading times, so readings 150 and 300 themselves lie in the span, as does
        // the repeated 200.
        const int64_t t0 = readings[150].time.toMSecsSinceEpoch(), t1 = readings[300].time.toMSecsSinceEpoch();
        QByteArray out;
        QVERIFY(!file.export_csv(t0, t1, out));
        // In file order: 150..300, then the repeated reading 200 after the step back.
        QByteArray expected = live_log_header();
        // The export is live-log CSV for either source; from JSON the shown field holds the
        // fixture's x, so each expected line is rewritten to match.
        auto add = [&](const LiveLogReading& r) { expected += json ? rewritten(live_log_line(r)) : live_log_line(r); };
        for (int i = 150; i <= 300; ++i) add(readings[size_t(i)]);
        add(readings[200]);
        QCOMPARE(out, expected);
    }

private:
    // A live-log line with its shown text replaced by the JSON fixture's "x".
    static QByteArray rewritten(QByteArray line) {
        // Drops the CR LF, splits on commas and replaces field 2, the shown text; this holds only
        // while no field up to it contains a comma.
        QList<QByteArray> f = line.chopped(2).split(',');
        f[2] = "x";
        return f.join(',') + "\r\n";
    }
};

// Builds a main that runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTrendRecording)
#include "tst_trend_recording.moc"
