// A message box handler for tests: records every box the program asks and answers it.
#pragma once

#include "preview/boxes.h"

#include <QTimer>
#include <deque>
#include <vector>

namespace etb::testing {

// Records every box and answers with the queued buttons (OK once the queue is empty).
// With showBoxes set, each box is really shown (modal, taking the focus as a user's box
// does) and answered answerDelayMs after its event loop starts.
struct BoxRecorder {
    std::vector<preview::MessageBoxRequest> boxes;
    std::deque<QMessageBox::StandardButton> answers;
    bool showBoxes = false;
    int answerDelayMs = 50;

    preview::MessageBoxHandler handler() {
        return [this](const preview::MessageBoxRequest& request) {
            boxes.push_back(request);
            auto answer = QMessageBox::Ok;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            if (showBoxes)
                return preview::execMessageBox(request, [this, answer](QMessageBox& box) {
                    QTimer::singleShot(answerDelayMs, &box, [&box, answer] { box.done(answer); });
                });
            return answer;
        };
    }
};

}  // namespace etb::testing
