// The Binance-style spot protocol on a venue: public market data (exchange information,
// candles, order book, 24-hour tickers) and the SIGNED account and order endpoints over a
// SpotMarket, with the spot controls under /_sim/. Binance spot and Commex spot are two
// dialects of it (their own paths and a few differences in the answers).
#pragma once

#include <string>
#include <vector>

#include "sim/binance_auth.h"
#include "sim/spot_market.h"
#include "sim/venue.h"

namespace vexlor::sim {

struct SpotDialect {
  std::string exchange_info_path, klines_path, account_path, open_orders_path, order_path, trades_path,
      ticker_path, time_path, ping_path;
  std::vector<std::string> depth_paths;
  // Filter types in the order exchangeInfo lists them.
  std::vector<std::string> filter_order;
  // The exchange lists every symbol in exchangeInfo whatever the query asks for.
  bool exchange_info_lists_all = false;
  // Trade list members: "isBuyer", "isMaker", "isBestMatch" (Binance) or "side", "buyer",
  // "maker" (the futures-style list that Commex answers with).
  bool futures_style_trades = false;
  // exchangeInfo as Binance answers it since 2025: the symbol flags "opoAllowed",
  // "amendAllowed" and "pegInstructionsAllowed", and 25 iceberg parts.
  bool current_symbol_flags = false;
  // One-second candles ("1s"), which Binance serves and Commex does not.
  bool one_second_candles = false;
};

class BinanceStyleSpotVenue : public Venue {
 public:
  BinanceStyleSpotVenue(VenueOptions options, SpotDialect dialect);
  ~BinanceStyleSpotVenue() override { Stop(); }

 protected:
  void ResetModel() override;
  Json ModelState() const override;

 private:
  void AddMarketDataRoutes();
  void AddAccountRoutes();
  void AddControls();

  // Runs a SIGNED endpoint: verifies the request, then answers with the handler's JSON.
  template <class Handler>
  void SignedRoute(const std::string& method, const std::string& path, Handler handler);

  OrderedJson ExchangeInfo(const Params& params) const;
  OrderedJson SymbolInfo(const SymbolRules& rules) const;
  OrderedJson Filter(const SymbolRules& rules, const std::string& type) const;
  OrderedJson Klines(const Params& params) const;
  OrderedJson Depth(const Params& params) const;
  OrderedJson Ticker(const Market& market) const;
  OrderedJson Account() const;
  OrderedJson OrderJson(const Order& order) const;
  OrderedJson NewOrderJson(const Order& order, const std::string& response_type, size_t first_trade) const;
  OrderedJson CancelJson(const Order& order) const;
  OrderedJson TradeJson(const Trade& trade) const;
  Json BalancesJson() const;
  const Order& FindOrder(const Params& params, const ApiError& unknown) const;

  SpotDialect dialect_;
  BinanceKeys keys_;
  SpotMarket market_;
  int64_t book_update_id_ = 1000000;
  int64_t cancel_counter_ = 0;
};

}  // namespace vexlor::sim
