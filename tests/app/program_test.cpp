// The whole program run in-process: start-up order, start-up failures, the main window's
// layout and focus, the buttons and the two ways of closing.
#include "app/program.h"
#include "app/desktop_integration.h"
#include "app/form1.h"
#include "app/movement_grid.h"
#include "app_test_support.h"
#include "data/paradox/paradox_appender.h"
#include "reports/report_model.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace etb::app {
namespace {

using data::DataSetState;
using testing::BoxRecorder;
using testing::WorkDir;

// Runs the program; `whileRunning` runs once the event loop has started.
struct ProgramRun {
    // The step names the program logs through hooks.log, in the order it logs them; tests compare
    // them with the expected start-up and shutdown order.
    QStringList steps;
    BoxRecorder recorder;
    QStringList previews;  // the templates previewed, by name
    // An optional action run inside every preview after its name is recorded; tests set it to look
    // at state, to throw, or to keep a preview waiting.
    std::function<void(reports::ReportTemplate&)> onPreview;

    // Routes logging, message boxes and previews into this object, then runs the program on the
    // shared test application and returns its exit code. whileRunning is queued from the started
    // hook with a zero timer, so it runs only after the event loop turns and the form is active. A
    // start-up that fails before that hook never runs it.
    int run(std::function<void(TForm1&)> whileRunning) {
        ProgramHooks hooks;
        hooks.log = [this](const QString& step) { steps << step; };
        hooks.messageBox = recorder.handler();
        hooks.preview = [this](reports::ReportTemplate& report) {
            previews << report.name;
            if (onPreview)
                onPreview(report);
        };
        hooks.started = [whileRunning](TForm1& form) {
            // The form is the timer's context object, so the queued call is dropped if the form is
            // destroyed first. That keeps the by-reference capture of form valid whenever the call
            // runs.
            QTimer::singleShot(0, &form, [&form, whileRunning] {
                EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
                whileRunning(form);
            });
        };
        return runProgram(testing::application(), hooks);
    }
};

// The box the handlers' errors go to: the application's title, the error icon, OK.
void expectErrorBox(const MessageBoxRequest& box) {
    EXPECT_EQ(box.title, applicationTitle());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// Edits one cell as a user would: focus, select, F2, new text, Return. processEvents lets work
// queued by the commit run before the caller checks state. The row is left in Edit and not posted.
void typeInto(MovementGrid& grid, int row, int column, const QString& text) {
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(row, column));
    QTest::keyClick(&grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(grid.openEditor());
    // An ASSERT here returns only from this helper, and the calling test goes on.
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Q1 is logged as opened twice: once when the form loads it active, and again inside FormCreate
// after TB1. Shutdown runs Terminate, then FormDestroy, then TB1 and Q1 are closed.
TEST(ProgramTest, StartsInOrderAndEndsWithFermer) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    ProgramRun program;
    bool checked = false;
    const int code = program.run([&](TForm1& form) {
        EXPECT_TRUE(form.TB1.active());
        EXPECT_TRUE(form.Q1.active());
        // The statement query gives five rows over the three table rows the grid shows.
        EXPECT_EQ(form.Q1.rowCount(), 5);
        EXPECT_EQ(form.DBGrid2->model()->rowCount(), 3);
        EXPECT_EQ(QApplication::focusWidget(), form.BitBtn1);
        checked = true;
        // FERMER ends the run, which produces exit code 0 and the last four logged steps.
        form.BitBtn3->click();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(code, 0);
    const QStringList expected{
        QStringLiteral("Application.Initialize"),
        QStringLiteral("Form1.create"),
        QStringLiteral("Q1.open"),  // active when loaded, before the create handler
        QStringLiteral("FormCreate"),
        QStringLiteral("TB1.open"),
        QStringLiteral("Q1.open"),
        QStringLiteral("Form2.create"),
        QStringLiteral("Form1.show"),
        QStringLiteral("Application.Run"),
        QStringLiteral("Application.Terminate"),
        QStringLiteral("FormDestroy"),
        QStringLiteral("TB1.close"),
        QStringLiteral("Q1.close")};
    EXPECT_EQ(program.steps, expected);
    EXPECT_TRUE(program.recorder.boxes.empty());
}

TEST(ProgramTest, MainWindowLayoutAndTabOrder) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    ProgramRun program;
    program.run([&](TForm1& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
        // The program's icon, the desktop entry's.
        EXPECT_EQ(form.windowIcon().pixmap(32, 32).toImage(),
                  programIcon().pixmap(32, 32).toImage());
        EXPECT_EQ(form.client()->size(), QSize(TForm1::kClientWidthPx, TForm1::kClientHeightPx));
        struct Control {
            QWidget* widget;
            QRect geometry;
        };
        // Expected geometry of each control relative to its parent, in pixels.
        const Control controls[] = {{form.BitBtn1, {248, 8, 139, 25}},
                                    {form.BitBtn3, {24, 8, 75, 25}},
                                    {form.DBGrid2, {8, 40, 385, 193}},
                                    {form.BitBtn2, {128, 8, 75, 25}}};
        for (const Control& c : controls)
            EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
        EXPECT_EQ(form.BitBtn1->text(), QStringLiteral("Résultat qui je besoin"));
        EXPECT_EQ(form.BitBtn2->text(), QStringLiteral("Imprimer"));
        EXPECT_EQ(form.BitBtn3->text(), QStringLiteral("FERMER"));
        for (QPushButton* button : {form.BitBtn1, form.BitBtn2, form.BitBtn3}) {
            EXPECT_TRUE(button->font().bold());
            EXPECT_FALSE(button->autoDefault());
            EXPECT_FALSE(button->isDefault());
        }
        // Column widths in pixels for Chp, Art, Type and Montant.
        const int widths[] = {44, 44, 83, 102};
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(form.DBGrid2->columnWidth(column), widths[column]);
        EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

        // Centred on the screen for a 414 x 280 window.
        const QRect screen = form.screen()->geometry();
        // Worked: on a 1920 x 1080 screen the window sits at (753, 400). std::max keeps the
        // position at 0 on a screen smaller than the window.
        EXPECT_EQ(form.pos(), QPoint(std::max(0, (screen.width() - 414) / 2),
                                     std::max(0, (screen.height() - 280) / 2)));

        // Tab order among the four controls, following the focus chain.
        QList<QWidget*> order;
        const QList<QWidget*> controlsInChain{form.BitBtn1, form.BitBtn3, form.DBGrid2,
                                              form.BitBtn2};
        // Walks the focus chain from BitBtn1 until it wraps back to it, keeping only the first
        // visit of each of the four controls. Every other widget in the chain is skipped.
        QWidget* w = form.BitBtn1;
        do {
            if (controlsInChain.contains(w) && !order.contains(w))
                order << w;
            w = w->nextInFocusChain();
        } while (w != form.BitBtn1);
        EXPECT_EQ(order, controlsInChain);
        // Real Tab presses must follow the same chain for the first two hops.
        QTest::keyClick(form.BitBtn1, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), form.BitBtn3);
        QTest::keyClick(form.BitBtn3, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), form.DBGrid2);

        // Smaller than its controls: the client area keeps its size and can be scrolled.
        form.resize(200, 120);
        EXPECT_EQ(form.client()->size(), QSize(TForm1::kClientWidthPx, TForm1::kClientHeightPx));
        form.close();
    });
}

TEST(ProgramTest, StartupFailuresEndWithCodeOneBeforeAnyWindow) {
    // Each case prepares a broken data directory. The run must then end with code 1 before
    // FormCreate and before any window shows, with exactly one task-modal "Erreur d'application"
    // box of two lines.
    struct Case {
        const char* name;
        std::function<void(WorkDir&)> prepare;
        // When false, WorkDir does not create the data directory at all.
        bool dataDirectory;
        // The error's message; %1 is where the data directory is on this machine.
        const char* message;
    };
    const Case cases[] = {
        {"missing table", [](WorkDir&) {}, true,
         "La table « DozorDb.db » du répertoire « ..\\Dozor\\Data_Db » (%1) est "
         "introuvable."},
        {"missing directory", [](WorkDir&) {}, false,
         "Le répertoire « ..\\Dozor\\Data_Db » (%1) est introuvable."},
        {"missing column",
         [](WorkDir& dir) {
             // A table without the Art column.
             dir.createTable({{QStringLiteral("Chp"), data::ParadoxType::Alpha, 3},
                              {QStringLiteral("Type"), data::ParadoxType::Alpha, 8},
                              {QStringLiteral("Montant"), data::ParadoxType::Number, 8}});
         },
         true, nullptr},
    };
    // The first line names the exception's class and the module, then an address of eight hex
    // digits.
    const QRegularExpression firstLine(
        QStringLiteral("^Exception \\w+ dans le module app_tests dans [0-9A-F]{8}\\.$"));
    for (const Case& c : cases) {
        WorkDir dir(c.dataDirectory);
        c.prepare(dir);
        ProgramRun program;
        bool ran = false;
        EXPECT_EQ(program.run([&](TForm1&) { ran = true; }), 1) << c.name;
        EXPECT_FALSE(ran) << c.name;
        EXPECT_FALSE(program.steps.contains(QStringLiteral("Form1.show"))) << c.name;
        EXPECT_FALSE(program.steps.contains(QStringLiteral("FormCreate"))) << c.name;
        ASSERT_EQ(program.recorder.boxes.size(), 1u) << c.name;
        const MessageBoxRequest& box = program.recorder.boxes[0];
        EXPECT_EQ(box.title, QStringLiteral("Erreur d'application"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.taskModal);
        const QStringList lines = box.text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << c.name << ": " << box.text.toStdString();
        EXPECT_TRUE(firstLine.match(lines[0]).hasMatch()) << lines[0].toStdString();
        EXPECT_FALSE(lines[1].isEmpty());
        EXPECT_EQ(lines[1], withFullStop(lines[1].chopped(lines[1].endsWith(QLatin1Char('.')))))
            << lines[1].toStdString();
        if (c.message) {
            // The message names the relative directory and then, as %1, its absolute path on this
            // machine, built from the current directory and cleaned.
            EXPECT_EQ(lines[1], QString::fromUtf8(c.message).arg(QDir::cleanPath(
                                    QDir::currentPath() + QStringLiteral("/../Dozor/Data_Db"))));
        }
    }
}

// A second copy of the program holds the table: the statement cannot read it.
TEST(ProgramTest, TableLockedByAnotherCopyEndsStartupWithCodeOne) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    // Starts the real executable in its own process, offscreen and in the same working directory,
    // so that it opens and holds the same table.
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    other.setProcessEnvironment(environment);
    other.setWorkingDirectory(QDir::currentPath());
    other.start(QStringLiteral(ETB_APP_EXE), {});
    ASSERT_TRUE(other.waitForStarted());
    bool locked = false;
    // Tries to read the table up to 200 times, 50 ms apart after each open that succeeds, until an
    // open throws a Locked error. A DataError of any other kind retries at once without waiting.
    for (int attempt = 0; attempt < 200 && !locked; ++attempt) {
        try {
            data::ParadoxTable::open(dir.tablePath(), data::ParadoxTable::Access::Read);
            QTest::qWait(50);
        } catch (const data::DataError& error) {
            locked = error.kind() == data::DataError::Kind::Locked;
        }
    }
    ASSERT_TRUE(locked);

    ProgramRun program;
    // With the table held by the other process, start-up in this process must fail.
    EXPECT_EQ(program.run([](TForm1&) {}), 1);
    ASSERT_EQ(program.recorder.boxes.size(), 1u);
    EXPECT_EQ(program.recorder.boxes[0].title, QStringLiteral("Erreur d'application"));
    EXPECT_FALSE(program.steps.contains(QStringLiteral("FormCreate")));
    other.kill();
    other.waitForFinished();
}

// Chp as a Short number makes TB1's open fail inside FormCreate. The error goes to the standard
// error box, and the program carries on with TB1 closed and an empty four-column grid.
TEST(ProgramTest, CreateHandlerErrorIsShownAndTheProgramGoesOnWithAnEmptyGrid) {
    WorkDir dir;
    // Chp as a number: the statement still runs, the table's field object does not match.
    dir.createTable({{QStringLiteral("Chp"), data::ParadoxType::Short, 2},
                     {QStringLiteral("Art"), data::ParadoxType::Alpha, 3},
                     {QStringLiteral("Type"), data::ParadoxType::Alpha, 8},
                     {QStringLiteral("Montant"), data::ParadoxType::Number, 8}});
    ProgramRun program;
    const int code = program.run([&](TForm1& form) {
        EXPECT_FALSE(form.TB1.active());
        EXPECT_TRUE(form.Q1.active());
        EXPECT_EQ(form.DBGrid2->model()->rowCount(), 0);
        EXPECT_EQ(form.DBGrid2->model()->columnCount(), 4);
        // Insert on a closed data set must do nothing and show no second box.
        QTest::keyClick(form.DBGrid2, Qt::Key_Insert);  // nothing to insert into
        form.BitBtn3->click();
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(program.recorder.boxes.size(), 1u);
    const MessageBoxRequest& box = program.recorder.boxes[0];
    expectErrorBox(box);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Type inadéquat pour le champ 'Chp'")))
        << box.text.toStdString();
    // The rest of the create handler is skipped: the query is not opened a second time.
    EXPECT_EQ(program.steps.count(QStringLiteral("Q1.open")), 1);
}

// What the table says while it opens (here another program's lock file, and a file in the
// journal's place that belongs to no state of the table) is shown once, in the create
// handler's error box, and the program goes on with the table open. The statement query
// meets the journal first: the notice still reaches the box.
TEST(ProgramTest, TableWarningsAreShownOnceAfterOpeningAndTheProgramGoesOn) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    const QString folder = QFileInfo(dir.tablePath()).absolutePath();
    // An empty lock file of another program, then a journal holding bytes that match no state of
    // the table.
    QFile(folder + QStringLiteral("/PDOXUSRS.LCK")).open(QIODevice::WriteOnly);
    QFile journal(dir.tablePath() + QStringLiteral("-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("Bonjour");
    journal.close();

    ProgramRun program;
    const int code = program.run([&](TForm1& form) {
        EXPECT_TRUE(form.TB1.active());
        EXPECT_TRUE(form.TB1.canModify());
        EXPECT_EQ(form.DBGrid2->model()->rowCount(), 3);
        form.BitBtn3->click();
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(program.recorder.boxes.size(), 1u);
    const MessageBoxRequest& box = program.recorder.boxes[0];
    expectErrorBox(box);
    const QStringList said = box.text.split(QLatin1Char('\n'));
    ASSERT_EQ(said.size(), 2) << box.text.toStdString();
    // The first line reports the journal set aside, and the second names the lock file. The
    // set-aside file gets the suffix ".ecarte-1".
    EXPECT_TRUE(said[0].contains(QStringLiteral("mis de côté sous le nom")))
        << box.text.toStdString();
    EXPECT_TRUE(said[1].contains(QStringLiteral("PDOXUSRS.LCK"))) << box.text.toStdString();
    EXPECT_TRUE(QFile::exists(journal.fileName() + QStringLiteral(".ecarte-1")));
    // The handler went on: the query was opened a second time.
    EXPECT_EQ(program.steps.count(QStringLiteral("Q1.open")), 2);
}

TEST(ProgramTest, ClosingPostsTheRowBeingEdited) {
    // Runs the same edit twice with a fresh directory each time, closing once with FERMER and once
    // with close(). Both ways must post the edited row to disk.
    for (const bool byTitleBar : {false, true}) {
        WorkDir dir;
        dir.createMovements(testing::sampleMovements());
        ProgramRun program;
        const int code = program.run([&](TForm1& form) {
            typeInto(*form.DBGrid2, 1, 0, QStringLiteral("777"));
            ASSERT_EQ(form.TB1.state(), DataSetState::Edit);
            if (byTitleBar)
                form.close();
            else
                form.BitBtn3->click();
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(program.recorder.boxes.empty());
        // The rows are read back from the file, not from the data set.
        const auto rows = dir.readRows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1][0].toString(), QStringLiteral("777")) << byTitleBar;
    }
}

// The grid is switched to a memory data set whose posts can be made to fail. A failing close is
// refused once with one box and the window stays open. In the second run, two failing closes in a
// row end the program without posting.
TEST(ProgramTest, CloseWithAFailingPostIsRefusedOnce) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    testing::MemoryDataSet memory(testing::sampleMovements());
    ProgramRun program;
    bool stillOpen = false;
    const int code = program.run([&](TForm1& form) {
        // The grid shows a data set whose posts fail.
        memory.open();
        // Only the grid's source changes; TB1 stays open behind it.
        form.DS1.dataSet = &memory;
        form.DBGrid2->setDataSource(&form.DS1);
        typeInto(*form.DBGrid2, 0, 1, QStringLiteral("555"));
        memory.failPosts = true;
        form.BitBtn3->click();
        stillOpen = form.isVisible();
        EXPECT_EQ(memory.state(), DataSetState::Edit);
        EXPECT_EQ(program.recorder.boxes.size(), 1u);
        // Corrected (the disk has room again): the next close posts and ends.
        memory.failPosts = false;
        form.close();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(memory.rows[0][1].toString(), QStringLiteral("555"));

    // Not corrected: the second close ends the program anyway.
    memory.close();
    ProgramRun second;
    const int secondCode = second.run([&](TForm1& form) {
        memory.open();
        form.DS1.dataSet = &memory;
        form.DBGrid2->setDataSource(&form.DS1);
        typeInto(*form.DBGrid2, 0, 1, QStringLiteral("556"));
        memory.failPosts = true;
        form.close();
        EXPECT_TRUE(form.isVisible());
        form.close();
    });
    EXPECT_EQ(secondCode, 0);
    // The second run's "556" was never stored, so row 0 keeps the "555" posted in the first run.
    EXPECT_EQ(memory.rows[0][1].toString(), QStringLiteral("555"));
}

TEST(ProgramTest, ButtonsRequestTheirPreviewsAndImprimerPostsFirst) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    ProgramRun program;
    std::vector<data::DataSetState> stateAtPreview;
    const int code = program.run([&](TForm1& form) {
        // Set inside the run because it needs the form, before either button is clicked.
        program.onPreview = [&](reports::ReportTemplate&) {
            stateAtPreview.push_back(form.TB1.state());
        };
        form.BitBtn1->click();
        typeInto(*form.DBGrid2, 2, 3, QStringLiteral("5"));
        form.BitBtn2->click();
        form.BitBtn3->click();
    });
    EXPECT_EQ(code, 0);
    // BitBtn1 previews QuickRep1 and BitBtn2 previews QuickRep2, in click order.
    EXPECT_EQ(program.previews,
              QStringList({QStringLiteral("QuickRep1"), QStringLiteral("QuickRep2")}));
    ASSERT_EQ(stateAtPreview.size(), 2u);
    // Imprimer posts the pending edit before its preview: TB1 is already in Browse when QuickRep2
    // runs, and the 5 reaches the file.
    EXPECT_EQ(stateAtPreview[1], DataSetState::Browse);
    EXPECT_EQ(dir.readRows()[2][3].toDouble(), 5.0);
}

// Once the window shows, the statement's rows are computed while the program waits for the
// user, without anything reading them; the rows shown afterwards hold what was posted since.
TEST(ProgramTest, StatementRowsAreComputedWhileIdleOnceTheWindowShows) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    {
        auto table = data::ParadoxTable::open(dir.tablePath(), data::ParadoxTable::Access::Write);
        data::ParadoxAppender rows(*table);
        // 200000 extra rows make the statement long enough to take several idle steps to compute.
        for (int i = 0; i < 200000; ++i)  // a computation of several parts
            rows.addRow({QVariant(QStringLiteral("901")),
                         QVariant(QStringLiteral("%1").arg(i % 97)),
                         QVariant(QStringLiteral("RECETTE")), QVariant(1.0)});
        rows.commit();
    }
    ProgramRun program;
    const int code = program.run([&](TForm1& form) {
        typeInto(*form.DBGrid2, 0, 3, QStringLiteral("5"));
        // The edit is posted at once, so the background computation must pick up the new 5.
        ASSERT_TRUE(form.DBGrid2->postPendingRow());
        // Waits up to 20 s for idle work to produce result bytes, while nothing reads Q1.
        QTRY_VERIFY_WITH_TIMEOUT(form.Q1.resultBytes() > 0, 20000);
        form.Q1.close();  // as a preview does
        form.Q1.open();
        form.Q1.first();
        EXPECT_EQ(form.Q1type->asString(), QStringLiteral("DEPENSE"));
        // 350005.0 includes the 5 just posted in row 0, so the reopened rows hold what was posted
        // after the window showed.
        EXPECT_EQ(form.Q1SUMOFmontant->asFloat(), 350005.0);
        form.Q1.last();
        // The zero-based index of the last of 200005 rows: the five the sample gives, plus one for
        // each added row.
        EXPECT_EQ(form.Q1.recNo(), 200000 + 3 + 2 - 1);
        form.BitBtn3->click();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(program.recorder.boxes.empty());
}

TEST(ProgramTest, ImprimerOpensNoPreviewWhenThePendingRowCannotBePosted) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    testing::MemoryDataSet memory(testing::sampleMovements());
    ProgramRun program;
    program.run([&](TForm1& form) {
        memory.open();
        form.DS1.dataSet = &memory;
        form.DBGrid2->setDataSource(&form.DS1);
        typeInto(*form.DBGrid2, 0, 0, QStringLiteral("1"));
        memory.failPosts = true;
        // The pending row's post fails, so Imprimer shows one box and opens no preview.
        form.BitBtn2->click();
        EXPECT_EQ(program.recorder.boxes.size(), 1u);
        memory.failPosts = false;
        // Cancelled so that FERMER has nothing to post.
        memory.cancel();
        form.BitBtn3->click();
    });
    EXPECT_TRUE(program.previews.isEmpty());
}

// QuickRep1's preview throws a DataError, which must become one box reading the message with a
// full stop added. QuickRep2's preview waits in a nested event loop while a queued FERMER click
// closes the program. That loop must return, and the program must still end with code 0.
TEST(ProgramTest, PreviewErrorIsShownAndFermerEndsAWaitingPreview) {
    WorkDir dir;
    dir.createMovements(testing::sampleMovements());
    ProgramRun program;
    bool previewReturned = false;
    program.onPreview = [&](reports::ReportTemplate& report) {
        if (report.name == QStringLiteral("QuickRep1"))
            throw data::DataError(data::DataError::Kind::Locked, QStringLiteral("Table occupée"));
        // A preview keeps handling events until the application ends.
        QTimer::singleShot(0, [] {
            // The queued click reaches the main form through the top-level widgets, since the
            // preview's callback has no reference to it.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* form = qobject_cast<TForm1*>(w))
                    form->BitBtn3->click();
            }
        });
        QEventLoop loop;
        loop.exec();
        previewReturned = true;
    };
    const int code = program.run([&](TForm1& form) {
        form.BitBtn1->click();
        form.BitBtn2->click();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(previewReturned);
    ASSERT_EQ(program.recorder.boxes.size(), 1u);
    EXPECT_EQ(program.recorder.boxes[0].text, QStringLiteral("Table occupée."));
}

}  // namespace
}  // namespace etb::app
