// Gate spot (API v4): market data and pair rules (public), account and orders (signed with
// Gate's HMAC-SHA512 signature in the KEY, Timestamp and SIGN header lines).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchanges/order_state.h"

bool GetLimitGate();
bool GetMarketPriceGate();
bool GetRsiGate(const std::string& interval, int32_t length);
bool GetBalanceGate();
bool LoadAllOrdersGate();
void SearchOrderGate(std::string& status, const std::string& side);
void CheckOrderGate(std::string& status, const std::string& order_id);
void CancelOrderGate(std::string& status, const std::string& order_id);
void CreateOrderGate(std::string& status, const std::string& order_type, const std::string& side,
                     const std::string& quantity, const std::string& price, const std::string& client_order_id);
double GetHistoryGate();
bool LoadProfitGate();
void FindOrderGate(std::string& status, const std::string& client_order_id);
// What Gate says of the order with this id, or when `order_id` is empty of the order with
// this client order id (its text).
OrderLookup GetOrderStateGate(const std::string& order_id, const std::string& client_order_id);

// The candle intervals Gate serves.
bool IsGateInterval(const std::string& interval);

// Gate's sign text: method, path, raw query, the SHA-512 hex of the body and the time stamp
// in seconds, joined by line feeds; and its signature, the HMAC-SHA512 hex of that text
// under the secret.
std::string GateSignText(std::string_view method, std::string_view path, std::string_view query, std::string_view body,
                         std::string_view timestamp);
std::string GateSignature(std::string_view secret, std::string_view sign_text);
