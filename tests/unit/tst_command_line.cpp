// The command line's decisions: Qt's own options and "--" accepted, anything else refused.
#include "app/command_line.h"
#include "link/live_log.h"
#include "records/records_csv.h"

#include <QTest>

#include <string>
#include <vector>

using tessaro::CommandLine;
using tessaro::parse_command_line;

// Lets QTest::addColumn and QFETCH carry CommandLine::Action as a column of the data table;
// without it the data-driven decides test could not take the expected action per row.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// Splits a test line on single spaces, dropping empty parts, so "" gives no words at all (the
// "nothing" row) and doubled spaces never make an empty argument; a word holding a space cannot be
// written this way, so such cases call parse_command_line with a vector directly.
std::vector<std::string> words(const QString& line) {
    std::vector<std::string> out;
    for (const QString& w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) out.push_back(w.toStdString());
    return out;
}

} // namespace

// Slots named X_data fill the rows that QtTest runs the slot X once for; the other slots are
// single cases.
class TstCommandLine : public QObject {
    Q_OBJECT
private slots:
    void decides_data() {
        QTest::addColumn<QString>("line");
        // Each row's expected outcome; refusal is checked again through the problem text in
        // decides.
        QTest::addColumn<CommandLine::Action>("action");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << "" << A::Run;
        QTest::newRow("help") << "--help" << A::Help;
        QTest::newRow("-h") << "-h" << A::Help;
        QTest::newRow("version") << "--version" << A::Version;
        QTest::newRow("-V") << "-V" << A::Version;
        QTest::newRow("-v") << "-v" << A::Version;
        // Order does not decide between the two: help still wins when it comes last, but a refused
        // word anywhere beats help (see "refusal after help").
        QTest::newRow("help wins over version") << "--version --help" << A::Help;
        QTest::newRow("platform") << "-platform offscreen" << A::Run;
        QTest::newRow("two dashes") << "--platform offscreen --style fusion" << A::Run;
        QTest::newRow("style joined") << "-style=fusion" << A::Run;
        QTest::newRow("x11 options") << "-display :0 -name tessaro -geometry 800x600 -title T" << A::Run;
        QTest::newRow("flags") << "-reverse -widgetcount -nograb" << A::Run;
        // -stylesheet takes the next word as its value even when it starts with a dash, so
        // -reverse here is consumed as that value rather than read as a flag.
        QTest::newRow("value that looks like an option") << "-stylesheet -reverse" << A::Run;
        QTest::newRow("end of options") << "-reverse --" << A::Run;
        QTest::newRow("bare --") << "--" << A::Run;
        QTest::newRow("unknown long") << "--bogus" << A::Refuse;
        QTest::newRow("unknown short") << "-x" << A::Refuse;
        QTest::newRow("file argument") << "records.txt" << A::Refuse;
        // After "--" every word is refused, even one that would be a Qt option before it.
        QTest::newRow("argument after --") << "-- -platform" << A::Refuse;
        QTest::newRow("value missing") << "-platform" << A::Refuse;
        QTest::newRow("joined form of a flag") << "-reverse=1" << A::Refuse;
        // Options must match in full; a prefix of a known option is refused rather than expanded.
        QTest::newRow("prefix of an option") << "-plat offscreen" << A::Refuse;
        QTest::newRow("lone dash") << "-" << A::Refuse;
        QTest::newRow("three dashes") << "---platform xcb" << A::Refuse;
        QTest::newRow("refusal after help") << "--help --bogus" << A::Refuse;
        QTest::newRow("recording") << "--recording week.csv -platform xcb" << A::Run;
        QTest::newRow("recording joined") << "--recording=week.csv" << A::Run;
        QTest::newRow("recording without a file") << "--recording" << A::Refuse;
        QTest::newRow("recording with an empty name") << "--recording=" << A::Refuse;
        QTest::newRow("lang en") << "--lang en -platform xcb" << A::Run;
        QTest::newRow("lang joined") << "--lang=locale" << A::Run;
        QTest::newRow("lang zh") << "--lang zh" << A::Run;
        QTest::newRow("lang without a language") << "--lang" << A::Refuse;
        QTest::newRow("lang unknown") << "--lang fr" << A::Refuse;
        // Only the words en, zh and locale are taken; a locale name such as en_US or an unlisted
        // language is refused.
        QTest::newRow("lang as a locale name") << "--lang=en_US" << A::Refuse;
        QTest::newRow("lang empty") << "--lang=" << A::Refuse;
    }
    void decides() {
        // Catches Qt's own options refused (or a stray word accepted and silently ignored).
        QFETCH(QString, line);
        QFETCH(CommandLine::Action, action);
        const CommandLine got = parse_command_line(words(line));
        QCOMPARE(got.action, action);
        // Ties the message to the outcome: every refusal carries a problem text and an accepted
        // line carries none.
        QCOMPARE(got.problem.empty(), action != CommandLine::Action::Refuse);
    }

    void recordingNamesTheFile() {
        // Catches --recording taking the wrong word, or swallowing a Qt option as its file.
        QCOMPARE(parse_command_line({"--recording", "a b.csv", "-reverse"}).recording, std::string("a b.csv"));
        QCOMPARE(parse_command_line({"--recording=x.jsonl"}).recording, std::string("x.jsonl"));
        QVERIFY(parse_command_line({"-reverse"}).recording.empty());
    }

    void langChoosesTheLanguage() {
        // Catches --lang taking the wrong word, or a language given that the line forgets.
        using tessaro::Language;
        QVERIFY(parse_command_line({"--lang", "en"}).language == std::optional(Language::English));
        // "zh" selects Language::Designed, not a language of its own.
        QVERIFY(parse_command_line({"--lang=zh"}).language == std::optional(Language::Designed));
        QVERIFY(parse_command_line({"--lang", "locale", "-reverse"}).language == std::optional(Language::Locale));
        // Without --lang the optional stays empty, so callers can tell "not given" from an
        // explicit choice.
        QVERIFY(!parse_command_line({"-reverse"}).language);
        // The refused value is quoted in single quotes inside the problem text.
        QVERIFY(parse_command_line({"--lang", "xx"}).problem.find("'xx'") != std::string::npos);
    }

    void refusalNamesTheArgument() {
        // Catches a refusal that does not say which argument was wrong.
        QVERIFY(parse_command_line({"-reverse", "--frobnicate"}).problem.find("--frobnicate") != std::string::npos);
        // A Qt option that takes a value, given without one, is reported with "needs a value".
        QVERIFY(parse_command_line({"-style"}).problem.find("needs a value") != std::string::npos);
    }

    void helpNamesTheFolderAndTheUsage() {
        // Catches a help text with a fixed folder instead of the one in use.
        const std::string help = tessaro::help_text("/tmp/cfg/tessaro");
        // rfind with position 0 only matches at the start, so this checks that the help begins
        // with the usage line.
        QVERIFY(help.rfind(tessaro::usage_line(), 0) == 0);
        QVERIFY(help.find("/tmp/cfg/tessaro") != std::string::npos);
        QVERIFY(help.find("~/.config") == std::string::npos);
    }

    void helpListsTheFileColumns() {
        // Catches column lists in the help that drifted from the records file and live log written.
        const std::string help = tessaro::help_text("/tmp/cfg/tessaro");
        // records_csv of no records yields just its header; chopped(2) drops the two-byte line
        // end, so the help need only contain the column names themselves.
        const QByteArray records_header = tessaro::records_csv(std::vector<tessaro::FileRecord>{}).chopped(2);
        QVERIFY(help.find(records_header.toStdString()) != std::string::npos);
        QVERIFY(help.find(tessaro::live_log_header().chopped(2).toStdString()) != std::string::npos);
    }
};

// No application object is created; parsing and help text need none.
QTEST_APPLESS_MAIN(TstCommandLine)
#include "tst_command_line.moc"
