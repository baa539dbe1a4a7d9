// The totals-and-rows statement shape, matched token by token. See statement_shape.h.
#include "data/statement_shape.h"

#include <QStringList>
#include <vector>

namespace etb::data {

namespace {

struct Token {
    enum class Kind { Name, QuotedName, Number, Punctuation, Other };
    Kind kind = Kind::Other;
    QString text;  // a quoted name without its quotes
};

bool isNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isNamePart(QChar c) {
    return isNameStart(c) || c.isDigit() || c == QLatin1Char('$');
}

// SQLite's tokens, as far as the shape needs them: names, quoted names ("x", [x], `x`),
// numbers, the punctuation , ( ) ; and anything else as Other. Comments and blanks go.
std::vector<Token> tokenize(const QString& text) {
    std::vector<Token> tokens;
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        const QChar c = text[at];
        if (c.isSpace()) {
            ++at;
        } else if (text.mid(at, 2) == QLatin1String("--")) {
            while (at < size && text[at] != QLatin1Char('\n'))
                ++at;
        } else if (text.mid(at, 2) == QLatin1String("/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), at + 2);
            at = end < 0 ? size : end + 2;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString name;
            ++at;
            for (;;) {
                if (at >= size)
                    return {Token{Token::Kind::Other, {}}};  // unterminated
                if (text[at] == close) {
                    // A doubled quote is one quote in the name (not in [brackets]).
                    if (close != QLatin1Char(']') && at + 1 < size && text[at + 1] == close) {
                        name += close;
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                name += text[at++];
            }
            tokens.push_back({Token::Kind::QuotedName, name});
        } else if (isNameStart(c)) {
            const qsizetype start = at;
            while (at < size && isNamePart(text[at]))
                ++at;
            tokens.push_back({Token::Kind::Name, text.mid(start, at - start)});
        } else if (c.isDigit() ||
                   (c == QLatin1Char('.') && at + 1 < size && text[at + 1].isDigit())) {
            const qsizetype start = at;
            while (at < size && (text[at].isLetterOrNumber() || text[at] == QLatin1Char('.') ||
                                 text[at] == QLatin1Char('_')))
                ++at;
            tokens.push_back({Token::Kind::Number, text.mid(start, at - start)});
        } else if (c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')') ||
                   c == QLatin1Char(';')) {
            tokens.push_back({Token::Kind::Punctuation, QString(c)});
            ++at;
        } else {
            tokens.push_back({Token::Kind::Other, QString(c)});  // a string, an operator...
            ++at;
        }
    }
    return tokens;
}

// Reads the tokens in order; every step says whether the expected token came.
class Reader {
public:
    explicit Reader(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    bool atEnd() const { return m_at >= m_tokens.size(); }

    bool keyword(const char* word) {
        if (atEnd() || m_tokens[m_at].kind != Token::Kind::Name ||
            !sameSqlName(m_tokens[m_at].text, QLatin1String(word)))
            return false;
        ++m_at;
        return true;
    }
    bool punctuation(char c) {
        if (atEnd() || m_tokens[m_at].kind != Token::Kind::Punctuation ||
            m_tokens[m_at].text != QLatin1Char(c))
            return false;
        ++m_at;
        return true;
    }
    bool number(const char* digits) {
        if (atEnd() || m_tokens[m_at].kind != Token::Kind::Number ||
            m_tokens[m_at].text != QLatin1String(digits))
            return false;
        ++m_at;
        return true;
    }
    // A name that is not one of the shape's keywords (a quoted name always is a name).
    std::optional<QString> name() {
        if (atEnd())
            return std::nullopt;
        const Token& token = m_tokens[m_at];
        if (token.kind == Token::Kind::QuotedName ||
            (token.kind == Token::Kind::Name && !isShapeKeyword(token.text))) {
            ++m_at;
            return token.text;
        }
        return std::nullopt;
    }
    // "AS name", or a bare name standing as an alias; nothing when no alias follows.
    std::optional<QString> alias(bool& malformed) {
        if (keyword("as")) {
            std::optional<QString> aliasName = name();
            malformed = !aliasName;
            return aliasName;
        }
        return name();
    }
    // "F(name)" for the aggregate F.
    std::optional<QString> aggregate(const char* function) {
        if (!keyword(function) || !punctuation('('))
            return std::nullopt;
        std::optional<QString> column = name();
        if (!column || !punctuation(')'))
            return std::nullopt;
        return column;
    }

private:
    static bool isShapeKeyword(const QString& word) {
        static const char* const kKeywords[] = {"select", "as",     "from",  "group",  "by",
                                                "union",  "all",    "order", "asc",    "desc",
                                                "where",  "having", "limit", "collate"};
        for (const char* keyword : kKeywords) {
            if (sameSqlName(word, QLatin1String(keyword)))
                return true;
        }
        return false;
    }

    std::vector<Token> m_tokens;
    std::size_t m_at = 0;
};

bool sameAs(const std::optional<QString>& a, const QString& b) {
    return a && sameSqlName(*a, b);
}

// The one result column of the first select that an ORDER BY name names, or -1 when it names
// none or more than one.
int orderedColumn(const QString& term, const QStringList& resultNames) {
    int found = -1;
    for (int c = 0; c < resultNames.size(); ++c) {
        if (!resultNames[c].isEmpty() && sameSqlName(term, resultNames[c])) {
            if (found >= 0)
                return -1;
            found = c;
        }
    }
    return found;
}

}  // namespace

bool sameSqlName(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

std::optional<TotalsShape> recogniseTotalsShape(const QString& statementText) {
    Reader in(tokenize(statementText));
    TotalsShape shape;
    bool malformed = false;

    // select 0 as N, G, min(A), min(B), sum(M) from T group by G
    if (!in.keyword("select") || !in.number("0"))
        return std::nullopt;
    const std::optional<QString> totalMark = in.alias(malformed);
    if (!totalMark || malformed || !in.punctuation(','))
        return std::nullopt;
    std::optional<QString> column = in.name();
    if (!column)
        return std::nullopt;
    shape.group = *column;
    const std::optional<QString> groupAlias = in.alias(malformed);
    if (malformed || !in.punctuation(','))
        return std::nullopt;
    std::optional<QString> aliases[3];
    QString* aggregated[3] = {&shape.first, &shape.second, &shape.amount};
    const char* functions[3] = {"min", "min", "sum"};
    for (int i = 0; i < 3; ++i) {
        column = in.aggregate(functions[i]);
        if (!column)
            return std::nullopt;
        *aggregated[i] = *column;
        aliases[i] = in.alias(malformed);
        if (malformed || !(i < 2 ? in.punctuation(',') : in.keyword("from")))
            return std::nullopt;
    }
    column = in.name();
    if (!column)
        return std::nullopt;
    shape.table = *column;
    if (!in.keyword("group") || !in.keyword("by") || !sameAs(in.name(), shape.group))
        return std::nullopt;

    // union all select 1, G, A, B, M from T
    if (!in.keyword("union") || !in.keyword("all") || !in.keyword("select") || !in.number("1"))
        return std::nullopt;
    const QString* rowColumns[4] = {&shape.group, &shape.first, &shape.second, &shape.amount};
    for (const QString* expected : rowColumns) {
        if (!in.punctuation(',') || !sameAs(in.name(), *expected))
            return std::nullopt;
        in.alias(malformed);  // the first select names the columns
        if (malformed)
            return std::nullopt;
    }
    if (!in.keyword("from") || !sameAs(in.name(), shape.table))
        return std::nullopt;

    // order by G, N: the group's column and the mark that puts totals first
    const QStringList resultNames{*totalMark, groupAlias.value_or(shape.group),
                                  aliases[0].value_or(QString()), aliases[1].value_or(QString()),
                                  aliases[2].value_or(QString())};
    if (!in.keyword("order") || !in.keyword("by"))
        return std::nullopt;
    for (int wanted : {1, 0}) {
        const std::optional<QString> term = in.name();
        if (!term || orderedColumn(*term, resultNames) != wanted)
            return std::nullopt;
        in.keyword("asc");
        if (wanted == 1 && !in.punctuation(','))
            return std::nullopt;
    }
    in.punctuation(';');
    if (!in.atEnd())
        return std::nullopt;
    return shape;
}

}  // namespace etb::data
