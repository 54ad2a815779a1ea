// The port box: an editable combo box that screen readers call by its name, not by the number in it.
#pragma once

#include <QComboBox>

namespace tessaro {

// Qt names an editable combo box by its text on this platform, so a reader would announce the
// port box as "3". This one is named by its accessible name and gives its text as its value.
class PortBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortBox(QWidget* parent = nullptr);
};

} // namespace tessaro
