#pragma once

#include <quor/designer/designdocument.h>

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quor::designer {

// The properties of the selected objects (or of the selected band), grouped as template authors
// know them, edited in place. An edit is one undoable command; with several objects selected a
// property shows its value when they share it and an edit sets it on all of them.
class ObjectInspector final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ObjectInspector)

public:
    explicit ObjectInspector(DesignDocument *document, QWidget *parent = nullptr);

    // What to show: objects of `page`, or when there are none the band `band` (-1: nothing).
    void setTarget(int page, const std::vector<ObjectRef> &objects, int band);

    // The value shown for a property ("Font size", "Left" ...), empty when the objects differ.
    QString value(const QString &property) const;
    // Edits a property as the user does in place; false for a property not shown or a value it
    // does not take.
    bool edit(const QString &property, const QString &value);
    // Checks the bracketed expressions of the selected memos with the engine's parser; the
    // result shows under the properties and is returned (empty when all parse).
    QString checkExpressions();

    // Opens a file chooser in the template's folder (the picture's own when it has one) and sets
    // the chosen file as the selected pictures' file, relative to the template's folder when it
    // lies in it. False when cancelled or when no picture is selected.
    bool choosePicture();

    QTreeWidget *tree() const { return m_tree; }

private:
    void rebuild();
    void itemChanged(QTreeWidgetItem *item, int column);

    DesignDocument *m_document;
    QTreeWidget *m_tree;
    QPushButton *m_check;
    QLabel *m_result;
    int m_page = 0;
    std::vector<ObjectRef> m_objects;
    int m_band = -1;
    bool m_filling = false;
};

} // namespace quor::designer
