#include "exchanges/spot_fills.h"

#include <algorithm>
#include <cmath>

#include "state/var_bot.h"

namespace {

// A fee paid in the base asset, in quote units at the fill's own price.
double BaseFeeInQuote(const SpotFill& fill) { return fill.commission * fill.price; }

// The coins a buy brought into the account: a fee in the base asset is taken from them.
double CoinsReceived(const SpotFill& fill) {
  return fill.commission_asset == BASE_ASSET ? fill.qty - fill.commission : fill.qty;
}

// The quote a sale brought into the account: a fee in the quote asset is taken from it.
double ProceedsReceived(const SpotFill& fill) {
  return fill.commission_asset == QUOTE_ASSET ? fill.quote_qty - fill.commission : fill.quote_qty;
}

// The cycle's fills as they count: first the fill a won cycle carried over, if any.
std::vector<SpotFill> CountedFills(const std::vector<SpotFill>& fills) {
  if (!(CARRIED_BASE > 0)) return fills;
  std::vector<SpotFill> counted;
  counted.reserve(fills.size() + 1);
  // Older than any fill of the cycle.
  counted.push_back({DIRECTION == "L", CARRIED_BASE, CARRIED_QUOTE, CARRIED_QUOTE / CARRIED_BASE, 0, "", 0});
  counted.insert(counted.end(), fills.begin(), fills.end());
  return counted;
}

// The fills, the newest first. Of fills made in the same millisecond, the one listed later
// counts as the newer.
std::vector<const SpotFill*> NewestFirst(const std::vector<SpotFill>& fills) {
  std::vector<const SpotFill*> newest_first;
  for (auto fill = fills.rbegin(); fill != fills.rend(); ++fill) newest_first.push_back(&*fill);
  std::stable_sort(newest_first.begin(), newest_first.end(),
                   [](const SpotFill* a, const SpotFill* b) { return a->time > b->time; });
  return newest_first;
}

// What a won cycle leaves, as a fill of the next cycle: `base` coins for `quote`.
struct SpotLeftover {
  double base = 0;
  double quote = 0;
};

// The long cycle's coins still held by its fills, at most the free base, with the cost of
// the newest buys that make them up.
SpotLeftover LongLeftover(const std::vector<SpotFill>& fills) {
  double held = 0;
  for (const SpotFill& fill : fills) held += fill.is_buyer ? CoinsReceived(fill) : -fill.qty;
  SpotLeftover leftover{std::min(held, BASE_BALANCE), 0};
  if (!CoinsWorthAnOrder(leftover.base)) return {};
  double to_cost = leftover.base;
  for (const SpotFill* fill : NewestFirst(fills)) {
    if (!(to_cost > 0)) break;
    const double received = CoinsReceived(*fill);
    if (!fill->is_buyer || !(received > 0)) continue;
    const double taken = std::min(to_cost, received);
    leftover.quote += fill->quote_qty * (taken / received);
    to_cost -= taken;
  }
  return leftover;
}

// The short cycle's proceeds still free by its fills, at most the free quote, with the
// coins the newest sales sold for them.
SpotLeftover ShortLeftover(const std::vector<SpotFill>& fills) {
  double free_proceeds = 0;
  for (const SpotFill& fill : fills) free_proceeds += fill.is_buyer ? -fill.quote_qty : ProceedsReceived(fill);
  SpotLeftover leftover{0, std::min(free_proceeds, QUOTE_BALANCE)};
  if (!ProceedsWorthAnOrder(leftover.quote)) return {};
  double to_cover = leftover.quote;
  for (const SpotFill* fill : NewestFirst(fills)) {
    if (!(to_cover > 0)) break;
    const double received = ProceedsReceived(*fill);
    if (fill->is_buyer || !(received > 0)) continue;
    const double taken = std::min(to_cover, received);
    leftover.base += fill->qty * (taken / received);
    to_cover -= taken;
  }
  return leftover;
}

// What the won cycle's fills leave to the next cycle (see CycleProfit).
SpotLeftover WonCycleLeftover(const std::vector<SpotFill>& fills) {
  const std::vector<SpotFill> counted = CountedFills(fills);
  if (DIRECTION == "L") return LongLeftover(counted);
  if (DIRECTION == "S") return ShortLeftover(counted);
  return {};
}

}  // namespace

double RoundHalfAway(double value, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const double scaled = value * scale;
  return std::trunc(value >= 0 ? scaled + 0.5 : scaled - 0.5) / scale;
}

double Round8(double value) { return RoundHalfAway(value, 8); }

double CycleTakeProfitPrice(const std::vector<SpotFill>& fills, double long_profit, ShortSales short_sales) {
  double quote = 0;     // quote spent (long) or received (short), net
  double base = 0;      // coins bought (long) or sold (short), net
  double spent = 0;     // long: quote the buys spent; short: coins the sales sold
  double returned = 0;  // long: quote the sales brought; short: coins bought back
  for (const SpotFill& fill : CountedFills(fills)) {
    const bool base_fee = fill.commission_asset == BASE_ASSET;
    if (DIRECTION == "L" && fill.is_buyer) {
      // A fee in the base asset is taken from the coins received.
      base += fill.qty;
      if (base_fee) base -= fill.commission;
      quote += fill.quote_qty;
      spent += fill.quote_qty;
    } else if (DIRECTION == "L") {
      base -= fill.qty;
      quote -= fill.quote_qty;
      returned += fill.quote_qty;
      if (base_fee) quote -= BaseFeeInQuote(fill);
      if (base_fee) returned -= BaseFeeInQuote(fill);
    } else if (DIRECTION == "S" && !fill.is_buyer && short_sales == ShortSales::kGrossProceeds) {
      quote += fill.price * fill.qty;
      base += fill.qty;
      spent += fill.qty;
      if (base_fee) base += fill.commission;
      if (base_fee) spent += fill.commission;
    } else if (DIRECTION == "S" && !fill.is_buyer) {
      quote += fill.quote_qty;
      base += fill.qty;
      spent += fill.qty;
      if (fill.commission_asset == QUOTE_ASSET) quote -= fill.commission;
      if (base_fee) quote -= BaseFeeInQuote(fill);
    } else if (DIRECTION == "S") {
      quote -= fill.quote_qty;
      base -= fill.qty;
      returned += fill.qty;
      if (base_fee) base += fill.commission;
      if (base_fee) returned -= fill.commission;
    }
  }
  CYCLE_SPENT = spent;
  CYCLE_RETURNED = returned;
  if (DIRECTION == "L" && quote > 0 && base > 0) return CutDec((quote + quote * long_profit / 100) / base, DEC_PRICE);
  if (DIRECTION == "S") {
    quote = std::fabs(quote);
    base = std::fabs(base);
    if (quote > 0 && base > 0) return CutDec(quote / (base * PROFIT / 100 + base), DEC_PRICE);
  }
  return -1.0;
}

bool CoinsWorthAnOrder(double coins) { return coins >= MIN_VAL_2 && coins * BIDS > MIN_VAL_1; }

bool ProceedsWorthAnOrder(double quote) {
  return quote >= MIN_VAL_1 && CutDec(quote / BIDS, DEC_MIN_VAL_2) > MIN_VAL_2;
}

bool CycleProfit(const std::vector<SpotFill>& fills, int decimals, double& profit) {
  const SpotLeftover leftover = WonCycleLeftover(fills);
  LEFTOVER_BASE = leftover.base;
  LEFTOVER_QUOTE = leftover.quote;
  double bought = 0;  // long: quote spent; short: coins bought back
  double sold = 0;    // long: quote received net of quote fees; short: coins sold
  for (const SpotFill& fill : CountedFills(fills)) {
    if (DIRECTION == "L" && fill.is_buyer) {
      bought += fill.quote_qty;
    } else if (DIRECTION == "L") {
      sold += fill.quote_qty;
      if (fill.commission_asset == QUOTE_ASSET) sold -= fill.commission;
    } else if (DIRECTION == "S" && fill.is_buyer) {
      bought += Round8(fill.qty);
    } else if (DIRECTION == "S") {
      sold += Round8(fill.qty);
    }
  }
  if (sold == 0 || bought == 0) return false;
  // What the cycle leaves is bought (long) or sold (short) by the next cycle.
  if (DIRECTION == "L") {
    profit = RoundHalfAway(sold - (bought - leftover.quote), decimals);
    return true;
  }
  if (DIRECTION == "S") {
    profit = RoundHalfAway(bought - (sold - Round8(leftover.base)), decimals);
    return true;
  }
  return false;
}
