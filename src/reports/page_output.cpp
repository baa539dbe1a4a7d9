// Laid-out pages on paged devices, in PDF files and as images.
#include "page_output.h"

#include "page_painter.h"

#include "data/system_error.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <cerrno>

namespace etb::reports {

namespace {

// The PDF's file, written under a temporary name and renamed over the file once complete.
// It keeps the system's reason for the first failed write, which is known only then.
class PdfFile : public QSaveFile {
public:
    using QSaveFile::QSaveFile;

    // Zero until a failure is noted; once set it stays, so later calls keep the first reason.
    int failure() const { return m_errno; }
    void noteFailure() {
        // Only the first failure is kept, and a failure seen with errno at zero still records EIO,
        // so failure() is nonzero after any noted failure.
        if (m_errno == 0)
            m_errno = errno != 0 ? errno : EIO;
    }

protected:
    qint64 writeData(const char* data, qint64 length) override {
        // Cleared first so a stale errno from an earlier call is not taken as this write's reason.
        errno = 0;
        const qint64 written = QSaveFile::writeData(data, length);
        // The reason is noted only when the device reports an error.
        if (error() != QFileDevice::NoError)
            noteFailure();
        return written;
    }

private:
    int m_errno = 0;
};

// The separators follow the platform, and the closing sentence is added only when the file
// existed, since a failed write leaves it untouched.
QString notWrittenText(const QString& fileName, const QString& reason, bool existed) {
    QString text = QStringLiteral("Le fichier PDF « %1 » n'a pas pu être écrit : %2.")
                       .arg(QDir::toNativeSeparators(fileName), reason);
    if (existed)
        text += QStringLiteral(" Le fichier existant est resté tel quel.");
    return text;
}

}  // namespace

bool paintPages(const PageSource& pages, int first, int last, QPagedPaintDevice& device) {
    // An empty range, such as pageCount 0 giving last -1, succeeds without beginning the painter.
    if (first > last)
        return true;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // The sheet in device units; with a full-page printer or a zero-margin writer this is the
    // whole paper.
    const QRectF sheet(0, 0, device.width(), device.height());
    try {
        for (int index = first; index <= last; ++index) {
            // The device starts on its first sheet, so a new page is asked for only between pages:
            // first 2 and last 4 make two calls.
            if (index > first && !device.newPage()) {
                painter.end();
                return false;
            }
            const Page page = pages(index);
            // Saved and restored around each page so one page's painter state cannot leak into the
            // next.
            painter.save();
            paintPage(page, painter, sheet);
            painter.restore();
        }
    } catch (...) {
        painter.end();
        throw;
    }
    // A device that fails while finishing still gives false.
    return painter.end();
}

bool paintAllPages(ReportLayout& layout, QPagedPaintDevice& device) {
    return paintPages([&layout](int index) { return layout.page(index); }, 0,
                      layout.pageCount() - 1, device);
}

bool writePdf(const PageSource& pages, int pageCount, const QString& fileName,
              const QString& documentName, QString* error) {
    const QFileInfo existing(fileName);
    const bool existed = existing.exists();
    const auto failed = [&](const QString& reason) {
        if (error)
            *error = notWrittenText(fileName, reason, existed);
        return false;
    };
    // A directory is reported with its own reason before the save file is asked to open it.
    if (existed && existing.isDir())
        return failed(data::systemErrorReason(EISDIR));

    PdfFile file(fileName);
    // Cleared so noteFailure records the errno left by open, or EIO when there is none.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        file.noteFailure();
        // The save file refuses a file it may not write, whatever its folder allows.
        if (existed && ::access(QFile::encodeName(fileName).constData(), W_OK) != 0)
            return failed(errno == EROFS ? data::systemErrorReason(EROFS)
                                         : QStringLiteral("le fichier est protégé en écriture"));
        // Any other refusal is reported with the system's reason for the open.
        return failed(data::systemErrorReason(file.failure()));
    }
    bool painted = false;
    {
        // The writer lives in its own block, so it is destroyed before the file is cancelled or
        // committed.
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("etatbudget"));
        writer.setTitle(documentName);
        // At 300 dpi an A4 sheet is 2480 by 3508 device units; paintPage scales the design pixels
        // to that.
        writer.setResolution(300);
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        // A page that cannot be laid out leaves the file unwritten: the temporary file goes
        // with the save file.
        painted = paintPages(pages, 0, pageCount - 1, writer);
    }
    // When painting stopped without a write error, the reason falls back to EIO.
    if (!painted || file.failure() != 0) {
        file.cancelWriting();
        return failed(data::systemErrorReason(file.failure() != 0 ? file.failure() : EIO));
    }
    errno = 0;
    // Commit renames the temporary file over the target; errno is cleared so its failure reason is
    // captured.
    if (!file.commit()) {
        file.noteFailure();
        return failed(data::systemErrorReason(file.failure()));
    }
    return true;
}

bool writePdf(ReportLayout& layout, const QString& fileName, QString* error) {
    return writePdf([&layout](int index) { return layout.page(index); }, layout.pageCount(),
                    fileName, layout.report().documentName, error);
}

QString pdfFileNameFor(const QString& documentName) {
    // Runs of white space collapse and the ends are trimmed, so a blank name becomes "Document".
    QString name = documentName.simplified();
    if (name.isEmpty())
        name = QStringLiteral("Document");
    // A title in capitals reads as a sentence in a file name.
    if (name == name.toUpper())
        name = name.left(1) + name.mid(1).toLower();
    // Characters that file systems commonly refuse become dashes: "A/B: C" gives "A-B- C.pdf".
    for (QChar& c : name) {
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('-');
    }
    return name + QStringLiteral(".pdf");
}

QImage pageImage(const Page& page, int dpi) {
    // At 300 dpi each design pixel is 3.125 image pixels: an A4 sheet of 793.7 by 1122.5 becomes
    // 2480 by 3508.
    const double devicePerDesignPx = dpi / kDesignDpi;
    const QSize size(qRound(page.exactWidthPx * devicePerDesignPx),
                     qRound(page.exactHeightPx * devicePerDesignPx));
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMeter(dpi));
    image.setDotsPerMeterY(dotsPerMeter(dpi));
    // A new image's pixels are not cleared, so it is filled before painting.
    image.fill(Qt::white);
    {
        // The painter is ended at the block's close, before the image is returned.
        QPainter painter(&image);
        paintPage(page, painter, QRectF(QPointF(0, 0), size));
    }
    return image;
}

}  // namespace etb::reports
