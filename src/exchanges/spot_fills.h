// The arithmetic of a spot cycle's fills, whatever exchange reported them: the take-profit
// price of what the cycle holds, the profit of a finished cycle, and what a won cycle
// leaves to the next one.
//
// A cycle that began with coins (long) or proceeds (short) a won cycle left counts them as
// its first fill: a buy (long) or sale (short) of CARRIED_BASE coins for CARRIED_QUOTE.
#pragma once

#include <cstdint>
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
  int64_t time = 0;  // Unix ms; exchanges list fills oldest or newest first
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
// fill's own price. Sets CYCLE_SPENT and CYCLE_RETURNED, counted the same way, so the
// take-profit can be judged on the whole cycle.
double CycleTakeProfitPrice(const std::vector<SpotFill>& fills, double long_profit, ShortSales short_sales);

// The free coins (long) or free proceeds (short) are worth at least one minimum order at the
// bid: the long engine sells such coins, the short engine buys back with such proceeds.
bool CoinsWorthAnOrder(double coins);
bool ProceedsWorthAnOrder(double quote);

// The profit of the won cycle by DIRECTION (long in quote, net of quote fees; short in base),
// rounded half away from zero to `decimals` decimals, without what it leaves to the next
// cycle, worth at least one minimum order: long, the coins its fills still hold (bought less
// base fees less sold), at most the free base, costing what the newest buys that make them
// up cost (last in, first out); short, the proceeds its fills left free (sold net of quote
// fees less spent on buy-backs), at most the free quote, for the coins the newest sales sold
// for them. Sets LEFTOVER_BASE and LEFTOVER_QUOTE to that (0 and 0 when it leaves nothing),
// also when it finds no profit. False when the fills hold no buy or no sell.
bool CycleProfit(const std::vector<SpotFill>& fills, int decimals, double& profit);

// Half away from zero to `decimals` decimals (at most 15).
double RoundHalfAway(double value, int decimals);
// To 8 decimals, as most exchanges' cycle profit is reported.
double Round8(double value);
