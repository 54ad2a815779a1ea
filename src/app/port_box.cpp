// The port box: an editable combo box that screen readers call by its name, not by the number in it.
#include "port_box.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QAbstractItemView>

namespace tessaro {

namespace {

// What a reader asks of a combo box: its list and its entry as children, the menu action; the
// name from the accessible name (or the label it is the buddy of), the value from the entry.
class AccessiblePortBox : public QAccessibleWidget {
public:
    explicit AccessiblePortBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QComboBox* box() const { return static_cast<QComboBox*>(object()); }

    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == box()->view()) return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QLineEdit* entry = box()->isEditable() ? box()->lineEdit() : nullptr;
        if (entry && entry->rect().contains(entry->mapFrom(box(), box()->mapFromGlobal(QPoint(x, y))))) return child(1);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return QAccessibleWidget::doAction(action);
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
};

QAccessibleInterface* port_box_interface(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(PortBox::staticMetaObject.className()) && object && object->isWidgetType())
        return new AccessiblePortBox(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

PortBox::PortBox(QWidget* parent) : QComboBox(parent) {
    // Qt ignores a factory installed again.
    QAccessible::installFactory(port_box_interface);
}

} // namespace tessaro
