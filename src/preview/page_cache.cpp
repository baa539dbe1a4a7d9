// The preview's page cache.
#include "page_cache.h"

#include <algorithm>

namespace etb::preview {

using reports::Page;
using reports::ReportTemplate;

// Capacity is kept at one page at least, and the page count is read once here, so later changes to
// the template are not seen by this cache.
PageCache::PageCache(ReportTemplate& report, int capacity)
    : m_layout(report), m_capacity(std::max(1, capacity)) {
    m_pageCount = m_layout.pageCount();
}

std::shared_ptr<const Page> PageCache::page(int index) {
    index = std::clamp(index, 0, std::max(0, m_pageCount - 1));
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if (it->first == index) {
            // A hit is moved to the front without copying it, marking it most recent.
            m_recent.splice(m_recent.begin(), m_recent, it);
            return m_recent.front().second;
        }
    }
    auto laidOut = std::make_shared<const Page>(m_layout.page(index));
    m_recent.emplace_front(index, laidOut);
    // One page over capacity drops the least recent: with 8, a ninth distinct page evicts the
    // oldest.
    if (static_cast<int>(m_recent.size()) > m_capacity)
        m_recent.pop_back();
    return laidOut;
}

Page PageCache::layOut(int index) {
    // A cached copy is reused, but the index is not clamped and nothing is stored.
    for (const auto& [cachedIndex, cached] : m_recent)
        if (cachedIndex == index)
            return *cached;
    return m_layout.page(index);
}

}  // namespace etb::preview
