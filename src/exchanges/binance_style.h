// Answer shapes that Binance and Commex share, spot and futures alike: the filter list of
// the symbol rules and the candle arrays ([open time, open, high, low, close, ...]).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/json_path.h"

// The first filter of the given types, in order of preference. The exchange has reordered
// its filters before, so they are found by "filterType", never by position.
const Json& FilterOfType(const Json& filters, std::initializer_list<std::string_view> types);

// Where the prices of a candle stand in its array: Binance and Commex [open time, open,
// high, low, close, ...]; other exchanges give their own layout.
struct CandleLayout {
  size_t open, high, low, close;
};
inline constexpr CandleLayout kBinanceCandles{1, 2, 3, 4};

// Feeds CalcRsi the window of the newest length + 1 candles and the window one candle
// older, in the column DATA_FOR_RSI names ("OPEN", "MAX", "MIN", "CLOSE"; the close for any
// other word). Throws when the answer holds fewer than length + 2 candles: a young symbol
// gives no RSI rather than a read past the end.
void CalcRsiFromCandles(const Json& candles, int32_t length, const CandleLayout& layout = kBinanceCandles);

// The part of a futures order text after its type, for the seven order types of the
// Binance-style futures APIs (BingX takes the same; a LIMIT order for any other word),
// ending in "&" before the time stamp. Every number must be plain decimal text; where a
// quantity is sent, `reduce_only` adds "&reduceOnly=true". The stop price goes out under
// `trigger_member` ("stopPrice", or "triggerPrice" on Binance's Algo Order API).
std::string FuturesOrderTail(const std::string& order_type, const std::string& price, const std::string& quantity,
                             const std::string& stop_price, bool reduce_only, std::string_view trigger_member);

// An RSI read whose answer cannot be used gives no signal: no band test passes at 100/100,
// and no stale value of the other interval survives.
void SetNoRsiSignal();
