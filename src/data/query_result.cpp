// The result store of a statement. See query_result.h.
#include "data/query_result.h"

#include "data/number_text.h"

#include <bit>
#include <cstring>

namespace etb::data {

namespace {

// The key of a text of up to 7 bytes: its bytes, first byte lowest, and its length in the top
// byte; 0 when the text is empty or longer.
std::uint64_t shortTextKey(const char* data, int size) {
    // Key 0 means "no short key", so empty texts and texts over 7 bytes fall through to the hash.
    // A text of 1 to 7 bytes can never give 0, because its length sits in the top byte.
    if (size <= 0 || size > 7)
        return 0;
    // With the length in the top byte, texts that share their low bytes but differ in length get
    // different keys. For example, "ab" gives 0x0200000000006261.
    std::uint64_t key = std::uint64_t(size) << 56;
    if constexpr (std::endian::native == std::endian::little) {
        // On a little-endian machine memcpy puts data[0] in the lowest byte, the same layout the
        // loop builds elsewhere. The top byte stays as set, since at most 7 bytes are copied.
        std::memcpy(&key, data, std::size_t(size));  // the low bytes
    } else {
        for (int i = 0; i < size; ++i)
            key |= std::uint64_t(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    return key;
}

}  // namespace

QueryResult::QueryResult(const QStringList& columnNames) {
    m_columns.resize(std::size_t(columnNames.size()));
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].name = columnNames[qsizetype(c)];
}

QueryResult::~QueryResult() = default;

// Returns the text's id in the pool, adding the text when it is new. An empty text (size 0) gets
// its own id above 0, so it stays distinct from the blank.
quint32 QueryResult::intern(const char* utf8, int size) {
    const std::uint64_t shortKey = shortTextKey(utf8, size);
    if (shortKey) {
        if (const quint32* id = m_shortIds.find(shortKey))
            return *id;
    }
    // The lookup key wraps the caller's bytes without copying them; a copy is made below only for
    // a new text.
    const QByteArray key = QByteArray::fromRawData(utf8, size);
    const auto found = m_ids.constFind(key);
    if (found != m_ids.cend())
        return found.value();
    // The new id is the pool's size, so ids stay dense and m_pool, m_poolUtf8 and m_ids stay in
    // step.
    const auto id = static_cast<quint32>(m_pool.size());
    const QByteArray bytes(utf8, size);
    m_pool.push_back(QString::fromUtf8(bytes));
    m_poolUtf8.push_back(bytes);
    m_ids.insert(bytes, id);
    if (shortKey)
        m_shortIds.insert(shortKey) = id;
    return id;
}

// A number in a text column is stored as the text formatGeneral gives it with default separators,
// so equal numbers share one id.
quint32 QueryResult::internNumber(double value) {
    const QByteArray number = formatGeneral(value, NumberSeparators{}).toUtf8();
    return intern(number.constData(), static_cast<int>(number.size()));
}

// The column is turned into texts when a text arrives in a Float or Unknown column. Rows not yet
// converted start as 0 (blank). Each earlier number then becomes its text's id, and blank rows
// stay 0. An Unknown column has no numbers, so all of its earlier rows become blank.
void QueryResult::becomeTexts(Column& column) {
    const auto rows = static_cast<std::size_t>(m_rowCount);
    column.texts.resize(rows);
    for (std::size_t r = 0; r < column.numbers.size(); ++r)
        column.texts[r] = column.blank[r] ? 0 : internNumber(column.numbers[r]);
    // Swapping with empty vectors frees their memory, which clear() would keep, so bytes() no
    // longer counts them.
    std::vector<double>().swap(column.numbers);
    std::vector<bool>().swap(column.blank);
    column.type = FieldType::String;
}

void QueryResult::addNumber(int c, double value) {
    Column& column = m_columns[std::size_t(c)];
    if (column.type == FieldType::String) {
        column.texts.push_back(internNumber(value));
        return;
    }
    // Blanks added before the first value stored nothing, so the earlier m_rowCount rows are
    // filled here as blank entries before this value.
    if (column.type == FieldType::Unknown) {
        column.type = FieldType::Float;
        column.numbers.assign(static_cast<std::size_t>(m_rowCount), 0.0);
        column.blank.assign(static_cast<std::size_t>(m_rowCount), true);
    }
    column.numbers.push_back(value);
    column.blank.push_back(false);
}

void QueryResult::addText(int c, const char* utf8, int size) {
    Column& column = m_columns[std::size_t(c)];
    if (column.type != FieldType::String)
        becomeTexts(column);
    column.texts.push_back(intern(utf8, size));
}

// In an Unknown column nothing is stored; those rows are filled once the first value fixes the
// type, or by settleEmptyColumn.
void QueryResult::addBlank(int c) {
    Column& column = m_columns[std::size_t(c)];
    if (column.type == FieldType::String) {
        column.texts.push_back(0);
    } else if (column.type == FieldType::Float) {
        column.numbers.push_back(0.0);
        column.blank.push_back(true);
    }
}

void QueryResult::settleEmptyColumn(int c, bool declaredText) {
    Column& column = m_columns[std::size_t(c)];
    // A column still Unknown and not declared text keeps no storage, so value() reads every row as
    // blank.
    if (column.type == FieldType::Unknown && declaredText) {
        column.type = FieldType::String;
        column.texts.assign(static_cast<std::size_t>(m_rowCount), 0);
    }
}

QVariant QueryResult::value(qint64 row, int c) const {
    if (row < 0 || row >= m_rowCount)
        return {};
    const Column& column = m_columns[std::size_t(c)];
    // A text column with rows has a non-empty texts vector, so this test tells texts from numbers.
    if (!column.texts.empty()) {
        const quint32 id = column.texts[std::size_t(row)];
        return id == 0 ? QVariant() : QVariant(m_pool[id]);
    }
    if (column.numbers.empty() || column.blank[std::size_t(row)])
        return {};
    return column.numbers[std::size_t(row)];
}

// The row is not range-checked here, unlike in value(), so callers must pass an existing row, as
// ResultRows requires.
std::optional<double> QueryResult::number(qint64 row, int c) const {
    const Column& column = m_columns[std::size_t(c)];
    if (column.numbers.empty() || column.blank[std::size_t(row)])
        return std::nullopt;
    return column.numbers[std::size_t(row)];
}

QByteArrayView QueryResult::text(qint64 row, int c) const {
    const Column& column = m_columns[std::size_t(c)];
    if (column.texts.empty())
        return {};
    const quint32 id = column.texts[std::size_t(row)];
    return id == 0 ? QByteArrayView() : QByteArrayView(m_poolUtf8[id]);
}

// The total is an estimate from capacities: the blank flags count as one bit each, and the hash
// and short-key tables are left out.
qint64 QueryResult::bytes() const {
    qint64 bytes = 0;
    for (const Column& column : m_columns) {
        bytes += static_cast<qint64>(column.numbers.capacity() * sizeof(double) +
                                     column.texts.capacity() * sizeof(quint32) +
                                     column.blank.capacity() / 8);
    }
    for (const QString& text : m_pool)
        bytes += static_cast<qint64>(sizeof(QString) + text.capacity() * 2);
    for (const QByteArray& text : m_poolUtf8)
        bytes += static_cast<qint64>(sizeof(QByteArray) + text.capacity());
    return bytes;
}

}  // namespace etb::data
