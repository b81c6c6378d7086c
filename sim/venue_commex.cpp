// Commex spot: the Binance-style protocol under /api/v1 paths. Its exchange information
// lists every symbol whatever the query names, with the older filter layout (PRICE_FILTER,
// LOT_SIZE, MIN_NOTIONAL first), and its trade list is /api/v1/userTrades with the members
// "side", "buyer" and "maker". It serves no one-second candles.
#include "sim/binance_spot_venue.h"

namespace vexlor::sim {
namespace {

SpotDialect CommexSpotDialect() {
  SpotDialect dialect;
  dialect.exchange_info_path = "/api/v1/exchangeInfo";
  dialect.klines_path = "/api/v1/klines";
  dialect.depth_paths = {"/api/v1/depth"};
  dialect.account_path = "/api/v1/account";
  dialect.open_orders_path = "/api/v1/openOrders";
  dialect.order_path = "/api/v1/order";
  dialect.trades_path = "/api/v1/userTrades";
  dialect.ticker_path = "/api/v1/ticker/24hr";
  dialect.time_path = "/api/v1/time";
  dialect.ping_path = "/api/v1/ping";
  dialect.filter_order = {"PRICE_FILTER",    "LOT_SIZE",       "MIN_NOTIONAL",       "ICEBERG_PARTS",
                          "MARKET_LOT_SIZE", "MAX_NUM_ORDERS", "MAX_NUM_ALGO_ORDERS"};
  dialect.exchange_info_lists_all = true;
  dialect.futures_style_trades = true;
  return dialect;
}

const bool kRegistered = RegisterVenueKind({"commex", "Commex spot (/api/v1)", [](VenueOptions options) {
                                              return std::make_unique<BinanceStyleSpotVenue>(std::move(options),
                                                                                             CommexSpotDialect());
                                            }});

}  // namespace
}  // namespace vexlor::sim
