// The spot client that Binance and Commex share: the operation bodies once, driven by a
// small description of each exchange (host, credentials, HTTP profile, paths, answer
// members, candle intervals), so a mend made for one exchange holds for the other.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "exchanges/order_state.h"
#include "platform/http_client.h"

struct BinanceSpotDialect {
  // "Binance" or "Commex": the operations' start names and labels are built from it.
  std::string_view name;
  std::string_view host_key;  // key of section HOSTS
  const std::string* key;
  const std::string* secret;
  HttpProfile profile;
  std::string_view exchange_info_path, klines_path, depth_path, account_path, open_orders_path, order_path, trades_path;
  // The trade member that marks a buyer trade ("isBuyer" on Binance, "buyer" on Commex).
  std::string_view buyer_member;
  // The candle intervals the exchange knows; anything else never reaches the URL.
  std::span<const std::string_view> intervals;
};

namespace binance_style_spot {

bool GetLimit(const BinanceSpotDialect& dialect);
bool GetRsi(const BinanceSpotDialect& dialect, const std::string& interval, int32_t length);
bool GetMarketPrice(const BinanceSpotDialect& dialect);
bool GetBalance(const BinanceSpotDialect& dialect);
void SearchOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& side);
void CancelOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& order_id);
double GetHistory(const BinanceSpotDialect& dialect);
void CheckOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& order_id);
void CreateOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& order_type,
                 const std::string& side, const std::string& quantity, const std::string& price,
                 const std::string& client_order_id);
void FindOrder(const BinanceSpotDialect& dialect, std::string& status, const std::string& client_order_id);
bool LoadAllOrders(const BinanceSpotDialect& dialect);
OrderLookup GetOrderState(const BinanceSpotDialect& dialect, const std::string& order_id,
                         const std::string& client_order_id);
bool LoadProfit(const BinanceSpotDialect& dialect);

}  // namespace binance_style_spot
