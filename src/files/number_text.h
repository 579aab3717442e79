#pragma once
// Numbers as the FITS header and the FITS DETAILS dialog print and read them, with the C
// library's formats but independent of the process locale: a desktop toolkit may switch the
// locale to one with a decimal comma, and a header must still read "7.4000000000E-03".

#include <string>
#include <string_view>

namespace qdm {

// printf("%f").
std::string PrintFixed(double value);
// printf("%11.10E").
std::string PrintExponent(double value);
// sscanf("%lf"): leading blanks skipped, the longest number at the start taken. False, with
// `value` unchanged, when the text does not start with a number.
bool ScanDouble(std::string_view text, double& value);

}  // namespace qdm
