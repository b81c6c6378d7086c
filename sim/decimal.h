// Exact decimal amounts for the simulated exchange: a signed count of 1e-8 units, the
// precision every Binance-style spot amount has. Prices, quantities and balances stay
// exact, so tick and step checks are true divisibility tests and balances add up to the
// last unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::sim {

class Dec {
 public:
  static constexpr int kDecimals = 8;
  static constexpr int64_t kScale = 100000000;

  constexpr Dec() = default;
  static constexpr Dec FromUnits(int64_t units) { return Dec(units); }
  static constexpr Dec FromInt(int64_t whole) { return Dec(whole * kScale); }
  // Plain decimal text: optional '-', digits, optional '.' and digits. More than 8
  // decimals parse only when the extra digits are zeros. nullopt for anything else.
  static std::optional<Dec> Parse(std::string_view text);
  // Digits with an optional '.' and more digits, at most 20 on either side: the form in
  // which an exchange takes numbers (no sign, no exponent, no blanks).
  static bool IsPlainNumberText(std::string_view text);
  // As Parse; throws std::invalid_argument naming the text when it does not parse.
  static Dec FromText(std::string_view text);
  // The nearest amount to a double (for generated price paths only).
  static Dec FromDouble(double value);

  constexpr int64_t units() const { return units_; }
  double ToDouble() const { return static_cast<double>(units_) / kScale; }
  // Fixed text with `decimals` decimals (0..8), cut toward zero: "0.00100000".
  std::string Text(int decimals = kDecimals) const;

  constexpr bool IsZero() const { return units_ == 0; }
  constexpr bool IsPositive() const { return units_ > 0; }
  constexpr bool IsNegative() const { return units_ < 0; }
  friend constexpr auto operator<=>(Dec, Dec) = default;
  friend constexpr Dec operator+(Dec a, Dec b) { return Dec(a.units_ + b.units_); }
  friend constexpr Dec operator-(Dec a, Dec b) { return Dec(a.units_ - b.units_); }
  constexpr Dec operator-() const { return Dec(-units_); }
  Dec& operator+=(Dec other) { units_ += other.units_; return *this; }
  Dec& operator-=(Dec other) { units_ -= other.units_; return *this; }

  // Products and quotients cut to 8 decimals: toward zero, or away from zero with Up
  // (what an amount to lock needs, so that a lock always covers the cost).
  enum class Round { Down, Up };
  static Dec Mul(Dec a, Dec b, Round round = Round::Down);
  static Dec Div(Dec a, Dec b, Round round = Round::Down);
  // True when `step` is zero or divides the amount exactly.
  bool IsMultipleOf(Dec step) const;
  // The largest multiple of `step` not above the amount (the amount when step is zero).
  Dec FloorTo(Dec step) const;

 private:
  explicit constexpr Dec(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

}  // namespace vexlor::sim
