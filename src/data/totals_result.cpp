// The totals-and-rows statement in one pass. See totals_result.h.
//
// The pass reads each row's texts as their stored bytes in one word (ParadoxRowCursor::
// textWord), finds the row's group from its word, and appends the row to the group. The
// smallest texts are chosen by an order key made from the word itself when the text is ASCII
// and the code page writes ASCII as ASCII (its bytes are then its UTF-8), else from the text
// decoded once per distinct word. Sorting the groups at the end is all the ordering there is:
// within a group the rows stay in table order. Texts are decoded when the result is read.
#include "data/totals_result.h"

#include "data/data_error.h"
#include "data/file_stamp.h"
#include "data/paradox/paradox_codepage.h"
#include "data/paradox/paradox_row_cursor.h"
#include "data/paradox/paradox_table.h"
#include "data/paradox/word_key_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

namespace etb::data {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// A word's bytes, first byte first, and how many there are before the first NUL.
int wordBytes(std::uint64_t word, char (&bytes)[8]) {
    int size = 0;
    for (; size < 8 && (word >> (8 * size)) & 0xFF; ++size)
        bytes[size] = char((word >> (8 * size)) & 0xFF);
    return size;
}

// Whether the page decodes every byte 0x01 to 0x7F as the same ASCII character.
bool writesAsciiAsAscii(const ParadoxCodePage& page) {
    char ascii[127];
    for (int i = 0; i < 127; ++i)
        ascii[i] = char(i + 1);
    const QString decoded = page.decode(ascii, sizeof ascii);
    if (decoded.size() != qsizetype(sizeof ascii))
        return false;
    for (int i = 0; i < 127; ++i) {
        if (decoded[i].unicode() != char16_t(i + 1))
            return false;
    }
    return true;
}

// Where a text stands in SQLite's BINARY order: its first 8 UTF-8 bytes, first byte highest,
// padded with zeros (a text before the longer ones it begins); when it has more bytes, equal
// keys are told apart by the whole texts.
struct OrderKey {
    std::uint64_t bytes = 0;
    bool beyond = false;
};

OrderKey orderKeyOf(const QByteArray& utf8) {
    OrderKey key;
    const auto size = std::min<qsizetype>(utf8.size(), 8);
    for (qsizetype i = 0; i < size; ++i)
        key.bytes |= std::uint64_t(static_cast<unsigned char>(utf8[i])) << (56 - 8 * i);
    key.beyond = utf8.size() > 8;
    return key;
}

// Whether a comes before b in SQLite's BINARY order: byte by byte, unsigned, a text before
// the longer ones it begins.
bool bytesBefore(QByteArrayView a, QByteArrayView b) {
    const int order = std::memcmp(a.data(), b.data(), std::size_t(std::min(a.size(), b.size())));
    return order != 0 ? order < 0 : a.size() < b.size();
}

}  // namespace

// Decoded texts by word, made as the result is read.
struct TotalsResult::Texts {
    struct Text {
        QString text;
        QByteArray utf8;
    };
    WordKeyTable<quint32> indexOf{8};
    std::vector<Text> texts;
};

class TotalsResult::Pass {
public:
    Pass(TotalsResult& result, const ParadoxCodePage& page)
        : m_result(result), m_page(page), m_asciiAsAscii(writesAsciiAsAscii(page)) {}

    // The index of the group of a group text's word, made on first sight.
    std::size_t groupOf(Word word) {
        if (word == m_lastGroupWord && m_lastGroup < m_states.size())
            return m_lastGroup;
        m_lastGroupWord = word;
        if (word == 0) {
            if (m_blankGroup < 0)
                m_blankGroup = std::ptrdiff_t(addGroup(0));
            return m_lastGroup = std::size_t(m_blankGroup);
        }
        if (const quint32* index = m_groupOfWord.find(word))
            return m_lastGroup = *index;
        const std::size_t index = addGroup(word);
        m_groupOfWord.insert(word) = quint32(index);
        return m_lastGroup = index;
    }

    // Appends a row to the group, returning where its values go.
    Row& append(std::size_t group, bool blankAmount) {
        State& state = m_states[group];
        Group& g = m_result.m_groups[group];
        if (state.used == kChunkRows || !state.chunk) {
            g.chunks.push_back(std::make_unique_for_overwrite<Chunk>());
            state.chunk = g.chunks.back().get();
            state.used = 0;
        }
        if (blankAmount)
            state.chunk->blankAmount[state.used / 64] |= std::uint64_t(1) << (state.used % 64);
        ++g.count;
        return state.chunk->rows[state.used++];
    }

    // Keeps word as the group's smallest first (which == 0) or second text if it sorts before.
    void offerSmallest(std::size_t group, int which, Word word) {
        State& state = m_states[group];
        Group& g = m_result.m_groups[group];
        Word& smallest = which == 0 ? g.minFirst : g.minSecond;
        if (word == 0 || word == smallest)
            return;
        OrderKey& smallestKey = state.smallest[which];
        const OrderKey key = orderKeyOf(word);
        if (smallest == 0 || before(key, word, smallestKey, smallest)) {
            smallest = word;
            smallestKey = key;
        }
    }

    const QByteArray& utf8Of(Word word) { return decoded(word).utf8; }

private:
    struct State {
        Chunk* chunk = nullptr;  // the group's last chunk
        std::size_t used = 0;    // rows in it
        OrderKey smallest[2];    // the order keys of the group's minFirst and minSecond
    };
    struct Decoded {
        QByteArray utf8;
        OrderKey key;
    };

    std::size_t addGroup(Word word) {
        Group& group = m_result.m_groups.emplace_back();
        group.text = word;
        group.passIndex = m_result.m_groups.size() - 1;
        m_states.emplace_back();
        return m_states.size() - 1;
    }

    OrderKey orderKeyOf(Word word) {
        // An ASCII text's bytes are its UTF-8: the key is the word, first byte highest.
        if (m_asciiAsAscii && (word & kHighBits) == 0)
            return {__builtin_bswap64(word), false};
        return decoded(word).key;
    }

    bool before(const OrderKey& a, Word wordA, const OrderKey& b, Word wordB) {
        if (a.bytes != b.bytes)
            return a.bytes < b.bytes;
        if (!a.beyond && !b.beyond)
            return false;
        return utf8Of(wordA) < utf8Of(wordB);
    }

    const Decoded& decoded(Word word) {
        if (const quint32* index = m_decodedIndex.find(word))
            return m_decoded[*index];
        char bytes[8];
        const int size = wordBytes(word, bytes);
        Decoded added;
        added.utf8 = m_page.decode(bytes, size).toUtf8();
        added.key = ::etb::data::orderKeyOf(added.utf8);
        m_decodedIndex.insert(word) = quint32(m_decoded.size());
        m_decoded.push_back(std::move(added));
        return m_decoded.back();
    }

    TotalsResult& m_result;
    const ParadoxCodePage& m_page;
    const bool m_asciiAsAscii;
    std::vector<State> m_states;  // by group index, beside m_result.m_groups
    WordKeyTable<quint32> m_groupOfWord{6};
    std::ptrdiff_t m_blankGroup = -1;
    Word m_lastGroupWord = 0;
    std::size_t m_lastGroup = std::size_t(-1);
    WordKeyTable<quint32> m_decodedIndex{8};  // words decoded for their order
    std::deque<Decoded> m_decoded;            // stays put as it grows
};

TotalsResult::TotalsResult() : m_texts(std::make_unique<Texts>()) {}

TotalsResult::~TotalsResult() = default;

std::unique_ptr<TotalsResult> TotalsResult::compute(const ParadoxTable& table,
                                                    const Columns& columns) {
    Computation computation(table, columns);
    computation.step(std::numeric_limits<qint64>::max());
    return computation.finish();
}

TotalsResult::Computation::Computation(const ParadoxTable& table, const Columns& columns)
    : m_result(new TotalsResult), m_columns(columns) {
    m_result->m_codePage = ParadoxCodePage::find(table.codePage());
    if (!m_result->m_codePage)
        throw DataError::unknownCodePage(table.codePage(), table.filePath());
    m_pass = std::make_unique<Pass>(*m_result, *m_result->m_codePage);
    m_rows = std::make_unique<ParadoxRowCursor>(table);
    m_result->m_groupOfRow.reserve(std::size_t(table.rowCount()));
}

TotalsResult::Computation::~Computation() = default;

bool TotalsResult::Computation::step(qint64 rowCount) {
    TotalsResult& result = *m_result;
    Pass& pass = *m_pass;
    ParadoxRowCursor& rows = *m_rows;
    const Columns& columns = m_columns;
    for (qint64 read = 0; read < rowCount && !rows.atEnd(); ++read, rows.next()) {
        const std::size_t group = pass.groupOf(rows.textWord(columns.group));
        result.m_groupOfRow.push_back(std::uint32_t(group));
        const Word first = rows.textWord(columns.first);
        const Word second = rows.textWord(columns.second);
        double amount = 0.0;
        // SQLite takes a NaN for NULL: such an amount is blank as a blank one.
        const bool blankAmount = !rows.number(columns.amount, amount) || std::isnan(amount);
        Row& row = pass.append(group, blankAmount);
        row.first = first;
        row.second = second;
        row.amount = amount;
        pass.offerSmallest(group, 0, first);
        pass.offerSmallest(group, 1, second);
        if (!blankAmount) {
            // As SQLite's sum() over doubles: a plain running sum from 0.0, in table order.
            Group& g = result.m_groups[group];
            g.sum += amount;
            g.summed = true;
        }
    }
    return rows.atEnd();
}

void TotalsResult::Computation::readFrom(const ParadoxTable& table) {
    m_rows = std::make_unique<ParadoxRowCursor>(table, m_rows->row());
}

std::unique_ptr<TotalsResult> TotalsResult::Computation::finish() {
    TotalsResult& result = *m_result;
    Pass& pass = *m_pass;
    // Blank first, then by the UTF-8 bytes (QByteArray compares them unsigned, a text before
    // the longer ones it begins).
    std::sort(result.m_groups.begin(), result.m_groups.end(),
              [&pass](const Group& a, const Group& b) {
                  if ((a.text == 0) != (b.text == 0))
                      return a.text == 0;
                  return pass.utf8Of(a.text) < pass.utf8Of(b.text);
              });
    std::vector<std::uint32_t> sortedIndex(result.m_groups.size());
    for (std::size_t g = 0; g < result.m_groups.size(); ++g)
        sortedIndex[result.m_groups[g].passIndex] = std::uint32_t(g);
    for (std::uint32_t& group : result.m_groupOfRow)
        group = sortedIndex[group];
    result.m_columns = m_columns;
    result.placeGroups();
    m_rows.reset();
    m_pass.reset();
    return std::move(m_result);
}

void TotalsResult::placeGroups() {
    qint64 start = 0;
    for (Group& group : m_groups) {
        group.start = start;
        start += 1 + qint64(group.count);
    }
    m_rowCount = start;
    m_hint = 0;
}

TotalsResult::FlatRows TotalsResult::flatten(const Group& group) const {
    FlatRows flat;
    flat.rows.reserve(group.count + 1);
    flat.blankAmount.reserve(group.count + 1);
    for (std::size_t i = 0; i < group.count; ++i) {
        const Chunk& chunk = *group.chunks[i >> kChunkBits];
        const std::size_t slot = i & (kChunkRows - 1);
        flat.rows.push_back(chunk.rows[slot]);
        flat.blankAmount.push_back((chunk.blankAmount[slot / 64] >> (slot % 64)) & 1);
    }
    return flat;
}

void TotalsResult::refill(Group& group, const FlatRows& flat) {
    group.chunks.clear();
    group.count = flat.rows.size();
    for (std::size_t i = 0; i < group.count; ++i) {
        const std::size_t slot = i & (kChunkRows - 1);
        if (slot == 0)
            group.chunks.push_back(std::make_unique_for_overwrite<Chunk>());
        Chunk& chunk = *group.chunks.back();
        chunk.rows[slot] = flat.rows[i];
        if (flat.blankAmount[i])
            chunk.blankAmount[slot / 64] |= std::uint64_t(1) << (slot % 64);
    }
}

void TotalsResult::resum(Group& group) const {
    group.sum = 0.0;
    group.summed = false;
    group.minFirst = 0;
    group.minSecond = 0;
    const auto offer = [this](Word& smallest, Word word) {
        if (word != 0 && word != smallest &&
            (smallest == 0 || bytesBefore(utf8Of(word), utf8Of(smallest))))
            smallest = word;
    };
    for (std::size_t i = 0; i < group.count; ++i) {
        const Chunk& chunk = *group.chunks[i >> kChunkBits];
        const std::size_t slot = i & (kChunkRows - 1);
        const Row& row = chunk.rows[slot];
        if (!((chunk.blankAmount[slot / 64] >> (slot % 64)) & 1)) {
            group.sum += row.amount;  // in table order from 0.0, as the pass adds
            group.summed = true;
        }
        offer(group.minFirst, row.first);
        offer(group.minSecond, row.second);
    }
}

std::size_t TotalsResult::groupFor(Word word) {
    const auto at = std::lower_bound(
        m_groups.begin(), m_groups.end(), word, [this](const Group& group, Word w) {
            if ((group.text == 0) != (w == 0))
                return group.text == 0;
            return w != 0 && bytesBefore(utf8Of(group.text), utf8Of(w));
        });
    const auto index = std::size_t(at - m_groups.begin());
    if (at != m_groups.end() && at->text == word)
        return index;
    Group added;
    added.text = word;
    m_groups.insert(at, std::move(added));
    for (std::uint32_t& group : m_groupOfRow) {
        if (group >= index)
            ++group;
    }
    return index;
}

void TotalsResult::dropGroup(std::size_t index) {
    m_groups.erase(m_groups.begin() + std::ptrdiff_t(index));
    for (std::uint32_t& group : m_groupOfRow) {
        if (group > index)
            --group;
    }
}

bool TotalsResult::follow(const TableChange& change) {
    const auto wordOf = [this](const QVariant& value, Word& word) {
        word = 0;
        if (!value.isValid() || value.isNull())
            return true;
        if (value.typeId() != QMetaType::QString)
            return false;
        QByteArray bytes;
        if (m_codePage->encode(value.toString(), bytes) >= 0 || bytes.size() > 8 ||
            bytes.contains('\0'))
            return false;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            word |= Word(static_cast<unsigned char>(bytes[i])) << (8 * i);
        return true;
    };
    const int widest =
        std::max({m_columns.group, m_columns.first, m_columns.second, m_columns.amount});
    qint64 tableRow = change.row;
    for (const std::vector<QVariant>& values : change.rows) {
        if (int(values.size()) <= widest)
            return false;
        Word group = 0;
        Row row{};
        bool blankAmount = true;
        if (!wordOf(values[std::size_t(m_columns.group)], group) ||
            !wordOf(values[std::size_t(m_columns.first)], row.first) ||
            !wordOf(values[std::size_t(m_columns.second)], row.second))
            return false;
        const QVariant& amount = values[std::size_t(m_columns.amount)];
        if (amount.isValid() && !amount.isNull()) {
            if (amount.typeId() != QMetaType::Double)
                return false;
            row.amount = amount.toDouble();
            blankAmount = std::isnan(row.amount);  // as the pass reads a NaN
            if (blankAmount)
                row.amount = 0.0;
        }
        // The rows of group g before table row r: where r goes in g.
        const auto rowsBefore = [this](std::size_t g, qint64 r) {
            return std::size_t(std::count(
                m_groupOfRow.begin(), m_groupOfRow.begin() + std::ptrdiff_t(r), std::uint32_t(g)));
        };
        const auto tableRows = qint64(m_groupOfRow.size());
        if (change.kind == TableChange::Kind::Update) {
            if (tableRow < 0 || tableRow >= tableRows)
                return false;
            std::size_t from = m_groupOfRow[std::size_t(tableRow)];
            const std::size_t place = rowsBefore(from, tableRow);
            if (m_groups[from].text == group) {
                // The row stays in its group, at its place: changed where it lies.
                Chunk& chunk = *m_groups[from].chunks[place >> kChunkBits];
                const std::size_t slot = place & (kChunkRows - 1);
                const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
                chunk.rows[slot] = row;
                chunk.blankAmount[slot / 64] = blankAmount ? chunk.blankAmount[slot / 64] | bit
                                                           : chunk.blankAmount[slot / 64] & ~bit;
                resum(m_groups[from]);
                ++tableRow;
                continue;
            }
            FlatRows flat = flatten(m_groups[from]);
            flat.rows.erase(flat.rows.begin() + std::ptrdiff_t(place));
            flat.blankAmount.erase(flat.blankAmount.begin() + std::ptrdiff_t(place));
            refill(m_groups[from], flat);
            resum(m_groups[from]);
            const std::size_t groupsBefore = m_groups.size();
            const std::size_t to = groupFor(group);
            if (m_groups.size() != groupsBefore && to <= from)
                ++from;  // a new group placed before it
            m_groupOfRow[std::size_t(tableRow)] = std::uint32_t(to);
            FlatRows into = flatten(m_groups[to]);
            const std::size_t at = rowsBefore(to, tableRow);
            into.rows.insert(into.rows.begin() + std::ptrdiff_t(at), row);
            into.blankAmount.insert(into.blankAmount.begin() + std::ptrdiff_t(at), blankAmount);
            refill(m_groups[to], into);
            resum(m_groups[to]);
            if (m_groups[from].count == 0)
                dropGroup(from);
        } else {
            if (tableRow != tableRows)
                return false;
            const std::size_t to = groupFor(group);
            m_groupOfRow.push_back(std::uint32_t(to));
            FlatRows into = flatten(m_groups[to]);
            into.rows.push_back(row);
            into.blankAmount.push_back(blankAmount);
            refill(m_groups[to], into);
            resum(m_groups[to]);
        }
        ++tableRow;
    }
    placeGroups();
    return true;
}

const TotalsResult::Group& TotalsResult::locate(qint64 row, qint64& place) const {
    std::size_t at = m_hint;
    const auto holds = [this, row](std::size_t g) {
        return g < m_groups.size() && row >= m_groups[g].start &&
               row <= m_groups[g].start + qint64(m_groups[g].count);
    };
    if (!holds(at)) {
        if (holds(at + 1)) {
            ++at;
        } else {
            const auto after =
                std::upper_bound(m_groups.begin(), m_groups.end(), row,
                                 [](qint64 r, const Group& group) { return r < group.start; });
            at = std::size_t(after - m_groups.begin()) - 1;
        }
        m_hint = at;
    }
    place = row - m_groups[at].start;
    return m_groups[at];
}

TotalsResult::Word TotalsResult::textWord(qint64 row, int column) const {
    qint64 place = 0;
    const Group& group = locate(row, place);
    if (column == GroupColumn)
        return group.text;
    if (column != FirstColumn && column != SecondColumn)
        return 0;
    if (place == 0)
        return column == FirstColumn ? group.minFirst : group.minSecond;
    const auto index = std::size_t(place - 1);
    const Row& tableRow = group.chunks[index >> kChunkBits]->rows[index & (kChunkRows - 1)];
    return column == FirstColumn ? tableRow.first : tableRow.second;
}

QVariant TotalsResult::value(qint64 row, int column) const {
    if (column == GroupColumn || column == FirstColumn || column == SecondColumn) {
        const QByteArrayView utf8 = text(row, column);
        if (utf8.isNull())
            return {};
        return m_texts->texts[*m_texts->indexOf.find(textWord(row, column))].text;
    }
    const std::optional<double> n = number(row, column);
    return n ? QVariant(*n) : QVariant();
}

std::optional<double> TotalsResult::number(qint64 row, int column) const {
    if (column != MarkColumn && column != AmountColumn)
        return std::nullopt;
    qint64 place = 0;
    const Group& group = locate(row, place);
    if (column == MarkColumn)
        return place == 0 ? 0.0 : 1.0;
    if (place == 0)
        return group.summed ? std::optional<double>(group.sum) : std::nullopt;
    const auto index = std::size_t(place - 1);
    const Chunk& chunk = *group.chunks[index >> kChunkBits];
    const std::size_t slot = index & (kChunkRows - 1);
    if ((chunk.blankAmount[slot / 64] >> (slot % 64)) & 1)
        return std::nullopt;
    return chunk.rows[slot].amount;
}

QByteArrayView TotalsResult::text(qint64 row, int column) const {
    const Word word = textWord(row, column);
    if (word == 0)
        return {};
    return utf8Of(word);
}

QByteArrayView TotalsResult::utf8Of(Word word) const {
    if (const quint32* index = m_texts->indexOf.find(word))
        return QByteArrayView(m_texts->texts[*index].utf8);
    char bytes[8];
    const int size = wordBytes(word, bytes);
    Texts::Text decoded;
    decoded.text = m_codePage->decode(bytes, size);
    decoded.utf8 = decoded.text.toUtf8();
    m_texts->indexOf.insert(word) = quint32(m_texts->texts.size());
    m_texts->texts.push_back(std::move(decoded));
    return QByteArrayView(m_texts->texts.back().utf8);
}

qint64 TotalsResult::bytes() const {
    qint64 bytes = qint64(m_groups.capacity() * sizeof(Group));
    for (const Group& group : m_groups)
        bytes += qint64(group.chunks.size() * sizeof(Chunk));
    for (const Texts::Text& text : m_texts->texts)
        bytes += qint64(sizeof(Texts::Text) + text.text.capacity() * 2 + text.utf8.capacity());
    return bytes;
}

}  // namespace etb::data
