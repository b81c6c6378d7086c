// The account and market of one simulated USD-M futures exchange: symbols with their
// rules, best bid and ask, mark price and candles; the account's settings (position mode,
// leverage and margin type per symbol), wallet balances, one-way ("BOTH") or hedge
// ("LONG"/"SHORT") positions, orders with their matching and trades. Everything settles
// in the symbol's quote asset. Not thread-safe: the venue holds its lock around every call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/binance_auth.h"
#include "sim/decimal.h"
#include "sim/spot_market.h"

namespace vexlor::sim {

struct FuturesSymbolSettings {
  int64_t leverage = 20;
  std::string margin_type = "CROSSED";  // "CROSSED" or "ISOLATED"
};

struct FuturesOrder {
  std::string symbol;
  int64_t order_id = 0;
  std::string client_order_id;
  std::string side;           // "BUY", "SELL"
  std::string position_side;  // "BOTH", "LONG", "SHORT"
  std::string type;           // what the order is now: a triggered STOP works as "LIMIT"
  std::string orig_type;      // what it was placed as
  std::string time_in_force;
  Dec price, stop_price, orig_qty, executed_qty, cum_quote, callback_rate, activate_price;
  bool reduce_only = false, close_position = false, price_protect = false;
  std::string status;         // "NEW", "PARTIALLY_FILLED", "FILLED", "CANCELED", "EXPIRED"
  int64_t time = 0, update_time = 0;
  Dec trailing_extreme;       // best price a trailing stop has seen since placement

  bool IsOpen() const { return status == "NEW" || status == "PARTIALLY_FILLED"; }
  Dec AvgPrice() const { return executed_qty.IsZero() ? Dec() : Dec::Div(cum_quote, executed_qty); }
};

struct FuturesTrade {
  std::string symbol;
  int64_t id = 0;
  int64_t order_id = 0;
  std::string side, position_side;
  Dec price, qty, quote_qty, commission, realized_pnl;
  std::string commission_asset;
  int64_t time = 0;
  bool buyer = false, maker = false;
};

struct FuturesPosition {
  Dec amount;       // signed: above zero long, below zero short
  Dec entry_price;  // zero when flat
  int64_t update_time = 0;
};

struct NewFuturesOrder {
  std::string symbol, side, position_side, type, time_in_force, client_order_id;
  std::optional<Dec> quantity, price, stop_price, callback_rate, activation_price;
  bool reduce_only = false, close_position = false, price_protect = false;
};

class FuturesMarket {
 public:
  explicit FuturesMarket(int64_t first_order_id = 8389765500000000001, int64_t first_trade_id = 5600000001);

  // Adds a symbol or replaces its rules (prices, candles, orders and positions stay).
  void SetRules(const SymbolRules& rules);
  // Moves the best bid and ask, records the price path, triggers the conditional orders the
  // new price reaches and fills every resting limit order it crosses, at the order's price.
  void SetPrices(const std::string& symbol, Dec bid, Dec ask, int64_t now_ms);
  // The mark price for profit and margin; without one, the middle of the book.
  void SetMarkPrice(const std::string& symbol, std::optional<Dec> mark);
  // A symbol in delivery or settlement refuses market data and orders with -4108.
  void SetDelivering(const std::string& symbol, bool delivering);
  void SetBalance(const std::string& asset, Dec wallet);
  void SetFees(const FeeSchedule& fees) { fees_ = fees; }
  // Puts a position in place directly, as if it had been traded before.
  void SetPosition(const std::string& symbol, const std::string& position_side, Dec amount, Dec entry_price,
                   int64_t now_ms);

  // The account settings, refused as the exchange refuses them.
  void SetDualSide(bool dual_side);
  void SetLeverage(const std::string& symbol, int64_t leverage);
  void SetMarginType(const std::string& symbol, const std::string& margin_type);

  const FuturesOrder& Place(const NewFuturesOrder& request, int64_t now_ms);
  // -2011 "Unknown order sent." when unknown or no longer open.
  const FuturesOrder& Cancel(const std::string& symbol, int64_t order_id, int64_t now_ms);
  void CancelAll(const std::string& symbol, int64_t now_ms);
  // Closes an open order from outside with "CANCELED" or "EXPIRED".
  const FuturesOrder& CloseFromOutside(int64_t order_id, const std::string& status, int64_t now_ms);
  // Fills `qty` of an open order (all that is left when absent) at `price` (the order's own
  // price when absent), as a trade against another participant would.
  const FuturesOrder& Fill(int64_t order_id, std::optional<Dec> qty, std::optional<Dec> price, int64_t now_ms);

  const Market* FindMarket(const std::string& symbol) const;
  // The market, or -1121 "Invalid symbol.".
  const Market& RequireMarket(const std::string& symbol) const;
  // As RequireMarket, and -4108 while the symbol is delivering.
  const Market& RequireTradingMarket(const std::string& symbol) const;
  Market& MutableMarket(const std::string& symbol);
  const std::map<std::string, Market>& markets() const { return markets_; }
  const std::map<std::string, Dec>& balances() const { return wallet_; }
  const std::map<int64_t, FuturesOrder>& orders() const { return orders_; }
  const std::vector<FuturesTrade>& trades() const { return trades_; }
  const FeeSchedule& fees() const { return fees_; }
  bool dual_side() const { return dual_side_; }
  FuturesSymbolSettings Settings(const std::string& symbol) const;
  const FuturesOrder* FindOrder(const std::string& symbol, int64_t order_id) const;
  const FuturesOrder* FindOrderByClientId(const std::string& symbol, const std::string& client_order_id) const;

  Dec MarkPrice(const std::string& symbol) const;
  // The entries the exchange lists for a symbol, zero-size ones included: "BOTH" in
  // one-way mode, "LONG" and "SHORT" in hedge mode.
  std::vector<std::pair<std::string, FuturesPosition>> PositionEntries(const std::string& symbol) const;
  Dec UnrealizedProfit(const std::string& symbol, const FuturesPosition& position) const;
  Dec Notional(const std::string& symbol, const FuturesPosition& position) const;
  // Wallet plus unrealised profit less the margin positions and open orders hold (cross margin).
  Dec AvailableBalance(const std::string& asset) const;
  Dec UnrealizedProfitOf(const std::string& asset) const;

 private:
  using PositionKey = std::pair<std::string, std::string>;  // symbol, position side

  void CheckOrder(const Market& market, const NewFuturesOrder& request) const;
  bool IsReducing(const FuturesOrder& order) const;
  // The quantity a reducing order may still take off its position.
  Dec ReducibleQty(const FuturesOrder& order) const;
  Dec OrderMargin(const FuturesOrder& order) const;
  void Execute(FuturesOrder& order, Dec price, Dec qty, bool is_maker, int64_t now_ms);
  void MatchResting(const std::string& symbol, int64_t now_ms);
  bool TriggerReached(FuturesOrder& order, const Market& market) const;
  void FillAtMarket(FuturesOrder& order, int64_t now_ms);
  FuturesOrder& OpenOrder(int64_t order_id);
  std::string NextClientOrderId();

  std::map<std::string, Market> markets_;
  std::map<std::string, std::optional<Dec>> marks_;
  std::map<std::string, bool> delivering_;
  std::map<std::string, FuturesSymbolSettings> settings_;
  std::map<std::string, Dec> wallet_;
  std::map<PositionKey, FuturesPosition> positions_;
  std::map<int64_t, FuturesOrder> orders_;
  std::vector<FuturesTrade> trades_;
  FeeSchedule fees_{Dec::FromUnits(20000), Dec::FromUnits(50000), "", Dec()};  // 0.02 % maker, 0.05 % taker
  bool dual_side_ = false;
  int64_t next_order_id_;
  int64_t next_trade_id_;
  uint64_t client_id_counter_ = 0;
};

// The /_sim/ controls of the market that every futures venue takes: "price" (bid, ask or
// mid, bid_qty, ask_qty; the book sits on the symbol's tick), "mark", "candles", "history",
// "balance" (wallet, or free as the spot venues name
// it), "fee" (rate, maker, taker, asset, asset_price), "position", "account" (dual_side,
// symbol with margin_type and leverage) and "balances". `now` gives the venue's clock.
using ControlHandlers = std::vector<std::pair<std::string, std::function<Json(const Json&)>>>;
ControlHandlers FuturesMarketControls(FuturesMarket& market, std::function<int64_t()> now);

}  // namespace vexlor::sim
