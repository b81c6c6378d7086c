// What the engine scenarios look up beside their fixtures: the console lines an engine
// printed, and the levels of a grid or ladder whatever their order ids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace scenario_checks {

// How many lines read exactly `text` in `color`.
inline int64_t TimesPrinted(const ConsoleCapture& console, int color, const std::string& text) {
  const auto& lines = console.Lines();
  return std::count(lines.begin(), lines.end(), ConsoleLine{color, text});
}

// How many lines hold `part`.
inline int64_t LinesHolding(const ConsoleCapture& console, const std::string& part) {
  const auto texts = console.Texts();
  return std::count_if(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// The last line that begins with `prefix`; "" when none did.
inline std::string LastLineStartingWith(const ConsoleCapture& console, const std::string& prefix) {
  const auto texts = console.Texts();
  for (auto text = texts.rbegin(); text != texts.rend(); ++text)
    if (text->starts_with(prefix)) return *text;
  return "";
}

// Price and quantity of each order, in the orders' order.
template <class Order>
std::vector<std::pair<double, double>> Levels(const std::vector<Order>& orders) {
  std::vector<std::pair<double, double>> levels;
  for (const Order& order : orders) levels.emplace_back(order.price, order.qty);
  return levels;
}

}  // namespace scenario_checks
