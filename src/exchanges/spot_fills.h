// The arithmetic of a spot cycle's fills, whatever exchange reported them: the take-profit
// price of what the cycle holds, and the profit of a finished cycle.
#pragma once

#include <string>
#include <vector>

// One fill of the account in the pair, in the cycle.
struct SpotFill {
  bool is_buyer = false;
  double qty = 0;        // base
  double quote_qty = 0;  // quote, price x qty
  double price = 0;
  double commission = 0;
  std::string commission_asset;
};

// How a short cycle's sales count towards its buy-back price.
enum class ShortSales {
  // The proceeds net of the sale's fee: a quote fee off them, a base fee at the fill's price.
  kNetProceeds,
  // Price x quantity for the proceeds; a base fee adds to the coins to buy back, a quote
  // fee counts nowhere (Bybit).
  kGrossProceeds,
};

// The take-profit price of the cycle by DIRECTION, cut to DEC_PRICE, or -1 when nothing is
// held. Long: the average buy price raised by `long_profit` percent; short: the average
// sale price lowered by the factor 1 + PROFIT / 100, the sales counted as `short_sales`
// says. A fee in the base asset reduces the coins received; in a quote sum it counts at the
// fill's own price. Sets CYCLE_AVERAGE_PRICE from the entries alone (long buys, short sales).
double CycleTakeProfitPrice(const std::vector<SpotFill>& fills, double long_profit, ShortSales short_sales);

// The profit of the cycle by DIRECTION (long in quote, net of quote fees; short in base),
// rounded to 8 decimals. False when the fills hold no buy or no sell.
bool CycleProfit(const std::vector<SpotFill>& fills, double& profit);

// Half away from zero, as the profit of a cycle is reported.
double Round8(double value);
