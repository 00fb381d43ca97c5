/*
 * Shows a ui::Message in a modal QMessageBox and returns the id of the button chosen;
 * registerDialogBackend makes this the backend the factory produces.
 */
#include <quor/platform/dialogbackend.h>

#include <QMessageBox>
#include <QPushButton>

namespace ui {

int DialogBackend::show(const Message &message)
{
    const StyleInfo info = styleInfo(message.style);
    QMessageBox box;
    box.setWindowTitle(message.caption);
    box.setText(message.text);
    switch (info.icon) {
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::None:
        break;
    }
    QAbstractButton *escape = nullptr;
    QList<std::pair<QAbstractButton *, Button>> map;
    // An id outside OK, Cancel, Yes and No gets an Ok button but still reports its own id when
    // clicked.
    for (Button b : info.buttons) {
        QMessageBox::StandardButton sb = QMessageBox::Ok;
        switch (b) {
        case IDOK:
            sb = QMessageBox::Ok;
            break;
        case IDCANCEL:
            sb = QMessageBox::Cancel;
            break;
        case IDYES:
            sb = QMessageBox::Yes;
            break;
        case IDNO:
            sb = QMessageBox::No;
            break;
        }
        QAbstractButton *button = box.addButton(sb);
        map.append({button, b});
        if (b == info.defaultButton)
            box.setDefaultButton(qobject_cast<QPushButton *>(button));
        // Escape means Cancel or No, or the single button of a one-button box. If both Cancel and
        // No are present, the later one in the list wins.
        if (b == IDCANCEL || b == IDNO || info.buttons.size() == 1)
            escape = button;
    }
    box.setEscapeButton(escape);
    box.exec();
    for (const auto &[button, id] : map) {
        if (box.clickedButton() == button)
            return id;
    }
    // Reached when no mapped button was clicked: the answer is Cancel when the box offers it, else
    // the style's default.
    return info.buttons.contains(IDCANCEL) ? IDCANCEL : info.defaultButton;
}

void registerDialogBackend()
{
    // Replaces whatever dialogFactory() held.
    dialogFactory() = [] { return std::make_unique<DialogBackend>(); };
}

} // namespace ui
