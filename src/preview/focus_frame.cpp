// Focus frames shown from the start.
#include "focus_frame.h"

#include <QEvent>
#include <QWidget>

namespace etb::preview {

namespace {

class FocusFrameKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Showing the window clears the attribute before the Show event is sent.
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            window->setAttribute(Qt::WA_KeyboardFocusChange);
        }
        return false;
    }
};

}  // namespace

void showFocusFrames(QWidget* window) {
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    window->installEventFilter(new FocusFrameKeeper(window));
}

}  // namespace etb::preview
