// The main window as a user meets it: a movement table file in a temporary data directory,
// the real Form1 shown and active, and input sent through the window system layer (QTest on
// the window, not on a widget), so that the toolkit routes each key to the focus widget and
// each click to the widget under the mouse, gives the focus on a click and makes
// double-clicks, as it does for a user's input.
#pragma once

#include "app/form1.h"
#include "app/movement_grid.h"
#include "app_test_support.h"
#include "data/number_text.h"
#include "reports/form2.h"
#include "reports/report_model.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

namespace etb::testing {

using app::MovementGrid;
using app::ScopedMessageBoxHandler;
using app::TForm1;

struct SessionOptions {
    // Boxes are shown for real (they take the focus) and answered after this delay.
    bool showBoxes = true;
    int answerDelayMs = 0;
    // The amounts' separators; the user's locale when unset.
    std::optional<data::NumberSeparators> separators;
    // Changes the table file's bytes before the program opens it.
    std::function<void(QByteArray&)> patchFile;
};

class MainWindowSession {
public:
    explicit MainWindowSession(const std::vector<Movement>& rows,
                               const SessionOptions& options = SessionOptions()) {
        m_dir.createMovements(rows);
        if (options.patchFile) {
            QFile file(m_dir.tablePath());
            if (file.open(QIODevice::ReadWrite)) {
                QByteArray bytes = file.readAll();
                options.patchFile(bytes);
                file.seek(0);
                file.write(bytes);
            }
        }
        boxes.showBoxes = options.showBoxes;
        boxes.answerDelayMs = options.answerDelayMs;
        form = std::make_unique<TForm1>();
        form2 = std::make_unique<reports::TForm2>(&form->Q1);
        form->Form2 = form2.get();
        form->previewRequest = [this](reports::ReportTemplate& report) { previews << report.name; };
        if (options.separators && form->TB1Montant)
            form->TB1Montant->setSeparators(*options.separators);
        form->showCentred();
        m_active = QTest::qWaitForWindowActive(form.get());
    }

    ~MainWindowSession() {
        form2.reset();
        form.reset();
        // FERMER asked the application to end; with no event loop running, that request
        // would end every later loop at once (the next session's boxes). Running the
        // application's loop once takes it back.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    MainWindowSession(const MainWindowSession&) = delete;
    MainWindowSession& operator=(const MainWindowSession&) = delete;

    bool active() const { return m_active; }
    MovementGrid* grid() const { return form->DBGrid2; }
    QWindow* window() const { return form->windowHandle(); }
    QWidget* focus() const { return QApplication::focusWidget(); }
    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(grid()->openEditor()); }
    const WorkDir& dir() const { return m_dir; }

    // A cell's rectangle in the grid's viewport.
    QRect cellRect(int row, int column) const {
        return grid()->visualRect(grid()->model()->index(row, column));
    }

    void click(QWidget* widget, QPoint pos) {
        QTest::mouseClick(window(), Qt::LeftButton, {}, widget->mapTo(form.get(), pos));
        settle();
    }
    void click(QWidget* widget) { click(widget, widget->rect().center()); }
    void clickCell(int row, int column) {
        click(grid()->viewport(), cellRect(row, column).center());
    }
    void doubleClick(QWidget* widget, QPoint pos) {
        QTest::mouseDClick(window(), Qt::LeftButton, {}, widget->mapTo(form.get(), pos));
        settle();
    }
    void doubleClickCell(int row, int column) {
        doubleClick(grid()->viewport(), cellRect(row, column).center());
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), key, modifiers);
        settle();
    }
    void shiftTab(Qt::KeyboardModifiers more = Qt::NoModifier) {
        key(Qt::Key_Backtab, Qt::ShiftModifier | more);
    }
    // Types the text one key at a time (Latin-1 characters).
    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(window(), c.toLatin1());
            settle();
        }
    }

    // Lets queued work run (an editor stores its text after Enter through a queued call) and,
    // once a box has gone, activates the window again as the desktop does.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (form->isVisible() && !form->isActiveWindow()) {
            form->activateWindow();
            m_active = QTest::qWaitForWindowActive(form.get());
        }
    }

    std::vector<data::ParadoxRow> fileRows() const { return m_dir.readRows(); }

    BoxRecorder boxes;
    QStringList previews;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<reports::TForm2> form2;

private:
    WorkDir m_dir;  // the working directory while the session lives
    ScopedMessageBoxHandler m_scope{boxes.handler()};
    bool m_active = false;
};

}  // namespace etb::testing
