// The companion's page output: the --pdf FILE / --png PREFIX options, and the failure exit.
#include "page_options.h"

#include "reports/page_output.h"
#include "reports/report_layout.h"

#include <QImage>

namespace etb::tools {

namespace {

constexpr int kPngDpi = 150;

// The number of the first page whose image could not be written, or 0 when all were.
int writePngs(reports::ReportLayout& layout, const QString& prefix) {
    for (int index = 0; index < layout.pageCount(); ++index) {
        const QImage image = reports::pageImage(layout.page(index), kPngDpi);
        if (!image.save(prefix + QStringLiteral("-%1.png").arg(index + 1), "PNG"))
            return index + 1;
    }
    return 0;
}

}  // namespace

bool checkPageOptions(const QStringList& options) {
    return options.size() == 2 &&
           (options[0] == QLatin1String("--pdf") || options[0] == QLatin1String("--png")) &&
           !options[1].isEmpty();
}

int writePages(reports::ReportLayout& layout, const QStringList& options) {
    const QString output = options[1];
    if (options[0] == QLatin1String("--pdf")) {
        if (QString error; !reports::writePdf(layout, output, &error))
            return fail(error);
    } else if (const int failed = writePngs(layout, output); failed != 0) {
        return fail(QStringLiteral("Impossible d'écrire l'image de la page %1 ('%2-%1.png').")
                        .arg(failed)
                        .arg(output));
    }
    return 0;
}

}  // namespace etb::tools
