// statement_floor DIR: the statement's rows, computed in one pass over DIR/DozorDb.db straight
// from its bytes, printed exactly as `etatbudget-table statement DIR` prints them. It is the
// floor the real statement is measured against: no SQL, no Qt, no copy of the file.
//
// It assumes the movement table: Alpha fields Chp and Art of at most 4 bytes, Type of at most
// 8, and Montant a Number or Currency field, found by name without regard to case; a table of
// another shape is refused. Keyed tables are read too (the chain is walked, never the index).
//
// The rows, as the statement's text gives them:
//   for each type, blank first, then by the UTF-8 bytes of its text (SQLite's BINARY order):
//     0 <tab> type <tab> min(Chp) <tab> min(Art) <tab> sum(Montant)
//         (minimums by the same order over non-blank texts; the sum in table order over the
//          non-blank amounts, blank when there is none)
//     1 <tab> type <tab> Chp <tab> Art <tab> Montant   for each row of the type, in table order
// Numbers take the general format with 15 significant digits and a full stop (660400,
// 35400.5, 1.5E+20, 1E-06).
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Writes the message to stderr with the program's prefix and ends the process with status 1, so
// callers treat it as never returning; usage errors in main return 2 instead.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "statement_floor: %s\n", message.c_str());
    std::exit(1);
}

// ---- code pages: the upper halves (the lower half is ASCII) ----

struct CodePage {
    int number;
    // Unicode code points for bytes 128 to 255, indexed by byte minus 128; rankOf and putText take
    // bytes below 128 as themselves.
    char16_t highHalf[128];
};

// clang-format off
constexpr CodePage kCodePages[] = {
    {850, {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
        0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
        0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
        0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
        0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
        0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
        0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
        0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
        0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
    }},
    {1252, {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
        0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
        0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
        0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
        0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
        0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
        0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
        0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
        0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
        0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
        0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
        0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
        0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
    }},
};
// clang-format on

const CodePage* findCodePage(int number) {
    // Linear search over the known pages; a null result makes readHeader refuse the table.
    for (const CodePage& page : kCodePages) {
        if (page.number == number)
            return &page;
    }
    return nullptr;
}

// ---- bounded little-endian reads of the header ----

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;

    // Checks that count bytes from offset lie inside the file. The test is a subtraction so that a
    // huge offset cannot make offset plus count wrap to a small number.
    void need(std::size_t offset, std::size_t count) const {
        if (offset > size || count > size - offset)
            fail("the table's header is cut short");
    }
    unsigned u8(std::size_t offset) const {
        need(offset, 1);
        return data[offset];
    }
    unsigned u16(std::size_t offset) const {
        need(offset, 2);
        return unsigned(data[offset]) | (unsigned(data[offset + 1]) << 8);
    }
    std::uint32_t u32(std::size_t offset) const {
        // Built from two bounded 16-bit reads, so each half is checked; the low half comes first.
        return u16(offset) | (std::uint32_t(u16(offset + 2)) << 16);
    }
};

// Type codes compared against the first byte of each field's two-byte entry in the field table.
constexpr unsigned kAlpha = 0x01;
constexpr unsigned kCurrency = 0x05;
constexpr unsigned kNumber = 0x06;
// A field of this type takes 17 bytes in the record, whatever its size byte says.
constexpr unsigned kBcd = 0x17;

struct Layout {
    std::size_t headerSize = 0;
    std::size_t recordSize = 0;
    std::size_t blockSize = 0;
    // Block numbers count from 1: firstBlock 0 means an empty chain, and fileBlocks bounds every
    // number the chain may name.
    unsigned fileBlocks = 0;
    unsigned firstBlock = 0;
    const CodePage* codePage = nullptr;
    // Offset and size of Chp, Art, Type and Montant in a record.
    std::size_t offset[4] = {};
    std::size_t size[4] = {};
};

// Lowers a byte by byte and compares it with b, which must already be lowercase: "Chp" matches
// "chp", but a b holding capitals never matches anything.
bool sameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    }
    return true;
}

// Reads the fixed header, checks file type, version and the encryption words, picks the code page,
// then walks the field table to place Chp, Art, Type and Montant in a record; any mismatch ends
// the program through fail.
Layout readHeader(const Bytes& file) {
    Layout layout;
    layout.recordSize = file.u16(0x00);
    layout.headerSize = file.u16(0x02);
    const unsigned fileType = file.u8(0x04);
    // Stored in units of 1024 bytes: a size byte of 4 gives blocks of 4096 bytes.
    layout.blockSize = std::size_t(file.u8(0x05)) * 1024;
    layout.fileBlocks = file.u16(0x0C);
    layout.firstBlock = file.u16(0x0E);
    const unsigned fieldCount = file.u16(0x21);
    const unsigned version = file.u8(0x39);
    if (fileType != 0 && fileType != 2)
        fail("not a table file");
    if (version < 3 || version > 12 || layout.blockSize == 0 || layout.recordSize == 0)
        fail("not a table file of a known version");
    // From version 5 the header is larger: the field table starts at 0x78 instead of 0x58, and a
    // code page number is stored.
    const bool dataHeader = version >= 5;
    if (dataHeader ? (file.u32(0x25) != 0xFF00FF00u || file.u32(0x5C) != 0) : file.u32(0x25) != 0)
        fail("the table is encrypted");
    // 3.x tables store no code page (DOS Western Europe); 0 means none was recorded.
    const int codePage = dataHeader ? int(file.u16(0x6A)) : 850;
    // A recorded code page of 0 is read as 1252; any number other than 850 or 1252 is refused.
    layout.codePage = findCodePage(codePage == 0 ? 1252 : codePage);
    if (!layout.codePage)
        fail("code page " + std::to_string(codePage) + " is not one this program knows");

    const std::size_t base = dataHeader ? 0x78 : 0x58;
    const std::size_t tableNameSize = version == 0x0C ? 261 : 79;
    // Names start past the field entries and the table name's room: with 5 fields, version 12 and
    // base 0x78 that is 0x78 + 30 + 4 + 261 = 415.
    std::size_t nameAt = base + 6 * std::size_t(fieldCount) + 4 + tableNameSize;
    std::size_t recordOffset = 0;
    bool found[4] = {};
    static const char* const kWanted[4] = {"chp", "art", "type", "montant"};
    for (unsigned i = 0; i < fieldCount; ++i) {
        const unsigned type = file.u8(base + 2 * i);
        const unsigned sizeByte = file.u8(base + 2 * i + 1);
        const std::size_t size = type == kBcd ? 17 : sizeByte;
        std::string name;
        // Collects the name up to its NUL; every byte is read through Bytes, so a name running off
        // the file fails instead of overrunning.
        for (;; ++nameAt) {
            const unsigned c = file.u8(nameAt);
            if (c == 0)
                break;
            name.push_back(char(c));
        }
        ++nameAt;
        for (int w = 0; w < 4; ++w) {
            // Only the first field of each wanted name is taken; a later duplicate still adds its
            // size to recordOffset but leaves the layout alone.
            if (!found[w] && sameName(name, kWanted[w])) {
                const bool text = w < 3;
                // These limits let textKey hold any of the texts in one 64-bit word and rankOf's
                // four 16-bit slots cover Chp and Art.
                if (text ? type != kAlpha || size > (w == 2 ? 8u : 4u)
                         : type != kNumber && type != kCurrency)
                    fail("field " + name + " is not of the movement table's type");
                found[w] = true;
                layout.offset[w] = recordOffset;
                layout.size[w] = size;
            }
        }
        // Fields lie back to back in table order, so the running sum is the next field's offset:
        // sizes 4, 4, 8, 8 give offsets 0, 4, 8, 16 and a record of 24.
        recordOffset += size;
    }
    // Comparing the sum with the stored record size catches a misread field table.
    if (recordOffset != layout.recordSize)
        fail("the record size does not add up");
    for (int w = 0; w < 4; ++w) {
        if (!found[w])
            fail(std::string("no field ") + kWanted[w]);
    }
    // The record must fit in a block after its 6-byte block header, so capacity in main is at
    // least 1; blockSize is at least 1024, so the subtraction cannot wrap.
    if (layout.headerSize < 0x58 || layout.recordSize > layout.blockSize - 6)
        fail("the table's sizes do not hold together");
    return layout;
}

// ---- values of a record ----

// The bytes of a text up to its first NUL in one word, the first character in the lowest
// byte; 0 for a blank.
std::uint64_t textKey(const std::uint8_t* bytes, std::size_t size) {
    // Loads size bytes little-endian: "AB" in a 4-byte field becomes 0x4241, and bytes past size
    // stay zero.
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < size; ++i)
        key |= std::uint64_t(bytes[i]) << (8 * i);
    // The lowest zero byte: the bit trick has false hits only above a true zero byte.
    const std::uint64_t zero = (key - 0x0101010101010101ull) & ~key & 0x8080808080808080ull;
    if (zero) {
        const int at = std::countr_zero(zero) / 8;
        // Keeps only the bytes below the first NUL: bytes 41 42 00 58 give 0x58004241, the zero is
        // byte 2, and the 16-bit mask leaves 0x4241. A NUL in the first byte makes the text blank;
        // that case is separate because a shift by 64 is undefined.
        key &= at == 0 ? 0 : (~0ull >> (64 - 8 * at));
    }
    return key;
}

// The order of texts of up to 4 characters as SQLite's BINARY collation orders their UTF-8:
// code point order, a shorter text before a longer one it begins. Each character takes 16
// bits (every code point of these pages fits), the first one highest.
std::uint64_t rankOf(std::uint64_t key, const CodePage& page) {
    std::uint64_t rank = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = unsigned(key >> (8 * i)) & 0xFF;
        // Missing characters of a shorter text become code point 0: "AB" ranks 0x0041004200000000,
        // below "ABC" at 0x0041004200430000.
        const unsigned codePoint = byte < 128 ? byte : page.highHalf[byte - 128];
        rank |= std::uint64_t(codePoint) << (48 - 16 * i);
    }
    return rank;
}

// Reads eight bytes, most significant first; all zero means blank. A set top bit marks a
// non-negative value, restored by clearing it; a clear top bit marks a negative one, stored with
// every bit inverted. So 1.0 is stored as 0xBFF0000000000000, and -1.0 as 0x400FFFFFFFFFFFFF,
// inverted back to 0xBFF0000000000000.
bool amountOf(const std::uint8_t* bytes, double& value) {
    std::uint64_t raw = 0;
    for (int i = 0; i < 8; ++i)
        raw = (raw << 8) | bytes[i];
    if (raw == 0)
        return false;
    raw = (raw & 0x8000000000000000ull) ? raw & 0x7FFFFFFFFFFFFFFFull : ~raw;
    value = std::bit_cast<double>(raw);
    return true;
}

// ---- output ----

class Output {
public:
    // One 1 MiB buffer: lines are written into it in place and reach standard output only when it
    // fills or on flush.
    Output() : m_buffer(1 << 20) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for one line: every line is far shorter than this.
    char* reserve() {
        // Flushes when fewer than 512 bytes remain, so the caller may write one line from the
        // returned pointer unchecked; commit must follow with the line's end before the next
        // reserve.
        if (m_buffer.size() - m_used < 512)
            flush();
        return m_buffer.data() + m_used;
    }
    void commit(char* end) { m_used = std::size_t(end - m_buffer.data()); }
    void flush() {
        std::size_t done = 0;
        while (done < m_used) {
            // Loops because write may take only part of the buffer; a zero or failed write ends
            // the program.
            const ssize_t written = ::write(1, m_buffer.data() + done, m_used - done);
            if (written <= 0)
                fail("cannot write the rows");
            done += std::size_t(written);
        }
        m_used = 0;
    }

private:
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
};

char* putText(char* out, std::uint64_t key, const CodePage& page) {
    // Emits one character per key byte from the lowest up; textKey leaves no zero byte inside a
    // text, so the loop stops at its end and a key of 0 writes nothing. A char16_t code point
    // needs at most three UTF-8 bytes: 0xE9 becomes C3 A9.
    for (; key; key >>= 8) {
        const unsigned byte = unsigned(key) & 0xFF;
        const unsigned c = byte < 128 ? byte : page.highHalf[byte - 128];
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The general format with 15 significant digits and a full stop.
char* putNumber(char* out, double value) {
    // NaN and infinities are written as words, before to_chars is asked for digits.
    if (std::isnan(value))
        return std::copy_n("NAN", 3, out);
    if (std::isinf(value))
        return value < 0 ? std::copy_n("-INF", 4, out) : std::copy_n("INF", 3, out);
    char text[40];
    const char* end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14).ptr;
    const char* at = text;
    const bool negative = *at == '-';
    if (negative)
        ++at;
    char digits[16];
    int count = 0;
    // Gathers the digits without the point: "354005000000000" for that example.
    for (; *at != 'e'; ++at) {
        if (*at != '.')
            digits[count++] = *at;
    }
    int exponent = 0;
    // Skips a '+', which from_chars would refuse, but keeps a '-': e+04 gives 4, e-06 gives -6.
    std::from_chars(at + (at[1] == '+' ? 2 : 1), end, exponent);
    // Trailing zeros go, leaving "354005" with count 6.
    while (count > 1 && digits[count - 1] == '0')
        --count;
    // Tested before the sign is written, so -0.0 prints as 0.
    const bool zero = count == 1 && digits[0] == '0';
    if (zero)
        return std::copy_n("0", 1, out);
    if (negative)
        *out++ = '-';
    // Exponents from -5 to 14 print plainly; others print as 1E-06 or 1.5E+20, with at least two
    // exponent digits.
    if (exponent >= 15 || exponent < -5) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy_n(digits + 1, count - 1, out);
        }
        *out++ = 'E';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            *out++ = '0';
        return std::to_chars(out, out + 4, magnitude).ptr;
    }
    // 0.001 has exponent -3: "0.", then two zeros, then "1".
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy_n(digits, count, out);
    }
    // For 35400.5, exponent 4 gives the five integer digits "35400" and then ".5"; for 660400 the
    // digits "6604" are padded with zeros to "660400".
    const int integerCount = exponent + 1;
    for (int i = 0; i < integerCount; ++i)
        *out++ = i < count ? digits[i] : '0';
    if (count > integerCount) {
        *out++ = '.';
        out = std::copy_n(digits + integerCount, count - integerCount, out);
    }
    return out;
}

// ---- the pass ----

struct Group {
    std::uint64_t type = 0;
    std::string typeUtf8;
    std::uint64_t minChp = 0, minChpRank = ~0ull;  // key 0: none seen
    std::uint64_t minArt = 0, minArtRank = ~0ull;
    double sum = 0;
    // Stays false when every amount of the group is blank, and the sum column is then left empty.
    bool summed = false;
    // Pointers into the mapped file or into main's copies of short blocks, in table order; both
    // must outlive the output loop.
    std::vector<const std::uint8_t*> rows;
};

// Type key -> group, open addressing; the blank type is group 0.
class Groups {
public:
    // Group 0 is created up front for the blank type and never enters the slot table; slots start
    // at 64 and stay a power of two, so masking replaces modulo.
    Groups() : m_slots(64, kEmpty) { m_groups.emplace_back(); }
    Group& of(std::uint64_t type) {
        if (type == 0)
            return m_groups[0];
        // Consecutive rows of one type return without hashing; m_lastType starting at 0 never
        // matches here, as blank is handled above.
        if (type == m_lastType)
            return m_groups[m_lastGroup];
        std::size_t at = slotOf(type);
        // Linear probing; the table is kept at most half full, so an empty slot ends every probe.
        for (; m_slots[at] != kEmpty; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_groups[m_slots[at]].type == type)
                return remember(type, m_slots[at]);
        }
        // This emplace_back can move m_groups, so a Group reference from an earlier call must be
        // finished with before asking for a new type.
        const std::uint32_t index = std::uint32_t(m_groups.size());
        m_groups.emplace_back();
        m_groups.back().type = type;
        m_slots[at] = index;
        // With 64 slots, the 33rd group (blank included) doubles the table to 128.
        if (m_groups.size() * 2 > m_slots.size())
            grow();
        return remember(type, index);
    }
    std::vector<Group>& all() { return m_groups; }

private:
    static constexpr std::uint32_t kEmpty = ~0u;
    std::size_t slotOf(std::uint64_t type) const {
        // Multiplies the key by a fixed odd constant and takes the bits from 40 upward, masked to
        // the table size.
        return std::size_t((type * 0x9E3779B97F4A7C15ull) >> 40) & (m_slots.size() - 1);
    }
    Group& remember(std::uint64_t type, std::uint32_t index) {
        m_lastType = type;
        m_lastGroup = index;
        return m_groups[index];
    }
    void grow() {
        std::vector<std::uint32_t> slots(m_slots.size() * 2, kEmpty);
        m_slots.swap(slots);
        // Reinserts every group but the blank one by fresh probing; indices into m_groups do not
        // change.
        for (std::uint32_t i = 1; i < m_groups.size(); ++i) {
            std::size_t at = slotOf(m_groups[i].type);
            while (m_slots[at] != kEmpty)
                at = (at + 1) & (m_slots.size() - 1);
            m_slots[at] = i;
        }
    }
    std::vector<Group> m_groups;
    std::vector<std::uint32_t> m_slots;
    std::uint64_t m_lastType = 0;
    std::uint32_t m_lastGroup = 0;
};

std::string tablePath(std::string directory) {
    // Backslashes become slashes, so a directory given with backslashes still opens.
    std::replace(directory.begin(), directory.end(), '\\', '/');
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        fail("no directory " + directory);
    std::string found;
    // Matches the file name without regard to case; if several names match, the last one readdir
    // returns is used.
    while (const dirent* entry = ::readdir(dir)) {
        if (sameName(entry->d_name, "dozordb.db"))
            found = entry->d_name;
    }
    ::closedir(dir);
    if (found.empty())
        fail("no DozorDb.db in " + directory);
    return directory + "/" + found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: statement_floor DIR\n");
        return 2;
    }
    const std::string path = tablePath(argv[1]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        fail("cannot open " + path);
    const std::size_t fileSize = std::size_t(info.st_size);
    // Rejects files too short for the smallest header before mapping; later reads are still
    // bounded by Bytes.
    if (fileSize < 0x58)
        fail("the table's header is cut short");
    // Read-only private mapping, prefaulted by MAP_POPULATE so the pass does not stop on page
    // faults.
    void* mapped = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED)
        fail("cannot map " + path);
    const Bytes file{static_cast<const std::uint8_t*>(mapped), fileSize};
    const Layout layout = readHeader(file);
    const CodePage& page = *layout.codePage;

    Groups groups;
    // Keeps each zero-filled copy alive while rows still point into it.
    std::deque<std::vector<std::uint8_t>> shortBlocks;  // blocks cut short, zero-filled
    // Indexed by block number from 1 to fileBlocks; a block reached twice means the chain loops.
    std::vector<bool> visited(layout.fileBlocks + 1u);
    // With blocks of 4096 bytes and records of 24, (4096 - 6) / 24 = 170 records.
    const std::size_t capacity = (layout.blockSize - 6) / layout.recordSize;
    for (unsigned block = layout.firstBlock; block != 0;) {
        if (block > layout.fileBlocks || visited[block])
            fail("the block chain is damaged");
        visited[block] = true;
        // Block n begins n - 1 blocks past the header.
        const std::size_t start = layout.headerSize + (block - 1) * layout.blockSize;
        if (start + 6 > fileSize)
            fail("a block lies past the end of the file");
        const unsigned next = file.u16(start);
        // Offset of the block's last record, signed: 48 with records of 24 means three records. A
        // negative offset, one not a multiple of the record size, or one past capacity counts as
        // no records.
        const int lastOffset = std::int16_t(file.u16(start + 4));
        std::size_t count = 0;
        if (lastOffset >= 0 && std::size_t(lastOffset) % layout.recordSize == 0 &&
            std::size_t(lastOffset) / layout.recordSize < capacity)
            count = std::size_t(lastOffset) / layout.recordSize + 1;
        const std::uint8_t* records = file.data + start + 6;
        const std::size_t bytes = count * layout.recordSize;
        // Records running past the end of the file are copied into a zero-filled buffer; the
        // missing bytes then read as blank texts and blank amounts.
        if (start + 6 + bytes > fileSize) {
            std::vector<std::uint8_t>& copy = shortBlocks.emplace_back(bytes, 0);
            std::memcpy(copy.data(), records, fileSize - start - 6);
            records = copy.data();
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* record = records + i * layout.recordSize;
            Group& group = groups.of(textKey(record + layout.offset[2], layout.size[2]));
            group.rows.push_back(record);
            const std::uint64_t chp = textKey(record + layout.offset[0], layout.size[0]);
            // Blank texts never count toward the minimum, and a key equal to the current minimum
            // skips the rank computation.
            if (chp && chp != group.minChp) {
                const std::uint64_t rank = rankOf(chp, page);
                if (rank < group.minChpRank) {
                    group.minChpRank = rank;
                    group.minChp = chp;
                }
            }
            const std::uint64_t art = textKey(record + layout.offset[1], layout.size[1]);
            if (art && art != group.minArt) {
                const std::uint64_t rank = rankOf(art, page);
                if (rank < group.minArtRank) {
                    group.minArtRank = rank;
                    group.minArt = art;
                }
            }
            // Unset when amountOf returns false, so it is read only on true.
            double amount;
            if (amountOf(record + layout.offset[3], amount)) {
                group.sum += amount;
                group.summed = true;
            }
        }
        // A next block of 0 ends the chain.
        block = next;
    }

    std::vector<Group>& all = groups.all();
    std::vector<Group*> ordered;
    // Every group gets its UTF-8 type text; 32 bytes cover 8 characters of at most 3 bytes. Groups
    // other than the blank one are created with a row, so only the blank group can be left out.
    for (Group& group : all) {
        char text[32];
        group.typeUtf8.assign(text, putText(text, group.type, page));
        if (!group.rows.empty())
            ordered.push_back(&group);
    }
    // Blank type first, then byte order of the UTF-8 text; std::string compares chars as unsigned
    // char, matching SQLite's BINARY order.
    std::sort(ordered.begin(), ordered.end(), [](const Group* a, const Group* b) {
        if ((a->type == 0) != (b->type == 0))
            return a->type == 0;
        return a->typeUtf8 < b->typeUtf8;
    });

    Output output;
    for (const Group* group : ordered) {
        // Summary line: 0, type, minimum Chp, minimum Art, sum; a minimum with key 0 prints
        // nothing.
        char* out = output.reserve();
        *out++ = '0';
        *out++ = '\t';
        out = std::copy(group->typeUtf8.begin(), group->typeUtf8.end(), out);
        *out++ = '\t';
        out = putText(out, group->minChp, page);
        *out++ = '\t';
        out = putText(out, group->minArt, page);
        *out++ = '\t';
        if (group->summed)
            out = putNumber(out, group->sum);
        *out++ = '\n';
        output.commit(out);
        // Then each row of the group in table order, with Chp and Art decoded afresh from the
        // record.
        for (const std::uint8_t* record : group->rows) {
            out = output.reserve();
            *out++ = '1';
            *out++ = '\t';
            out = std::copy(group->typeUtf8.begin(), group->typeUtf8.end(), out);
            *out++ = '\t';
            out = putText(out, textKey(record + layout.offset[0], layout.size[0]), page);
            *out++ = '\t';
            out = putText(out, textKey(record + layout.offset[1], layout.size[1]), page);
            *out++ = '\t';
            double amount;
            if (amountOf(record + layout.offset[3], amount))
                out = putNumber(out, amount);
            *out++ = '\n';
            output.commit(out);
        }
    }
    // Flushes before unmapping; the destructor's later flush then has nothing to write.
    output.flush();
    ::munmap(mapped, fileSize);
    ::close(fd);
    return 0;
}
