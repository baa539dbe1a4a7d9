// The preview's page thumbnails, painted on demand.
#include "preview_thumbnails.h"

#include "page_cache.h"
#include "reports/page_painter.h"

#include <QIcon>
#include <QPainter>
#include <exception>

namespace etb::preview {

using reports::Page;
using reports::paintPage;

ThumbnailModel::ThumbnailModel(QObject* parent) : QAbstractListModel(parent) {}

// Resets the model so views drop every row, and forgets the painted pixmaps and any earlier
// failure. The width is fixed at 90 and the height follows the sheet's proportions: a 793.7 by
// 1122.5 sheet gives about 127. With a null cache or a zero sheet width, the previous size is
// kept.
void ThumbnailModel::setPages(PageCache* pages) {
    beginResetModel();
    m_pages = pages;
    m_painted.clear();
    m_failed = false;
    if (pages && pages->sheetWidthPx() > 0) {
        const int widthPx = 90;
        m_size = QSize(widthPx, qRound(widthPx * pages->sheetHeightPx() / pages->sheetWidthPx()));
    }
    endResetModel();
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_pages)
        return 0;
    return m_pages->pageCount();
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
    // A row past the cache's page count gets no data rather than a layout.
    if (!index.isValid() || !m_pages || index.row() >= m_pages->pageCount())
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return QString::number(index.row() + 1);
        case Qt::DecorationRole: {
            if (const QPixmap* painted = m_painted.object(index.row()))
                return *painted;
            QPixmap thumbnail = paintThumbnail(index.row());
            // The cache owns the heap copy and counts each pixmap as one of its 300 slots; the
            // caller gets its own value.
            m_painted.insert(index.row(), new QPixmap(thumbnail));
            return thumbnail;
        }
        default:
            return {};
    }
}

QPixmap ThumbnailModel::paintThumbnail(int row) const {
    QPixmap thumbnail(m_size);
    thumbnail.fill(Qt::white);
    // After one failure every later thumbnail stays blank, so the page is not laid out again and
    // the signal is sent once.
    if (m_failed)
        return thumbnail;
    try {
        const Page page = m_pages->layOut(row);
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paintPage(page, painter, QRectF(0, 0, m_size.width(), m_size.height()));
        painter.setPen(Qt::gray);
        painter.setBrush(Qt::NoBrush);
        // Drawn one pixel in from the right and bottom so the frame falls inside the pixmap.
        painter.drawRect(QRect(0, 0, m_size.width() - 1, m_size.height() - 1));
    } catch (const std::exception&) {
        // Painting runs inside the view's paint event, which must not see the error; the
        // window closes on the signal instead.
        m_failed = true;
        Q_EMIT const_cast<ThumbnailModel*>(this)->layoutFailed();
    }
    return thumbnail;
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Without the selected and focus states, the base class paints the page untinted; the frame is
    // drawn over it, inset by half the 3 px pen so the stroke stays inside the item.
    QStyleOptionViewItem plain(option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, plain, index);
    if (option.state & QStyle::State_Selected) {
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 3));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5));
        painter->restore();
    }
}

}  // namespace etb::preview
