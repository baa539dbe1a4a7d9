// WordKeyTable: a hash table keyed by one non-zero 64-bit word, for short texts whose bytes
// fit in the key. The table's text cache (paradox_text_cache.h) keys decoded texts on their
// stored bytes; a statement's result (query_result.h) keys its text ids on their UTF-8 bytes.
// A lookup is a multiply, a shift and nearly always one probe: no string is hashed or compared,
// which is what millions of rows of a few distinct codes and types want.
//
// Open addressing with linear probing, Fibonacci hashing on the key's high bits. Each slot
// holds its key beside its value and fills one cache line or an even part of one. The table
// doubles when it would be more than half full; until then values stay where they are, so a
// user that never passes half of the first size may keep pointers to them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace etb::data {

template <class Value>
class WordKeyTable {
public:
    // 2^slotBits slots at first, made by the first insert.
    explicit WordKeyTable(int slotBits) : m_bits(slotBits) {}
    WordKeyTable(const WordKeyTable&) = delete;
    WordKeyTable& operator=(const WordKeyTable&) = delete;

    Value* find(std::uint64_t key) {
        if (!m_slots)
            return nullptr;
        for (std::size_t at = slotOf(key);; at = (at + 1) & mask()) {
            Slot& slot = m_slots[at];
            if (slot.key == key)
                return &slot.value;
            if (slot.key == 0)
                return nullptr;
        }
    }
    const Value* find(std::uint64_t key) const {
        return const_cast<WordKeyTable*>(this)->find(key);
    }

    // A default value for a key that is not in the table yet and is not 0.
    Value& insert(std::uint64_t key) {
        if (!m_slots)
            m_slots = std::make_unique<Slot[]>(std::size_t(1) << m_bits);
        else if ((m_size + 1) * 2 > (std::size_t(1) << m_bits))
            grow();
        Slot& slot = m_slots[freeSlotFor(key)];
        slot.key = key;
        ++m_size;
        return slot.value;
    }

    std::size_t size() const { return m_size; }

private:
    struct Bare {
        std::uint64_t key;
        Value value;
    };
    struct alignas(std::min<std::size_t>(64, std::bit_ceil(sizeof(Bare)))) Slot {
        std::uint64_t key = 0;  // 0: an empty slot
        Value value{};
    };

    std::size_t mask() const { return (std::size_t(1) << m_bits) - 1; }
    std::size_t slotOf(std::uint64_t key) const {
        return std::size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
    }
    std::size_t freeSlotFor(std::uint64_t key) const {
        std::size_t at = slotOf(key);
        while (m_slots[at].key != 0)
            at = (at + 1) & mask();
        return at;
    }
    void grow() {
        std::unique_ptr<Slot[]> old = std::move(m_slots);
        const std::size_t oldCount = std::size_t(1) << m_bits;
        ++m_bits;
        m_slots = std::make_unique<Slot[]>(std::size_t(1) << m_bits);
        for (std::size_t i = 0; i < oldCount; ++i) {
            if (old[i].key != 0) {
                Slot& slot = m_slots[freeSlotFor(old[i].key)];
                slot.key = old[i].key;
                slot.value = std::move(old[i].value);
            }
        }
    }

    std::unique_ptr<Slot[]> m_slots;
    int m_bits;
    std::size_t m_size = 0;
};

}  // namespace etb::data
