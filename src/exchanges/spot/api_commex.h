// Commex spot: market data, symbol rules, account and orders.
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

bool GetLimitCommex();
bool GetRsiCommex(const std::string& interval, int32_t length);
bool GetMarketPriceCommex();
bool GetBalanceCommex();
void SearchOrderCommex(std::string& status, const std::string& side);
void CancelOrderCommex(std::string& status, const std::string& order_id);
double GetHistoryCommex();
void CheckOrderCommex(std::string& status, const std::string& order_id);
void CreateOrderCommex(std::string& status, const std::string& order_type, const std::string& side,
                       const std::string& quantity, const std::string& price, const std::string& client_order_id);
// The order known under the client order id, in any state: its exchange id, "NO" when the
// exchange knows none, "FALSE" when the read failed.
void FindOrderCommex(std::string& status, const std::string& client_order_id);
bool LoadAllOrdersCommex();
bool LoadProfitCommex();
// What the exchange says of the order with this id, or when `order_id` is empty of the
// order with this client order id.
OrderLookup GetOrderStateCommex(const std::string& order_id, const std::string& client_order_id);
