// The journal's record of a change. See change_journal.h for the layout.
#include "data/paradox/change_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace etb::data::journal {
namespace {

// parse compares all eight bytes, so a journal whose magic differs in any byte, an older version's
// included, is never read further.
constexpr char kMagic[8] = {'E', 'T', 'B', 'J', 'R', 'N', 'L', '2'};
// Caps every offset and size at 2^40 bytes, so the qint64 conversions stay positive and the
// offset-plus-length sums in fits cannot overflow.
constexpr std::uint64_t kMaxOffset = std::uint64_t(1) << 40;
constexpr std::uint64_t kMaxNameBytes = 4096;

// 64-bit FNV-1a: each byte is XORed in before the multiply, and an empty input hashes to the
// starting value.
std::uint64_t checksum(const char* data, qint64 size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (qint64 i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Least significant byte first: 0x0102 becomes 02 01 00 00 00 00 00 00, the order Reader::u64
// reads back.
void appendU64(QByteArray& out, std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, 8);
}

// Reads the journal front to back; every read is checked against the end of the bytes.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}
    qint64 pos() const { return m_pos; }
    // Fails without moving when fewer than eight bytes remain; it assembles from the last byte
    // down so that the first byte read ends up lowest.
    bool u64(std::uint64_t& value) {
        if (m_bytes.size() - m_pos < 8)
            return false;
        value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(m_bytes[m_pos + i]);
        m_pos += 8;
        return true;
    }
    // The remaining count is compared as unsigned, so a length near 2^64 from a damaged journal
    // fails here rather than turning negative in the qint64 cast.
    bool bytes(std::uint64_t length, QByteArray& out) {
        if (std::uint64_t(m_bytes.size() - m_pos) < length)
            return false;
        out = m_bytes.mid(m_pos, qint64(length));
        m_pos += qint64(length);
        return true;
    }

private:
    const QByteArray& m_bytes;
    qint64 m_pos = 0;
};

bool parseFile(Reader& in, FileChange& file) {
    std::uint64_t nameLength = 0, sizeBefore = 0, sizeAfter = 0, rangeCount = 0;
    QByteArray name;
    if (!in.u64(nameLength) || nameLength > kMaxNameBytes || !in.bytes(nameLength, name) ||
        !in.u64(sizeBefore) || !in.u64(sizeAfter) || !in.u64(rangeCount) ||
        sizeBefore > kMaxOffset || sizeAfter > kMaxOffset)
        return false;
    file.name = QString::fromUtf8(name);
    file.sizeBefore = qint64(sizeBefore);
    file.sizeAfter = qint64(sizeAfter);
    // rangeCount is not bounded, but each range needs at least 24 bytes, so a false count fails
    // once the bytes run out.
    for (std::uint64_t i = 0; i < rangeCount; ++i) {
        std::uint64_t offset = 0, afterLength = 0, beforeLength = 0;
        Range range;
        // The old bytes cover only what the old file held of the range, so more old bytes than new
        // ones marks a damaged record.
        if (!in.u64(offset) || !in.u64(afterLength) || !in.u64(beforeLength) ||
            offset > kMaxOffset || beforeLength > afterLength ||
            !in.bytes(afterLength, range.after) || !in.bytes(beforeLength, range.before))
            return false;
        range.offset = qint64(offset);
        file.ranges.push_back(std::move(range));
    }
    return true;
}

}  // namespace

QByteArray encode(const Change& change) {
    QByteArray out(kMagic, 8);
    appendU64(out, change.files.size());
    for (const FileChange& file : change.files) {
        const QByteArray name = file.name.toUtf8();
        appendU64(out, std::uint64_t(name.size()));
        out.append(name);
        appendU64(out, std::uint64_t(file.sizeBefore));
        appendU64(out, std::uint64_t(file.sizeAfter));
        appendU64(out, file.ranges.size());
        for (const Range& range : file.ranges) {
            appendU64(out, std::uint64_t(range.offset));
            appendU64(out, std::uint64_t(range.after.size()));
            appendU64(out, std::uint64_t(range.before.size()));
            out.append(range.after);
            out.append(range.before);
        }
    }
    // The checksum covers everything from the magic to the last range, and parse recomputes it
    // over that same span.
    appendU64(out, checksum(out.constData(), out.size()));
    return out;
}

Parsed parse(const QByteArray& bytes) {
    Parsed parsed;
    if (bytes.size() < 8) {
        // A journal cut inside its magic is this version's, torn.
        if (std::memcmp(bytes.constData(), kMagic, std::size_t(bytes.size())) == 0)
            parsed.found = Found::Torn;
        return parsed;
    }
    // Anything else, another version's journal included (this one cannot tell what state
    // it applies to), is foreign.
    if (std::memcmp(bytes.constData(), kMagic, 8) != 0)
        return parsed;
    // From here every failure returns Torn; Complete is set only once the checksum matches.
    parsed.found = Found::Torn;
    Reader in(bytes);
    std::uint64_t magic = 0, fileCount = 0;
    if (!in.u64(magic) || !in.u64(fileCount))
        return parsed;
    Change change;
    for (std::uint64_t i = 0; i < fileCount; ++i) {
        FileChange file;
        if (!parseFile(in, file))
            return parsed;
        change.files.push_back(std::move(file));
    }
    const qint64 end = in.pos();
    std::uint64_t stored = 0;
    if (!in.u64(stored) || stored != checksum(bytes.constData(), end))
        return parsed;
    parsed.found = Found::Complete;
    parsed.change = std::move(change);
    return parsed;
}

bool fits(const FileChange& change, qint64 currentSize, const std::vector<QByteArray>& current) {
    // Example: sizeBefore 100, sizeAfter 150 and a range of 20 bytes at 140 give highest 160; size
    // 120 fits if that range holds clamp(120 - 140, 0, 20) = 0 bytes.
    qint64 highest = std::max(change.sizeBefore, change.sizeAfter);
    for (const Range& range : change.ranges)
        highest = std::max(highest, range.offset + range.after.size());
    // Writes only ever grow the file towards its new size or past it; a shrinking change
    // truncates last.
    if (currentSize < std::min(change.sizeBefore, change.sizeAfter) || currentSize > highest ||
        current.size() != change.ranges.size())
        return false;
    for (std::size_t i = 0; i < change.ranges.size(); ++i) {
        const Range& range = change.ranges[i];
        const QByteArray& now = current[i];
        const qint64 held = std::clamp<qint64>(currentSize - range.offset, 0, range.after.size());
        if (now.size() != held)
            return false;
        // Bytes past the old end of the file identify nothing: whatever a crash left there.
        const qint64 known = std::min<qint64>(held, range.before.size());
        // Each byte is tested on its own, so a range written only in part, in any pattern, still
        // fits.
        for (qint64 j = 0; j < known; ++j) {
            if (now[j] != range.before[j] && now[j] != range.after[j])
                return false;
        }
    }
    return true;
}

}  // namespace etb::data::journal
