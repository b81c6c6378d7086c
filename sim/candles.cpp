#include "sim/candles.h"

#include <algorithm>

namespace vexlor::sim {
namespace {

// The price path keeps this many points: days of a one-second walk.
constexpr size_t kPathLimit = 400000;

}  // namespace

std::optional<int64_t> IntervalMs(std::string_view interval) {
  static const std::map<std::string_view, int64_t> kIntervals = {
      {"1s", 1000},         {"1m", 60000},       {"3m", 180000},      {"5m", 300000},
      {"15m", 900000},      {"30m", 1800000},    {"1h", 3600000},     {"2h", 7200000},
      {"4h", 14400000},     {"6h", 21600000},    {"8h", 28800000},    {"12h", 43200000},
      {"1d", 86400000},     {"3d", 259200000},   {"1w", 604800000},   {"1M", 2592000000}};
  auto found = kIntervals.find(interval);
  if (found == kIntervals.end()) return std::nullopt;
  return found->second;
}

void CandleSeries::AddPrice(int64_t time_ms, Dec price) {
  auto after = std::upper_bound(path_.begin(), path_.end(), time_ms,
                                [](int64_t time, const Point& p) { return time < p.time_ms; });
  path_.insert(after, Point{time_ms, price});
  if (path_.size() > kPathLimit) path_.erase(path_.begin(), path_.begin() + static_cast<long>(path_.size() / 2));
}

void CandleSeries::SetCandles(const std::string& interval, std::vector<Candle> candles) {
  fixed_[interval] = std::move(candles);
}

std::vector<Candle> CandleSeries::Read(const std::string& interval, int limit, int64_t now_ms) const {
  return Read(interval, limit, now_ms, std::nullopt, std::nullopt);
}

std::vector<Candle> CandleSeries::Read(const std::string& interval, int limit, int64_t now_ms,
                                       std::optional<int64_t> start_ms, std::optional<int64_t> end_ms) const {
  const int64_t span = IntervalMs(interval).value_or(60000);
  const int64_t current_open = now_ms - now_ms % span;
  int64_t last_open = current_open;
  if (end_ms) last_open = std::min(last_open, *end_ms - (*end_ms % span + span) % span);
  int64_t first_open = last_open - static_cast<int64_t>(limit - 1) * span;
  if (start_ms) {
    const int64_t into = (*start_ms % span + span) % span;
    first_open = into == 0 ? *start_ms : *start_ms - into + span;
    last_open = std::min(last_open, first_open + static_cast<int64_t>(limit - 1) * span);
  }
  std::vector<Candle> out;
  auto fixed = fixed_.find(interval);
  if (fixed != fixed_.end()) {
    const auto& candles = fixed->second;
    for (size_t i = 0; i < candles.size(); ++i) {
      Candle candle = candles[i];
      candle.open_time = current_open - static_cast<int64_t>(candles.size() - 1 - i) * span;
      candle.close_time = candle.open_time + span - 1;
      if (candle.open_time >= first_open && candle.open_time <= last_open) out.push_back(candle);
    }
    return out;
  }
  if (path_.empty() || first_open > last_open) return out;
  first_open = std::max(first_open, path_.front().time_ms - path_.front().time_ms % span);
  auto point = std::lower_bound(path_.begin(), path_.end(), first_open,
                                [](const Point& p, int64_t time) { return p.time_ms < time; });
  std::optional<Dec> last_close;
  if (point != path_.begin()) last_close = std::prev(point)->price;
  for (int64_t open = first_open; open <= last_open; open += span) {
    Candle candle;
    candle.open_time = open;
    candle.close_time = open + span - 1;
    bool any = false;
    for (; point != path_.end() && point->time_ms < open + span; ++point) {
      if (!any) {
        candle.open = candle.high = candle.low = point->price;
        any = true;
      }
      candle.high = std::max(candle.high, point->price);
      candle.low = std::min(candle.low, point->price);
      candle.close = point->price;
      ++candle.trades;
    }
    if (!any) {
      if (!last_close) continue;
      candle.open = candle.high = candle.low = candle.close = *last_close;
    }
    last_close = candle.close;
    out.push_back(candle);
  }
  return out;
}

}  // namespace vexlor::sim
