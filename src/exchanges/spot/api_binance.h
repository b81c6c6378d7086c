// Binance spot: market data, symbol rules, account and orders.
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

bool GetLimitBinance();
bool GetRsiBinance(const std::string& interval, int32_t length);
bool GetMarketPriceBinance();
bool GetBalanceBinance();
void SearchOrderBinance(std::string& status, const std::string& side);
void CancelOrderBinance(std::string& status, const std::string& order_id);
double GetHistoryBinance();
void CheckOrderBinance(std::string& status, const std::string& order_id);
void CreateOrderBinance(std::string& status, const std::string& order_type, const std::string& side,
                        const std::string& quantity, const std::string& price, const std::string& client_order_id);
// The order known under the client order id, in any state: its exchange id, "NO" when the
// exchange knows none, "FALSE" when the read failed.
void FindOrderBinance(std::string& status, const std::string& client_order_id);
bool LoadAllOrdersBinance();
bool LoadProfitBinance();
// What the exchange says of the order with this id, or when `order_id` is empty of the
// order with this client order id.
OrderLookup GetOrderStateBinance(const std::string& order_id, const std::string& client_order_id);
