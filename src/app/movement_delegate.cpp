// The grid's cell editors.
#include "movement_delegate.h"

#include "data/field.h"
#include "ui_font.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace etb::app {

// Drops the keypad flag so Ctrl with the keypad's Delete still matches.
Qt::KeyboardModifiers keyModifiers(const QKeyEvent* event) {
    return event->modifiers() & ~Qt::KeypadModifier;
}

int leavingDirection(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = keyModifiers(event);
    // Ctrl is required and Alt or Meta rule the key out; Shift stays allowed.
    if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return 0;
    // Shift+Tab usually arrives as Key_Backtab, so both spellings give -1.
    if (event->key() == Qt::Key_Backtab ||
        (event->key() == Qt::Key_Tab && (modifiers & Qt::ShiftModifier)))
        return -1;
    return event->key() == Qt::Key_Tab ? 1 : 0;
}

bool isControlDelete(const QKeyEvent* event) {
    return event->key() == Qt::Key_Delete && keyModifiers(event) == Qt::ControlModifier;
}

MovementDelegate::MovementDelegate(MovementModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QWidget* MovementDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(sansSerifFont(true));
    if (const data::TField* field = m_model->fieldAt(index.column())) {
        if (field->size() > 0)
            editor->setMaxLength(field->size());
        editor->setAlignment(field->alignment() | Qt::AlignVCenter);
    }
    const int row = index.row();
    // textEdited fires on the user's changes only, not when the editor is filled, so merely
    // opening a cell starts no row edit.
    connect(editor, &QLineEdit::textEdited, m_model,
            [model = m_model, row] { model->beginRowEdit(row); });
    // Mutable because createEditor is const; the QPointer clears itself when the editor is
    // deleted.
    m_lastEditor = editor;
    return editor;
}

bool MovementDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The line edit would take Ctrl+Delete for a word and Ctrl+Tab for the next cell.
        if (isControlDelete(key) || leavingDirection(key) != 0) {
            Q_EMIT gridKeyPressed(key);
            // Consumed so the line edit never acts on it.
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // The grid stores the text (the base class would, and would report a refusal).
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            if (auto* editor = qobject_cast<QWidget*>(object))
                Q_EMIT editorFocusLost(editor);
        // False passes the event on to the line edit itself.
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace etb::app
