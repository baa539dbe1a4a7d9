// The grid's cell editors: a line edit limited to a text field's width, starting from the
// field's edit text, and the keys of the grid's own that an editor passes on to it.
#pragma once

#include "movement_model.h"

#include <QPointer>
#include <QStyledItemDelegate>

class QKeyEvent;

namespace etb::app {

// A key's modifiers, but for the keypad's, which changes nothing here.
Qt::KeyboardModifiers keyModifiers(const QKeyEvent* event);
// Ctrl+Tab (1) and Ctrl+Shift+Tab (-1), which move the focus to the next and previous control
// (the convention for controls that take Tab for themselves); 0 for any other key.
int leavingDirection(const QKeyEvent* event);
bool isControlDelete(const QKeyEvent* event);

class MovementDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MovementDelegate(MovementModel* model, QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    // The editor made last; null once it is gone.
    QWidget* lastEditor() const { return m_lastEditor.data(); }

Q_SIGNALS:
    // A key of the grid's own pressed in an editor (Ctrl+Delete, Ctrl+Tab, Ctrl+Shift+Tab).
    void gridKeyPressed(QKeyEvent* event);
    // The focus left the editor (for the grid, not for one of the editor's own popups).
    void editorFocusLost(QWidget* editor);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    MovementModel* m_model;
    mutable QPointer<QWidget> m_lastEditor;
};

}  // namespace etb::app
