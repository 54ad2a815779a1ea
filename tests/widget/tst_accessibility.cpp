// What a screen reader meets: every control of every window named and described (in the designed
// texts and in English), the splash window and its pictures, the port box's name, and the Ports
// window's table walked cell by cell without a flood of warnings.
#include "app/form1.h"
#include "app/form2.h"
#include "app/language.h"
#include "app/ports_window.h"
#include "output/form3.h"
#include "platform/paths.h"
#include "platform/publish_dialog.h"
#include "support/form_fixture.h"
#include "support/pty_pair.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <functional>
#include <memory>

using namespace tessaro;

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void keep_warnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The offscreen platform's own remark about size hints is no fault of the program.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QLatin1String("propagateSizeHints"))) g_warnings << text;
    g_previous(type, context, text);
}

// Visits every interface below `iface` as a screen reader's walk does, reading what it reads.
int walk(QAccessibleInterface* iface, int depth = 0) {
    if (!iface || depth > 8) return 0;
    int seen = 1;
    (void)iface->text(QAccessible::Name);
    (void)iface->text(QAccessible::Description);
    (void)iface->role();
    (void)iface->state();
    (void)iface->rect();
    if (QAccessibleTableInterface* table = iface->tableInterface()) {
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (QAccessibleInterface* cell = table->cellAt(r, c)) {
                    (void)cell->text(QAccessible::Name);
                    if (QAccessibleTableCellInterface* ci = cell->tableCellInterface()) {
                        (void)ci->columnHeaderCells();
                        (void)ci->rowHeaderCells();
                    }
                }
        (void)table->selectedCells();
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child && child->parent() != iface) continue; // no cycles
        seen += walk(child, depth + 1);
    }
    return seen;
}

// A screen reader's side of the accessibility events: it looks at the object each one names, at
// once and again later (a reader in another process lags behind the program).
QList<QPair<QObject*, int>> g_events;
void read_event(QAccessibleEvent* event) {
    if (QAccessibleInterface* iface = event->accessibleInterface()) {
        (void)iface->text(QAccessible::Name);
        (void)iface->state();
    }
    g_events.append({event->object(), event->child()});
}
void read_events_late() {
    for (const auto& [object, child] : std::as_const(g_events)) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        if (iface && child >= 0) (void)iface->child(child);
    }
    g_events.clear();
}

// While one lives, a screen reader listens: the program's changes go out as accessibility events.
struct ListeningReader {
    ListeningReader() {
        QAccessible::installUpdateHandler(read_event);
        QAccessible::setActive(true);
    }
    ~ListeningReader() {
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    ListeningReader(const ListeningReader&) = delete;
    ListeningReader& operator=(const ListeningReader&) = delete;
};

bool has_chinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// The controls of a window that a screen reader meets: the window and every widget of ours in it.
// Qt's own parts (named qt_*, the headers and boxes inside a table or a spin box, a combo box's
// list, which is a window of its own) and the containers that only hold the controls are left out.
QList<QWidget*> controls_of(QWidget* window) {
    QList<QWidget*> found{window};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.startsWith(QLatin1String("qt_")) || w->window() != window) continue;
        if (name == QLatin1String("client") || name == QLatin1String("clientScroll")) continue;
        bool inside_qt_part = false;
        for (QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
            inside_qt_part |= qobject_cast<QAbstractItemView*>(up) || qobject_cast<QAbstractSpinBox*>(up);
        if (inside_qt_part) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w);
        if (control || !name.isEmpty()) found << w;
    }
    return found;
}

QString who(QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// A window as the program shows it; `ready` is called once it is on screen.
struct WindowUnderTest {
    std::unique_ptr<test::FormFixture> form; // the main window keeps its fixture
    std::unique_ptr<QWidget> window;
    QWidget* shown() const { return form ? static_cast<QWidget*>(form->form.get()) : window.get(); }
};

using WindowMaker = std::function<WindowUnderTest()>;

} // namespace

Q_DECLARE_METATYPE(WindowMaker)

class TstAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(keep_warnings); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void init() { g_warnings.clear(); }

    void everyControlNamedAndDescribed_data() {
        QTest::addColumn<WindowMaker>("make");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("chinese_descriptions"); // in the designed texts the window is read in Chinese
        const std::pair<const char*, WindowMaker> windows[] = {
            {"main window, realtime view", [] { return WindowUnderTest{std::make_unique<test::FormFixture>(), {}}; }},
            {"main window, history view",
             [] {
                 WindowUnderTest w{std::make_unique<test::FormFixture>(), {}};
                 w.form->form->Command9_Click();
                 return w;
             }},
            {"splash", [] { return WindowUnderTest{{}, std::make_unique<Form2>()}; }},
            {"print options", [] { return WindowUnderTest{{}, std::make_unique<Form3>(300)}; }},
            {"ports", [] { return WindowUnderTest{{}, std::make_unique<PortsWindow>([] { return PortsWindow::LinkView{}; })}; }},
            {"publishing", [] {
                 return WindowUnderTest{{}, std::make_unique<PublishDialog>(nullptr, PublishRequest{}, nullptr)};
             }},
        };
        for (const auto& [name, make] : windows) {
            const bool form3 = QByteArray(name) == "print options";
            QTest::addRow("%s, designed", name) << make << false << form3;
            QTest::addRow("%s, English", name) << make << true << false;
        }
    }

    void everyControlNamedAndDescribed() {
        // Catches a control a screen reader announces without a name, by its value (the port box
        // as "3"), or without saying what it is for; a description in Chinese in a window read in
        // English; and a Chinese name or description left in the English translation.
        QFETCH(WindowMaker, make);
        QFETCH(bool, english);
        QFETCH(bool, chinese_descriptions);
        test::TempXdg xdg;
        QTranslator translator;
        if (english) {
            QVERIFY(load_translation(translator, Language::English, QLocale::c()));
            QVERIFY(QCoreApplication::installTranslator(&translator));
        }
        auto remove = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        // A screen reader is on before the window is made, as at a desktop with one running.
        ListeningReader reader;
        const WindowUnderTest made = make();
        QWidget* window = made.shown();
        window->show();
        const QList<QWidget*> controls = controls_of(window);
        QVERIFY(controls.size() > 3);
        for (QWidget* w : controls) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a, qPrintable(who(w)));
            const QString name = a->text(QAccessible::Name).trimmed();
            // A table gives its name again as its value.
            const QString value = qobject_cast<QAbstractItemView*>(w) ? QString() : a->text(QAccessible::Value).trimmed();
            const QString description = a->text(QAccessible::Description);
            QVERIFY2(!name.isEmpty(), qPrintable(who(w) + " has no name"));
            QVERIFY2(value.isEmpty() || name != value, qPrintable(who(w) + " is named by its value " + value));
            // A label that names its buddy says what it is by doing so.
            const auto* label = qobject_cast<QLabel*>(w);
            if (!label || !label->buddy())
                QVERIFY2(!description.isEmpty(), qPrintable(who(w) + " " + name + " has no description"));
            if (english || !chinese_descriptions)
                QVERIFY2(!has_chinese(description), qPrintable(who(w) + " is described in Chinese: " + description));
            if (english) QVERIFY2(!has_chinese(name), qPrintable(who(w) + " is named in Chinese: " + name));
        }
    }

    void splashIsNamed() {
        // Catches a splash that a screen reader announces as an unnamed window of unnamed pictures.
        Form2 splash;
        splash.show();
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&splash);
        QVERIFY(window);
        QVERIFY(!window->text(QAccessible::Name).isEmpty());
        QVERIFY(window->text(QAccessible::Name) != QStringLiteral("Form2"));
        QVERIFY2(window->text(QAccessible::Description).contains(QStringLiteral("Enter")),
                 qPrintable(window->text(QAccessible::Description)));
        for (const char* name : {"background", "Picture1", "Picture2", "Image1", "Image2"}) {
            auto* w = splash.findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY(w);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), name);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(splash.findChild<QWidget*>("Image2"))->text(QAccessible::Name),
                 QStringLiteral("Web page"));
    }

    void portBoxHasItsLabel() {
        // Catches a port box that a screen reader calls by its text ("3") instead of its label.
        test::FormFixture f;
        Form1& form = *f.form;
        form.Combo1->setCurrentIndex(2);
        QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(form.Combo1);
        QVERIFY(combo);
        // Announced as a combo box called by its name, the number as its value.
        QCOMPARE(combo->role(), QAccessible::ComboBox);
        QCOMPARE(combo->text(QAccessible::Name), QStringLiteral("Port number"));
        QCOMPARE(combo->text(QAccessible::Value), QStringLiteral("3"));
        const auto labels = combo->relations(QAccessible::Label);
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.constFirst().first->text(QAccessible::Name), QStringLiteral("com:"));
        // The box the keys go to carries the name itself.
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(form.Combo1->lineEdit());
        QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("Port number"));
        QCOMPARE(edit->text(QAccessible::Value), QStringLiteral("3"));
    }

    void portsTableWalksCleanly() {
        // Catches "QAccessibleTable::child: Invalid index" flooding standard error while a screen
        // reader walks the Ports window's table.
        test::TempXdg xdg;
        test::PtyPair a, b;
        QVERIFY(a.ok() && b.ok());
        QVERIFY(xdg.mapPort(1, a.slavePath()));
        QVERIFY(xdg.mapPort(2, b.slavePath()));
        // A screen reader is listening: the table's changes go out as accessibility events.
        ListeningReader reader;
        PortsWindow window([] { return PortsWindow::LinkView{}; });
        window.show();
        auto* table = window.findChild<QTableWidget*>("portsTable");
        QVERIFY(table);
        QVERIFY(table->rowCount() >= 2);
        const int seen = walk(QAccessible::queryAccessibleInterface(&window));
        QVERIFY(seen > 2 * table->columnCount());
        table->selectRow(1);
        // Devices going away and coming back while the reader holds the table's cells.
        xdg.unmapPort(2);
        window.refresh();
        read_events_late();
        walk(QAccessible::queryAccessibleInterface(&window));
        QVERIFY(xdg.mapPort(2, b.slavePath()));
        window.refresh();
        table->selectRow(0);
        read_events_late();
        walk(QAccessible::queryAccessibleInterface(&window));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    void portsTableFollowedByKeyboardAndLaggingReader() {
        // Catches the same flood when the reader follows the keyboard focus through the table, and
        // when it asks for cells by the numbers it counted before devices went away (a reader in
        // another process lags behind the table); also an empty table and one filling up.
        test::TempXdg xdg;
        test::PtyPair a, b;
        QVERIFY(a.ok() && b.ok());
        ListeningReader reader;
        PortsWindow window([] { return PortsWindow::LinkView{}; });
        window.show();
        QApplication::setActiveWindow(&window);
        auto* table = window.findChild<QTableWidget*>("portsTable");
        QVERIFY(table);
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        QCOMPARE(table->rowCount(), 0);
        walk(QAccessible::queryAccessibleInterface(&window));
        read_events_late();

        QVERIFY(xdg.mapPort(1, a.slavePath()));
        QVERIFY(xdg.mapPort(2, b.slavePath()));
        window.refresh();
        QVERIFY(table->rowCount() >= 2);
        walk(QAccessible::queryAccessibleInterface(&window));
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_End, Qt::Key_Home})
            QTest::keyClick(table, key);
        read_events_late();

        QAccessibleInterface* cells = QAccessible::queryAccessibleInterface(table);
        const int counted = cells->childCount();
        xdg.unmapPort(2);
        window.refresh();
        QVERIFY(cells->childCount() < counted);
        for (int i = 0; i < counted; ++i)
            if (QAccessibleInterface* cell = cells->child(i)) (void)cell->text(QAccessible::Name);
        read_events_late();
        walk(QAccessible::queryAccessibleInterface(&window));

        xdg.unmapPort(1);
        window.refresh();
        read_events_late();
        walk(QAccessible::queryAccessibleInterface(&window));
        QVERIFY(xdg.mapPort(1, a.slavePath()));
        window.refresh();
        QTest::keyClick(table, Qt::Key_Up);
        read_events_late();
        walk(QAccessible::queryAccessibleInterface(&window));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
