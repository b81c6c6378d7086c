// BingX perpetual swap: account set-up, market data, positions and orders.
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

bool SwitchLevelBingX();
bool ChangePositionModeBingX();
// The account's position mode as BingX reports it: "Hedge" or "OneWay", "" when the read failed.
std::string GetPositionModeBingX();
bool ChangeMarginTypeBingX();
bool MarketBingXFutures();
bool BalanceBingXFutures();
bool GetLimitBingXFutures();
bool GetRsiBingXFutures(const std::string& interval, int32_t length);
bool LoadAllOrdersBingXFutures();
bool GetPositionBingX();
std::string CreateOrderBingXFutures(const std::string& position_side, const std::string& side,
                                    const std::string& order_type, const std::string& price,
                                    const std::string& quantity, const std::string& stop_price,
                                    const std::string& client_order_id);
bool CancelOrderBingXFutures(const std::string& order_id);
bool CancelAllOpenOrdersFuturesBingX();
bool CheckOrderFuturesBingX(const std::string& order_id);
// The exchange's id of the order placed under the engine's client order id, "NO" when the
// exchange knows none, "FALSE" when the read failed.
std::string FindOrderBingXFutures(const std::string& client_order_id);
// By the exchange id when `order_id` is not empty, else by the client order id.
OrderLookup GetOrderStateBingXFutures(const std::string& order_id, const std::string& client_order_id);
