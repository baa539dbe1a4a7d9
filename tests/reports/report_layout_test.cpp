// Band placement and element rules of the report engine, on small hand-built templates.
#include "reports/report_layout.h"
#include "../support/fake_statement.h"
#include "reports/page_painter.h"
#include "reports/text_metrics.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <QtMath>
#include <stdexcept>

using namespace etb::reports;
using etb::testing::FakeStatement;

namespace {

// At 96 design pixels per inch, 10 mm is 10 / 25.4 × 96 ≈ 37.8 px, rounded to 38.
constexpr int kMarginPx = 38;  // 10 mm

Band makeBand(const char* name, BandKind kind, int heightPx) {
    Band band;
    band.name = QString::fromUtf8(name);
    band.kind = kind;
    band.heightPx = heightPx;
    return band;
}

// Every test label sits 2 px below its band's top and is 17 px high; only its name, left edge,
// width and caption vary.
Element makeLabel(const char* name, int leftPx, int widthPx, const QString& caption) {
    Element element;
    element.name = QString::fromUtf8(name);
    element.kind = ElementKind::Label;
    element.leftPx = leftPx;
    element.topPx = 2;
    element.widthPx = widthPx;
    element.heightPx = 17;
    element.caption = caption;
    return element;
}

// Returns the first box with that element name, or null when the page printed none, which tests
// use to show that an element was left out.
const Box* findBox(const Page& page, const char* name) {
    for (const Box& box : page.boxes)
        if (box.elementName == QLatin1String(name))
            return &box;
    return nullptr;
}

// Title, column header and detail bands, with one label each.
ReportTemplate threeBands(int titlePx, int headerPx, int detailPx) {
    // Each band is added with one label, and the band order here is the order they stack on a
    // page.
    ReportTemplate report;
    report.name = QStringLiteral("Test");
    report.add(makeBand("Title", BandKind::Title, titlePx))
        .add(makeLabel("TitleLabel", 10, 100, QStringLiteral("Titre")));
    report.add(makeBand("Header", BandKind::ColumnHeader, headerPx))
        .add(makeLabel("HeaderLabel", 10, 100, QStringLiteral("En-tête")));
    report.add(makeBand("Detail", BandKind::Detail, detailPx))
        .add(makeLabel("DetailLabel", 10, 100, QStringLiteral("Ligne")));
    return report;
}

}  // namespace

// A4 is 210 × 297 mm, which at 96 px per inch is 793.70 × 1122.52 px; the printable height drops
// two 10 mm margins, 1122.52 − 75.59 = 1046.93. The page's integer size rounds up to 794 × 1123,
// and boxes are placed in page coordinates, so the label lands at the margin plus its own offsets.
TEST(ReportLayout, PageSetupInDesignPixels) {
    ReportTemplate report = threeBands(10, 10, 10);
    ReportLayout layout(report);
    EXPECT_NEAR(layout.sheetWidthPx(), 793.70, 0.01);
    EXPECT_NEAR(layout.sheetHeightPx(), 1122.52, 0.01);
    EXPECT_NEAR(layout.printableHeightPx(), 1046.93, 0.01);
    const Page page = layout.page(0);
    EXPECT_EQ(page.widthPx, 794);
    EXPECT_EQ(page.heightPx, 1123);
    ASSERT_FALSE(page.bands.empty());
    EXPECT_EQ(page.bands.front().topPx, kMarginPx);
    const Box* title = findBox(page, "TitleLabel");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->leftPx, kMarginPx + 10);
    EXPECT_EQ(title->topPx, kMarginPx + 2);
}

// Without a data set, the detail band prints once with data row −1 and the column header is left
// out, so the detail sits right under the 85 px title.
TEST(ReportLayout, TemplateWithoutDataSetPrintsItsDetailOnceAndNoHeader) {
    ReportTemplate report = threeBands(85, 35, 256);
    int detailHandlerCalls = 0;
    report.findBand(QStringLiteral("Detail"))->beforePrint = [&](Band&) { ++detailHandlerCalls; };
    ReportLayout layout(report);
    ASSERT_EQ(layout.pageCount(), 1);
    EXPECT_EQ(detailHandlerCalls, 0);  // counting pages runs no handler
    const Page page = layout.page(0);
    ASSERT_EQ(page.bands.size(), 2u);
    EXPECT_EQ(page.bands[0].bandName, QStringLiteral("Title"));
    EXPECT_EQ(page.bands[1].bandName, QStringLiteral("Detail"));
    EXPECT_EQ(page.bands[1].topPx, kMarginPx + 85);
    EXPECT_EQ(page.bands[1].dataRow, -1);
    EXPECT_EQ(findBox(page, "HeaderLabel"), nullptr);
    // The handler ran once, while page(0) was built, and never while the pages were counted.
    EXPECT_EQ(detailHandlerCalls, 1);
}

TEST(ReportLayout, EmptyDataSetPrintsOneDetailWithoutHeader) {
    // An empty data set behaves like a missing one: one detail line straight under the title and
    // no header. With printIfEmpty off, only the title stays.
    FakeStatement data({});
    ReportTemplate report = threeBands(40, 34, 27);
    report.dataSet = &data;
    ReportLayout layout(report);
    ASSERT_EQ(layout.pageCount(), 1);
    const Page page = layout.page(0);
    ASSERT_EQ(page.bands.size(), 2u);
    EXPECT_EQ(page.bands[1].bandName, QStringLiteral("Detail"));
    EXPECT_EQ(page.bands[1].topPx, kMarginPx + 40);

    report.page.printIfEmpty = false;
    ReportLayout withoutEmptyLine(report);
    EXPECT_EQ(withoutEmptyLine.page(0).bands.size(), 1u);
}

// Detail lines fill the space between the margins in whole lines: the fit test compares
// design pixels with the exact printable height.
TEST(ReportLayout, PageBreaksFollowFromBandHeights) {
    struct Case {
        // Band heights, the row count, the expected lines on the first and on each further page,
        // and the expected number of pages.
        int titlePx, headerPx, detailPx;
        qint64 rows;
        qint64 firstPage, furtherPages;
        int pages;
    };
    // Further pages hold 34 + 37 × 27 = 1033 ≤ 1046.93, while 38 lines would need 1060. A band of
    // 1047 px overflows the page yet still prints one line per page. Under a 1000 px title, 1000 +
    // 100 > 1046.93 leaves no line on the first page, and further pages take 10 × 100 = 1000 but
    // not 1100.
    const Case cases[] = {
        {40, 34, 27, 100, 36, 37, 3},  // 40 + 34 + 36 x 27 = 1046 <= 1046.93
        {40, 34, 27, 36, 36, 37, 1},      {40, 34, 27, 37, 36, 37, 2},
        {40, 34, 27, 36 + 37, 36, 37, 2}, {40, 34, 27, 36 + 37 + 1, 36, 37, 3},
        {41, 34, 27, 10, 35, 37, 1},  // one pixel more and the 36th line moves on
        {0, 0, 1047, 3, 1, 1, 3},     // taller than the page: one line per page
        {1000, 0, 100, 2, 0, 10, 2},  // the first line does not fit under the title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        FakeStatement data(c.rows, etb::testing::generatedRow);
        ReportTemplate report = threeBands(c.titlePx, c.headerPx, c.detailPx);
        report.dataSet = &data;
        ReportLayout layout(report);
        EXPECT_EQ(layout.linesOnFirstPage(), c.firstPage);
        EXPECT_EQ(layout.linesPerFurtherPage(), c.furtherPages);
        EXPECT_EQ(layout.pageCount(), c.pages);

        qint64 detailLines = 0;
        for (int index = 0; index < layout.pageCount(); ++index) {
            const Page page = layout.page(index);
            // Bands stack from the top margin with no gap, each one starting where the one before
            // it ended.
            int expectedTopPx = kMarginPx;
            for (const PrintedBand& band : page.bands) {
                EXPECT_EQ(band.topPx, expectedTopPx) << band.bandName.toStdString();
                expectedTopPx += band.bandName == QLatin1String("Title")    ? c.titlePx
                                 : band.bandName == QLatin1String("Header") ? c.headerPx
                                                                            : c.detailPx;
                if (band.bandName == QLatin1String("Detail")) {
                    // Detail lines carry consecutive row numbers across pages, and pageOfLine must
                    // agree with the page each line actually appears on.
                    EXPECT_EQ(band.dataRow, detailLines);
                    EXPECT_EQ(layout.pageOfLine(detailLines), index);
                    ++detailLines;
                }
            }
            // The title opens the first page only; the header opens every page after it.
            const QString opening = index == 0 ? QStringLiteral("Title") : QStringLiteral("Header");
            // On the first page the opening band is checked only when the title has a height, so
            // the zero-height title case makes no claim about it.
            if (c.titlePx > 0 || index > 0) {
                EXPECT_EQ(page.bands.front().bandName, opening);
            }
        }
        // Every row prints exactly once: no line is lost or repeated at a page break.
        EXPECT_EQ(detailLines, c.rows);
    }
}

TEST(ReportLayout, HandlersRunOnlyForThePageAskedFor) {
    FakeStatement data(1000, etb::testing::generatedRow);
    ReportTemplate report = threeBands(40, 34, 27);
    report.dataSet = &data;
    std::vector<qint64> rowsSeen;
    report.findBand(QStringLiteral("Detail"))->beforePrint = [&](Band&) {
        rowsSeen.push_back(data.recNo());
    };
    ReportLayout layout(report);
    // Counting pages runs no handler; only the two lines on the last page run it, and the data set
    // stands on each row, 998 then 999, when its handler runs.
    EXPECT_EQ(layout.pageCount(), 28);  // 36 + 26 x 37 = 998, then 2 more lines
    EXPECT_TRUE(rowsSeen.empty());
    const Page last = layout.page(27);
    ASSERT_EQ(rowsSeen.size(), 2u);
    EXPECT_EQ(rowsSeen[0], 998);
    EXPECT_EQ(rowsSeen[1], 999);
    EXPECT_EQ(last.bands.size(), 3u);  // header, two lines
}

TEST(ReportLayout, AutoSizeKeepsTheAlignmentPoint) {
    const QString text = QStringLiteral("Montant des mouvements");
    FontStyle font;
    // Automatic widths are rounded up to whole pixels.
    const int textPx = qCeil(textWidthPx(font, text));
    ASSERT_GT(textPx, 50);

    struct Case {
        HAlign alignment;
        int widthPx;
        int expectedLeftPx;
    };
    const int leftPx = 100;
    // Auto-size sets the width to the text's width and keeps the alignment point: the left edge
    // stays for Left, and the right edge stays for Right, so a box 21 px too narrow moves to 100 −
    // 21 = 79. For Center, the box moves by half the change.
    const Case cases[] = {
        {HAlign::Left, textPx - 20, leftPx},
        {HAlign::Right, textPx - 21, leftPx - 21},
        {HAlign::Right, textPx + 21, leftPx + 21},
        // Half of an odd change, toward zero: 21 / 2 = 10 either way.
        {HAlign::Center, textPx - 21, leftPx - 10},
        {HAlign::Center, textPx + 21, leftPx + 10},
        {HAlign::Center, textPx - 1, leftPx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthPx);
        ReportTemplate report;
        Element label = makeLabel("Auto", leftPx, c.widthPx, text);
        label.autoSize = true;
        label.alignment = c.alignment;
        report.add(makeBand("Detail", BandKind::Detail, 30)).add(label);
        ReportLayout layout(report);
        const Page page = layout.page(0);
        const Box* box = findBox(page, "Auto");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->widthPx, textPx);
        EXPECT_EQ(box->leftPx, kMarginPx + c.expectedLeftPx);
    }
}

TEST(ReportLayout, AutoSizeTakesTheWidestLineOfThePrintedText) {
    ReportTemplate report;
    Element label = makeLabel("Auto", 0, 10, QStringLiteral("Caption"));
    label.autoSize = true;
    // The width comes from the text the handler gives back, not from the caption, and a text of
    // several lines takes the width of its widest line.
    label.onPrint = [](QString& text) { text = QStringLiteral("court\nune ligne plus longue"); };
    report.add(makeBand("Detail", BandKind::Detail, 30)).add(label);
    ReportLayout layout(report);
    const Page page = layout.page(0);
    const Box* box = findBox(page, "Auto");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, QStringLiteral("court\nune ligne plus longue"));
    EXPECT_EQ(box->widthPx,
              qCeil(textWidthPx(FontStyle{}, QStringLiteral("une ligne plus longue"))));
}

// With alignToBand the label's own left of 49 is ignored: Center gives (718 − 400) / 2 = 159, and
// Right gives 718 − 400 = 318.
TEST(ReportLayout, LabelAlignedToTheBandIsPlacedByItsAlignment) {
    struct Case {
        HAlign alignment;
        int widthPx;
        int expectedLeftPx;
    };
    // The band is 718 px wide; (718 - 401) / 2 = 158.
    const Case cases[] = {
        {HAlign::Center, 401, 158},
        {HAlign::Center, 400, 159},
        {HAlign::Left, 400, 0},
        {HAlign::Right, 400, 318},
    };
    for (const Case& c : cases) {
        ReportTemplate report;
        Element label = makeLabel("Centred", 49, c.widthPx, QStringLiteral("Titre"));
        label.alignToBand = true;
        label.alignment = c.alignment;
        report.add(makeBand("Title", BandKind::Title, 85)).add(label);
        ReportLayout layout(report);
        const Page page = layout.page(0);
        const Box* box = findBox(page, "Centred");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->leftPx, kMarginPx + c.expectedLeftPx) << c.widthPx;
        EXPECT_EQ(box->alignment, c.alignment);
    }
}

// A disabled label or shape yields no box and its handler is never called; the enabled label's
// handler replaces its text.
TEST(ReportLayout, DisabledElementsPrintNothingAndTheirHandlerIsNotCalled) {
    ReportTemplate report;
    Band& band = report.add(makeBand("Detail", BandKind::Detail, 30));
    int calls = 0;
    Element hidden = makeLabel("Hidden", 0, 50, QStringLiteral("caché"));
    hidden.enabled = false;
    hidden.onPrint = [&](QString&) { ++calls; };
    band.add(hidden);
    Element shape;
    shape.name = QStringLiteral("HiddenShape");
    shape.kind = ElementKind::Shape;
    shape.enabled = false;
    band.add(shape);
    Element shown = makeLabel("Shown", 0, 50, QStringLiteral("visible"));
    shown.onPrint = [&](QString& text) {
        ++calls;
        text = QStringLiteral("remplacé");
    };
    band.add(shown);

    ReportLayout layout(report);
    const Page page = layout.page(0);
    ASSERT_EQ(page.boxes.size(), 1u);
    EXPECT_EQ(page.boxes[0].elementName, QStringLiteral("Shown"));
    EXPECT_EQ(page.boxes[0].text, QStringLiteral("remplacé"));
    EXPECT_EQ(calls, 1);
    // The replacement holds for one printing: the caption is unchanged.
    EXPECT_EQ(report.findElement(QStringLiteral("Shown"))->caption, QStringLiteral("visible"));
}

// Boxes follow the order in which elements were added to the band, not their names.
TEST(ReportLayout, ElementsPrintInTableOrder) {
    ReportTemplate report;
    Band& band = report.add(makeBand("Detail", BandKind::Detail, 30));
    for (const char* name : {"C", "A", "B"})
        band.add(makeLabel(name, 0, 50, QStringLiteral("x")));
    ReportLayout layout(report);
    const Page page = layout.page(0);
    ASSERT_EQ(page.boxes.size(), 3u);
    EXPECT_EQ(page.boxes[0].elementName, QStringLiteral("C"));
    EXPECT_EQ(page.boxes[1].elementName, QStringLiteral("A"));
    EXPECT_EQ(page.boxes[2].elementName, QStringLiteral("B"));
}

// Three elements on each of the five rows give 15 boxes. A column that does not exist, or an
// element with no data set, prints an empty text instead of failing.
TEST(ReportLayout, DataTextOfAColumnThatCannotBeReadIsEmpty) {
    FakeStatement data(etb::testing::fiveLineStatement());
    ReportTemplate report;
    report.dataSet = &data;
    Band& band = report.add(makeBand("Detail", BandKind::Detail, 30));
    Element known;
    known.name = QStringLiteral("Known");
    known.kind = ElementKind::DataText;
    known.dataSet = &data;
    known.dataField = QStringLiteral("min of CHP");  // names are case-blind
    band.add(known);
    Element unknown = known;
    unknown.name = QStringLiteral("Unknown");
    unknown.dataField = QStringLiteral("no such column");
    band.add(unknown);
    Element unbound = known;
    unbound.name = QStringLiteral("Unbound");
    unbound.dataSet = nullptr;
    band.add(unbound);

    ReportLayout layout(report);
    const Page page = layout.page(0);
    ASSERT_EQ(page.boxes.size(), 15u);
    EXPECT_EQ(page.boxes[0].text, QStringLiteral("900"));
    EXPECT_EQ(page.boxes[1].text, QString());
    EXPECT_EQ(page.boxes[2].text, QString());
}

// An exception from a band handler (at row 3, which is on the first page) or from a label handler
// comes out of page(); building the layout alone runs no handler.
TEST(ReportLayout, HandlerErrorsPropagate) {
    FakeStatement data(etb::testing::fiveLineStatement());
    ReportTemplate report = threeBands(40, 34, 27);
    report.dataSet = &data;
    report.findBand(QStringLiteral("Detail"))->beforePrint = [&](Band&) {
        if (data.recNo() == 3)
            throw std::runtime_error("ligne 3");
    };
    ReportLayout layout(report);
    EXPECT_THROW(layout.page(0), std::runtime_error);

    ReportTemplate labels = threeBands(40, 34, 27);
    labels.findElement(QStringLiteral("TitleLabel"))->onPrint = [](QString&) {
        throw std::logic_error("titre");
    };
    ReportLayout titleLayout(labels);
    EXPECT_THROW(titleLayout.page(0), std::logic_error);
}

TEST(ReportLayout, RightToLeftReadingOrderNeedsARightToLeftSystem) {
    ReportTemplate report;
    Band& band = report.add(makeBand("Detail", BandKind::Detail, 30));
    for (HAlign alignment : {HAlign::Left, HAlign::Center, HAlign::Right}) {
        Element label = makeLabel("RTL", 0, 50, QStringLiteral("900"));
        label.alignment = alignment;
        label.readingOrder = ReadingOrder::RightToLeft;
        band.add(label);
    }
    // The result depends on the host's locale, so each branch checks only what holds on that kind
    // of system.
    const bool rightToLeftSystem = QLocale::system().textDirection() == Qt::RightToLeft;
    ReportLayout layout(report);
    const Page page = layout.page(0);
    ASSERT_EQ(page.boxes.size(), 3u);
    // On a left-to-right system the right-to-left order falls back to left-to-right and the
    // alignments stay; on a right-to-left system left and right swap.
    EXPECT_EQ(page.boxes[1].alignment, HAlign::Center);  // centred stays centred
    if (!rightToLeftSystem) {
        EXPECT_EQ(page.boxes[0].alignment, HAlign::Left);
        EXPECT_EQ(page.boxes[0].readingOrder, ReadingOrder::LeftToRight);
        EXPECT_EQ(page.boxes[2].alignment, HAlign::Right);
    } else {
        EXPECT_EQ(page.boxes[0].alignment, HAlign::Right);
        EXPECT_EQ(page.boxes[2].alignment, HAlign::Left);
    }
}
