#include "platform/number_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace {

struct Significant15 {
  bool negative = false;
  std::string digits;  // exactly 15 digits, the first one non-zero unless the value is 0
  int exponent = 0;    // decimal exponent of the first digit
};

Significant15 ToSignificant15(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  std::string_view text(buffer, result.ptr - buffer);
  Significant15 out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const size_t e_pos = text.find('e');
  for (char c : text.substr(0, e_pos))
    if (c != '.') out.digits.push_back(c);
  std::from_chars(text.data() + e_pos + (text[e_pos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  out.exponent);
  if (out.digits.find_first_not_of('0') == std::string::npos) {
    out.negative = false;
    out.exponent = 0;
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with at most one '.', at least one digit, optional exponent with digits.
bool IsFloatSyntax(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissa_digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++mantissa_digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t exponent_digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++exponent_digits;
  return exponent_digits > 0 && i == text.size();
}

std::string StripTrailingZeros(std::string digits) {
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

}  // namespace

std::string PlainDecimal15(double value) {
  if (!std::isfinite(value)) return FormatGeneral(value);
  const Significant15 s = ToSignificant15(value);
  std::string text = s.negative ? "-" : "";
  if (s.exponent < 0) {
    text += "0.";
    text.append(static_cast<size_t>(-s.exponent - 1), '0');
    text += s.digits;
  } else if (s.exponent >= 14) {
    text += s.digits;
    text.append(static_cast<size_t>(s.exponent - 14), '0');
  } else {
    text += s.digits.substr(0, s.exponent + 1);
    text += '.';
    text += s.digits.substr(s.exponent + 1);
  }
  return text;
}

std::string FormatGeneral(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const Significant15 s = ToSignificant15(value);
  const std::string digits = StripTrailingZeros(s.digits);
  if (digits.empty()) return "0";
  std::string text = s.negative ? "-" : "";
  if (s.exponent >= -5 && s.exponent <= 14) {
    if (s.exponent < 0) {
      text.append("0.").append(static_cast<size_t>(-s.exponent - 1), '0').append(digits);
      return text;
    }
    const size_t int_len = static_cast<size_t>(s.exponent) + 1;
    if (digits.size() <= int_len) {
      text.append(digits).append(int_len - digits.size(), '0');
    } else {
      text.append(digits, 0, int_len).append(".").append(digits, int_len);
    }
    return text;
  }
  text.append(digits, 0, 1);
  if (digits.size() > 1) text.append(".").append(digits, 1);
  text.append("E").append(FormatInt(s.exponent));
  return text;
}

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return FormatGeneral(value);
  if (decimals < 0) decimals = 0;
  char buffer[512];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) throw std::runtime_error("number too large for fixed form");
  std::string text(buffer, result.ptr);
  if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string FormatInt(int64_t value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

double TextToFloat(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  if (!IsFloatSyntax(trimmed)) throw std::runtime_error("\"" + std::string(text) + "\" is an invalid float");
  std::string_view number = trimmed;
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow of a syntactically valid number: infinity or zero, signed.
    const bool negative = number.front() == '-';
    const size_t e = number.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && number[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
    if (negative) value = -value;
  } else if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {
    throw std::runtime_error("\"" + std::string(text) + "\" is an invalid float");
  }
  return value;
}

bool TextToInt64(std::string_view text, int64_t& value) {
  std::string_view trimmed = TrimBlanks(text);
  if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
  if (trimmed.empty()) return false;
  int64_t parsed = 0;
  auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), parsed);
  if (result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size()) return false;
  value = parsed;
  return true;
}
