// The print options window: all sheets or a range, checked, answered to the print command.
#include "form3.h"

#include "output/print_options.h"
#include "platform/designed_font.h"
#include "platform/user_seam.h"
#include "records/number_text.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

namespace tessaro {

namespace {

// Positions and sizes are written in twips and turned into pixels at 15 twips per pixel, so the
// 8160 by 4530 client area becomes a fixed 544 by 302 pixel window.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kClientWidth = 8160;
constexpr int kClientHeight = 4530;

// Divides by 15 and rounds with nearest, e.g. a 255-twip label height gives 17 px and a 1695-twip
// frame width gives 113 px.
int px(int twips) { return static_cast<int>(nearest(twips / kTwipsPerPixel)); }

// Returns the same pointer with its own type, so each caller can store the result straight into a
// typed member after the name and geometry are set.
template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(px(left), px(top), px(width), px(height));
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h) {
    return place(new QLabel(text, parent), name, l, t, w, h);
}

QLineEdit* sheet_box(QWidget* parent, const char* name, int l, int t, int w, int h) {
    auto* box = place(new QLineEdit(parent), name, l, t, w, h);
    box->setAlignment(Qt::AlignRight);
    return box;
}

} // namespace

// The controls must be built before the captions are set and the buttons connected, since Label1,
// Label3, Command2 and Command3 are only created in build_controls.
Form3::Form3(int ji_ge, QWidget* parent) : QDialog(parent), ji_ge_(ji_ge) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("打印选项"));
    // The main window is hidden while this one is open: closing it must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(px(kClientWidth), px(kClientHeight));
    // The controls keep the designed font whatever font the desktop sets for their kind.
    setFont(designed_font());
    build_controls();
    // The record and sheet texts set in build_controls are placeholders; the real captions are
    // derived from ji_ge_ here.
    Label1->setText(records_caption(ji_ge_));
    Label3->setText(sheets_caption(ji_ge_));
    connect(Command2, &QPushButton::clicked, this, &Form3::on_print);
    connect(Command3, &QPushButton::clicked, this, &Form3::on_cancel);
}

void Form3::build_controls() {
    Frame1 = place(new QGroupBox(tr("打印信息"), this), "Frame1", 360, 840, 1695, 1935);
    Label1 = label(Frame1, "Label1", QStringLiteral("共有:2000组"), 120, 360, 1215, 375);
    Label2 = label(Frame1, "Label2", tr("开始页数:1"), 120, 720, 1095, 375);
    Label3 = label(Frame1, "Label3", QStringLiteral("结束页数:700"), 120, 1080, 1215, 375);
    Label4 = label(Frame1, "Label4", tr("每页有:156组"), 120, 1440, 1215, 375);

    Frame2 = place(new QGroupBox(tr("选项"), this), "Frame2", 2760, 840, 4575, 1935);
    Option1 = place(new QRadioButton(tr("自定义"), Frame2), "Option1", 240, 360, 855, 375);
    Label5 = label(Frame2, "Label5", tr("从"), 1320, 480, 375, 255);
    Text1 = sheet_box(Frame2, "Text1", 1560, 360, 735, 375);
    Label6 = label(Frame2, "Label6", tr("到"), 2520, 480, 375, 255);
    Text2 = sheet_box(Frame2, "Text2", 2880, 360, 855, 375);
    Label7 = label(Frame2, "Label7", tr("页"), 3840, 480, 375, 255);
    Option2 = place(new QRadioButton(tr("全部"), Frame2), "Option2", 240, 1080, 975, 495);
    // With both radio buttons in Frame2 they exclude each other, and this default means all sheets
    // are printed unless Option1 is chosen.
    Option2->setChecked(true);

    Command2 = place(new QPushButton(tr("打  印"), this), "Command2", 1320, 3600, 1095, 495);
    Command3 = place(new QPushButton(tr("取  消"), this), "Command3", 5160, 3600, 1095, 495);
    // Neither button becomes the dialog's default when it takes focus, so pressing Enter does not
    // start a print or a cancel on its own.
    Command2->setAutoDefault(false);
    Command3->setAutoDefault(false);

    // For screen readers, in the window's own language: the entries are named, every control says
    // what it is for.
    Label5->setBuddy(Text1);
    Label6->setBuddy(Text2);
    Text1->setAccessibleName(tr("开始页"));
    Text2->setAccessibleName(tr("结束页"));
    const std::pair<QWidget*, QString> roles[] = {
        {this, tr("选择要打印的页")},
        {Frame1, tr("记录数和页数")},
        {Label1, tr("要打印的记录数")},
        {Label2, tr("第一页")},
        {Label3, tr("最后一页")},
        {Label4, tr("每页打印的记录数")},
        {Frame2, tr("打印全部页或其中几页")},
        {Option1, tr("只打印输入的页")},
        {Text1, tr("要打印的第一页")},
        {Text2, tr("要打印的最后一页")},
        {Label7, tr("输入的是页数")},
        {Option2, tr("打印全部页")},
        {Command2, tr("开始打印")},
        {Command3, tr("不打印，关闭此窗口")},
    };
    for (const auto& [control, role] : roles) control->setAccessibleDescription(role);

    // Focus moves from the two buttons to the two options and then into the from and to entries.
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Option1);
    setTabOrder(Option1, Option2);
    setTabOrder(Option2, Text1);
    setTabOrder(Text1, Text2);
}

// The answer is checked first and its messages shown; only an answer marked closes ends the
// dialog.
void Form3::on_print() {
    const PrintAnswer answer =
        validate_print_options(Option1->isChecked(), Text1->text(), Text2->text(), ji_ge_);
    QPointer<Form3> alive(this);
    show_messages(answer);
    // Showing messages can end with the window destroyed or already answered (a cancel in the
    // meantime), and then nothing more may touch it.
    if (!alive || answered_ || !answer.closes) return;
    // A corrected last page goes back into Text2 before the answer is sent.
    if (answer.corrected_last) Text2->setText(*answer.corrected_last);
    finish(answer.dayinlin, answer.dakai, answer.dajie);
}

void Form3::on_cancel() { finish(kPrintAnswerCancel, 0, 0); }

void Form3::show_messages(const PrintAnswer& answer) {
    QPointer<Form3> alive(this);
    // Each message checks that the window still exists, so one that ended it stops the rest.
    for (const QString& text : answer.messages) {
        if (!alive) return;
        MessageRequest request;
        request.text = text;
        request.title = tr("系统提示");
        user_seam().message(this, request);
    }
}

// Escape and closing the window both answer as a cancel, with the print answer kPrintAnswerCancel
// and both page numbers 0.
void Form3::reject() { on_cancel(); }

void Form3::closeEvent(QCloseEvent* event) {
    on_cancel();
    event->accept();
}

// Print, cancel, reject and the close event can all reach this, but answered_ lets the signal go
// out only once; done() is called only when the slots connected to answered left the window alive,
// and only kPrintAnswerPrint counts as Accepted.
void Form3::finish(int dayinlin, int dakai, int dajie) {
    if (answered_) return;
    answered_ = true;
    QPointer<Form3> alive(this);
    emit answered(dayinlin, dakai, dajie);
    if (alive) done(dayinlin == kPrintAnswerPrint ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace tessaro
