#include "exchanges/spot_fills.h"

#include <cmath>

#include "state/var_bot.h"

namespace {

// A fee paid in the base asset, in quote units at the fill's own price.
double BaseFeeInQuote(const SpotFill& fill) { return fill.commission * fill.price; }

}  // namespace

double Round8(double value) {
  const double scaled = value * 1e8;
  return std::trunc(value >= 0 ? scaled + 0.5 : scaled - 0.5) / 1e8;
}

double CycleTakeProfitPrice(const std::vector<SpotFill>& fills, double long_profit, ShortSales short_sales) {
  double quote = 0;  // quote spent (long) or received (short), net
  double base = 0;   // coins bought (long) or sold (short), net
  // The same for the entries alone (long buys, short sales), whatever was sold or
  // bought back since: the cycle's average entry price.
  double entry_quote = 0;
  double entry_base = 0;
  for (const SpotFill& fill : fills) {
    const double quote_before = quote;
    const double base_before = base;
    const bool base_fee = fill.commission_asset == BASE_ASSET;
    if (DIRECTION == "L" && fill.is_buyer) {
      // A fee in the base asset is taken from the coins received.
      base += fill.qty;
      if (base_fee) base -= fill.commission;
      quote += fill.quote_qty;
    } else if (DIRECTION == "L") {
      base -= fill.qty;
      quote -= fill.quote_qty;
      if (base_fee) quote -= BaseFeeInQuote(fill);
    } else if (DIRECTION == "S" && !fill.is_buyer && short_sales == ShortSales::kGrossProceeds) {
      quote += fill.price * fill.qty;
      base += fill.qty;
      if (base_fee) base += fill.commission;
    } else if (DIRECTION == "S" && !fill.is_buyer) {
      quote += fill.quote_qty;
      base += fill.qty;
      if (fill.commission_asset == QUOTE_ASSET) quote -= fill.commission;
      if (base_fee) quote -= BaseFeeInQuote(fill);
    } else if (DIRECTION == "S") {
      quote -= fill.quote_qty;
      base -= fill.qty;
      if (base_fee) base += fill.commission;
    }
    if (fill.is_buyer == (DIRECTION == "L")) {
      entry_quote += quote - quote_before;
      entry_base += base - base_before;
    }
  }
  CYCLE_AVERAGE_PRICE = entry_quote > 0 && entry_base > 0 ? entry_quote / entry_base : 0;
  if (DIRECTION == "L" && quote > 0 && base > 0) return CutDec((quote + quote * long_profit / 100) / base, DEC_PRICE);
  if (DIRECTION == "S") {
    quote = std::fabs(quote);
    base = std::fabs(base);
    if (quote > 0 && base > 0) return CutDec(quote / (base * PROFIT / 100 + base), DEC_PRICE);
  }
  return -1.0;
}

bool CycleProfit(const std::vector<SpotFill>& fills, double& profit) {
  double bought = 0;  // long: quote spent; short: coins bought back
  double sold = 0;    // long: quote received net of quote fees; short: coins sold
  for (const SpotFill& fill : fills) {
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
  if (DIRECTION == "L") {
    profit = Round8(sold - bought);
    return true;
  }
  if (DIRECTION == "S") {
    profit = Round8(bought - sold);
    return true;
  }
  return false;
}
