// The window without a mouse and for screen readers: keys, accessible names, the lamp in words.
#include "form1.h"

#include "app/shape_widget.h"
#include "chart/chart_widget.h"
#include "link/alarm_rules.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

namespace tessaro {

void Form1::connect_keyboard() {
    // Enter on a focused button clicks it (the window's event filter does it).
    for (QPushButton* b : client->findChildren<QPushButton*>()) b->installEventFilter(this);

    // Enter in the go-to box is "Ensure", in the alarm entry "Lock".
    connect(Text27, &QLineEdit::returnPressed, this, [this] {
        if (Command8->isVisible()) Command8->click();
    });
    connect(Text35, &QLineEdit::returnPressed, this, [this] {
        if (Command6->isVisible() && Command6->text() != QLatin1String("Unlock")) Command6->click();
    });

    // The menus open with Alt and the letter in their caption; the captions keep no access-key marks.
    const std::pair<QMenu*, Qt::Key> menus[] = {{wj, Qt::Key_F}, {ssjk, Qt::Key_S}, {lscx, Qt::Key_L}, {daying_1, Qt::Key_D}};
    for (const auto& [menu, letter] : menus) {
        auto* key = new QShortcut(QKeySequence(Qt::ALT | letter), this);
        connect(key, &QShortcut::activated, this, [this, menu = menu] { menuBar()->setActiveAction(menu->menuAction()); });
    }
}

void Form1::name_controls() {
    // Every control's name (nullptr: its caption names it) and the role it plays, for screen
    // readers. The captions stay as designed; the Go-to and port captions name their boxes too.
    struct Access {
        QWidget* control;
        const char* name;
        const char* role;
    };
    const Access controls[] = {
        {Text29, QT_TR_NOOP("Reading"), QT_TR_NOOP("The meter's live reading")},
        {Frame2, nullptr, QT_TR_NOOP("The serial port the meter is on")},
        {Text30, QT_TR_NOOP("Port caption"), QT_TR_NOOP("The caption of the port number box")},
        {Label3, nullptr, QT_TR_NOOP("The caption of the port number box")},
        {Combo1, QT_TR_NOOP("Port number"), QT_TR_NOOP("Chooses the port, 1 to 16, the meter is connected to")},
        {Frame1, nullptr, QT_TR_NOOP("Which view is shown: live readings or stored records")},
        {Option1, QT_TR_NOOP("Realtime view"), QT_TR_NOOP("Checked while the live readings are shown")},
        {Option2, QT_TR_NOOP("History view"), QT_TR_NOOP("Checked while the stored records are shown")},
        {Command11, nullptr, QT_TR_NOOP("Shows the live readings and their curve")},
        {Command9, nullptr, QT_TR_NOOP("Shows the records read from the meter")},
        {Frame3, nullptr, QT_TR_NOOP("Commands for the records and the live readings")},
        {Command5, nullptr, QT_TR_NOOP("Reads the meter's stored records, or pauses and starts the live readings")},
        {Command1, nullptr, QT_TR_NOOP("Saves the records as a text report or the chart as a picture")},
        {Command2, nullptr, QT_TR_NOOP("Empties the table of records")},
        {Command15, QT_TR_NOOP("Curve"), QT_TR_NOOP("Plots the records as a curve")},
        {Command16, nullptr, QT_TR_NOOP("Prints the records")},
        {Frame4, nullptr, QT_TR_NOOP("The state of the port and of the link to the meter")},
        {Text38, QT_TR_NOOP("Port"), QT_TR_NOOP("The port in use; its tooltip names the device behind it")},
        {Text39, QT_TR_NOOP("Port state"), QT_TR_NOOP("Whether the port is open")},
        {Text40, QT_TR_NOOP("Link state"), QT_TR_NOOP("Whether the meter answers")},
        {Text41, QT_TR_NOOP("Page status"), QT_TR_NOOP("The page shown, the number of pages and of records")},
        {Text42, QT_TR_NOOP("Progress and notices"), QT_TR_NOOP("The download's progress and the program's notices")},
        {Text32, QT_TR_NOOP("Table title"), QT_TR_NOOP("The title of the records table")},
        {Frame5, QT_TR_NOOP("Records table"), QT_TR_NOOP("The records of the page shown, in two columns")},
        {Text31, QT_TR_NOOP("Column header"), QT_TR_NOOP("The columns of the records table")},
        {Text28, QT_TR_NOOP("Column divider"), QT_TR_NOOP("Separates the two columns of records")},
        {Picture2, QT_TR_NOOP("Chart frame"), QT_TR_NOOP("The frame around the chart")},
        {Picture1, QT_TR_NOOP("Chart"), QT_TR_NOOP("The curve of the live readings or of the records")},
        {Text37, QT_TR_NOOP("Cursor readout"), QT_TR_NOOP("The reading at the point clicked on the curve")},
        {Text33, QT_TR_NOOP("Progress bar"), QT_TR_NOOP("How far the download has come")},
        {Text34, QT_TR_NOOP("Progress percentage"), QT_TR_NOOP("How far the download has come, in per cent")},
        {Frame7, QT_TR_NOOP("Statistics"), QT_TR_NOOP("The maximum, minimum and average of the live readings")},
        {Label1, QT_TR_NOOP("Maximum"), QT_TR_NOOP("The highest live reading")},
        {Label2, QT_TR_NOOP("Minimum"), QT_TR_NOOP("The lowest live reading")},
        {Label5, QT_TR_NOOP("Average"), QT_TR_NOOP("The average of the live readings")},
        {Command12, nullptr, QT_TR_NOOP("Sorts the records in ascending order")},
        {Command13, nullptr, QT_TR_NOOP("Sorts the records in descending order")},
        {Command7, nullptr, QT_TR_NOOP("Brings back the records as they were read")},
        {Frame6, QT_TR_NOOP("Alarm"), QT_TR_NOOP("The alarm threshold and its lamp")},
        {Shape2, QT_TR_NOOP("Lamp frame"), QT_TR_NOOP("The frame around the alarm lamp")},
        {Shape1, QT_TR_NOOP("Alarm lamp"), nullptr}, // its state in words, see describe_lamp()
        {Command3, nullptr, QT_TR_NOOP("Shows the previous page")},
        {Command4, nullptr, QT_TR_NOOP("Shows the next page")},
        {Text36, QT_TR_NOOP("Alarm caption"), QT_TR_NOOP("The caption of the alarm threshold")},
        {Text35, QT_TR_NOOP("Alarm threshold"), QT_TR_NOOP("The current above which the lamp shows an alarm")},
        {Option4, nullptr, QT_TR_NOOP("The threshold is in milliamperes")},
        {Option3, nullptr, QT_TR_NOOP("The threshold is in amperes")},
        {Command6, nullptr, QT_TR_NOOP("Locks the alarm threshold, or unlocks it")},
        {Label7, nullptr, QT_TR_NOOP("The caption of the page number to go to")},
        {Text27, QT_TR_NOOP("Go to page"), QT_TR_NOOP("The page number to show")},
        {Label8, nullptr, QT_TR_NOOP("Follows the page number to go to")},
        {Command8, nullptr, QT_TR_NOOP("Shows the page entered")},
        {Label4, QT_TR_NOOP("Web page"), QT_TR_NOOP("Opens the maker's web page")},
    };
    setAccessibleDescription(tr("The meter's live readings, its stored records and the link to it"));
    for (const Access& a : controls) {
        if (a.name) a.control->setAccessibleName(tr(a.name));
        if (a.role) a.control->setAccessibleDescription(tr(a.role));
    }
    // Screen readers also name the port box from the label it is the buddy of. The "com:" caption
    // beside it is a text box, so a label with that text, not shown, stands in for it. The box
    // the keys go to is named too.
    auto* port_label = new QLabel(QStringLiteral("com:"), client);
    port_label->setObjectName("Combo1Label");
    port_label->setBuddy(Combo1);
    port_label->hide();
    Combo1->lineEdit()->setAccessibleName(Combo1->accessibleName());
    Combo1->lineEdit()->setAccessibleDescription(Combo1->accessibleDescription());
    Label7->setBuddy(Text27);
    for (int n = 1; n <= 26; ++n) {
        text_box(n)->setAccessibleName(tr("Record line %1").arg(n));
        text_box(n)->setAccessibleDescription(tr("A record of the page shown: number, current, data and time"));
    }
    // The lamp takes the mouse so that its tooltip shows.
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void Form1::describe_lamp() {
    const QString words = lock_on != kLockOn      ? tr("not locked")
                          : alarm_hit == kAlarmHit ? tr("alarm")
                                                   : tr("normal");
    if (Shape1->accessibleDescription() == words) return;
    Shape1->setAccessibleDescription(words);
    Shape1->setToolTip(words);
}

} // namespace tessaro
