// The account and market of one simulated spot exchange: symbols with their rules, best
// bid and ask, candles and 24-hour figures; balances (free and locked), orders with their
// matching, trades and fees. Not thread-safe: the venue holds its lock around every call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/binance_auth.h"
#include "sim/candles.h"
#include "sim/decimal.h"

namespace vexlor::sim {

struct SymbolRules {
  std::string symbol, base, quote;
  std::string status = "TRADING";
  Dec min_price = Dec::FromUnits(1000000);       // 0.01
  Dec max_price = Dec::FromInt(1000000);
  Dec tick_size = Dec::FromUnits(1000000);       // 0.01
  Dec min_qty = Dec::FromUnits(1000);            // 0.00001
  Dec max_qty = Dec::FromInt(9000);
  Dec step_size = Dec::FromUnits(1000);          // 0.00001
  Dec market_max_qty = Dec::FromInt(100);
  Dec min_notional = Dec::FromInt(5);
  Dec max_notional = Dec::FromInt(9000000);
  int64_t avg_price_mins = 5;
  // PERCENT_PRICE_BY_SIDE: a limit price must lie within these multiples of the average.
  Dec multiplier_up = Dec::FromInt(5);
  Dec multiplier_down = Dec::FromUnits(20000000);  // 0.2
  // Filter types in the order exchangeInfo lists them; empty: the venue's own order.
  std::vector<std::string> filter_order;
};

// The 24-hour figures of a symbol; unset ones are derived from its prices.
struct TickerFigures {
  std::optional<Dec> volume, quote_volume, price_change_percent, open_price, last_price, high_price, low_price;
  std::optional<int64_t> count;
};

struct Book {
  Dec bid, ask;  // zero: that side of the book is empty
  Dec bid_qty = Dec::FromInt(1), ask_qty = Dec::FromInt(1);
};

struct Market {
  SymbolRules rules;
  Book book;
  CandleSeries candles;
  TickerFigures ticker;
};

// The market-data controls of every venue with a Market:
//   "candles": interval and either "candles" ([open, high, low, close, volume?] each) or
//              "closes" (flat candles), oldest first;
//   "ticker":  the 24-hour figures volume, quote_volume, price_change_percent, open_price,
//              last_price, high_price, low_price, count (those given).
// One candle of a control: [open, high, low, close] or with volume; numbers or texts.
Candle CandleFromJson(const Json& item);
// The rule arguments of a "symbol" control (base, quote, status, tick_size, min_price,
// max_price, step_size, min_qty, max_qty, market_max_qty, min_notional, max_notional,
// avg_price_mins) over the rules the symbol has; a new symbol needs base and quote.
void ApplyRuleArguments(const Json& args, SymbolRules& rules);
void SetCandlesFromControl(Market& market, const Json& arguments);
void SetTickerFromControl(Market& market, const Json& arguments);
// "history": past prices for built candles ({start_time, step_ms, prices}); the book does
// not move.
void AddHistoryFromControl(Market& market, const Json& arguments);
// The book of a "price" or "symbol" control: "bid" and "ask", or, with "mid", a book one
// tick wide around it on the symbol's own tick (the bid at or below the mid). The program
// gives the mid with its start prices and each step of its walk, so every venue's book
// stays on its symbol's tick from the first answer on.
std::pair<Dec, Dec> BookFromControl(const Json& arguments, Dec tick_size);
// Whether a "symbol" control places the book too ("bid", "ask" or "mid").
bool ControlGivesBook(const Json& arguments);

struct Balance {
  Dec free, locked;
};

struct Order {
  std::string symbol;
  int64_t order_id = 0;
  std::string client_order_id;
  std::string side;             // "BUY", "SELL"
  std::string type;             // "LIMIT", "MARKET"
  std::string time_in_force;    // "GTC" for LIMIT, empty for MARKET
  Dec price, orig_qty, executed_qty, cumulative_quote_qty, orig_quote_order_qty;
  std::string status;           // "NEW", "PARTIALLY_FILLED", "FILLED", "CANCELED", "EXPIRED"
  int64_t time = 0, update_time = 0;
  Dec locked;                   // what the order still holds of the spent asset
  bool IsOpen() const { return status == "NEW" || status == "PARTIALLY_FILLED"; }
};

struct Trade {
  std::string symbol;
  int64_t id = 0;
  int64_t order_id = 0;
  Dec price, qty, quote_qty, commission;
  std::string commission_asset;
  int64_t time = 0;
  bool is_buyer = false;
  bool is_maker = false;
};

// Commission rates and where they are paid. An empty asset takes the fee from what the
// trade brings in (base on a buy, quote on a sell); the base or quote asset takes it from
// that asset; any other asset (say BNB) is charged at `asset_price` quote units per unit,
// and falls back to the asset brought in when its free balance does not cover the fee.
struct FeeSchedule {
  Dec maker_rate = Dec::FromUnits(100000);  // 0.001
  Dec taker_rate = Dec::FromUnits(100000);
  std::string asset;
  Dec asset_price;
};

struct NewOrder {
  std::string symbol, side, type, time_in_force, client_order_id;
  std::optional<Dec> quantity, quote_order_qty, price;
};

class SpotMarket {
 public:
  explicit SpotMarket(int64_t first_order_id = 40000000001, int64_t first_trade_id = 3000000001);

  // Adds a symbol or replaces its rules (prices, candles and orders stay).
  void SetRules(const SymbolRules& rules);
  // Moves the best bid and ask, records the price path, and fills every resting order the
  // new prices cross, at the order's own price.
  void SetPrices(const std::string& symbol, Dec bid, Dec ask, int64_t now_ms);
  void SetBookQuantities(const std::string& symbol, Dec bid_qty, Dec ask_qty);
  void SetBalance(const std::string& asset, Dec free, Dec locked);
  void SetFees(const FeeSchedule& fees) { fees_ = fees; }

  // Places an order as the exchange does: checks the rules and the balance (ApiError with
  // the exchange's codes), locks what a resting order needs, fills what crosses at once.
  const Order& Place(const NewOrder& request, int64_t now_ms);
  // Cancels an open order; -2011 "Unknown order sent." when unknown or no longer open.
  const Order& Cancel(const std::string& symbol, int64_t order_id, int64_t now_ms);
  // Closes an open order from outside with "CANCELED" or "EXPIRED".
  const Order& CloseFromOutside(int64_t order_id, const std::string& status, int64_t now_ms);
  // Fills `qty` of an open order (all that is left when absent) at `price` (the order's own
  // price when absent), as a trade against another participant would.
  const Order& Fill(int64_t order_id, std::optional<Dec> qty, std::optional<Dec> price, int64_t now_ms);

  const Market* FindMarket(const std::string& symbol) const;
  // The market, or -1121 "Invalid symbol.".
  const Market& RequireMarket(const std::string& symbol) const;
  Market& MutableMarket(const std::string& symbol);
  const std::map<std::string, Market>& markets() const { return markets_; }
  const std::map<std::string, Balance>& balances() const { return balances_; }
  const std::map<int64_t, Order>& orders() const { return orders_; }
  const std::vector<Trade>& trades() const { return trades_; }
  const FeeSchedule& fees() const { return fees_; }
  // The order of that symbol and id, nullptr when there is none.
  const Order* FindOrder(const std::string& symbol, int64_t order_id) const;
  const Order* FindOrderByClientId(const std::string& symbol, const std::string& client_order_id) const;

  // Price levels of the book: the market's level and the account's own resting orders
  // (the exchange's book holds them too), best first, at most `limit` levels a side.
  struct Level {
    Dec price, qty;
  };
  std::vector<Level> Bids(const std::string& symbol, int limit) const;
  std::vector<Level> Asks(const std::string& symbol, int limit) const;

 private:
  void CheckRules(const Market& market, const NewOrder& request, Dec reference_price) const;
  void Execute(Order& order, Dec price, Dec qty, bool is_maker, int64_t now_ms);
  void MatchResting(const std::string& symbol, int64_t now_ms);
  Balance& BalanceOf(const std::string& asset) { return balances_[asset]; }
  std::string NextClientOrderId();
  Order& OpenOrder(int64_t order_id);

  std::map<std::string, Market> markets_;
  std::map<std::string, Balance> balances_;
  std::map<int64_t, Order> orders_;
  std::vector<Trade> trades_;
  FeeSchedule fees_;
  int64_t next_order_id_;
  int64_t next_trade_id_;
  uint64_t client_id_counter_ = 0;
};

}  // namespace vexlor::sim
