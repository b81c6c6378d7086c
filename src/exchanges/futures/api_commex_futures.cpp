// Commex futures client: the Binance-style futures operations on Commex's host with the
// bare HTTP profile. Commex takes the conditional order types on its order endpoint.
#include "exchanges/futures/api_commex_futures.h"

#include "state/var_bot.h"
#include "exchanges/binance_style_futures.h"

namespace {

// The one set of settings every function below hands to the shared Binance-style futures code. It
// holds the addresses of the COMMEX_KEY and SECRET_COMMEX globals rather than copies of them. The
// bare HTTP profile and algo_orders = false are what set Commex apart from other users of that
// code.
const BinanceFuturesDialect kCommex{
    .name = "Commex",
    .host_key = "COMMEX_F",
    .key = &COMMEX_KEY,
    .secret = &SECRET_COMMEX,
    .profile = HttpProfileBare,
    .algo_orders = false,
};

}  // namespace

// Each wrapper passes kCommex and its own arguments on unchanged, so all behaviour, including what
// the returned bool means, comes from the shared operation of the same name.
bool SwitchLevelCommex() { return binance_style_futures::SwitchLevel(kCommex); }
bool ChangePositionModeCommex() { return binance_style_futures::ChangePositionMode(kCommex); }
bool ChangeMarginTypeCommex() { return binance_style_futures::ChangeMarginType(kCommex); }
bool MarketCommexFutures() { return binance_style_futures::Market(kCommex); }
bool BalanceCommexFutures() { return binance_style_futures::Balance(kCommex); }
bool GetLimitCommexFutures() { return binance_style_futures::GetLimit(kCommex); }
bool GetRsiCommexFutures(const std::string& interval, int32_t length) {
  return binance_style_futures::GetRsi(kCommex, interval, length);
}
bool LoadAllOrdersCommexFutures() { return binance_style_futures::LoadAllOrders(kCommex); }
bool GetPositionCommex() { return binance_style_futures::GetPosition(kCommex); }
// The position side comes first and is handed on in the same place the shared CreateOrder expects
// it. The returned text is whatever that call yields.
std::string CreateOrderCommexFutures(const std::string& position_side, const std::string& side,
                                     const std::string& order_type, const std::string& price,
                                     const std::string& quantity, const std::string& stop_price,
                                     const std::string& client_order_id) {
  return binance_style_futures::CreateOrder(kCommex, position_side, side, order_type, price, quantity, stop_price,
                                            client_order_id);
}
std::string FindOrderCommexFutures(const std::string& client_order_id) {
  return binance_style_futures::FindOrder(kCommex, client_order_id);
}
std::string GetPositionModeCommex() { return binance_style_futures::GetPositionMode(kCommex); }
bool CancelOrderCommexFutures(const std::string& order_id) {
  return binance_style_futures::CancelOrder(kCommex, order_id);
}
bool CheckOrderFuturesCommex(const std::string& order_id) {
  return binance_style_futures::CheckOrder(kCommex, order_id);
}
// Whether the exchange id or the client order id is used is decided inside the shared
// GetOrderState; this wrapper adds no fallback of its own.
OrderLookup GetOrderStateCommexFutures(const std::string& order_id, const std::string& client_order_id) {
  return binance_style_futures::GetOrderState(kCommex, order_id, client_order_id);
}
bool CancelAllOpenOrdersFuturesCommex() { return binance_style_futures::CancelAllOpenOrders(kCommex); }
