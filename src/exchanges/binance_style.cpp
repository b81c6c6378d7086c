#include "exchanges/binance_style.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/number_text.h"

namespace {

std::string CheckedNumber(const std::string& number) {
  RequireDecimalText(number);
  return number;
}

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

std::string FuturesOrderTail(const std::string& order_type, const std::string& price, const std::string& quantity,
                             const std::string& stop_price, bool reduce_only, std::string_view trigger_member) {
  std::string trigger = "&";
  trigger.append(trigger_member).append("=");
  const std::string recv = "&recvWindow=30000";
  const std::string reduce = reduce_only ? "&reduceOnly=true" : "";
  if (order_type == "MARKET") return "&quantity=" + CheckedNumber(quantity) + reduce + recv + "&";
  if (order_type == "STOP_MARKET")
    return "&closePosition=true&priceProtect=true" + trigger + CheckedNumber(stop_price) + recv + "&";
  if (order_type == "STOP")
    return "&price=" + CheckedNumber(price) + trigger + CheckedNumber(stop_price) +
           "&quantity=" + CheckedNumber(quantity) + reduce + recv + "&priceProtect=true&";
  if (order_type == "TAKE_PROFIT")
    return "&price=" + CheckedNumber(price) + trigger + CheckedNumber(stop_price) +
           "&quantity=" + CheckedNumber(quantity) + reduce + recv + "&";
  if (order_type == "TAKE_PROFIT_MARKET")
    return "&closePosition=true" + trigger + CheckedNumber(stop_price) + recv + "&";
  if (order_type == "TRAILING_STOP_MARKET")
    return "&price=" + CheckedNumber(price) + "&quantity=" + CheckedNumber(quantity) + "&callbackRate=1" + reduce +
           recv + "&";
  return "&price=" + CheckedNumber(price) + "&quantity=" + CheckedNumber(quantity) + reduce + recv +
         "&timeInForce=GTC&";
}
