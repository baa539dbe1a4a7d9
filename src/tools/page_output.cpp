// Writing laid-out report pages for the companion: one PDF, or one PNG per page.
#include "page_output.h"

#include "reports/page_painter.h"
#include "reports/preview_output.h"
#include "reports/report_layout.h"

#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace etb::tools {

namespace {

// Design pixels are 96 per inch, so the sheet is scaled by 150/96: a sheet 794 design pixels wide
// gives qRound(1240.625) = 1241 pixels.
constexpr int kPngDpi = 150;

// The number of the first page whose image could not be written, or 0 when all were.
int writePngs(reports::ReportLayout& layout, const QString& prefix) {
    // 150 / 0.0254 = 5905.5, rounded to 5906, so the image reports 150 dpi to the painter and in
    // the saved PNG.
    const int dotsPerMeter = qRound(kPngDpi / 0.0254);
    const QSize size(qRound(layout.sheetWidthPx() * kPngDpi / 96.0),
                     qRound(layout.sheetHeightPx() * kPngDpi / 96.0));
    for (int index = 0; index < layout.pageCount(); ++index) {
        // Each page starts from a fresh image filled with white; RGB32 has no alpha, so the PNG is
        // opaque.
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        {
            // The painter must end, here by leaving this scope, before the image is saved.
            QPainter painter(&image);
            reports::paintPage(layout.page(index), painter, QRectF(QPointF(0, 0), size));
        }
        // Files are numbered from 1; the first failure stops the loop, and the pages already
        // written stay on disk.
        if (!image.save(prefix + QStringLiteral("-%1.png").arg(index + 1), "PNG"))
            return index + 1;
    }
    return 0;
}

}  // namespace

// Returns 1, so a caller can return this call as its exit code.
int fail(const QString& message) {
    QTextStream(stderr) << message << QLatin1Char('\n');
    return 1;
}

void warn(const QStringList& warnings) {
    QTextStream err(stderr);
    for (const QString& warning : warnings)
        err << warning << QLatin1Char('\n');
}

// Exactly two items, a known flag and a non-empty value: {"--png", ""} is rejected.
bool checkPageOptions(const QStringList& options) {
    return options.size() == 2 &&
           (options[0] == QLatin1String("--pdf") || options[0] == QLatin1String("--png")) &&
           !options[1].isEmpty();
}

// options[1] is read without a check, so checkPageOptions must have passed; any flag other than
// --pdf is treated as --png.
int writePages(reports::ReportLayout& layout, const QStringList& options) {
    const QString output = options[1];
    if (options[0] == QLatin1String("--pdf")) {
        if (QString error; !reports::writePdf(layout, output, &error))
            return fail(error);
    } else if (const int failed = writePngs(layout, output); failed != 0) {
        // The first arg fills both %1 and the second fills %2: page 3 with prefix "out" names
        // 'out-3.png'.
        return fail(QStringLiteral("Impossible d'écrire l'image de la page %1 ('%2-%1.png').")
                        .arg(failed)
                        .arg(output));
    }
    return 0;
}

}  // namespace etb::tools
