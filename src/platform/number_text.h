// The text forms in which numbers reach the console, the settings files and the
// exchanges. '.' is the only decimal separator; nothing here depends on the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Up to 15 significant digits, trailing zeros removed; an exponent ("1E-6", "1E15")
// only when the decimal exponent lies outside -5..14. Negative zero prints "0".
std::string FormatGeneral(double value);
// Rounded to `decimals` decimals (trailing zeros kept), never an exponent.
std::string FormatFixed(double value, int decimals);
std::string FormatInt(int64_t value);
// Optional sign, digits, '.', optional exponent; surrounding blanks ignored. Throws
// std::runtime_error("\"<text>\" is an invalid float") on anything else.
double TextToFloat(std::string_view text);
// Strict decimal integer (optional sign, digits, surrounding blanks ignored).
bool TextToInt64(std::string_view text, int64_t& value);

// The value rounded to 15 significant digits as plain decimal text without exponent
// ("30000.1000000000", "0.000123450000000000"); the basis of the general form and of
// the decimal cut.
std::string PlainDecimal15(double value);
