// Binance USD-M futures client: the Binance-style futures operations on Binance's futures
// host, with its Algo Order API for the conditional order types.
#include "exchanges/futures/api_binance_futures.h"

#include "state/var_bot.h"
#include "exchanges/binance_style_futures.h"

namespace {

// The one dialect every function below hands to binance_style_futures. The key and secret are held
// by pointer to the settings, so each use reads what they hold at that time; algo_orders selects
// the Algo Order API for conditional types.
const BinanceFuturesDialect kBinance{
    .name = "Binance",
    .host_key = "BINANCE_F",
    .key = &BINANCE_KEY,
    .secret = &SECRET_BINANCE,
    .profile = HttpProfileFull,
    .algo_orders = true,
};

}  // namespace

// Each wrapper forwards only kBinance, so its result and its console lines are those of the shared
// implementation.
bool SwitchLevelBinance() { return binance_style_futures::SwitchLevel(kBinance); }
bool ChangePositionModeBinance() { return binance_style_futures::ChangePositionMode(kBinance); }
bool ChangeMarginTypeBinance() { return binance_style_futures::ChangeMarginType(kBinance); }
bool MarketBinanceFutures() { return binance_style_futures::Market(kBinance); }
bool BalanceBinanceFutures() { return binance_style_futures::Balance(kBinance); }
bool GetLimitBinanceFutures() { return binance_style_futures::GetLimit(kBinance); }
bool GetRsiBinanceFutures(const std::string& interval, int32_t length) {
  return binance_style_futures::GetRsi(kBinance, interval, length);
}
bool LoadAllOrdersBinanceFutures() { return binance_style_futures::LoadAllOrders(kBinance); }
bool GetPositionBinance() { return binance_style_futures::GetPosition(kBinance); }
// The arguments go through unchanged and in the same order; the returned text is the shared
// CreateOrder's answer.
std::string CreateOrderBinanceFutures(const std::string& position_side, const std::string& side,
                                      const std::string& order_type, const std::string& price,
                                      const std::string& quantity, const std::string& stop_price,
                                      const std::string& client_order_id) {
  return binance_style_futures::CreateOrder(kBinance, position_side, side, order_type, price, quantity, stop_price,
                                            client_order_id);
}
// The shared FindOrder answers the exchange id, "NO" or "FALSE".
std::string FindOrderBinanceFutures(const std::string& client_order_id) {
  return binance_style_futures::FindOrder(kBinance, client_order_id);
}
std::string GetPositionModeBinance() { return binance_style_futures::GetPositionMode(kBinance); }
bool CancelOrderBinanceFutures(const std::string& order_id) {
  return binance_style_futures::CancelOrder(kBinance, order_id);
}
bool CheckOrderFuturesBinance(const std::string& order_id) {
  return binance_style_futures::CheckOrder(kBinance, order_id);
}
// An empty order_id makes the lookup go by client_order_id; both are passed on as given.
OrderLookup GetOrderStateBinanceFutures(const std::string& order_id, const std::string& client_order_id) {
  return binance_style_futures::GetOrderState(kBinance, order_id, client_order_id);
}
double GetHistoryFuturesBinance() { return binance_style_futures::GetHistory(kBinance); }
bool CancelAllOpenOrdersFuturesBinance() { return binance_style_futures::CancelAllOpenOrders(kBinance); }
