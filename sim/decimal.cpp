#include "sim/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace vexlor::sim {
namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Integer division rounding away from zero when asked, toward zero otherwise.
__int128 DivideRounded(__int128 numerator, __int128 denominator, Dec::Round round) {
  __int128 quotient = numerator / denominator;
  if (round == Dec::Round::Up && quotient * denominator != numerator) {
    quotient += ((numerator < 0) == (denominator < 0)) ? 1 : -1;
  }
  return quotient;
}

Dec Checked(__int128 units) {
  if (units > INT64_MAX || units < INT64_MIN) throw std::overflow_error("amount out of range");
  return Dec::FromUnits(static_cast<int64_t>(units));
}

}  // namespace

std::optional<Dec> Dec::Parse(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  auto point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || whole.size() > 10 || !AllDigits(whole) || !AllDigits(fraction)) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  for (size_t i = kDecimals; i < fraction.size(); ++i) {
    if (fraction[i] != '0') return std::nullopt;
  }
  int64_t units = 0;
  std::from_chars(whole.data(), whole.data() + whole.size(), units);
  for (int i = 0; i < kDecimals; ++i) {
    units = units * 10 + (i < static_cast<int>(fraction.size()) ? fraction[i] - '0' : 0);
  }
  return Dec(negative ? -units : units);
}

bool Dec::IsPlainNumberText(std::string_view text) {
  auto point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  return !whole.empty() && whole.size() <= 20 && AllDigits(whole) &&
         (point == std::string_view::npos || (!fraction.empty() && fraction.size() <= 20 && AllDigits(fraction)));
}

Dec Dec::FromText(std::string_view text) {
  auto value = Parse(text);
  if (!value) throw std::invalid_argument("not a decimal amount: \"" + std::string(text) + "\"");
  return *value;
}

Dec Dec::FromDouble(double value) { return Dec(static_cast<int64_t>(std::llround(value * kScale))); }

std::string Dec::Text(int decimals) const {
  decimals = std::clamp(decimals, 0, kDecimals);
  uint64_t magnitude = units_ < 0 ? 0 - static_cast<uint64_t>(units_) : static_cast<uint64_t>(units_);
  uint64_t whole = magnitude / kScale;
  uint64_t fraction = magnitude % kScale;
  for (int i = decimals; i < kDecimals; ++i) fraction /= 10;
  bool shown_zero = whole == 0 && fraction == 0;
  char buffer[48];
  char* out = buffer;
  if (units_ < 0 && !shown_zero) *out++ = '-';
  out = std::to_chars(out, buffer + sizeof buffer, whole).ptr;
  if (decimals > 0) {
    *out++ = '.';
    for (int i = decimals - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    out += decimals;
  }
  return std::string(buffer, out);
}

Dec Dec::Mul(Dec a, Dec b, Round round) {
  return Checked(DivideRounded(static_cast<__int128>(a.units_) * b.units_, kScale, round));
}

Dec Dec::Div(Dec a, Dec b, Round round) {
  if (b.units_ == 0) throw std::domain_error("division by zero amount");
  return Checked(DivideRounded(static_cast<__int128>(a.units_) * kScale, b.units_, round));
}

bool Dec::IsMultipleOf(Dec step) const { return step.units_ == 0 || units_ % step.units_ == 0; }

Dec Dec::FloorTo(Dec step) const {
  if (step.units_ <= 0) return *this;
  int64_t rest = units_ % step.units_;
  if (rest < 0) rest += step.units_;
  return Dec(units_ - rest);
}

}  // namespace vexlor::sim
