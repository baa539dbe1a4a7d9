// Filling the text cache; the lookup itself is inline in the header.
#include "data/paradox/paradox_text_cache.h"

namespace etb::data {

const ParadoxTextCache::Entry& ParadoxTextCache::blank() {
    static const Entry none;
    return none;
}

const ParadoxTextCache::Entry* ParadoxTextCache::insert(std::uint64_t key,
                                                        const unsigned char* bytes, int keyBytes) {
    if (size() >= kMaxEntries)
        return nullptr;
    Entry& entry = m_entries.insert(key);
    entry.text = m_codePage->decode(reinterpret_cast<const char*>(bytes), keyBytes);
    entry.utf8 = entry.text.toUtf8();
    return &entry;
}

}  // namespace etb::data
