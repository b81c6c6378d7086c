// Bybit spot (v5): market data and symbol rules (public), balance, orders, take-profit
// price and cycle profit (signed).
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

bool GetLimitBybit();
bool GetRsiBybit(const std::string& interval, int32_t length);
bool GetMarketPriceBybit();
bool BalanceBybit();
void CreateOrderBybit(std::string& status, const std::string& order_type, const std::string& side,
                      const std::string& quantity, const std::string& price, const std::string& client_order_id);
void CancelOrderBybit(std::string& status, const std::string& order_id);
void CheckOrderBybit(std::string& status, const std::string& order_id);
void SearchOrderBybit(std::string& status, const std::string& side);
void FindOrderBybit(std::string& status, const std::string& client_order_id);
bool LoadAllOrdersBybit();
double GetHistoryBybit();
bool LoadProfitBybit();
// What Bybit says of the order with this id, or when `order_id` is empty of the order with
// this orderLinkId: open and recently closed orders first, then the order history.
OrderLookup GetOrderStateBybit(const std::string& order_id, const std::string& client_order_id);
