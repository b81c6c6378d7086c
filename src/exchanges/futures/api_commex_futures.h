// Commex futures (the Binance USD-M protocol): account set-up, market data, positions and
// orders. Commex gives no trade history: the take-profit follows the position.
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

bool SwitchLevelCommex();
bool ChangePositionModeCommex();
bool ChangeMarginTypeCommex();
bool MarketCommexFutures();
bool BalanceCommexFutures();
bool GetLimitCommexFutures();
bool GetRsiCommexFutures(const std::string& interval, int32_t length);
bool LoadAllOrdersCommexFutures();
bool GetPositionCommex();
std::string CreateOrderCommexFutures(const std::string& position_side, const std::string& side,
                                     const std::string& order_type, const std::string& price,
                                     const std::string& quantity, const std::string& stop_price,
                                     const std::string& client_order_id);
// The order known under the client order id, in any state: its exchange id, "NO" when the
// exchange knows none, "FALSE" when the read failed.
std::string FindOrderCommexFutures(const std::string& client_order_id);
// The account's position mode as the exchange reports it: "Hedge" or "OneWay"; "" when
// the read failed.
std::string GetPositionModeCommex();
bool CancelOrderCommexFutures(const std::string& order_id);
bool CheckOrderFuturesCommex(const std::string& order_id);
// By the exchange id when `order_id` is not empty, else by the client order id.
OrderLookup GetOrderStateCommexFutures(const std::string& order_id, const std::string& client_order_id);
bool CancelAllOpenOrdersFuturesCommex();
