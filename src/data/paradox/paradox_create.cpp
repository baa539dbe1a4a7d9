// Creating a new, empty Paradox table file: its header written from a field list.
#include "data/paradox/paradox_table.h"

#include "data/data_error.h"
#include "data/paradox/journaled_file.h"
#include "data/paradox/paradox_codec.h"
#include "data/paradox/paradox_codepage.h"
#include "data/paradox/paradox_format.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstring>

namespace etb::data {

using namespace px;

namespace {

// Code page used for every new table: the header records it, and both the table name and the field
// names are encoded through it.
constexpr int kNewTableCodePage = 1252;
constexpr unsigned kNewTableSortOrder = 0x4C;
constexpr const char* kNewTableSortName = "DBWINUS0";

}  // namespace

// Every field is checked before anything is written, and any refusal throws DataError. The code
// then picks a block size, lays out the header's variable part, fills a zeroed image of headerSize
// bytes and hands that image to JournaledFile::createAtomically.
void ParadoxTable::create(const QString& filePath, std::span<const ParadoxField> fields) {
    const ParadoxCodePage& codePage = *ParadoxCodePage::find(kNewTableCodePage);
    auto invalid = [&](const QString& reason) {
        throw DataError::cannotCreateTable(filePath, reason);
    };
    const std::size_t n = fields.size();
    // The field count must lie between 1 and 255.
    if (n == 0 || n > 255)
        invalid(QStringLiteral("le nombre de champs doit être compris entre 1 et 255"));
    std::size_t recordSize = 0;
    QByteArray names;
    std::vector<std::size_t> nameOffsets;
    for (const ParadoxField& field : fields) {
        // storedSize returns a negative width for a type and size it cannot store. Blob types are
        // refused outright, even when their width is known.
        const int width = storedSize(field.type, field.size);
        if (width < 0 || isBlob(field.type))
            invalid(QStringLiteral("le champ « %1 » a un type ou une taille impossible")
                        .arg(field.name));
        recordSize += std::size_t(width);
        QByteArray encoded;
        // A name is refused when it is empty, longer than 25 characters, or when encode returns a
        // non-negative value.
        if (field.name.isEmpty() || field.name.size() > 25 ||
            codePage.encode(field.name, encoded) >= 0)
            invalid(QStringLiteral("le nom de champ « %1 » ne convient pas").arg(field.name));
        // Offsets are relative to the start of names; namesAt is added when the name pointers are
        // written.
        nameOffsets.push_back(std::size_t(names.size()));
        names.append(encoded).append('\0');
    }
    // Finds the smallest code among 2, 4, 8, 16 and 32 whose block holds one record after the
    // 6-byte block header. A 3000-byte record does not fit code 2 (2042 bytes) but fits code 4
    // (4090 bytes).
    int blockCode = 2;
    while (recordSize > std::size_t(blockCode) * 1024 - kBlockHeaderSize && blockCode < 32)
        blockCode *= 2;
    if (recordSize > std::size_t(blockCode) * 1024 - kBlockHeaderSize)
        invalid(QStringLiteral("les enregistrements sont trop longs"));

    const std::size_t base = kDataHeaderEnd;
    // The descriptors take 2n bytes, then come the 4-byte table-name pointer and 4n name pointers.
    // With n = 3 the table name starts at 0x78 + 6 + 4 + 12 = 142.
    const std::size_t tableNameAt = base + 2 * n + 4 + 4 * n;
    const std::size_t namesAt = tableNameAt + tableNameLength(kVersion7);
    const std::size_t numbersAt = namesAt + std::size_t(names.size());
    // Continuing with n = 3: names start at 142 + 261 = 403. Names "A", "B" and "C" take 6 bytes,
    // so the field numbers start at 409 and the sort name at 415.
    const std::size_t sortNameAt = numbersAt + 2 * n;
    const std::size_t realHeaderSize = sortNameAt + std::strlen(kNewTableSortName) + 1;
    // Rounds up to a multiple of 0x800, so 424 becomes 2048.
    const std::size_t headerSize = (realHeaderSize + 0x7FF) / 0x800 * 0x800;
    // 0xF800 is the largest multiple of 0x800 that the u16 headerSize field can hold.
    if (headerSize > 0xF800)
        invalid(QStringLiteral("l'en-tête serait trop long"));

    // The zero fill leaves numRecords, the block counts, the chain and free-list heads and
    // encryption2 at 0. The result is a clear, empty table with no data blocks.
    QByteArray image(qsizetype(headerSize), '\0');
    MutableBytes b{reinterpret_cast<unsigned char*>(image.data()), std::size_t(image.size())};
    put_u16_le(b, kRecordSize, unsigned(recordSize));
    put_u16_le(b, kHeaderSize, unsigned(headerSize));
    put_u8(b, kFileType, 2);
    put_u8(b, kBlockCode, unsigned(blockCode));
    put_u16_le(b, kNumFields, unsigned(n));
    put_u32_le(b, kEncryption1, kEncryptionMarkerV4);
    put_u8(b, kSortOrder, kNewTableSortOrder);
    put_u8(b, kChangeCount1, 2);
    put_u8(b, kChangeCount2, 1);
    // This points at the 4-byte slot after the descriptors, which receives tableNameAt further
    // down.
    put_u32_le(b, kTableNamePtrPtr, std::uint32_t(base + 2 * n));
    put_u32_le(b, kFieldInfoPtr, std::uint32_t(base));
    put_u8(b, kFileVersion, kVersion7);
    put_u8(b, kUnknown3E, 0x1F);
    put_u8(b, kUnknown3E + 1, 0x0F);
    put_u16_le(b, kRealHeaderSize, unsigned(realHeaderSize));
    put_u8(b, kUnknown56, 0x20);
    put_u16_le(b, kDataHeaderVersion, 0x0100 | kVersion7);
    put_u16_le(b, kDataHeaderVersion + 2, 0x0100 | kVersion7);
    put_u32_le(b, kUpdateTime, std::uint32_t(QDateTime::currentSecsSinceEpoch()));
    // One past the field numbers 1..n written in the loop below.
    put_u16_le(b, kHiFieldId, unsigned(n + 1));
    // Both this offset and the sort-name offset are stored relative to 0x58.
    put_u16_le(b, kFieldNumbersOffset, unsigned(numbersAt - kFixedHeaderEnd));
    put_u16_le(b, kCodePage, kNewTableCodePage);
    put_u8(b, kUnknown6C, 1);
    put_u8(b, kUnknown6C + 1, 1);
    put_u16_le(b, kSortNameOffset, unsigned(sortNameAt - kFixedHeaderEnd));
    put_u16_le(b, kChangeCount4, 1);
    for (std::size_t i = 0; i < n; ++i) {
        put_u8(b, base + 2 * i, unsigned(fields[i].type));
        put_u8(b, base + 2 * i + 1, unsigned(fields[i].size));
        put_u32_le(b, base + 2 * n + 4 + 4 * i, std::uint32_t(namesAt + nameOffsets[i]));
        put_u16_le(b, numbersAt + 2 * i, unsigned(i + 1));
    }
    // The pointer slots hold file offsets; the engine would hold memory addresses there.
    put_u32_le(b, base + 2 * n, std::uint32_t(tableNameAt));
    QByteArray tableName;
    codePage.encode(QFileInfo(filePath).fileName(), tableName);
    // At most tableNameLength - 1 bytes are kept, so the zeroed last byte always ends the name.
    tableName = tableName.left(qsizetype(tableNameLength(kVersion7)) - 1);
    std::memcpy(image.data() + tableNameAt, tableName.constData(), std::size_t(tableName.size()));
    std::memcpy(image.data() + namesAt, names.constData(), std::size_t(names.size()));
    std::memcpy(image.data() + sortNameAt, kNewTableSortName, std::strlen(kNewTableSortName));
    JournaledFile::createAtomically(filePath, image);
}

}  // namespace etb::data
