// Binance spot: the /api/v3 paths and the filters in the order the exchange lists them
// today. The retired /api/v1 paths are not served: they answer 404 as the exchange does.
#include "sim/binance_spot_venue.h"

namespace vexlor::sim {
namespace {

SpotDialect BinanceSpotDialect() {
  SpotDialect dialect;
  dialect.exchange_info_path = "/api/v3/exchangeInfo";
  dialect.klines_path = "/api/v3/klines";
  dialect.depth_paths = {"/api/v3/depth"};
  dialect.account_path = "/api/v3/account";
  dialect.open_orders_path = "/api/v3/openOrders";
  dialect.order_path = "/api/v3/order";
  dialect.trades_path = "/api/v3/myTrades";
  dialect.ticker_path = "/api/v3/ticker/24hr";
  dialect.time_path = "/api/v3/time";
  dialect.ping_path = "/api/v3/ping";
  dialect.current_symbol_flags = true;
  dialect.one_second_candles = true;
  dialect.filter_order = {"PRICE_FILTER",          "LOT_SIZE", "ICEBERG_PARTS",  "MARKET_LOT_SIZE",    "TRAILING_DELTA",
                          "PERCENT_PRICE_BY_SIDE", "NOTIONAL", "MAX_NUM_ORDERS", "MAX_NUM_ALGO_ORDERS"};
  return dialect;
}

const bool kRegistered =
    RegisterVenueKind({"binance", "Binance spot (/api/v3)", [](VenueOptions options) {
                         return std::make_unique<BinanceStyleSpotVenue>(std::move(options), BinanceSpotDialect());
                       }});

}  // namespace
}  // namespace vexlor::sim
