// The windows' languages: the designed texts unless the user opts in, English with --lang en or an
// English locale that the settings ask to follow, and the remembered setting read safely.
#include "app/form1.h"
#include "app/language.h"
#include "output/form3.h"
#include "output/print_options.h"
#include "support/form_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

using namespace tessaro;

namespace {

bool has_chinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// Every text a window shows or tells a screen reader, by control and kind.
QMap<QString, QString> texts_of(QWidget* window) {
    QMap<QString, QString> texts;
    texts[QStringLiteral("title")] = window->windowTitle();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        if (auto* box = qobject_cast<QLineEdit*>(w)) texts[name + ".text"] = box->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts[name + ".text"] = button->text();
        if (auto* label = qobject_cast<QLabel*>(w)) texts[name + ".text"] = label->text();
        if (auto* frame = qobject_cast<QGroupBox*>(w)) texts[name + ".title"] = frame->title();
        texts[name + ".tip"] = w->toolTip();
        texts[name + ".name"] = w->accessibleName();
        texts[name + ".description"] = w->accessibleDescription();
    }
    for (QAction* a : window->findChildren<QAction*>()) {
        if (a->objectName().isEmpty()) continue;
        texts[a->objectName() + ".action"] = a->text();
        texts[a->objectName() + ".action tip"] = a->toolTip();
    }
    return texts;
}

// What the main window and the print options window (for 300 records) show, and the print
// options' answer to an empty range.
QMap<QString, QString> every_text() {
    QMap<QString, QString> texts;
    {
        test::FormFixture f;
        for (const auto& [key, text] : texts_of(f.form.get()).asKeyValueRange()) texts[QStringLiteral("Form1.") + key] = text;
    }
    Form3 options(301);
    for (const auto& [key, text] : texts_of(&options).asKeyValueRange()) texts[QStringLiteral("Form3.") + key] = text;
    texts[QStringLiteral("Form3.message")] = validate_print_options(true, QString(), QString(), 301).messages.join(u'|');
    return texts;
}

// The designed texts in Chinese, byte for byte.
const std::pair<const char*, const char*> kDesigned[] = {
    {"Form1.Label3.text", "选择端口:"},
    {"Form1.Combo1.tip", "选择COM"},
    {"Form1.Command3.tip", "阅读上一页"},
    {"Form1.Command4.tip", "阅读下一页"},
    {"Form3.title", "打印选项"},
    {"Form3.Frame1.title", "打印信息"},
    {"Form3.Label1.text", "共有:300组"},
    {"Form3.Label2.text", "开始页数:1"},
    {"Form3.Label3.text", "结束页数:2页"},
    {"Form3.Label4.text", "每页有:156组"},
    {"Form3.Frame2.title", "选项"},
    {"Form3.Option1.text", "自定义"},
    {"Form3.Label5.text", "从"},
    {"Form3.Label6.text", "到"},
    {"Form3.Label7.text", "页"},
    {"Form3.Option2.text", "全部"},
    {"Form3.Command2.text", "打  印"},
    {"Form3.Command3.text", "取  消"},
    {"Form3.message", "输入错误"},
};

// A translator that is installed for as long as it lives, when the choice loads one.
struct Chosen {
    QTranslator translator;
    bool loaded;
    Chosen(Language choice, const QLocale& locale) : loaded(load_translation(translator, choice, locale)) {
        if (loaded) QCoreApplication::installTranslator(&translator);
    }
    ~Chosen() { QCoreApplication::removeTranslator(&translator); }
    Chosen(const Chosen&) = delete;
    Chosen& operator=(const Chosen&) = delete;
};

} // namespace

Q_DECLARE_METATYPE(Language)

class TstTranslations : public QObject {
    Q_OBJECT
    QMap<QString, QString> designed_; // with no translator at all

private slots:
    void initTestCase() {
        designed_ = every_text();
        QVERIFY(designed_.size() > 100);
    }

    void designedTexts() {
        // Catches a designed Chinese text changed by a byte (a lost double blank, a full-width colon).
        for (const auto& [key, text] : kDesigned) QCOMPARE(designed_.value(QString::fromLatin1(key)), QString::fromUtf8(text));
    }

    void noTranslationWithoutOptIn_data() {
        QTest::addColumn<Language>("choice");
        QTest::addColumn<QString>("locale");
        QTest::newRow("zh") << Language::Designed << QStringLiteral("en_US");
        QTest::newRow("locale, Chinese") << Language::Locale << QStringLiteral("zh_CN");
        QTest::newRow("locale, Taiwan") << Language::Locale << QStringLiteral("zh_TW");
        QTest::newRow("locale, German: no translation") << Language::Locale << QStringLiteral("de_DE");
        QTest::newRow("locale, C") << Language::Locale << QStringLiteral("C");
    }
    void noTranslationWithoutOptIn() {
        // Catches a designed text that changes when no English was asked for, or a locale
        // without a translation that falls back to English.
        QFETCH(Language, choice);
        QFETCH(QString, locale);
        const Chosen chosen(choice, QLocale(locale));
        QVERIFY(!chosen.loaded);
        const QMap<QString, QString> texts = every_text();
        for (const auto& [key, text] : designed_.asKeyValueRange()) QCOMPARE(texts.value(key), text);
    }

    void englishWhenAsked_data() {
        QTest::addColumn<Language>("choice");
        QTest::addColumn<QString>("locale");
        QTest::newRow("--lang en") << Language::English << QStringLiteral("zh_CN");
        QTest::newRow("locale, United States") << Language::Locale << QStringLiteral("en_US");
        QTest::newRow("locale, Britain") << Language::Locale << QStringLiteral("en_GB");
    }
    void englishWhenAsked() {
        // Catches a Chinese text left in the English windows, and an English designed text (which
        // the handlers read as state) that the translation changes.
        QFETCH(Language, choice);
        QFETCH(QString, locale);
        const Chosen chosen(choice, QLocale(locale));
        QVERIFY(chosen.loaded);
        const QMap<QString, QString> texts = every_text();
        QCOMPARE(texts.keys(), designed_.keys());
        for (const auto& [key, text] : texts.asKeyValueRange()) {
            QVERIFY2(!has_chinese(text), qPrintable(key + ": " + text));
            if (!has_chinese(designed_.value(key)) && !key.endsWith(QLatin1String(".description")) &&
                !key.endsWith(QLatin1String(".name")))
                QCOMPARE(text, designed_.value(key));
        }
        QCOMPARE(texts.value(QStringLiteral("Form1.Label3.text")), QStringLiteral("Port:"));
        QCOMPARE(texts.value(QStringLiteral("Form1.Command3.tip")), QStringLiteral("Previous page"));
        QCOMPARE(texts.value(QStringLiteral("Form3.Label1.text")), QStringLiteral("Total:300"));
        QCOMPARE(texts.value(QStringLiteral("Form3.Command2.text")), QStringLiteral("Print"));
        QCOMPARE(texts.value(QStringLiteral("Form3.message")), QStringLiteral("Input error"));
    }

    void englishFitsTheDesignedBoxes() {
        // Catches an English caption cut off by the designed size of its control where the
        // designed text is not.
        const auto needs = [] {
            QMap<QString, QPair<int, int>> widths; // needed, given
            test::FormFixture f;
            Form3 options(20000);
            QList<QWidget*> controls{f.form->Label3};
            for (QWidget* w : options.findChildren<QWidget*>())
                if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w))
                    controls << w;
            for (QWidget* w : controls) {
                int needed = 0;
                if (auto* label = qobject_cast<QLabel*>(w)) needed = w->fontMetrics().horizontalAdvance(label->text());
                else if (auto* frame = qobject_cast<QGroupBox*>(w)) needed = w->fontMetrics().horizontalAdvance(frame->title()) + 16;
                else needed = w->sizeHint().width() - (qobject_cast<QRadioButton*>(w) ? 0 : 8);
                widths[w->window()->objectName() + u'.' + w->objectName()] = {needed, w->width()};
            }
            return widths;
        };
        const auto designed = needs();
        const Chosen chosen(Language::English, QLocale::c());
        QVERIFY(chosen.loaded);
        const auto english = needs();
        QCOMPARE(english.keys(), designed.keys());
        for (const auto& [key, width] : english.asKeyValueRange())
            QVERIFY2(width.first <= std::max(width.second, designed.value(key).first),
                     qPrintable(QStringLiteral("%1 needs %2 px of %3").arg(key).arg(width.first).arg(width.second)));
    }

    void rememberedSetting_data() {
        QTest::addColumn<QByteArray>("file"); // "-": no file
        QTest::addColumn<Language>("expected");
        QTest::addColumn<bool>("warned");
        QTest::newRow("no file") << QByteArray("-") << Language::Designed << false;
        QTest::newRow("empty") << QByteArray() << Language::Designed << false;
        QTest::newRow("other keys") << QByteArray("colour=red\n") << Language::Designed << false;
        QTest::newRow("locale") << QByteArray("language=locale\n") << Language::Locale << false;
        QTest::newRow("en in a section") << QByteArray("[General]\nlanguage=en\n") << Language::English << false;
        QTest::newRow("zh") << QByteArray("language=zh\n") << Language::Designed << false;
        QTest::newRow("blanks") << QByteArray("language = en \r\n") << Language::English << false;
        QTest::newRow("unknown") << QByteArray("language=fr\n") << Language::Designed << true;
        QTest::newRow("garbage") << QByteArray("\x00\xff[=\n=\n[", 9) << Language::Designed << false;
    }
    void rememberedSetting() {
        // Catches a setting that turns a translation on by itself, a bad value taken silently, or
        // a broken file that stops the program.
        QFETCH(QByteArray, file);
        QFETCH(Language, expected);
        QFETCH(bool, warned);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tessaro.conf"));
        if (file != "-") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        QString warning;
        QCOMPARE(remembered_language(path, &warning), expected);
        QCOMPARE(!warning.isEmpty(), warned);
        if (warned) QVERIFY2(warning.contains(path), qPrintable(warning));
        QCOMPARE(QFile::exists(path), file != "-"); // only read, never written
    }

    void translationFileIsComplete() {
        // Catches a designed Chinese text added to the windows without its English line.
        QFile ts(QStringLiteral(TESSARO_SOURCE_DIR "/translations/tessaro_en.ts"));
        QVERIFY(ts.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&ts);
        QString source;
        int messages = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
                const QString translation = xml.readElementText();
                QVERIFY2(!unfinished && !translation.isEmpty(), qPrintable(source));
                QVERIFY2(!has_chinese(translation), qPrintable(source));
                ++messages;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(messages > 40);
    }
};

QTEST_MAIN(TstTranslations)
#include "tst_translations.moc"
