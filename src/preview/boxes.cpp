// The program's message and file boxes, and the replaceable handlers that show them.
#include "boxes.h"

#include "focus_frame.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <utility>

namespace etb::preview {

namespace {

template <typename Handler>
Handler& currentHandler() {
    static Handler handler;
    return handler;
}

}  // namespace

template <typename Handler>
ScopedBoxHandler<Handler>::ScopedBoxHandler(Handler handler)
    : m_previous(std::exchange(currentHandler<Handler>(), std::move(handler))) {}

template <typename Handler>
ScopedBoxHandler<Handler>::~ScopedBoxHandler() {
    currentHandler<Handler>() = std::move(m_previous);
}

template class ScopedBoxHandler<MessageBoxHandler>;
template class ScopedBoxHandler<SaveFileHandler>;

QMessageBox::StandardButton showMessageBox(const MessageBoxRequest& request) {
    if (const MessageBoxHandler& handler = currentHandler<MessageBoxHandler>())
        return handler(request);
    return execMessageBox(request);
}

QString askSaveFileName(const SaveFileRequest& request) {
    if (const SaveFileHandler& handler = currentHandler<SaveFileHandler>())
        return handler(request);
    return QFileDialog::getSaveFileName(request.parent, request.title, request.proposedPath,
                                        request.filter);
}

QMessageBox::StandardButton execMessageBox(const MessageBoxRequest& request,
                                           const std::function<void(QMessageBox&)>& whileShown) {
    const QPointer<QWidget> focused = QApplication::focusWidget();
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    // Qt has no task-modal level of its own: application-modal blocks every window of the
    // program, which is what a task-modal box does.
    box.setWindowModality(Qt::ApplicationModal);
    showFocusFrames(&box);
    // Enter answers the first button (OK), as the platform's boxes do.
    if (request.buttons & QMessageBox::Ok)
        box.setDefaultButton(QMessageBox::Ok);
    if (whileShown)
        whileShown(box);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    // A cell editor waiting for a correction, or the grid, gets its keys again.
    if (focused) {
        focused->activateWindow();
        focused->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

}  // namespace etb::preview
