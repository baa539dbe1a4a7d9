// Debian's pxlib, an independent Paradox library, as an oracle for keyed tables: through its
// public API it reads a table with its primary index attached (so that it finds each record's
// data block through the index's level-1 entries), and hands out the index entries it decoded
// from the .PX. pxlib offers no search by key; searchByKey() descends the entries pxlib
// decoded, from its root down, the way an engine looks a key up.
#pragma once

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace etb::testing {

struct PxlibRead {
    struct Row {
        QByteArray record;   // the record's bytes as pxlib returns them
        unsigned block = 0;  // the data block pxlib found it in
    };
    struct Entry {
        int level = 0;
        QByteArray key;
        unsigned block = 0;    // the block it points at
        int count = 0;         // records below it
        unsigned inBlock = 0;  // the index block that holds it
    };
    QStringList messages;  // every error and warning pxlib reported
    bool opened = false;   // both files opened and the index attached
    int numRecords = -1;   // the table's record count, as pxlib reads it
    std::vector<Row> rows;
    std::vector<Entry> index;
    int keySize = 0;
};

namespace pxlib_detail {
inline void report(pxdoc_t*, int type, const char* message, void* data) {
    static_cast<PxlibRead*>(data)->messages
        << QStringLiteral("%1: %2").arg(type).arg(QString::fromLocal8Bit(message));
}
}  // namespace pxlib_detail

inline PxlibRead readWithPxlib(const QString& dbPath, const QString& pxPath) {
    PxlibRead read;
    static const bool booted = (PX_boot(), true);
    (void)booted;
    pxdoc_t* db = PX_new3(pxlib_detail::report, nullptr, nullptr, nullptr, &read);
    pxdoc_t* px = PX_new3(pxlib_detail::report, nullptr, nullptr, nullptr, &read);
    const QByteArray dbName = QFile::encodeName(dbPath);
    const QByteArray pxName = QFile::encodeName(pxPath);
    if (PX_open_file(db, dbName.constData()) == 0 && PX_open_file(px, pxName.constData()) == 0 &&
        PX_read_primary_index(px) == 0 && PX_add_primary_index(db, px) == 0) {
        read.opened = true;
        read.keySize = PX_get_recordsize(px) - 6;
        const auto* entries = static_cast<const pxpindex_t*>(px->px_data);
        for (int i = 0; entries && i < px->px_datalen; ++i)
            read.index.push_back({entries[i].level, QByteArray(entries[i].data, read.keySize),
                                  unsigned(entries[i].blocknumber), entries[i].numrecords,
                                  unsigned(entries[i].myblocknumber)});
        read.numRecords = PX_get_num_records(db);
        QByteArray record(PX_get_recordsize(db), '\0');
        for (int recno = 0; recno < read.numRecords; ++recno) {
            int deleted = 0;
            pxdatablockinfo_t info{};
            if (!PX_get_record2(db, recno, record.data(), &deleted, &info)) {
                read.messages << QStringLiteral("record %1 not read").arg(recno);
                break;
            }
            read.rows.push_back({record, unsigned(info.number)});
        }
    }
    PX_close(db);
    PX_delete(db);
    PX_close(px);
    PX_delete(px);
    return read;
}

// The data block the key belongs in, found by descending pxlib's decoded index from the
// root: in each index block, the last entry whose key is not after it (or the first).
// 0 when the descent fails.
inline unsigned searchByKey(const PxlibRead& read, const QByteArray& key) {
    if (read.index.empty())
        return 0;
    int level = 0;
    for (const PxlibRead::Entry& e : read.index)
        level = std::max(level, e.level);
    unsigned block = 0;  // the index block to look in; the root's entries are the top level
    for (; level >= 1; --level) {
        const PxlibRead::Entry* chosen = nullptr;
        for (const PxlibRead::Entry& e : read.index) {
            if (e.level != level || (block != 0 && e.inBlock != block))
                continue;
            if (!chosen || e.key <= key.left(read.keySize))
                chosen = &e;
            if (e.key > key.left(read.keySize))
                break;
        }
        if (!chosen)
            return 0;
        block = chosen->block;
    }
    return block;
}

}  // namespace etb::testing
