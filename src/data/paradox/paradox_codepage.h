// Single-byte code pages of the text stored in Paradox tables: a 256-entry table to
// Unicode per page, so decoding an Alpha value is one lookup per byte.
//
// Why tables of our own rather than iconv or Qt's converters: a table's bytes must come back
// exactly as they were. Rows are read as text and written back as text (an edited row, a copy
// into another table), and the tables of older tools hold bytes their page leaves undefined
// (0x81 in 1252, say). A converter turns such a byte into U+FFFD, or refuses it, and writing
// the text back would change bytes nobody touched. Here each of the 256 bytes has a code point
// of its own, an undefined one included (see paradox_codepage.cpp), and encodes back to itself:
// decode then encode is the identity on every byte string without NUL. Speed comes second (one
// lookup a byte, no converter state), and Qt knows the DOS pages only through ICU, which the
// data layer does not link. The defined bytes of every page are checked against the system's
// iconv by tests/data/paradox_codepage_test.cpp.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace etb::data {

class ParadoxCodePage {
public:
    // The page with this number, or nullptr when the number is 0 or unknown.
    static const ParadoxCodePage* find(int number);
    // The numbers of the pages find() knows, ascending.
    static std::vector<int> numbers();

    int number() const { return m_number; }

    // Decodes at most maxBytes bytes, stopping at the first NUL byte.
    QString decode(const char* bytes, qsizetype maxBytes) const;

    // Appends the page's bytes for text to out. Returns the index of the first character
    // that does not exist in the page, or -1 when every character was encoded.
    qsizetype encode(QStringView text, QByteArray& out) const;

    // The page's byte for a character, or -1 when the page lacks it (NUL included: it would
    // end the stored text early).
    int byteOf(char16_t c) const {
        if (c < 128)
            return c == 0 ? -1 : int(c);
        return highByteOf(c);
    }

    // Encodes UTF-8 text into at most capacity bytes of the page at out, as encode() encodes
    // its decoded text. Returns the bytes written; -1, with out undefined, when the text is
    // not UTF-8, holds a character the page lacks, or needs more than capacity bytes.
    qsizetype encodeUtf8(std::string_view utf8, char* out, qsizetype capacity) const;

    // Built when the program is compiled (paradox_codepage.cpp): nothing is sorted at run time.
    constexpr ParadoxCodePage(int number, const char16_t* highHalf) : m_number(number) {
        for (int i = 0; i < 128; ++i) {
            m_toUnicode[i] = char16_t(i);
            m_toUnicode[128 + i] = highHalf[i];
            m_fromUnicode[i] = {highHalf[i], static_cast<unsigned char>(128 + i)};
        }
        std::sort(std::begin(m_fromUnicode), std::end(m_fromUnicode));
    }

private:
    int highByteOf(char16_t c) const;

    int m_number;
    char16_t m_toUnicode[256] = {};
    std::pair<char16_t, unsigned char> m_fromUnicode[128] = {};  // the upper half by code point
};

}  // namespace etb::data
