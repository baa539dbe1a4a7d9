// Number texts of the grid and the reports, written digit by digit from the shortest decimal
// form of the value so that what the user typed (1,005) rounds as the user expects.
//
// Rounding to two decimals is half away from zero on that decimal form: 0,125 -> 0,13,
// -2,675 -> -2,68. A value that rounds to zero shows without a minus sign (-0,001 -> 0,00).
//
// The general format keeps 15 significant digits. It switches to the exponent form when the
// rounded value needs more than 15 integer digits or is smaller than 0,00001 (but not zero):
// mantissa without trailing zeros, "E", the exponent's sign and at least two digits
// (1E+20, 1,5E-06, -1,23456789012346E+15).
#include "number_text.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace etb::data {

namespace {

// A finite value in its shortest decimal form as sign, significant digits (no leading zeros,
// "0" for zero) and the decimal exponent of the first digit: 1234.5 -> "12345", 3.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Decimal toDecimal(double value) {
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    Decimal decimal;
    std::size_t pos = 0;
    if (text[pos] == '-') {
        decimal.negative = true;
        ++pos;
    }
    const std::size_t e = text.find('e');
    for (std::size_t i = pos; i < e; ++i) {
        if (text[i] != '.')
            decimal.digits.push_back(text[i]);
    }
    decimal.exponent = std::stoi(text.substr(e + 1));
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0')
        decimal.digits.pop_back();
    if (decimal.digits == "0")
        decimal.exponent = 0;
    return decimal;
}

QString nonFinite(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Integer and two-decimal digit strings of |value| rounded half away from zero.
void fixedTwoDecimals(double value, std::string& integerDigits, std::string& decimals,
                      bool& negative) {
    const Decimal d = toDecimal(value);
    negative = d.negative;
    // Digits as a fixed-point number with exactly two decimals plus one guard digit.
    const int integerCount = d.exponent + 1;  // may be <= 0
    std::string fixed;                        // all digits down to 10^-3
    for (int power = std::max(integerCount - 1, 0); power >= -3; --power) {
        const int index = integerCount - 1 - power;  // position in d.digits
        fixed.push_back(index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index]
                                                                                : '0');
    }
    // The guard digit decides; anything after it only matters at an exact ...5 tie, which
    // rounds away from zero anyway.
    const char guard = fixed.back();
    fixed.pop_back();
    if (guard >= '5') {
        int i = static_cast<int>(fixed.size()) - 1;
        while (i >= 0 && fixed[i] == '9') {
            fixed[i] = '0';
            --i;
        }
        if (i < 0)
            fixed.insert(fixed.begin(), '1');
        else
            ++fixed[i];
    }
    integerDigits = fixed.substr(0, fixed.size() - 2);
    decimals = fixed.substr(fixed.size() - 2);
    const std::size_t firstNonZero = integerDigits.find_first_not_of('0');
    integerDigits =
        firstNonZero == std::string::npos ? std::string("0") : integerDigits.substr(firstNonZero);
    if (integerDigits == "0" && decimals == "00")
        negative = false;
}

QString twoDecimals(double value, const NumberSeparators& separators, bool grouped) {
    if (!std::isfinite(value))
        return nonFinite(value);
    std::string integerDigits, decimals;
    bool negative = false;
    fixedTwoDecimals(value, integerDigits, decimals, negative);
    QString text;
    text.reserve(static_cast<int>(integerDigits.size() + integerDigits.size() / 3 + 4));
    if (negative)
        text.append(QLatin1Char('-'));
    const int count = static_cast<int>(integerDigits.size());
    for (int i = 0; i < count; ++i) {
        if (grouped && i > 0 && (count - i) % 3 == 0)
            text.append(separators.thousands);
        text.append(QLatin1Char(integerDigits[i]));
    }
    text.append(separators.decimal);
    text.append(QLatin1String(decimals.data(), 2));
    return text;
}

}  // namespace

NumberSeparators NumberSeparators::system() {
    static const NumberSeparators cached = [] {
        const QLocale locale = QLocale::system();
        NumberSeparators separators;
        const QString decimalText = locale.decimalPoint();
        const QString groupText = locale.groupSeparator();
        if (decimalText.size() == 1)
            separators.decimal = decimalText.at(0);
        if (groupText.size() == 1)
            separators.thousands = groupText.at(0);
        if (separators.thousands == separators.decimal)
            separators.thousands =
                separators.decimal == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
        return separators;
    }();
    return cached;
}

QString formatDisplay(double value, const NumberSeparators& separators) {
    return twoDecimals(value, separators, true);
}

QString formatEdit(double value, const NumberSeparators& separators) {
    return twoDecimals(value, separators, false);
}

char* writeGeneral(char* out, double value) {
    const auto put = [&out](std::string_view text) {
        out = std::copy(text.begin(), text.end(), out);
    };
    if (std::isnan(value)) {
        put("NAN");
        return out;
    }
    if (std::isinf(value)) {
        put(value < 0 ? "-INF" : "INF");
        return out;
    }
    // 15 significant digits, d.dddddddddddddde+X, then the digits without trailing zeros.
    char scientific[kGeneralTextMax];
    const char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                    std::chars_format::scientific, 14)
                          .ptr;
    const char* at = scientific;
    const bool negative = *at == '-';
    if (negative)
        ++at;
    char digits[16];
    int count = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.')
            digits[count++] = *at;
    }
    int exponent = 0;
    std::from_chars(at + (at[1] == '+' ? 2 : 1), end, exponent);
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (count == 1 && digits[0] == '0') {
        *out++ = '0';  // no minus sign for -0
        return out;
    }
    if (negative)
        *out++ = '-';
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
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy_n(digits, count, out);
    }
    const int integerCount = exponent + 1;
    for (int i = 0; i < integerCount; ++i)
        *out++ = i < count ? digits[i] : '0';
    if (count > integerCount) {
        *out++ = '.';
        out = std::copy_n(digits + integerCount, count - integerCount, out);
    }
    return out;
}

QString formatGeneral(double value, const NumberSeparators& separators) {
    char text[kGeneralTextMax];
    const char* end = writeGeneral(text, value);
    QString general = QString::fromLatin1(text, end - text);
    if (separators.decimal != QLatin1Char('.'))
        general.replace(QLatin1Char('.'), separators.decimal);
    return general;
}

std::optional<double> parseFloat(const QString& text, const NumberSeparators& separators) {
    const QString trimmed = text.trimmed();
    std::string ascii;
    ascii.reserve(std::size_t(trimmed.size()));
    for (const QChar c : trimmed) {
        if (c == separators.decimal)
            ascii.push_back('.');
        else if (c.unicode() < 128 && c != QLatin1Char('.'))
            ascii.push_back(static_cast<char>(c.unicode()));
        else
            return std::nullopt;  // no character of a number
    }
    return parseFloat(std::string_view(ascii));
}

std::optional<double> parseFloat(std::string_view text) {
    std::size_t pos = 0;
    const std::size_t size = text.size();
    bool negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t mantissa = pos;
    int mantissaDigits = 0;
    bool seenDecimal = false;
    for (; pos < size; ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9')
            ++mantissaDigits;
        else if (c == '.' && !seenDecimal)
            seenDecimal = true;
        else
            break;
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (pos < size && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < size && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        int exponentDigits = 0;
        for (; pos < size && text[pos] >= '0' && text[pos] <= '9'; ++pos)
            ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (pos != size)
        return std::nullopt;
    // from_chars reads "5." and ".5" as the number they are, but no leading sign.
    double value = 0;
    const char* first = text.data() + mantissa;
    const char* last = text.data() + size;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

}  // namespace etb::data
