// The fixed sample page QuickRep1: its template's geometry in design pixels, the page it lays
// out, and the title wrapping inside its box.
#include "reports/form2.h"

#include "../support/fake_statement.h"
#include "reports/page_painter.h"
#include "reports/report_layout.h"
#include "reports/text_metrics.h"

#include <gtest/gtest.h>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <algorithm>

namespace etb::reports {
namespace {

// Builds a fresh template on every call through buildQuickRep1, so each test checks and lays out
// its own copy and nothing one test does to the template reaches another.
ReportTemplate sampleTemplate() {
    ReportTemplate report;
    buildQuickRep1(report);
    return report;
}

// One element's expected box in design pixels, matched by name rather than by position, so the
// same table can check elements wherever they sit in the band.
struct ExpectedElement {
    const char* name;
    int leftPx;
    int topPx;
    int widthPx;
    int heightPx;
};

// SCOPED_TRACE tags each failure with the element's name; a failed ASSERT_NE returns only from
// this helper, so the calling test records the failure and goes on with its next element.
void expectGeometry(const Band& band, const ExpectedElement& expected) {
    SCOPED_TRACE(expected.name);
    // Takes the first element with that name; a second element of the same name further on in the
    // band would never be checked here.
    const auto it = std::find_if(band.elements.begin(), band.elements.end(), [&](const Element& e) {
        return e.name == QLatin1String(expected.name);
    });
    ASSERT_NE(it, band.elements.end());
    EXPECT_EQ(it->leftPx, expected.leftPx);
    EXPECT_EQ(it->topPx, expected.topPx);
    EXPECT_EQ(it->widthPx, expected.widthPx);
    EXPECT_EQ(it->heightPx, expected.heightPx);
    EXPECT_TRUE(it->enabled);
}

// The three bands must come in this order, each with its height and no beforePrint handler, and
// the report has no data set.
TEST(SampleReport, ThreeBandsWithoutDataSet) {
    ReportTemplate report = sampleTemplate();
    EXPECT_EQ(report.name, QStringLiteral("QuickRep1"));
    EXPECT_EQ(report.dataSet, nullptr);
    ASSERT_EQ(report.bands.size(), 3u);
    const struct {
        const char* name;
        BandKind kind;
        int heightPx;  // 22.49, 9.26 and 67.73 mm
    } bands[] = {{"TitleBand1", BandKind::Title, 85},
                 {"ColumnHeaderBand1", BandKind::ColumnHeader, 35},
                 {"DetailBand1", BandKind::Detail, 256}};
    // Compares the template's bands by index against the table, so a band out of order fails even
    // when its height and kind are right.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(bands[i].name);
        EXPECT_EQ(report.bands[i].name, QLatin1String(bands[i].name));
        EXPECT_EQ(report.bands[i].kind, bands[i].kind);
        EXPECT_EQ(report.bands[i].heightPx, bands[i].heightPx);
        EXPECT_FALSE(report.bands[i].beforePrint);
    }
}

TEST(SampleReport, TitleLabel) {
    ReportTemplate report = sampleTemplate();
    const Band& title = report.bands[0];
    ASSERT_EQ(title.elements.size(), 1u);
    const Element& label = title.elements[0];
    EXPECT_EQ(label.name, QStringLiteral("QRLabel1"));
    EXPECT_EQ(label.kind, ElementKind::Label);
    // 12.96, 2.12, 164.04 x 15.88 mm
    expectGeometry(title, {"QRLabel1", 49, 8, 620, 60});
    EXPECT_EQ(label.font.family, QStringLiteral("Arial"));
    EXPECT_EQ(label.font.pointSize, 12);
    EXPECT_TRUE(label.font.bold);
    EXPECT_EQ(label.alignment, HAlign::Center);
    // With alignToBand the layout centres the label on the band; the page test expects left =
    // margin + 49, and (718 - 620) / 2 = 49 equals the template's own left.
    EXPECT_TRUE(label.alignToBand);
    EXPECT_FALSE(label.autoSize);
    // Neither autoSize nor a grown box: the caption keeps the fixed 620 x 60 box and must wrap
    // inside it, which TitleWrapsInsideItsBox checks on a painted page.
    EXPECT_TRUE(label.wordWrap);
    EXPECT_FALSE(label.transparent);
    EXPECT_EQ(label.background, QColor(Qt::white));
    EXPECT_EQ(label.caption,
              QStringLiteral("CE QUICKREP UNIQMENT POUR VOUS VOIR LA RESULTAT QUI JE BESOIN ET "
                             "PAS POUR MODIFICATION L'autre quickrep ces pour les modification"));
}

// The header band is held in the template with its three cells and three headings, even though the
// laid-out page never prints it.
TEST(SampleReport, ColumnHeaderBandIsHeldWithItsCellsAndHeadings) {
    ReportTemplate report = sampleTemplate();
    const Band& header = report.bands[1];
    QStringList names;
    for (const Element& element : header.elements)
        names << element.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("QRShape1"), QStringLiteral("QRShape2"),
                                  QStringLiteral("QRShape3"), QStringLiteral("QRLabel2"),
                                  QStringLiteral("QRLabel3"), QStringLiteral("QRLabel4")}));
    const ExpectedElement expected[] = {
        {"QRShape1", 2, 0, 65, 34}, {"QRShape2", 66, 0, 65, 34}, {"QRShape3", 130, 0, 120, 34},
        {"QRLabel2", 8, 8, 55, 17}, {"QRLabel3", 78, 8, 42, 17}, {"QRLabel4", 161, 8, 52, 17},
    };
    for (const ExpectedElement& element : expected)
        expectGeometry(header, element);
    // Indexes 3 to 5 rely on the name order checked above: the three labels follow the three
    // shapes.
    EXPECT_EQ(header.elements[3].caption, QStringLiteral("Chapitre"));
    EXPECT_EQ(header.elements[4].caption, QStringLiteral("Article"));
    EXPECT_EQ(header.elements[5].caption, QStringLiteral("Montant"));
    // Only the three heading labels are checked for bold, auto-size and left alignment; the shapes
    // carry no text.
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_TRUE(header.elements[i].font.bold);
        EXPECT_TRUE(header.elements[i].autoSize);
        EXPECT_EQ(header.elements[i].alignment, HAlign::Left);
    }
}

// The detail band holds 50 elements: 25 shapes then 25 labels, except that QRShape17 follows
// QRLabel6, and there is no QRShape5 or QRShape20 in this band.
TEST(SampleReport, DetailElementsPrintInTheTemplateOrder) {
    ReportTemplate report = sampleTemplate();
    QStringList names;
    for (const Element& element : report.bands[2].elements)
        names << element.name;
    QStringList expected;
    // 24 shape numbers, 4 and 6 to 30 without 17 and 20; QRShape17 is added after the first two
    // labels.
    for (int shape : {4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                      18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30})
        expected << QStringLiteral("QRShape%1").arg(shape);
    expected << QStringLiteral("QRLabel5") << QStringLiteral("QRLabel6")
             << QStringLiteral("QRShape17");
    // QRLabel7 to QRLabel29 are 23 labels, which with QRLabel5 and QRLabel6 make the 25 text
    // elements.
    for (int label = 7; label <= 29; ++label)
        expected << QStringLiteral("QRLabel%1").arg(label);
    // Compares whole lists, so the set of names and their order must both match.
    EXPECT_EQ(names, expected);
}

// Nine grid lines, each 28 px below the last and 29 px high, so neighbouring lines overlap by one
// pixel and share their border.
TEST(SampleReport, DetailGridOfNineLines) {
    ReportTemplate report = sampleTemplate();
    const Band& detail = report.bands[2];
    // Line k at k x 28 px, 29 px high; cells chapter 0.53/17.20, article 17.46/17.20,
    // amount 34.40/31.75, code (total lines) 0.53/34.13 mm.
    struct Line {
        int line;
        int chapterOrCode;  // shape number of the chapter cell, or of the code cell
        int article;        // 0 on total lines
        int amount;
    };
    const Line lines[] = {{0, 6, 0, 4},    {1, 7, 8, 9},    {2, 10, 11, 12},
                          {3, 13, 14, 15}, {4, 16, 17, 18}, {5, 19, 0, 21},
                          {6, 22, 23, 24}, {7, 25, 26, 27}, {8, 28, 29, 30}};
    int shapes = 0;
    for (const Line& line : lines) {
        const int topPx = line.line * 28;
        const bool total = line.article == 0;
        // The QByteArray is kept in a named local so that constData() stays valid while
        // expectGeometry reads the name.
        const QByteArray code = QStringLiteral("QRShape%1").arg(line.chapterOrCode).toLatin1();
        // A code cell at 2 px is 129 px wide on a total line, ending at 131, and 65 px wide
        // otherwise, ending at 67, one pixel past the article cell's 66 so their borders overlap.
        expectGeometry(detail, {code.constData(), 2, topPx, total ? 129 : 65, 29});
        if (!total) {
            const QByteArray article = QStringLiteral("QRShape%1").arg(line.article).toLatin1();
            expectGeometry(detail, {article.constData(), 66, topPx, 65, 29});
        }
        const QByteArray amount = QStringLiteral("QRShape%1").arg(line.amount).toLatin1();
        // Amount cells start at 130, one pixel inside the article cell's right edge at 131.
        expectGeometry(detail, {amount.constData(), 130, topPx, 120, 29});
        // Two total lines with 2 shapes and seven lines with 3 give 25 shapes, QRShape17 among
        // them.
        shapes += total ? 2 : 3;
    }
    int counted = 0;
    // Counts every shape in the band, so any shape that is not one of the grid's cells makes
    // counted differ from shapes.
    for (const Element& element : detail.elements) {
        if (element.kind != ElementKind::Shape)
            continue;
        ++counted;
        EXPECT_EQ(element.brushColor, QColor(Qt::white)) << element.name.toStdString();
        EXPECT_EQ(element.penColor, QColor(Qt::black)) << element.name.toStdString();
        EXPECT_EQ(element.penWidthPx, 1) << element.name.toStdString();
    }
    EXPECT_EQ(counted, shapes);
    // The last line ends inside the band.
    EXPECT_LE(8 * 28 + 29, detail.heightPx);
}

// All 25 labels of the detail band with their boxes and texts; only the two total captions and
// their two amounts are bold.
TEST(SampleReport, DetailTexts) {
    ReportTemplate report = sampleTemplate();
    const Band& detail = report.bands[2];
    const struct {
        ExpectedElement geometry;
        const char* text;
        bool bold;
        HAlign alignment;
    } texts[] = {
        {{"QRLabel5", 8, 7, 108, 17}, "TOTAL DEPENSE", true, HAlign::Left},
        {{"QRLabel29", 164, 7, 65, 17}, "660.400,00", true, HAlign::Center},
        {{"QRLabel7", 25, 33, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel14", 86, 33, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel21", 170, 33, 58, 17}, "20.000,00", false, HAlign::Center},
        {{"QRLabel8", 25, 62, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel15", 86, 62, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel22", 164, 62, 65, 17}, "350.000,00", false, HAlign::Center},
        {{"QRLabel9", 25, 89, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel16", 86, 89, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel23", 170, 89, 58, 17}, "35.400,00", false, HAlign::Center},
        {{"QRLabel10", 25, 118, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel17", 86, 118, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel24", 163, 118, 65, 17}, "255.000,00", false, HAlign::Center},
        {{"QRLabel6", 8, 146, 106, 17}, "TOTAL RECETTE", true, HAlign::Left},
        {{"QRLabel28", 164, 147, 65, 17}, "270.000,00", true, HAlign::Center},
        {{"QRLabel11", 25, 176, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel18", 86, 176, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel25", 164, 174, 65, 17}, "100.000,00", false, HAlign::Center},
        {{"QRLabel12", 25, 200, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel19", 86, 200, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel26", 170, 202, 58, 17}, "50.000,00", false, HAlign::Center},
        {{"QRLabel13", 25, 230, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel20", 86, 230, 22, 17}, "900", false, HAlign::Center},
        {{"QRLabel27", 164, 230, 65, 17}, "120.000,00", false, HAlign::Center},
    };
    // expectGeometry checks the box in the detail band; findElement then fetches the same element
    // from the whole report for the text and style checks.
    for (const auto& text : texts) {
        expectGeometry(detail, text.geometry);
        const Element* element = report.findElement(QLatin1String(text.geometry.name));
        ASSERT_NE(element, nullptr);
        SCOPED_TRACE(text.geometry.name);
        EXPECT_EQ(element->kind, ElementKind::Label);
        EXPECT_EQ(element->caption, QString::fromUtf8(text.text));
        EXPECT_EQ(element->font.family, QStringLiteral("Arial"));
        EXPECT_EQ(element->font.pointSize, 10);
        EXPECT_EQ(element->font.bold, text.bold);
        EXPECT_EQ(element->alignment, text.alignment);
        EXPECT_TRUE(element->autoSize);
        EXPECT_FALSE(element->alignToBand);
        EXPECT_FALSE(element->transparent);
        EXPECT_EQ(element->background, QColor(Qt::white));
        EXPECT_FALSE(element->onPrint);
    }
}

// Lays out the single page: the title at the top margin, the grid directly under it.
TEST(SampleReport, OnePageTitleThenGridWithoutColumnHeadings) {
    // ReportLayout works on the template alone; this sample has no data set, so one page is
    // expected.
    ReportTemplate report = sampleTemplate();
    ReportLayout layout(report);
    ASSERT_EQ(layout.pageCount(), 1);
    const Page page = layout.page(0);
    // Only two bands are printed: the column header band exists in the template but is not placed
    // on the page.
    ASSERT_EQ(page.bands.size(), 2u);
    EXPECT_EQ(page.bands[0].bandName, QStringLiteral("TitleBand1"));
    EXPECT_EQ(page.bands[1].bandName, QStringLiteral("DetailBand1"));
    EXPECT_EQ(page.bands[0].topPx, designPxFromMm(10.0));
    // The detail band starts directly under the title, 85 px lower, with no header between them.
    EXPECT_EQ(page.bands[1].topPx, page.bands[0].topPx + 85);

    QStringList texts;
    // Texts are collected in the page's box order; the header captions are checked on every box,
    // text or not, so none of them may be painted.
    for (const Box& box : page.boxes) {
        if (box.kind == Box::Kind::Text)
            texts << box.text;
        EXPECT_NE(box.text, QStringLiteral("Chapitre"));
        EXPECT_NE(box.text, QStringLiteral("Article"));
        EXPECT_NE(box.text, QStringLiteral("Montant"));
    }
    // 26 texts: the title, 2 total captions, 9 amounts and 14 code labels.
    ASSERT_EQ(texts.size(), 26);
    // texts[0] being the title means the title's box comes before every box of the detail band.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("CE QUICKREP")));
    const QStringList amounts{
        QStringLiteral("660.400,00"), QStringLiteral("20.000,00"),  QStringLiteral("350.000,00"),
        QStringLiteral("35.400,00"),  QStringLiteral("255.000,00"), QStringLiteral("270.000,00"),
        QStringLiteral("100.000,00"), QStringLiteral("50.000,00"),  QStringLiteral("120.000,00")};
    for (const QString& amount : amounts)
        EXPECT_EQ(texts.count(amount), 1) << amount.toStdString();
    // 14 is QRLabel7 to QRLabel20: a chapter and an article code on each of the seven detail
    // lines.
    EXPECT_EQ(texts.count(QStringLiteral("900")), 14);

    const auto title = std::find_if(page.boxes.begin(), page.boxes.end(), [](const Box& box) {
        return box.elementName == QLatin1String("QRLabel1");
    });
    ASSERT_NE(title, page.boxes.end());
    // Centred on the 718 px band: (718 - 620) / 2 from the band's left edge.
    EXPECT_EQ(title->leftPx, designPxFromMm(10.0) + 49);
    // The label keeps its template top of 8 px inside the band; only its left is set by centring.
    EXPECT_EQ(title->topPx, page.bands[0].topPx + 8);
    EXPECT_EQ(title->widthPx, 620);
    EXPECT_EQ(title->heightPx, 60);
}

// A statement of one type: its total line, then detail lines.
testing::StatementRow oneTypeRow(qint64 row) {
    // A first field of 0 makes row 0 a total line and 1 makes the others detail lines; every row
    // has the same type, codes 900 and amount 100.0.
    return {row == 0 ? 0.0 : 1.0, QStringLiteral("DEPENSE"), QStringLiteral("900"),
            QStringLiteral("900"), 100.0};
}

// The sample reads no data: whatever the statement holds, the host's QuickRep1 lays out the
// same single page as the template built on its own.
TEST(SampleReport, SamePageWhateverTheStatementHolds) {
    // The reference page is laid out once from a template built with no host and no statement.
    const Page alone = [] {
        ReportTemplate report = sampleTemplate();
        return ReportLayout(report).page(0);
    }();
    // Zero, one and 500 rows cover an empty statement, a single total line and several pages'
    // worth of data.
    for (qint64 rows : {0, 1, 500}) {
        SCOPED_TRACE(rows);
        testing::FakeStatement q1(rows, oneTypeRow);
        // The statement is opened before the host is built on it, as a host would find it.
        q1.open();
        TForm2 form2(&q1);
        // Even built on a statement, QuickRep1 keeps no data set, which is why the rows cannot
        // change its page.
        EXPECT_EQ(form2.QuickRep1.dataSet, nullptr);
        ReportLayout layout(form2.QuickRep1);
        ASSERT_EQ(layout.pageCount(), 1);
        const Page page = layout.page(0);
        // Equal box counts first, then name, text, left and top box by box; widths and heights are
        // not compared here.
        ASSERT_EQ(page.boxes.size(), alone.boxes.size());
        for (size_t i = 0; i < page.boxes.size(); ++i) {
            EXPECT_EQ(page.boxes[i].elementName, alone.boxes[i].elementName);
            EXPECT_EQ(page.boxes[i].text, alone.boxes[i].text);
            EXPECT_EQ(page.boxes[i].leftPx, alone.boxes[i].leftPx);
            EXPECT_EQ(page.boxes[i].topPx, alone.boxes[i].topPx);
        }
    }
}

// The title is wider than its box at 12 pt bold: painted, it wraps into lines that all stay
// inside the box, and nothing of it spills into the rest of the band.
TEST(SampleReport, TitleWrapsInsideItsBox) {
    ReportTemplate report = sampleTemplate();
    ReportLayout layout(report);
    const Page page = layout.page(0);
    const auto title = std::find_if(page.boxes.begin(), page.boxes.end(), [](const Box& box) {
        return box.elementName == QLatin1String("QRLabel1");
    });
    ASSERT_NE(title, page.boxes.end());

    constexpr double scale = 2.0;  // image pixels per design pixel
    // The image is the whole sheet at twice the design size, so each design pixel covers 2 x 2
    // image pixels.
    QImage image(qRound(layout.sheetWidthPx() * scale), qRound(layout.sheetHeightPx() * scale),
                 QImage::Format_RGB32);
    // Qt converts point sizes to pixels with the device's dots per metre, so setting it to the
    // design DPI times the scale draws the 12 pt text at the same size relative to the boxes as in
    // design pixels.
    image.setDotsPerMeterX(dotsPerMeter(kDesignDpi * scale));
    image.setDotsPerMeterY(dotsPerMeter(kDesignDpi * scale));
    // A white fill makes any dark pixel ink painted by the page.
    image.fill(Qt::white);
    {
        // The painter ends when it leaves this block, so painting is finished before the pixels
        // are scanned.
        QPainter painter(&image);
        paintPage(page, painter, QRectF(0, 0, image.width(), image.height()));
    }

    // The title band runs from its own top to the top of the detail band, which follows it
    // directly.
    const int bandTop = qRound(page.bands[0].topPx * scale);
    const int bandBottom = qRound(page.bands[1].topPx * scale);
    const int boxLeft = qRound(title->leftPx * scale);
    // Right and bottom edges are exclusive: a box at left L and width W covers image columns 2L to
    // 2(L + W) - 1.
    const int boxRight = qRound((title->leftPx + title->widthPx) * scale);
    const int boxTop = qRound(title->topPx * scale);
    const int boxBottom = qRound((title->topPx + title->heightPx) * scale);

    int outside = 0;
    int firstInk = -1;
    int lastInk = -1;
    // Scans the title band over the full sheet width, so ink anywhere beside the box, not only
    // next to it, is found.
    for (int y = bandTop; y < bandBottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels with a gray value of 128 or more count as paper, so faint anti-aliased edges
            // are ignored.
            if (qGray(image.pixel(x, y)) >= 128)
                continue;
            if (x < boxLeft || x >= boxRight || y < boxTop || y >= boxBottom)
                ++outside;
            // firstInk and lastInk end as the topmost and bottommost rows holding ink, the painted
            // height of the title.
            if (firstInk < 0)
                firstInk = y;
            lastInk = y;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GE(firstInk, boxTop);
    EXPECT_LT(lastInk, boxBottom);
    // One line of text is at most a line's height tall; the title spans more than one and a
    // half, so it holds two lines or more.
    const double lineHeightPx = QFontMetricsF(fontFor(title->font), designDevice()).height();
    // With a line height of 14 design px, for example, the ink must span more than 1.5 x 14 x 2 =
    // 42 image rows.
    EXPECT_GT(lastInk - firstInk + 1, 1.5 * lineHeightPx * scale);
}

}  // namespace
}  // namespace etb::reports
