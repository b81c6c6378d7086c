// Commex spot: the Binance-style spot operations on Commex's host, under its /api/v1 paths,
// with the bare HTTP profile, its trade member "buyer" and its candle intervals.
#include "exchanges/spot/api_commex.h"

#include <string_view>

#include "state/var_bot.h"
#include "exchanges/binance_style_spot.h"

namespace {

// Binance's intervals without the one-second candles, which Commex does not serve.
constexpr std::string_view kIntervals[] = {"1m", "3m", "5m",  "15m", "30m", "1h", "2h", "4h",
                                           "6h", "8h", "12h", "1d",  "3d",  "1w", "1M"};

// The one dialect that every function below hands to binance_style_spot: Commex's host key, its
// /api/v1 paths, the bare HTTP profile, the trade member "buyer" and the interval list. The key
// and secret are held by address, not copied, so the shared code reads the globals themselves.
const BinanceSpotDialect kCommex{
    .name = "Commex",
    .host_key = "COMMEX",
    .key = &COMMEX_KEY,
    .secret = &SECRET_COMMEX,
    .profile = HttpProfileBare,
    .exchange_info_path = "/api/v1/exchangeInfo",
    .klines_path = "/api/v1/klines",
    .depth_path = "/api/v1/depth",
    .account_path = "/api/v1/account",
    .open_orders_path = "/api/v1/openOrders",
    .order_path = "/api/v1/order",
    .trades_path = "/api/v1/userTrades",
    .buyer_member = "buyer",
    .intervals = kIntervals,
};

}  // namespace

// Each wrapper passes its arguments through unchanged and returns what the shared Binance-style
// code returns. Commex differs from that code's other users only through kCommex.
bool GetLimitCommex() { return binance_style_spot::GetLimit(kCommex); }
bool GetRsiCommex(const std::string& interval, int32_t length) {
  return binance_style_spot::GetRsi(kCommex, interval, length);
}
bool GetMarketPriceCommex() { return binance_style_spot::GetMarketPrice(kCommex); }
bool GetBalanceCommex() { return binance_style_spot::GetBalance(kCommex); }
// The answer comes back through `status`, an out parameter the shared code writes; the caller's
// earlier value is not read here.
void SearchOrderCommex(std::string& status, const std::string& side) {
  binance_style_spot::SearchOrder(kCommex, status, side);
}
void CancelOrderCommex(std::string& status, const std::string& order_id) {
  binance_style_spot::CancelOrder(kCommex, status, order_id);
}
double GetHistoryCommex() { return binance_style_spot::GetHistory(kCommex); }
void CheckOrderCommex(std::string& status, const std::string& order_id) {
  binance_style_spot::CheckOrder(kCommex, status, order_id);
}
void CreateOrderCommex(std::string& status, const std::string& order_type, const std::string& side,
                       const std::string& quantity, const std::string& price, const std::string& client_order_id) {
  // Quantity and price travel as decimal text, untouched, so this layer does no rounding to the
  // symbol's precision.
  binance_style_spot::CreateOrder(kCommex, status, order_type, side, quantity, price, client_order_id);
}
void FindOrderCommex(std::string& status, const std::string& client_order_id) {
  binance_style_spot::FindOrder(kCommex, status, client_order_id);
}
bool LoadAllOrdersCommex() { return binance_style_spot::LoadAllOrders(kCommex); }
bool LoadProfitCommex() { return binance_style_spot::LoadProfit(kCommex); }
// An empty `order_id` makes the shared code look the order up by `client_order_id` instead; both
// ids are forwarded as given.
OrderLookup GetOrderStateCommex(const std::string& order_id, const std::string& client_order_id) {
  return binance_style_spot::GetOrderState(kCommex, order_id, client_order_id);
}
