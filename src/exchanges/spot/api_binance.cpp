// Binance spot: market data and symbol rules (public), account and orders (signed), on the
// Binance-style spot operations.
#include "exchanges/spot/api_binance.h"

#include <string_view>

#include "state/var_bot.h"
#include "exchanges/binance_style_spot.h"

namespace {

// The kline intervals the shared GetRsi may be given for Binance. Case matters here: 1m is one
// minute and 1M is one month.
constexpr std::string_view kIntervals[] = {"1s", "1m", "3m", "5m",  "15m", "30m", "1h", "2h",
                                           "4h", "6h", "8h", "12h", "1d",  "3d",  "1w", "1M"};

// Binance settings for the shared spot code: the full HTTP profile, the v3 REST paths for symbol
// rules, candles, depth, account, open orders, orders and own trades, and isBuyer, the field of
// each own trade that tells a buy from a sell. Like kCommex, it holds the addresses of the key and
// secret globals, not copies of them.
const BinanceSpotDialect kBinance{
    .name = "Binance",
    .host_key = "BINANCE",
    .key = &BINANCE_KEY,
    .secret = &SECRET_BINANCE,
    .profile = HttpProfileFull,
    .exchange_info_path = "/api/v3/exchangeInfo",
    .klines_path = "/api/v3/klines",
    .depth_path = "/api/v3/depth",
    .account_path = "/api/v3/account",
    .open_orders_path = "/api/v3/openOrders",
    .order_path = "/api/v3/order",
    .trades_path = "/api/v3/myTrades",
    .buyer_member = "isBuyer",
    .intervals = kIntervals,
};

}  // namespace

bool GetLimitBinance() { return binance_style_spot::GetLimit(kBinance); }
bool GetRsiBinance(const std::string& interval, int32_t length) {
  return binance_style_spot::GetRsi(kBinance, interval, length);
}
bool GetMarketPriceBinance() { return binance_style_spot::GetMarketPrice(kBinance); }
bool GetBalanceBinance() { return binance_style_spot::GetBalance(kBinance); }
// The void wrappers report through the status reference that the shared operation fills. The
// caller reads status after the call, since there is no return value.
void SearchOrderBinance(std::string& status, const std::string& side) {
  binance_style_spot::SearchOrder(kBinance, status, side);
}
void CancelOrderBinance(std::string& status, const std::string& order_id) {
  binance_style_spot::CancelOrder(kBinance, status, order_id);
}
double GetHistoryBinance() { return binance_style_spot::GetHistory(kBinance); }
void CheckOrderBinance(std::string& status, const std::string& order_id) {
  binance_style_spot::CheckOrder(kBinance, status, order_id);
}
void CreateOrderBinance(std::string& status, const std::string& order_type, const std::string& side,
                        const std::string& quantity, const std::string& price, const std::string& client_order_id) {
  binance_style_spot::CreateOrder(kBinance, status, order_type, side, quantity, price, client_order_id);
}
void FindOrderBinance(std::string& status, const std::string& client_order_id) {
  binance_style_spot::FindOrder(kBinance, status, client_order_id);
}
bool LoadAllOrdersBinance() { return binance_style_spot::LoadAllOrders(kBinance); }
bool LoadProfitBinance() { return binance_style_spot::LoadProfit(kBinance); }
// Both ids are passed on; which one is used is decided in the shared GetOrderState.
OrderLookup GetOrderStateBinance(const std::string& order_id, const std::string& client_order_id) {
  return binance_style_spot::GetOrderState(kBinance, order_id, client_order_id);
}
