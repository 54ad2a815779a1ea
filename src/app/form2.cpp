/*
 * Shows a fixed-size title window whose button picture blinks on a timer, and emits entered() once
 * when the operator clicks it or presses a key. Clicks arrive through eventFilter, installed on
 * both click areas and both pictures. enter() stops the blinking before announcing. Timer1_Timer
 * swaps the two pictures and resets its own interval to set the rhythm.
 */
#include "form2.h"

#include "form1.h"
#include "platform/user_seam.h"
#include "splash_art.h"
#include "window_looks.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace tessaro {

namespace {
// Makes an empty widget that only catches clicks; each coordinate of the twip rectangle goes
// through twips().
QWidget* click_area(QWidget* parent, const char* name, QRect twip_rect) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(twips(twip_rect.x()), twips(twip_rect.y()), twips(twip_rect.width()), twips(twip_rect.height()));
    return w;
}
} // namespace

Form2::Form2(QWidget* parent) : QWidget(parent) {
    setObjectName("Form2");
    setWindowTitle(QStringLiteral("Form2"));
    setFixedSize(twips(12045), twips(7005));
    setFocusPolicy(Qt::StrongFocus); // the keys that enter reach the window itself
    const qreal ratio = devicePixelRatioF();
    auto* background = new QLabel(this);
    background->setObjectName("background");
    background->setPixmap(splash_background(ratio));
    // Placed in pixels, unlike the widgets that follow.
    background->setGeometry(0, 0, 802, 466);

    // Listed back to front: a later widget lies on top of the earlier ones.
    Image1 = click_area(this, "Image1", QRect(0, 0, 12015, 6975));
    Image2 = click_area(this, "Image2", QRect(7920, 5520, 3615, 1095));
    const QCursor hand(QPixmap(QStringLiteral(":/hand.png")), 10, 2);
    Image2->setCursor(hand);
    // Both pictures share one geometry, so showing one and hiding the other swaps them in place.
    auto picture = [&](const char* name, int state) {
        auto* p = new QLabel(this);
        p->setObjectName(QString::fromLatin1(name));
        p->setPixmap(splash_button(state, ratio));
        p->setGeometry(twips(840), twips(5760), twips(1455), twips(735));
        p->setCursor(hand);
        p->installEventFilter(this);
        return p;
    };
    Picture1 = picture("Picture1", 1);
    Picture2 = picture("Picture2", 2);
    Image1->installEventFilter(this);
    Image2->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, &Form2::Timer1_Timer);
    // Only the first tick waits 2000 ms; each later tick sets its own interval.
    Timer1->setInterval(2000);
    Timer1->start();
    Picture1->show();
    Picture2->hide();

    // For screen readers: what the window is and how to get past it.
    setAccessibleName(QStringLiteral("Tessaro"));
    setAccessibleDescription(tr("Title window. Press Enter or click the picture to open the main window."));
    background->setAccessibleName(tr("Tessaro title picture"));
    background->setAccessibleDescription(tr("The program's title picture"));
    Image1->setAccessibleName(tr("Open the main window"));
    Image1->setAccessibleDescription(tr("Click to open the main window"));
    for (QWidget* enter : {Picture1, Picture2}) {
        enter->setAccessibleName(tr("Enter"));
        enter->setAccessibleDescription(tr("Click to open the main window"));
    }
    Image2->setAccessibleName(tr("Web page"));
    Image2->setAccessibleDescription(tr("Opens the maker's web page"));
}

void Form2::Timer1_Timer() {
    // Steps run 0 to 6 and wrap. Steps 0, 2 and 4 show Picture2 for 100 ms, and steps 1 and 3 show
    // Picture1 for 100 ms. Steps 5 and 6 then hold Picture1 for 1500 ms each, so one cycle lasts 5
    // × 100 + 2 × 1500 = 3500 ms.
    blink_step = static_cast<int16_t>(blink_step + 1);
    if (blink_step > 6) blink_step = 0;
    switch (blink_step) {
    case 0: case 2: case 4:
        Picture2->show();
        Picture1->hide();
        Timer1->setInterval(100);
        break;
    case 1: case 3:
        Picture1->show();
        Picture2->hide();
        Timer1->setInterval(100);
        break;
    case 5:
        Picture1->show();
        Picture2->hide();
        Timer1->setInterval(1500);
        break;
    default:
        break; // 6: the picture and the interval stay
    }
}

void Form2::enter() {
    // exchange returns the previous flag, so only the first call stops the timer and emits
    // entered(); later clicks or keys do nothing.
    if (std::exchange(entered_, true)) return;
    Timer1->stop();
    emit entered();
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
    // A release of any other button is swallowed without action.
    if (!is_left_click(static_cast<QWidget*>(watched), event)) return true;
    // Image2 opens the web page; a left click on Image1 or either picture calls enter().
    if (watched == Image2) open_web_page();
    else enter();
    return true;
}

void Form2::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Escape:
        // Repeats of a held key are accepted but ignored, so they neither enter nor reach the
        // parent.
        if (!event->isAutoRepeat()) enter();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace tessaro
