// Bybit USDT perpetuals (v5, category "linear"): account set-up, market data, positions and
// orders.
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

bool PositionModeSwitchBybit();
// The symbol's position mode as Bybit reports it ("Hedge" or "OneWay", "" when the read failed).
std::string GetPositionModeBybit();
bool SwitchLevelBybit();
bool SetLeverageBybit();
bool MarketBybitFutures();
bool BalanceBybitFutures();
bool GetLimitBybitFutures();
bool GetRsiBybitFutures(const std::string& interval, int32_t length);
bool LoadAllOrdersBybitFutures();
bool GetPositionBybit();
std::string CreateOrderBybitFutures(const std::string& close_on_trigger, const std::string& side,
                                    const std::string& order_type, const std::string& price,
                                    const std::string& quantity, const std::string& stop_price,
                                    const std::string& client_order_id);
bool CancelOrderBybitFutures(const std::string& order_id);
bool CancelAllOpenOrdersFuturesBybit();
bool CheckOrderFuturesBybit(const std::string& order_id);
std::string FindOrderBybitFutures(const std::string& client_order_id);
// By the exchange id when `order_id` is not empty, else by the orderLinkId.
OrderLookup GetOrderStateBybitFutures(const std::string& order_id, const std::string& client_order_id);
