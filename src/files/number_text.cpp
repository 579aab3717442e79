#include "files/number_text.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace qdm {
namespace {

std::string Print(double value, std::chars_format format, int precision) {
    // Room for the widest "%f" of a double (309 digits before the point) and its fraction.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string PrintFixed(double value) {
    return Print(value, std::chars_format::fixed, 6);
}

std::string PrintExponent(double value) {
    std::string text = Print(value, std::chars_format::scientific, 10);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text.size() < 11)
        text.insert(0, 11 - text.size(), ' ');
    return text;
}

bool ScanDouble(std::string_view text, double& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            return false;
    }
    double parsed = 0.0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), parsed);
    if (result.ec == std::errc::invalid_argument)
        return false;
    // Out of range: the C library gives infinity or zero with the sign; from_chars leaves the
    // value alone, so follow the C library.
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = i < text.size() && text[i] == '-';
        const std::size_t e = text.find_first_of("eE", i);
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        parsed = tiny ? (negative ? -0.0 : 0.0)
                      : (negative ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity());
    }
    value = parsed;
    return true;
}

}  // namespace qdm
