// The code page tables: every byte a page defines decodes as the system's iconv decodes it,
// and every byte, defined or not, encodes back to itself, which keeps a table's bytes as they
// were when its texts are written back.
#include "data/paradox/paradox_codepage.h"

#include <iconv.h>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

using etb::data::ParadoxCodePage;

namespace {

// A page as iconv knows it, or nothing when this system's iconv lacks it.
class IconvPage {
public:
    explicit IconvPage(int number)
        : m_handle(iconv_open("UTF-32LE", QByteArray("CP" + QByteArray::number(number)).data())) {}
    ~IconvPage() {
        if (known())
            iconv_close(m_handle);
    }
    IconvPage(const IconvPage&) = delete;
    IconvPage& operator=(const IconvPage&) = delete;

    bool known() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // The code point of one byte, or nothing when the page leaves the byte undefined.
    std::optional<char32_t> decode(unsigned char byte) {
        char in = static_cast<char>(byte);
        char out[8] = {};
        char* inAt = &in;
        char* outAt = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_handle, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
            outLeft != sizeof out - 4)
            return std::nullopt;
        char32_t codePoint = 0;
        std::memcpy(&codePoint, out, 4);
        return codePoint;
    }

private:
    iconv_t m_handle;
};

char32_t decodedByUs(const ParadoxCodePage& page, unsigned char byte) {
    const char in = static_cast<char>(byte);
    const QString text = page.decode(&in, 1);
    return text.size() == 1 ? char32_t(text[0].unicode()) : U'\0';
}

}  // namespace

TEST(ParadoxCodePage, DefinedBytesDecodeAsIconvDecodesThem) {
    QStringList skipped;
    for (const int number : ParadoxCodePage::numbers()) {
        SCOPED_TRACE(number);
        IconvPage iconvPage(number);
        if (!iconvPage.known()) {
            skipped << QString::number(number);
            continue;
        }
        const ParadoxCodePage& page = *ParadoxCodePage::find(number);
        int undefined = 0;
        for (int byte = 1; byte < 256; ++byte) {
            const std::optional<char32_t> expected =
                iconvPage.decode(static_cast<unsigned char>(byte));
            if (!expected) {
                ++undefined;
                continue;  // ours is checked by the round trip below
            }
            EXPECT_EQ(decodedByUs(page, static_cast<unsigned char>(byte)), *expected)
                << "byte 0x" << std::hex << byte;
        }
        EXPECT_LE(undefined, 8) << "iconv leaves a page nearly unknown";
    }
    // A page this system's iconv does not know is not compared; the round trip still holds.
    if (!skipped.isEmpty())
        std::printf("iconv lacks code pages %s: not compared\n",
                    skipped.join(QStringLiteral(", ")).toUtf8().constData());
}

TEST(ParadoxCodePage, EveryByteHasItsOwnCodePointAndEncodesBackToItself) {
    for (const int number : ParadoxCodePage::numbers()) {
        SCOPED_TRACE(number);
        const ParadoxCodePage& page = *ParadoxCodePage::find(number);
        QByteArray all;
        for (int byte = 1; byte < 256; ++byte)
            all.append(static_cast<char>(byte));
        const QString text = page.decode(all.constData(), all.size());
        ASSERT_EQ(text.size(), 255);
        QByteArray back;
        EXPECT_EQ(page.encode(text, back), -1);
        EXPECT_EQ(back, all);
        for (int byte = 0x20; byte < 0x7F; ++byte)
            EXPECT_EQ(text[byte - 1], QLatin1Char(char(byte))) << "ASCII at 0x" << std::hex << byte;
    }
}

// The three bytes 857 leaves undefined, whose own values are code points of bytes it defines:
// the defined byte wins when a text is written, and the undefined byte still reads back as it.
TEST(ParadoxCodePage, Page857KeepsItsDefinedAndUndefinedBytesApart) {
    const ParadoxCodePage& page = *ParadoxCodePage::find(857);
    QByteArray stored;
    EXPECT_EQ(page.encode(QStringLiteral("Õçò"), stored), -1);
    EXPECT_EQ(stored, QByteArray("\xE5\x87\x95"));
    const QString undefined = page.decode("\xD5\xE7\xF2", 3);
    const QChar privateUse[] = {QChar(0xF7D5), QChar(0xF7E7), QChar(0xF7F2)};
    EXPECT_EQ(undefined, QString(privateUse, 3));
}
