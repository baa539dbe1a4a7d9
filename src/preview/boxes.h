// The boxes through which the program's windows ask the user: message boxes and the box that
// chooses a file to save. Each kind goes through one replaceable handler, so that tests see
// and answer every box without showing it; the application shell's error boxes and the
// preview's boxes share it.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace etb::preview {

struct MessageBoxRequest {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    bool taskModal = false;     // modal for the whole application, not only for one window
    QWidget* parent = nullptr;  // the window the box stands over; none: the screen's centre
};

// Shows the box and returns the button that closed it.
using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

struct SaveFileRequest {
    QString title;
    QString proposedPath;  // the folder and file name the box opens with
    QString filter;        // "Documents PDF (*.pdf)"
    QWidget* parent = nullptr;
};

// Shows the box and returns the file chosen, empty when the user cancelled.
using SaveFileHandler = std::function<QString(const SaveFileRequest&)>;

// Replaces the handler of one kind of box for as long as the guard lives (an empty handler
// restores the real boxes). Guards nest: each restores the handler it replaced.
template <typename Handler>
class ScopedBoxHandler {
public:
    explicit ScopedBoxHandler(Handler handler);
    ~ScopedBoxHandler();
    ScopedBoxHandler(const ScopedBoxHandler&) = delete;
    ScopedBoxHandler& operator=(const ScopedBoxHandler&) = delete;

private:
    Handler m_previous;
};

using ScopedMessageBoxHandler = ScopedBoxHandler<MessageBoxHandler>;
using ScopedSaveFileHandler = ScopedBoxHandler<SaveFileHandler>;

extern template class ScopedBoxHandler<MessageBoxHandler>;
extern template class ScopedBoxHandler<SaveFileHandler>;

// Asks through the handler in place, or shows the real box when none is.
QMessageBox::StandardButton showMessageBox(const MessageBoxRequest& request);
QString askSaveFileName(const SaveFileRequest& request);

// Shows the box itself, whatever the handler (whileShown runs just before the box's event
// loop starts). The focus goes back to the widget that had it when the box closes.
QMessageBox::StandardButton execMessageBox(
    const MessageBoxRequest& request, const std::function<void(QMessageBox&)>& whileShown = {});

}  // namespace etb::preview
