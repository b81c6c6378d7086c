// Candles of one symbol: set directly per interval, or built from the price path (every
// price the market was given, with its time), as an exchange builds them from its trades.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/decimal.h"

namespace vexlor::sim {

struct Candle {
  int64_t open_time = 0;
  int64_t close_time = 0;  // open time + interval - 1
  Dec open, high, low, close;
  Dec volume, quote_volume;
  int64_t trades = 0;
};

// Milliseconds of a candle interval of the Binance-style list ("1s", "1m", "3m", "5m",
// "15m", "30m", "1h", "2h", "4h", "6h", "8h", "12h", "1d", "3d", "1w", "1M"; a month
// counts 30 days); nullopt for anything else.
std::optional<int64_t> IntervalMs(std::string_view interval);

class CandleSeries {
 public:
  // A point of the price path (a trade price at that time); older points may come later,
  // as history.
  void AddPrice(int64_t time_ms, Dec price);
  // Fixed candles for one interval, oldest first; they take the place of built ones. Their
  // times are given when read: the last one is the candle open at that moment.
  void SetCandles(const std::string& interval, std::vector<Candle> candles);
  // The newest `limit` candles of the interval at `now_ms`, oldest first; built candles
  // start with the first price known, and a span without prices repeats the last close.
  std::vector<Candle> Read(const std::string& interval, int limit, int64_t now_ms) const;
  // The same within a window of open times: from the first candle that opens at or after
  // `start_ms` (oldest first, at most `limit`), or else the newest `limit` that open at or
  // before `end_ms`; neither goes past the candle open at `now_ms`.
  std::vector<Candle> Read(const std::string& interval, int limit, int64_t now_ms, std::optional<int64_t> start_ms,
                           std::optional<int64_t> end_ms) const;

 private:
  struct Point {
    int64_t time_ms;
    Dec price;
  };
  std::vector<Point> path_;
  std::map<std::string, std::vector<Candle>> fixed_;
};

}  // namespace vexlor::sim
