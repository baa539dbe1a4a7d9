// Preview requests: one window per template, nested waiting, closing, application exit,
// page-building errors and the data set read afresh at each request. The tests act from
// timers while a request waits in its event loop.
#include "preview/preview_request.h"

#include "preview/preview_page_view.h"
#include "preview_fixtures.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QTimer>
#include <stdexcept>

namespace etb::preview {
namespace {

using reports::Band;
using reports::Box;
using reports::Page;
using reports::ReportTemplate;

using testing::closePreviewWindows;
using testing::later;
using testing::openPreviewWindows;
using testing::TextRows;
using testing::textTemplate;

// Every test ends with no preview open; a request left waiting by a broken test is ended by
// the watchdog instead of hanging the run.
class PreviewRequest : public ::testing::Test {
protected:
    // The watchdog is armed once per test for 20 s. Its timer fires inside whatever event loop a
    // stuck request is waiting in, so it can record the failure and close the windows, which lets
    // preview() return and the test end.
    void SetUp() override {
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a preview request was still waiting";
            closePreviewWindows();
        });
        m_watchdog.start(20000);
    }
    // The watchdog is stopped before the check, so a timeout cannot fire after the test. The check
    // holds every test to leaving no preview window open.
    void TearDown() override {
        m_watchdog.stop();
        EXPECT_TRUE(openPreviewWindows().empty());
    }

    QTimer m_watchdog;
};

// Returns the text of each box on the page the window's page view holds, in box order. The list is
// empty when the view has no page yet.
QStringList pageTexts(const PreviewWindow* window) {
    QStringList texts;
    if (const Page* page = window->pageView()->page())
        for (const Box& box : page->boxes)
            texts << box.text;
    return texts;
}

// later() must be queued before preview(), because preview() blocks until the window closes. The
// callback runs while the request waits, sees the window open with one page, and closes it, which
// ends the request.
TEST_F(PreviewRequest, WindowOpensAndClosingItEndsTheRequest) {
    ReportTemplate report = textTemplate(QStringLiteral("A"));
    bool sawWindow = false;
    later([&] {
        PreviewWindow* window = previewWindow(report);
        ASSERT_NE(window, nullptr);
        sawWindow = window->isVisible();
        EXPECT_TRUE(previewOpen(report));
        EXPECT_EQ(window->pageCount(), 1);
        window->close();
    });
    preview(report);
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(previewWindow(report), nullptr);
    EXPECT_FALSE(previewOpen(report));
}

TEST_F(PreviewRequest, EscapeClosesTheWindow) {
    ReportTemplate report = textTemplate(QStringLiteral("A"));
    later([&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key goes to the page view, not the window, so the page view's key handling is what
        // must close the window and end the request.
        QCoreApplication::sendEvent(previewWindow(report)->pageView(), &escape);
    });
    preview(report);
    EXPECT_EQ(previewWindow(report), nullptr);
}

// The inner preview() runs while the outer request still waits. An unchanged rows.opens shows that
// the data set was not reopened for it.
TEST_F(PreviewRequest, SecondRequestForAnOpenTemplateDoesNothing) {
    TextRows rows({QStringLiteral("un")});
    ReportTemplate report = textTemplate(QStringLiteral("A"), &rows);
    bool secondReturned = false;
    later([&] {
        PreviewWindow* window = previewWindow(report);
        ASSERT_NE(window, nullptr);
        const int opens = rows.opens;
        preview(report);  // returns at once, without reading the data again
        secondReturned = true;
        EXPECT_EQ(rows.opens, opens);
        EXPECT_EQ(openPreviewWindows().size(), 1u);
        EXPECT_EQ(previewWindow(report), window);
        window->close();
    });
    preview(report);
    EXPECT_TRUE(secondReturned);
}

// The hook on the band at index 1 runs while the pages are laid out, inside the first request. A
// nested preview() there must return without opening a window. nestedRequests > 0 proves the hook
// ran during building.
TEST_F(PreviewRequest, RequestWhileThePagesAreBuiltDoesNothing) {
    TextRows rows({QStringLiteral("un")});
    ReportTemplate report = textTemplate(QStringLiteral("A"), &rows);
    int nestedRequests = 0;
    report.bands[1].beforePrint = [&](Band&) {
        ++nestedRequests;
        preview(report);  // must return at once, not open a second window
        EXPECT_LE(openPreviewWindows().size(), 1u);
    };
    later([] { closePreviewWindows(); });
    preview(report);
    EXPECT_GT(nestedRequests, 0);
}

// Order traced: preview(first) waits, then its timer calls preview(second), which waits in a loop
// nested under it. Closing first cannot let preview(first) return while second's loop is above it.
// So events reads: first closed, second closed, second returned, first returned.
TEST_F(PreviewRequest, TwoTemplatesNestAndTheFirstReturnsAfterTheSecond) {
    ReportTemplate first = textTemplate(QStringLiteral("A"));
    ReportTemplate second = textTemplate(QStringLiteral("B"));
    QStringList events;
    later([&] {
        later([&] {
            EXPECT_EQ(openPreviewWindows().size(), 2u);
            // Closing the window opened first leaves its request waiting under the second.
            previewWindow(first)->close();
            events << QStringLiteral("first closed");
            later([&] {
                // At this point first's window has been closed, but its request has not returned
                // yet. previewOpen(first) must already be false.
                EXPECT_FALSE(previewOpen(first));
                previewWindow(second)->close();
                events << QStringLiteral("second closed");
            });
        });
        preview(second);
        events << QStringLiteral("second returned");
    });
    preview(first);
    events << QStringLiteral("first returned");
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("first closed"), QStringLiteral("second closed"),
                           QStringLiteral("second returned"), QStringLiteral("first returned")}));
}

// Once first's window is closed, its still-waiting request must not block a new request for the
// same template. The third preview(first) opens a window, and firstWindows counts that single
// window.
TEST_F(PreviewRequest, TemplateClosedUnderAnotherRequestCanBePreviewedAgain) {
    ReportTemplate first = textTemplate(QStringLiteral("A"));
    ReportTemplate second = textTemplate(QStringLiteral("B"));
    int firstWindows = 0;
    later([&] {
        later([&] {
            previewWindow(first)->close();
            later([&] {
                // A third request, for the first template again, opens a new window.
                later([&] {
                    ++firstWindows;
                    ASSERT_NE(previewWindow(first), nullptr);
                    previewWindow(first)->close();
                    later([&] { previewWindow(second)->close(); });
                });
                preview(first);
            });
        });
        preview(second);
    });
    preview(first);
    EXPECT_EQ(firstWindows, 1);
}

// Exiting the application ends the innermost loop (second) first, then the outer one. returns
// therefore records second before first.
TEST_F(PreviewRequest, ApplicationExitEndsEveryWaitingRequest) {
    ReportTemplate first = textTemplate(QStringLiteral("A"));
    ReportTemplate second = textTemplate(QStringLiteral("B"));
    QStringList returns;
    later([&] {
        later([] { QCoreApplication::exit(0); });
        preview(second);
        returns << QStringLiteral("second");
    });
    preview(first);
    returns << QStringLiteral("first");
    EXPECT_EQ(returns, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    // The requests took their windows with them.
    EXPECT_TRUE(openPreviewWindows().empty());
    EXPECT_FALSE(previewOpen(first));
    EXPECT_FALSE(previewOpen(second));

    // Called before reopening, so the next preview(first) runs after the exit. reopened checks
    // that a new window still appears.
    testing::recoverFromExit();
    bool reopened = false;
    later([&] {
        reopened = previewWindow(first) != nullptr;
        closePreviewWindows();
    });
    preview(first);
    EXPECT_TRUE(reopened);
}

// Each failure is thrown from the band hook while pages are built. preview() must swallow both a
// std::runtime_error and a DataError, close the window and open nothing. The template is rebuilt
// on each pass, so no hook carries over.
TEST_F(PreviewRequest, ErrorWhileBuildingThePagesClosesTheWindowSilently) {
    TextRows rows({QStringLiteral("un"), QStringLiteral("deux")});
    const std::function<void()> failures[] = {
        [] { throw std::runtime_error("handler failed"); },
        [] {
            throw data::DataError(data::DataError::Kind::Io, QStringLiteral("Erreur de lecture"));
        },
    };
    for (const auto& failure : failures) {
        ReportTemplate report = textTemplate(QStringLiteral("A"), &rows);
        report.bands[1].beforePrint = [&failure](Band&) { failure(); };
        EXPECT_NO_THROW(preview(report));
        EXPECT_FALSE(previewOpen(report));
        EXPECT_TRUE(openPreviewWindows().empty());
    }
}

// Pages are built as they are shown; an error on a later page ends the preview the same way.
TEST_F(PreviewRequest, ErrorOnALaterPageClosesTheWindowSilently) {
    // 500 rows, and the hook throws only once recNo() reaches 450. The first pages build without
    // error, so pageCount() > 2. lastPage() forces the later pages to be laid out, hits the throw,
    // and the window closes while preview() returns normally.
    TextRows rows(testing::numberedRows(500));
    ReportTemplate report = textTemplate(QStringLiteral("A"), &rows);
    report.bands[1].beforePrint = [&rows](Band&) {
        if (rows.recNo() >= 450)
            throw std::runtime_error("unreadable row");
    };
    bool pagedToTheEnd = false;
    later([&] {
        PreviewWindow* window = previewWindow(report);
        ASSERT_NE(window, nullptr);
        ASSERT_GT(window->pageCount(), 2);
        pagedToTheEnd = true;
        window->lastPage();
    });
    EXPECT_NO_THROW(preview(report));
    EXPECT_TRUE(pagedToTheEnd);
    EXPECT_FALSE(previewOpen(report));
}

// Each request reads the data set again, so the pages show the data as it is now.
TEST_F(PreviewRequest, EachRequestReadsTheDataSetAgain) {
    // First request: "avant" is shown and opens is 1. After rows.source is replaced, the second
    // request shows "après" and "encore" but not "avant", and opens is 2. This proves the data set
    // is read again each time.
    TextRows rows({QStringLiteral("avant")});
    ReportTemplate report = textTemplate(QStringLiteral("A"), &rows);
    QStringList shown;
    const auto look = [&] {
        later([&] {
            shown = pageTexts(previewWindow(report));
            closePreviewWindows();
        });
    };
    look();
    preview(report);
    EXPECT_TRUE(shown.contains(QStringLiteral("avant")));
    EXPECT_EQ(rows.opens, 1);

    rows.source = {QStringLiteral("après"), QStringLiteral("encore")};
    look();
    preview(report);
    EXPECT_FALSE(shown.contains(QStringLiteral("avant")));
    EXPECT_TRUE(shown.contains(QStringLiteral("après")));
    EXPECT_TRUE(shown.contains(QStringLiteral("encore")));
    EXPECT_EQ(rows.opens, 2);
}

TEST_F(PreviewRequest, DataSetThatCannotBeReopenedFailsTheRequestWithoutAWindow) {
    TextRows rows({QStringLiteral("un")});
    // The data set is already open before the request. With failOpen set, the request's reopen
    // fails.
    rows.open();
    ReportTemplate report = textTemplate(QStringLiteral("A"), &rows);
    rows.failOpen = true;
    // Unlike errors raised while pages are built, a failed reopen is passed to the caller as a
    // DataError, and no window is made.
    EXPECT_THROW(preview(report), data::DataError);
    EXPECT_TRUE(openPreviewWindows().empty());
    EXPECT_FALSE(previewOpen(report));

    // Nothing is left behind: once the data can be read, the next request opens its window.
    rows.failOpen = false;
    bool opened = false;
    later([&] {
        opened = previewWindow(report) != nullptr;
        closePreviewWindows();
    });
    preview(report);
    EXPECT_TRUE(opened);
}

// Checks the window's defaults: title, a 500 x 500 frame at the origin, not maximised, not modal,
// not kept on top, whole-page zoom, and thumbnails visible.
TEST_F(PreviewRequest, WindowTitlePlaceAndSize) {
    ReportTemplate report = textTemplate(QStringLiteral("A"));
    later([&] {
        PreviewWindow* window = previewWindow(report);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Report Preview : "));
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(window->frameGeometry(), QRect(0, 0, 500, 500));
        EXPECT_EQ(window->windowState(), Qt::WindowNoState);
        EXPECT_EQ(window->windowModality(), Qt::NonModal);
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(window->zoomMode(), PreviewWindow::ZoomMode::WholePage);
        EXPECT_TRUE(window->thumbnailView()->isVisible());
        window->close();
    });
    preview(report);
}

}  // namespace
}  // namespace etb::preview
