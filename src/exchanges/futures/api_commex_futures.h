// Commex futures (the Binance USD-M protocol): account set-up, market data, positions and
// orders. Commex gives no trade history: the take-profit follows the position.
#pragma once

#include <cstdint>
#include <string>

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
bool CancelOrderCommexFutures(const std::string& order_id);
bool CheckOrderFuturesCommex(const std::string& order_id);
bool CancelAllOpenOrdersFuturesCommex();
