// Binance USD-M futures: account set-up, market data, positions and orders.
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

bool SwitchLevelBinance();
bool ChangePositionModeBinance();
bool ChangeMarginTypeBinance();
bool MarketBinanceFutures();
bool BalanceBinanceFutures();
bool GetLimitBinanceFutures();
bool GetRsiBinanceFutures(const std::string& interval, int32_t length);
bool LoadAllOrdersBinanceFutures();
bool GetPositionBinance();
std::string CreateOrderBinanceFutures(const std::string& position_side, const std::string& side,
                                      const std::string& order_type, const std::string& price,
                                      const std::string& quantity, const std::string& stop_price,
                                      const std::string& client_order_id);
// The order known under the client order id, in any state: its exchange id, "NO" when the
// exchange knows none, "FALSE" when the read failed.
std::string FindOrderBinanceFutures(const std::string& client_order_id);
// The account's position mode as the exchange reports it: "Hedge" or "OneWay"; "" when
// the read failed.
std::string GetPositionModeBinance();
bool CancelOrderBinanceFutures(const std::string& order_id);
bool CheckOrderFuturesBinance(const std::string& order_id);
// By the exchange id when `order_id` is not empty, else by the client order id.
OrderLookup GetOrderStateBinanceFutures(const std::string& order_id, const std::string& client_order_id);
double GetHistoryFuturesBinance();
bool CancelAllOpenOrdersFuturesBinance();
