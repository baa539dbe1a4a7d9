// Opening a Paradox table: the header and the chain of blocks checked against the file, and
// the rows read in place. Byte layout: paradox_format.h; values: paradox_codec.h; disk, lock
// and journal: journaled_file.h; changes: paradox_table_writer.cpp.
#include "data/paradox/paradox_table.h"

#include "data/data_error.h"
#include "data/paradox/journaled_file.h"
#include "data/paradox/paradox_codec.h"
#include "data/paradox/paradox_codepage.h"
#include "data/paradox/paradox_format.h"
#include "data/paradox/paradox_table_p.h"
#include "data/paradox/paradox_text_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace etb::data {

using namespace px;

namespace {

// Taken as storedCodePage when the version has no data header; a nonzero code page passed to
// open() is still tried before it.
constexpr int kDosDefaultCodePage = 850;  // 3.x tables store no code page
// Tried last in parseHeader, after the code page given to open() and the stored one;
// contentsForbidChanges refuses changes when the stored page is unknown and none was given.
constexpr int kFallbackCodePage = 1252;   // code page 0 or one we do not know

// A path as the warnings show it.
QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The structural checks in this file end here, and parse() turns range errors from the byte
// readers into the same error, so a bad file surfaces as one kind of DataError.
[[noreturn]] void throwCorrupt(const QString& path, const QString& reason,
                               const QString& detail = {}) {
    throw DataError::notATable(path, reason, detail);
}

// Only the powers of two from 1 to 32 pass; parseHeader multiplies the code by 1024, so code 4
// gives 4096-byte blocks and 32 the largest, 32768.
bool validBlockCode(unsigned code) {
    return code == 1 || code == 2 || code == 3 || code == 4 || code == 8 || code == 16 ||
           code == 32;
}

// Whether the file at path is there and is a file (or a link to one).
bool isFile(const QString& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts; a dangling link, a directory or a
    // failed call gives false.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The extensions of a table's secondary indexes, as the engine names them whatever their case:
// Xnn and Ynn (two hexadecimal digits), XGn and YGn (one).
bool isSecondaryIndexExtension(QStringView extension) {
    const auto upper = [&](qsizetype i) { return extension[i].toUpper(); };
    const auto hex = [&](qsizetype i) {
        const QChar c = upper(i);
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    // The size test runs first so that upper() never indexes past a short extension.
    if (extension.size() != 3 || (upper(0) != QLatin1Char('X') && upper(0) != QLatin1Char('Y')))
        return false;
    // With G second only the third character must be hexadecimal: "XG3" and "xga" pass, "XGZ" does
    // not; otherwise both must be, so "Y0A" passes and "X0G" does not.
    return upper(1) == QLatin1Char('G') ? hex(2) : hex(1) && hex(2);
}

// A code outside these ranges makes parseHeader reject the table before storedSize is asked for
// the field's width.
bool knownType(unsigned code) {
    return (code >= 0x01 && code <= 0x06) || code == 0x09 || (code >= 0x0C && code <= 0x10) ||
           (code >= 0x14 && code <= 0x18);
}

}  // namespace

// The header must be read first: walkChain relies on blockSize, recordSize and the header copy
// that parseHeader sets.
void ParadoxTable::Impl::parse() {
    try {
        parseHeader();
        // Nothing is kept yet, so every byte of the file counts as held.
        walkChain(fileSize);
    } catch (const RangeError& error) {
        throwCorrupt(path, QStringLiteral("une structure dépasse la fin du fichier"),
                     QStringLiteral("offset %1, size %2").arg(error.offset()).arg(error.size()));
    }
}

void ParadoxTable::Impl::parseHeader() {
    // Checked before any read from b, so the fixed header's reads all fall inside the file.
    if (fileSize < qint64(kFixedHeaderEnd))
        throwCorrupt(path, QStringLiteral("le fichier est trop court"),
                     QStringLiteral("%1 bytes").arg(fileSize));
    const Bytes b{onDisk.data(), std::size_t(fileSize)};
    recordSize = int(get_u16_le(b, kRecordSize));
    headerSize = int(get_u16_le(b, kHeaderSize));
    fileType = int(get_u8(b, kFileType));
    const unsigned blockCode = get_u8(b, kBlockCode);
    version = int(get_u8(b, kFileVersion));
    // Type 0 is the one isKeyed() reports as keyed; any other type besides 2 is refused.
    if (fileType != 0 && fileType != 2)
        throwCorrupt(path, QStringLiteral("ce n'est pas le fichier de données d'une table"),
                     QStringLiteral("file type %1").arg(fileType));
    if (version < 3 || version > 12)
        throwCorrupt(path, QStringLiteral("version de format inconnue"),
                     QStringLiteral("version byte %1").arg(version));
    if (!validBlockCode(blockCode))
        throwCorrupt(path, QStringLiteral("taille de bloc impossible"),
                     QStringLiteral("block code %1").arg(blockCode));
    // For example a block code of 2 gives 2048-byte blocks.
    blockSize = int(blockCode) * 1024;
    const int numFields = int(get_u16_le(b, kNumFields));
    // The field count must lie in 1..255; the descriptors after base take two bytes each (type,
    // then size).
    if (numFields < 1 || numFields > 255)
        throwCorrupt(path, QStringLiteral("nombre de champs impossible"),
                     QStringLiteral("%1 fields").arg(numFields));
    const std::size_t base = hasDataHeader(version) ? kDataHeaderEnd : kFixedHeaderEnd;
    if (headerSize > fileSize)
        throwCorrupt(path, QStringLiteral("l'en-tête dépasse la fin du fichier"),
                     QStringLiteral("header size %1, file size %2").arg(headerSize).arg(fileSize));
    // With 3 fields the header must reach at least base + 6 bytes, or the descriptor reads below
    // would leave it.
    if (std::size_t(headerSize) < base + 2 * std::size_t(numFields))
        throwCorrupt(path, QStringLiteral("l'en-tête est trop court"),
                     QStringLiteral("header size %1").arg(headerSize));
    // The header is held apart from onDisk, so aboutToChange never has to keep it when the file is
    // written.
    header = QByteArray(reinterpret_cast<const char*>(b.data()), headerSize);
    const Bytes head = headerBytes();

    const std::uint32_t encryption1 = get_u32_le(head, kEncryption1);
    // With a data header, a nonzero second word or a first word other than 0 or the version-4
    // marker means a password; older versions only look at the first word.
    const bool encrypted = hasDataHeader(version)
                               ? (get_u32_le(head, kEncryption2) != 0 ||
                                  (encryption1 != 0 && encryption1 != kEncryptionMarkerV4))
                               : encryption1 != 0;
    if (encrypted)
        throwCorrupt(path, QStringLiteral("la table est chiffrée par un mot de passe"),
                     QStringLiteral("encrypted"));

    if (version >= 4) {
        const unsigned realHeaderSize = get_u16_le(head, kRealHeaderSize);
        if (realHeaderSize > unsigned(headerSize))
            throwCorrupt(path, QStringLiteral("l'en-tête est incohérent"),
                         QStringLiteral("real header size %1 > header size %2")
                             .arg(realHeaderSize)
                             .arg(headerSize));
    }

    storedCodePage =
        hasDataHeader(version) ? int(get_u16_le(head, kCodePage)) : kDosDefaultCodePage;
    // codePage is set before parse() only when open() was given a nonzero page, and that choice
    // wins; then the stored page, then the fallback.
    if (!codePage)
        codePage = ParadoxCodePage::find(storedCodePage);
    if (!codePage)
        codePage = ParadoxCodePage::find(kFallbackCodePage);

    fields.resize(std::size_t(numFields));
    offsets.resize(std::size_t(numFields));
    // Offsets are the running sum of widths: fields 10, 8 and 4 bytes wide sit at 0, 10 and 18,
    // and the sum 22 must equal recordSize.
    std::size_t sum = 0;
    for (int i = 0; i < numFields; ++i) {
        const unsigned type = get_u8(head, base + 2 * std::size_t(i));
        const int sizeByte = int(get_u8(head, base + 2 * std::size_t(i) + 1));
        if (!knownType(type))
            throwCorrupt(path, QStringLiteral("type de champ inconnu"),
                         QStringLiteral("field %1: type 0x%2")
                             .arg(i + 1)
                             .arg(type, 2, 16, QLatin1Char('0')));
        ParadoxField& field = fields[std::size_t(i)];
        field.type = static_cast<ParadoxType>(type);
        field.size = sizeByte;
        const int width = storedSize(field.type, sizeByte);
        // storedSize gives a negative width for a size byte the type cannot have.
        if (width < 0)
            throwCorrupt(path, QStringLiteral("taille de champ impossible"),
                         QStringLiteral("field %1: type 0x%2 size %3")
                             .arg(i + 1)
                             .arg(type, 2, 16)
                             .arg(sizeByte));
        offsets[std::size_t(i)] = sum;
        sum += std::size_t(width);
        // Only the first AutoIncrement field is remembered.
        if (field.type == ParadoxType::AutoIncrement && autoIncField < 0)
            autoIncField = i;
    }
    if (recordSize <= 0 || sum != std::size_t(recordSize))
        throwCorrupt(path,
                     QStringLiteral("la taille des enregistrements ne correspond pas aux champs"),
                     QStringLiteral("record size %1, fields %2").arg(recordSize).arg(sum));
    // A record must fit in a block after its header, or a block could hold no record at all.
    if (recordSize > blockSize - int(kBlockHeaderSize))
        throwCorrupt(
            path, QStringLiteral("un enregistrement ne tient pas dans un bloc"),
            QStringLiteral("record size %1, block size %2").arg(recordSize).arg(blockSize));

    // The field names follow, each ended by a NUL, in field order; their start is found by fixed
    // arithmetic from base, the field count and the version's table name length.
    std::size_t pos = base + 6 * std::size_t(numFields) + 4 + tableNameLength(version);
    for (ParadoxField& field : fields) {
        const std::size_t start = pos;
        // A name with no NUL before the end of the header makes the reader run past head, which
        // parse() turns into a corrupt-table error.
        while (get_u8(head, pos) != 0)
            ++pos;
        field.name = codePage->decode(reinterpret_cast<const char*>(head.data() + start),
                                      qsizetype(pos - start));
        ++pos;
    }
    if (hasDataHeader(version)) {
        // The language driver's name; one that cannot be read names no order we know.
        std::size_t at = kDataHeaderVersion + get_u16_le(head, kSortNameOffset);
        const std::size_t start = at;
        while (at < head.size() && head[at] != 0 && at - start < 32)
            ++at;
        // Accepted only if a NUL ends it within 32 bytes and it is not empty: 32 bytes with no
        // NUL, or a NUL at the start, give "?".
        sortName = at < head.size() && head[at] == 0 && at > start
                       ? QString::fromLatin1(reinterpret_cast<const char*>(head.data() + start),
                                             qsizetype(at - start))
                       : QStringLiteral("?");
    }
}

// Rebuilds chain and rows from scratch by following each block's next link from the header's first
// block; heldBytes limits which bytes count as present.
void ParadoxTable::Impl::walkChain(qint64 heldBytes) {
    // About 4 MB of blocks between releases: 1024 blocks of 4096 bytes, or 128 of 32768, never
    // fewer than one.
    const std::size_t kBlocksBetweenReleases =
        std::max<std::size_t>(1, std::size_t(4 << 20) / std::size_t(std::max(blockSize, 1)));
    const unsigned fileBlocks = get_u16_le(headerBytes(), kFileBlocks);
    unsigned number = get_u16_le(headerBytes(), kFirstBlock);
    // Cursors compare their generation with this one, so every cursor placed before a new walk
    // places itself again.
    ++generation;
    chain.clear();
    rows = 0;
    cutShort = false;
    // Indexed by block number from 1; slot 0 stays unused because number 0 ends the chain.
    inChain.assign(std::size_t(fileBlocks) + 1, false);
    // Reserved for as many blocks as the held bytes could hold, clamped to the header's block
    // count.
    chain.reserve(std::size_t(std::clamp<qint64>(
        (heldBytes - headerSize) / std::max(blockSize, 1) + 1, 0, qint64(fileBlocks))));
    const int cap = capacity();
    while (number != 0) {
        // A number beyond the header's count, or one already seen, would read outside the blocks
        // or loop forever.
        if (number > fileBlocks)
            throwCorrupt(
                path,
                QStringLiteral("la chaîne des blocs désigne un bloc au-delà de la fin du fichier"),
                QStringLiteral("block %1, header says %2 blocks").arg(number).arg(fileBlocks));
        if (inChain[number])
            throwCorrupt(path, QStringLiteral("la chaîne des blocs forme une boucle"),
                         QStringLiteral("block %1 reached twice").arg(number));
        inChain[number] = true;
        // A file cut short: what the chain holds from a block whose header is missing on is
        // unknown, and the records it lacks are not rows.
        const qint64 offset = qint64(blockOffset(number));
        const qint64 present = heldBytes - offset;
        if (present < qint64(kBlockHeaderSize)) {
            cutShort = true;
            break;
        }
        // A partly present last block gets a zero-padded copy unless it is already kept or
        // changed, so record() never reads beyond the file.
        if (present < blockSize && !changed.count(number) && !kept.count(number)) {
            // Some files end before the nominal end of their last block: the rest of that
            // block reads as zeros, but only bytes the file holds are ever taken for records.
            QByteArray padded(blockSize, '\0');
            std::memcpy(padded.data(), onDisk.data() + offset,
                        std::size_t(std::min<qint64>(present, onDisk.size() - offset)));
            kept.emplace(number, std::move(padded));
        }
        // The block header's signed size at offset 4: -recordSize means an empty block, and n *
        // recordSize means n + 1 records, so 0 is one record and 2 * recordSize three.
        const int add = get_i16_le(block(number), 4);
        int count = 0;
        if (add < 0) {
            if (add != -recordSize)
                throwCorrupt(
                    path, QStringLiteral("un bloc annonce un nombre d'enregistrements impossible"),
                    QStringLiteral("block %1: addDataSize %2").arg(number).arg(add));
        } else {
            // Not a whole number of records, or more than capacity() allows, means the block
            // header is damaged.
            if (add % recordSize != 0 || add / recordSize + 1 > cap)
                throwCorrupt(
                    path,
                    QStringLiteral(
                        "un bloc annonce plus d'enregistrements qu'il ne peut en contenir"),
                    QStringLiteral("block %1: addDataSize %2, capacity %3")
                        .arg(number)
                        .arg(add)
                        .arg(cap));
            count = add / recordSize + 1;
        }
        // Records wholly inside the file: if it ends two and a half records into the block, whole
        // is 2 and the block's count is cut to that.
        const qint64 whole = (present - qint64(kBlockHeaderSize)) / recordSize;
        if (count > whole) {
            count = int(whole);
            cutShort = true;
        }
        // firstRow is the running total, so blocks stay sorted by first row, which locate() relies
        // on; an empty block shares its firstRow with the next one.
        chain.push_back({number, rows, count});
        rows += count;
        number = nextOf(number);
        // Reading each block's head brings in every page of the file: they go back to the
        // system as the walk goes, so that it never holds the whole file.
        if (chain.size() % kBlocksBetweenReleases == 0)
            onDisk.releaseResident();
    }
    // Chain indices from before the walk no longer mean the same blocks.
    hint = 0;
}

// Gives why the table's contents forbid changes, or an empty string; the checks run in order and
// the first that fails gives the reason.
QString ParadoxTable::Impl::contentsForbidChanges(int codePageOverride) const {
    const Bytes h = headerBytes();
    if (get_u8(h, kWriteProtected) != 0)
        return QStringLiteral("elle est protégée en écriture");
    // Text read through the fallback page may be wrong; writing it back would spoil it.
    if (codePageOverride == 0 && !ParadoxCodePage::find(storedCodePage))
        return QStringLiteral("sa page de code (%1) n'est pas prise en charge").arg(storedCodePage);
    if (get_u8(h, kModifiedFlags1) != 0 || get_u8(h, kModifiedFlags2) != 0)
        return QStringLiteral("elle doit être reconstruite");
    if (cutShort)
        return QStringLiteral("le fichier s'arrête avant la fin de ses enregistrements");
    const unsigned fileBlocks = get_u16_le(h, kFileBlocks);
    // Blocks whose header the file holds.
    const qint64 present = fileSize < headerSize + qint64(kBlockHeaderSize)
                               ? 0
                               : (fileSize - headerSize - qint64(kBlockHeaderSize)) / blockSize + 1;
    if (fileBlocks > present)
        return QStringLiteral("des blocs manquent à la fin du fichier");
    // Marks chain blocks, then walks the free list; a free block beyond the count, in the chain or
    // reached twice is damage, which also stops a free list that loops.
    std::vector<bool> used(std::size_t(fileBlocks) + 1, false);
    for (const Block& b : chain)
        used[b.number] = true;
    unsigned number = get_u16_le(h, kFirstFreeBlock);
    while (number != 0) {
        if (number > fileBlocks || used[number])
            return QStringLiteral("la liste des blocs libres est endommagée");
        used[number] = true;
        number = nextOf(number);
    }
    return {};
}

// Called only when opening for writing a keyed table that is otherwise writable; on each failure
// it sets readOnlyReason and leaves index unset or resets it.
void ParadoxTable::Impl::openIndex() {
    keyOrder = ParadoxKeyOrder(fields, offsets, int(get_u16_le(headerBytes(), kPrimaryKeyFields)),
                               int(get_u8(headerBytes(), kSortOrder)), sortName);
    if (!keyOrder.orderable()) {
        readOnlyReason = keyOrder.unorderableReason();
        return;
    }
    // The index files beside the table, found as the table's own name is: case-blind.
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    QString indexName;
    QStringList secondaries;
    // Only entries spelled as the table's base name, a dot and an extension, whatever their case:
    // beside ORDERS.DB, orders.px is the primary index and Orders.X0A a secondary one.
    for (const QString& entry : info.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        if (entry.size() <= base.size() || entry[base.size()] != QLatin1Char('.') ||
            QStringView(entry).left(base.size()).compare(base, Qt::CaseInsensitive) != 0)
            continue;
        const QStringView extension = QStringView(entry).mid(base.size() + 1);
        if (extension.compare(QLatin1String("PX"), Qt::CaseInsensitive) == 0)
            indexName = entry;
        else if (isSecondaryIndexExtension(extension))
            secondaries << entry;
    }
    if (!secondaries.isEmpty()) {
        // Sorted so the message lists the secondary indexes in the same order whatever the
        // directory gives.
        secondaries.sort();
        readOnlyReason =
            QStringLiteral(
                "elle a des index secondaires (%1), que ce programme ne "
                "sait pas tenir à jour")
                .arg(QStringLiteral("« %1 »").arg(secondaries.join(QStringLiteral(" », « "))));
        return;
    }
    // When none was found the message names the file under the expected spelling.
    const QString shownIndex = indexName.isEmpty() ? base + QStringLiteral(".PX") : indexName;
    if (indexName.isEmpty()) {
        readOnlyReason = QStringLiteral("son index primaire « %1 » est absent").arg(shownIndex);
        return;
    }
    file->openCompanion(info.absoluteDir().filePath(indexName));
    // The companion may make the file read-only, so its own reason is taken over.
    if (!file->writable()) {
        readOnlyReason = file->readOnlyReason();
        return;
    }
    QString detail;
    index = ParadoxIndex::read(file->readCompanion(), fields, keyOrder, detail);
    if (!index) {
        readOnlyReason = QStringLiteral("son index primaire « %1 » est endommagé").arg(shownIndex);
        return;
    }
    // Any difference between the index's view of the blocks and the chain just walked drops the
    // index rather than risk updating a wrong one.
    if (!index->differenceFrom(indexedChain()).isEmpty()) {
        index.reset();
        readOnlyReason = QStringLiteral("son index primaire « %1 » ne correspond pas à ses données")
                             .arg(shownIndex);
    }
}

// Each chain block with its record count and its first record, in chain order, as ParadoxIndex
// compares them.
std::vector<ParadoxIndex::DataBlock> ParadoxTable::Impl::indexedChain() const {
    std::vector<ParadoxIndex::DataBlock> blocks;
    blocks.reserve(chain.size());
    for (const Block& block : chain)
        blocks.push_back({block.number, block.count, record(block.number, 0)});
    return blocks;
}

// Expects 0 <= row < rows (callers run checkRow first); tries the last block used and the one
// after it, so reading row after row costs no search.
std::pair<std::size_t, int> ParadoxTable::Impl::locate(qint64 row) const {
    if (hint < chain.size()) {
        const Block& guess = chain[hint];
        if (row >= guess.firstRow && row < guess.firstRow + guess.count)
            return {hint, int(row - guess.firstRow)};
        if (hint + 1 < chain.size()) {
            const Block& next = chain[hint + 1];
            if (row >= next.firstRow && row < next.firstRow + next.count) {
                hint = hint + 1;
                return {hint, int(row - next.firstRow)};
            }
        }
    }
    // Otherwise the last block whose firstRow is at most row: with first rows 0, 5 and 9, row 7
    // finds the block at 9, steps back to index 1, and gives slot 2; among equal first rows it
    // picks the last, which skips empty blocks.
    auto it =
        std::upper_bound(chain.begin(), chain.end(), row,
                         [](qint64 value, const Block& block) { return value < block.firstRow; });
    hint = std::size_t(it - chain.begin()) - 1;
    return {hint, int(row - chain[hint].firstRow)};
}

void ParadoxTable::Impl::checkRow(qint64 row, bool allowEnd) const {
    // With allowEnd the position just after the last row is accepted too; a negative row never is.
    if (row < 0 || row > rows || (row == rows && !allowEnd))
        throw DataError::rowMissing(row, rows, path);
}

void ParadoxTable::Impl::checkField(int field) const {
    if (field < 0 || std::size_t(field) >= fields.size())
        throw DataError::fieldNumberMissing(field, path);
}

// Alpha fields are looked up in the text cache by their stored bytes first, and a cached null text
// gives an invalid QVariant; the rest go through decodeValue with the whole record.
QVariant ParadoxTable::Impl::decodeField(std::size_t field,
                                         const unsigned char* recordBytes) const {
    const ParadoxField& f = fields[field];
    const std::size_t at = offsets[field];
    if (f.type == ParadoxType::Alpha) {
        if (const QString* text = textCache().find(recordBytes + at, f.size))
            return text->isNull() ? QVariant() : QVariant(*text);
    }
    return decodeValue(f, Bytes(recordBytes, std::size_t(recordSize)), at, *codePage);
}

ParadoxTable::Impl::~Impl() {
    // Only read-only opens register a watch, but clearing it stops the file from calling into an
    // Impl that is gone.
    if (file)
        file->watch(nullptr);
}

// Copies a chain block out of onDisk before its bytes change or vanish; blocks not in the chain,
// already kept or starting beyond the loaded bytes are left alone.
void ParadoxTable::Impl::keep(unsigned number) {
    if (number >= inChain.size() || !inChain[number] || kept.count(number))
        return;
    const qint64 offset = qint64(blockOffset(number));
    if (offset >= onDisk.size())
        return;
    // Zero-padded when the file ends inside the block, as walkChain pads a short last block.
    QByteArray copy(blockSize, '\0');
    std::memcpy(copy.data(), onDisk.data() + offset,
                std::size_t(std::min<qint64>(blockSize, onDisk.size() - offset)));
    kept.emplace(number, std::move(copy));
    ++generation;  // cursors standing in the block read the copy from now on
}

// Keeps every chain block the byte range touches: with a 2048-byte header and 4096-byte blocks,
// offset 6000 and size 3000 give blocks (3952 / 4096) + 1 = 1 through (6951 / 4096) + 1 = 2.
void ParadoxTable::Impl::aboutToChange(qint64 offset, qint64 size) {
    // The header is a copy already; the blocks of the chain the bytes fall in are kept.
    const qint64 end = offset + size;
    // A range that ends inside the header, is empty, or comes before any chain walk needs no copy.
    if (size <= 0 || end <= headerSize || inChain.empty())
        return;
    const qint64 first = (std::max<qint64>(offset, headerSize) - headerSize) / blockSize + 1;
    const qint64 last =
        std::min<qint64>((end - 1 - headerSize) / blockSize + 1, qint64(inChain.size()) - 1);
    for (qint64 number = first; number <= last; ++number)
        keep(unsigned(number));
}

void ParadoxTable::Impl::aboutToShrink(qint64 newSize) {
    // Blocks past the new end could no longer be read in place (a mapping past the end of a
    // file faults).
    const qint64 first = newSize <= headerSize ? 1 : (newSize - headerSize) / blockSize + 1;
    for (qint64 number = first; number < qint64(inChain.size()); ++number)
        keep(unsigned(number));
}

ParadoxTable::ParadoxTable(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ParadoxTable::~ParadoxTable() = default;

std::unique_ptr<ParadoxTable> ParadoxTable::open(const QString& filePath, Access access) {
    return open(filePath, access, 0);
}

// A codePage of 0 means none was asked for; an unknown nonzero one is refused before the file is
// opened.
std::unique_ptr<ParadoxTable> ParadoxTable::open(const QString& filePath, Access access,
                                                 int codePage) {
    auto impl = std::make_unique<Impl>();
    impl->path = filePath;
    if (codePage != 0) {
        impl->codePage = ParadoxCodePage::find(codePage);
        if (!impl->codePage)
            throw DataError::unknownCodePage(codePage, filePath);
    }
    impl->file = JournaledFile::open(
        filePath, access == Access::Write ? JournaledFile::Mode::Write : JournaledFile::Mode::Read);
    JournaledFile& file = *impl->file;
    impl->fileSize = file.size();
    // A table cannot be larger than its header plus 65535 blocks of 32 KB.
    if (impl->fileSize > 0x10000 + qint64(kMaxBlockNumber) * 32 * 1024)
        throwCorrupt(filePath, QStringLiteral("le fichier est trop grand"));
    if (int rc = impl->onDisk.load(file.descriptor(), impl->fileSize))
        throw DataError::cannotRead(filePath, rc, "pread");
    impl->warnings << file.warnings();
    impl->parse();

    // A count that differs from the rows walked only warns; a file cut short warns instead and
    // already forbids changes.
    const unsigned numRecords = get_u32_le(impl->headerBytes(), kNumRecords);
    if (impl->cutShort) {
        impl->warnings << QStringLiteral(
                              "Le fichier de la table « %1 » s'arrête avant la fin de ses "
                              "enregistrements : seuls les %2 enregistrements qu'il contient en "
                              "entier sont lus, et la table ne peut pas être modifiée.")
                              .arg(shown(filePath))
                              .arg(impl->rows);
    } else if (qint64(numRecords) != impl->rows) {
        impl->warnings << QStringLiteral(
                              "La table « %1 » annonce %2 enregistrements mais en contient %3.")
                              .arg(shown(filePath))
                              .arg(numRecords)
                              .arg(impl->rows);
    }
    // The legacy engine's lock files are left alone; they only hint that it may be using
    // the directory (they also survive its crashes, so they do not stop us).
    const QDir directory = QFileInfo(filePath).absoluteDir();
    // Each lock file present adds a warning; neither stops the open.
    for (const QString& entry : {QStringLiteral("PARADOX.LCK"), QStringLiteral("PDOXUSRS.LCK")}) {
        if (!isFile(directory.filePath(entry)))
            continue;
        impl->warnings
            << QStringLiteral(
                   "Le fichier %1 est présent à côté de « %2 » : un autre programme utilise "
                   "peut-être cette table.")
                   .arg(entry, shown(filePath));
    }
    const QString contentsReason = impl->contentsForbidChanges(codePage);
    // When the file itself cannot be written its reason wins over what the contents say.
    impl->readOnlyReason = file.writable() ? contentsReason : file.readOnlyReason();
    // Only a writer that may change the table cuts off blocks past the counted size; if cutBack
    // fails, fileSize and the loaded bytes stay as they were.
    if (access == Access::Write && file.writable() && contentsReason.isEmpty() &&
        impl->fileSize > impl->countedSize()) {
        // Blocks past those the header counts are the trace of an append that stopped before
        // it counted them. Readers go by the header's count and never look there; the writer
        // cuts them off before it adds blocks of its own. A reader leaves the file as it is:
        // opening a table to read it never changes it.
        const qint64 counted = impl->countedSize();
        if (file.cutBack(counted) == 0) {
            impl->fileSize = counted;
            if (int rc = impl->onDisk.load(file.descriptor(), counted))
                throw DataError::cannotRead(filePath, rc, "pread");
        }
    }
    // The checks read the head of every block: the pages they brought in go back to the
    // system (the rows are read where they lie, as they are needed).
    impl->onDisk.releaseResident();
    // A reader is told of the file's changes through watch; a writer of a keyed, writable table
    // opens its primary index instead.
    if (access == Access::Read)
        file.watch(impl.get());
    else if (impl->keyed() && impl->readOnlyReason.isEmpty())
        impl->openIndex();
    return std::unique_ptr<ParadoxTable>(new ParadoxTable(std::move(impl)));
}

const QString& ParadoxTable::filePath() const {
    return m_impl->path;
}
int ParadoxTable::fileVersion() const {
    return m_impl->version;
}
int ParadoxTable::codePage() const {
    // The page in use, which may be the one asked for or the fallback rather than the stored one.
    return m_impl->codePage->number();
}
bool ParadoxTable::isKeyed() const {
    return m_impl->fileType == 0;
}
bool ParadoxTable::canWrite() const {
    return m_impl->readOnlyReason.isEmpty();
}
QString ParadoxTable::readOnlyReason() const {
    return m_impl->readOnlyReason;
}
const QStringList& ParadoxTable::warnings() const {
    return m_impl->warnings;
}
const std::vector<ParadoxField>& ParadoxTable::fields() const {
    return m_impl->fields;
}

// Names compare case-blind; the first match wins, and -1 means none.
int ParadoxTable::fieldIndex(const QString& name) const {
    for (std::size_t i = 0; i < m_impl->fields.size(); ++i) {
        if (m_impl->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

qint64 ParadoxTable::rowCount() const {
    return m_impl->rows;
}

// Row, then field, are checked before any bytes are read, so a bad row is reported before a bad
// field.
QVariant ParadoxTable::value(qint64 row, int field) const {
    const Impl& d = *m_impl;
    d.checkRow(row, false);
    d.checkField(field);
    const auto [index, slot] = d.locate(row);
    return d.decodeField(std::size_t(field), d.record(d.chain[index].number, slot));
}

// Decodes every field of the row, in field order, through the same path as value().
ParadoxRow ParadoxTable::row(qint64 row) const {
    const Impl& d = *m_impl;
    d.checkRow(row, false);
    const auto [index, slot] = d.locate(row);
    const unsigned char* start = d.record(d.chain[index].number, slot);
    ParadoxRow values;
    values.reserve(d.fields.size());
    for (std::size_t i = 0; i < d.fields.size(); ++i)
        values.push_back(d.decodeField(i, start));
    return values;
}

// Encodes into a zeroed scratch record so that encodeValue raises its error for a value the field
// cannot store; the table is not touched.
void ParadoxTable::checkValue(int field, const QVariant& value) const {
    const Impl& d = *m_impl;
    d.checkField(field);
    QByteArray scratch(d.recordSize, '\0');
    encodeValue(d.fields[std::size_t(field)], value,
                {reinterpret_cast<unsigned char*>(scratch.data()), std::size_t(scratch.size())},
                d.offsets[std::size_t(field)], *d.codePage, d.path);
}

}  // namespace etb::data
