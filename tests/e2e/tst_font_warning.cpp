// The designed Chinese texts need a CJK font: the installed ones are found cheaply, and the real
// program says once on standard error when fontconfig offers none.
#include "app/font_check.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaro;

namespace {

// The font files this process has mapped (FreeType maps a face's file while Qt keeps the face).
QSet<QString> mapped_font_files() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QSet<QString> files;
    if (!maps.open(QIODevice::ReadOnly)) return files;
    static const QRegularExpression font_file(QStringLiteral("(/\\S+\\.(?:ttc|ttf|otf|otc|pcf(?:\\.gz)?))$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (const auto m = font_file.match(QString::fromLocal8Bit(line.trimmed())); m.hasMatch()) files << m.captured(1);
    return files;
}

} // namespace

class TstFontWarning : public QObject {
    Q_OBJECT
private slots:
    // First: no earlier case may have had Qt open a font file yet.
    void checkOpensNoFontFile() {
        // Catches a start-up check that opens every font family covering Chinese to look at its
        // glyphs: on Debian with Noto CJK that kept some 14 MB of font files and 15 MB of faces
        // resident for the program's whole life, and took a third of its start-up time.
        const QSet<QString> before = mapped_font_files();
        QElapsedTimer clock;
        clock.start();
        const QString warning = missing_cjk_font_warning();
        const qint64 ms = clock.elapsed();
        const QSet<QString> opened = mapped_font_files() - before;
        QVERIFY2(opened.isEmpty(), qPrintable(QStringList(opened.cbegin(), opened.cend()).join(QLatin1Char(' '))));
        if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) QVERIFY(warning.isEmpty());
        qInfo("the check took %lld ms", ms);
    }

    void designedTextsAreCoveredHere() {
        // Catches a coverage check that finds no font on a system with a CJK font (a warning for
        // nothing) or takes a Latin font for one.
        const QString chars = designed_cjk_characters();
        for (const QString& c : {QStringLiteral("打"), QStringLiteral("组"), QStringLiteral("\u25A0"), QStringLiteral("\uFF1F")})
            QVERIFY2(chars.contains(c), qPrintable(c));
        QVERIFY(!chars.contains(QLatin1Char('C')));
        if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
            QSKIP("no CJK font installed (tools/scripts/deps.sh installs one)");
        const QStringList covering = families_covering(chars);
        QVERIFY2(!covering.isEmpty(), qPrintable(QFontDatabase::families(QFontDatabase::SimplifiedChinese).join(", ")));
        QVERIFY(!covering.contains(QStringLiteral("DejaVu Sans")));
        QVERIFY(missing_cjk_font_warning().isEmpty());
    }

    void coverage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("latinFontCovers");
        QTest::addColumn<bool>("someFontCovers");
        QTest::newRow("Latin letters") << QStringLiteral("Tessaro 0.5A") << true << true;
        QTest::newRow("one Chinese character") << QStringLiteral("\u6253") << false << true;
        QTest::newRow("Latin with Chinese") << QStringLiteral("COM\u9009\u62e9") << false << true;
        QTest::newRow("an unassigned code point") << QStringLiteral("\u0378") << false << false;
        QTest::newRow("Chinese with an unassigned code point") << QStringLiteral("\u6253\u0378") << false << false;
    }
    void coverage() {
        // Catches a check that takes a font for covering a text it covers only in part, or finds no
        // font for a text an installed one holds.
        QFETCH(QString, text);
        QFETCH(bool, latinFontCovers);
        QFETCH(bool, someFontCovers);
        if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
            QSKIP("no CJK font installed (tools/scripts/deps.sh installs one)");
        const QStringList covering = families_covering(text);
        QCOMPARE(!covering.isEmpty(), someFontCovers);
        QCOMPARE(covering.contains(QStringLiteral("DejaVu Sans")), latinFontCovers);
        QCOMPARE(QStringList(covering).removeDuplicates(), 0);
    }

    void programWarnsOnceWithoutACjkFont() {
        // Catches a program that opens with blank boxes for its Chinese texts and never says why,
        // or says it again and again.
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QFile conf(tmp.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                   "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <cachedir>" +
                   QFile::encodeName(tmp.filePath(QStringLiteral("cache"))) + "</cachedir>\n</fontconfig>\n");
        conf.close();
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"})
            env.insert(QString::fromLatin1(var), tmp.path());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TESSARO_EXE), {});
        QVERIFY(app.waitForStarted(10000));
        QByteArray err;
        const QByteArray warning = "no installed font shows the program's Chinese texts";
        for (QDeadlineTimer d(60000); !err.contains(warning) && !d.hasExpired() && app.state() == QProcess::Running;) {
            app.waitForReadyRead(200);
            err += app.readAllStandardError();
        }
        // The splash is up by now; let it run a little past the check, then end it.
        QTRY_VERIFY_WITH_TIMEOUT(err.contains(warning), 1000);
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        err += app.readAllStandardError();
        QCOMPARE(err.count(warning), 1);
        QVERIFY2(err.contains("fonts-wqy-microhei"), err.constData());
    }
};

QTEST_MAIN(TstFontWarning)
#include "tst_font_warning.moc"
