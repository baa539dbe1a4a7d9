// The preview's page area.
#include "preview_page_view.h"

#include "reports/page_painter.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace etb::preview {

using reports::Page;
using reports::paintPage;

PreviewPageView::PreviewPageView(QWidget* parent) : QWidget(parent) {
    // paintEvent fills its whole rectangle first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Default sheet at scale 1: ceil(793.7)+20 by ceil(1122.5)+20, that is 814 by 1143.
    setFixedSize(sizeHint());
}

void PreviewPageView::setPage(std::shared_ptr<const Page> page, double sheetWidthPx,
                              double sheetHeightPx) {
    m_page = std::move(page);
    m_sheetWidthPx = sheetWidthPx;
    m_sheetHeightPx = sheetHeightPx;
    // The old mark belonged to the previous page, so it is dropped.
    m_highlight = QRect();
    setFixedSize(sizeHint());
    update();
}

void PreviewPageView::setScale(double scale) {
    // A non-positive or unchanged scale is ignored, sparing a resize and repaint.
    if (scale <= 0 || scale == m_scale)
        return;
    m_scale = scale;
    setFixedSize(sizeHint());
    update();
}

void PreviewPageView::setHighlight(const QRect& sheetRectPx) {
    m_highlight = sheetRectPx;
    update();
}

QSize PreviewPageView::sizeHint() const {
    // Rounding up keeps the whole scaled sheet inside; at 0.5, 396.85 becomes 397, plus 20.
    return QSize(int(std::ceil(m_sheetWidthPx * m_scale)) + 2 * kMarginPx,
                 int(std::ceil(m_sheetHeightPx * m_scale)) + 2 * kMarginPx);
}

QRectF PreviewPageView::sheetRect() const {
    return QRectF(kMarginPx, kMarginPx, m_sheetWidthPx * m_scale, m_sheetHeightPx * m_scale);
}

void PreviewPageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    const QRectF sheet = sheetRect();
    // The shadow is painted before the sheet, so only its right and bottom edges show.
    painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 60));
    painter.fillRect(sheet, Qt::white);
    if (!m_page)
        return;
    painter.setRenderHint(QPainter::Antialiasing, m_scale < 1.0);
    painter.save();
    // The clip keeps the page off the desk; it is restored so the mark may reach past the sheet.
    painter.setClipRect(sheet);
    paintPage(*m_page, painter, sheet);
    painter.restore();
    if (!m_highlight.isEmpty()) {
        // Design pixels map to screen pixels by scale plus the sheet's origin: left 100 at 0.5
        // gives 10+50=60.
        const QRectF mark(sheet.left() + m_highlight.left() * m_scale,
                          sheet.top() + m_highlight.top() * m_scale, m_highlight.width() * m_scale,
                          m_highlight.height() * m_scale);
        painter.setPen(QPen(QColor(230, 120, 0), 2));
        painter.setBrush(QColor(255, 220, 0, 90));
        painter.drawRect(mark.adjusted(-2, -2, 2, 2));
    }
}

}  // namespace etb::preview
