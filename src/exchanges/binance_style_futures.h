// The futures client that Binance and Commex share (the Binance USD-M protocol under /fapi):
// the operation bodies once, driven by a small description of each exchange, so a mend
// made for one exchange holds for the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchanges/order_state.h"
#include "platform/http_client.h"

struct BinanceFuturesDialect {
  // "Binance" or "Commex": the operations' start names and labels are built from it.
  std::string_view name;
  std::string_view host_key;  // key of section HOSTS
  const std::string* key;
  const std::string* secret;
  HttpProfile profile;
  // The exchange takes its conditional order types (stops, take-profits, trailing stops)
  // only on its Algo Order API: they are placed there, listed from its open algo orders,
  // and an id the order endpoint does not know is cancelled and checked there. Without
  // it they go to the order endpoint with "stopPrice".
  bool algo_orders;
};

namespace binance_style_futures {

bool SwitchLevel(const BinanceFuturesDialect& dialect);
bool ChangePositionMode(const BinanceFuturesDialect& dialect);
// The account's position mode as the exchange reports it: "Hedge" or "OneWay"; "" when
// the read failed.
std::string GetPositionMode(const BinanceFuturesDialect& dialect);
bool ChangeMarginType(const BinanceFuturesDialect& dialect);
bool Market(const BinanceFuturesDialect& dialect);
bool Balance(const BinanceFuturesDialect& dialect);
bool GetLimit(const BinanceFuturesDialect& dialect);
bool GetRsi(const BinanceFuturesDialect& dialect, const std::string& interval, int32_t length);
bool LoadAllOrders(const BinanceFuturesDialect& dialect);
bool GetPosition(const BinanceFuturesDialect& dialect);
std::string CreateOrder(const BinanceFuturesDialect& dialect, const std::string& position_side, const std::string& side,
                        const std::string& order_type, const std::string& price, const std::string& quantity,
                        const std::string& stop_price, const std::string& client_order_id);
// The order known under the client order id, in any state: its exchange id, "NO" when the
// exchange knows none, "FALSE" when the read failed.
std::string FindOrder(const BinanceFuturesDialect& dialect, const std::string& client_order_id);
bool CancelOrder(const BinanceFuturesDialect& dialect, const std::string& order_id);
bool CheckOrder(const BinanceFuturesDialect& dialect, const std::string& order_id);
// What the exchange says of one order: asked by its exchange id when `order_id` is not
// empty, else by its client order id.
OrderLookup GetOrderState(const BinanceFuturesDialect& dialect, const std::string& order_id,
                         const std::string& client_order_id);
// The take-profit price from the cycle's trades (an exchange without a trade history has
// no use for it).
double GetHistory(const BinanceFuturesDialect& dialect);
bool CancelAllOpenOrders(const BinanceFuturesDialect& dialect);

}  // namespace binance_style_futures
