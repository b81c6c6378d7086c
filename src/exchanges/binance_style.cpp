#include "exchanges/binance_style.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "bot/var_bot.h"
#include "platform/number_text.h"

namespace {

size_t CandleColumn(const CandleLayout& layout) {
  if (DATA_FOR_RSI == "OPEN") return layout.open;
  if (DATA_FOR_RSI == "MAX") return layout.high;
  if (DATA_FOR_RSI == "MIN") return layout.low;
  return layout.close;
}

}  // namespace

const Json& FilterOfType(const Json& filters, std::initializer_list<std::string_view> types) {
  for (std::string_view type : types) {
    for (size_t i = 0; i < JsonCount(filters); ++i) {
      const Json& filter = JsonGet(filters, JsonIndex(i));
      const Json* filter_type = JsonFind(filter, "filterType");
      if (filter_type != nullptr && filter_type->is_string() && filter_type->get<std::string>() == type) return filter;
    }
  }
  throw std::runtime_error("Filter \"" + std::string(*types.begin()) + "\" not found");
}

void CalcRsiFromCandles(const Json& candles, int32_t length, const CandleLayout& layout) {
  const size_t count = candles.is_array() ? JsonCount(candles) : 0;
  if (length < 1 || count < static_cast<size_t>(length) + 2)
    throw std::runtime_error("too few candles for the RSI: " + FormatInt(static_cast<int64_t>(count)));
  const std::string column = JsonIndex(CandleColumn(layout));
  std::vector<double> current;
  std::vector<double> previous;
  for (size_t i = 1; i < count; ++i) current.push_back(JsonGetFloat(candles, JsonIndex(i) + column));
  for (size_t i = 0; i + 1 < count; ++i) previous.push_back(JsonGetFloat(candles, JsonIndex(i) + column));
  CalcRsi(previous, current, length);
}

void SetNoRsiSignal() {
  CURRENT_RSI = 100;
  PREVIOUS_RSI = 100;
}
