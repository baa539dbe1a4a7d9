// Focus frames shown from the start: the toolkit's styles draw the frame of the focused
// control only once Tab has been pressed in a window, and showing a window resets that.
#pragma once

class QWidget;

namespace etb::preview {

// The window shows the focus frame of its focused control (button, grid cell) whenever it
// is shown, as the desktop the program imitates does.
void showFocusFrames(QWidget* window);

}  // namespace etb::preview
