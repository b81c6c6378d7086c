#include "bot/futures_exchange.h"

#include <stdexcept>

#include "state/var_bot.h"
#include "exchanges/bybit_v5.h"
#include "exchanges/futures/api_binance_futures.h"
#include "exchanges/futures/api_bingx_futures.h"
#include "exchanges/futures/api_bybit_futures.h"
#include "exchanges/futures/api_commex_futures.h"

namespace {

// In the order in which EXCHANGE is compared: "BINANCE_F", "COMMEX_F", "BYBIT_F", "BINGX_F".
// Binance, Commex and BingX creates are signed with recvWindow=30000, Bybit's with 5000.
const FuturesClient kFuturesClients[] = {
    {"BINANCE_F", "LIMIT", "MARKET", "BUY", "SELL", true, false, false, 30000, ChangePositionModeBinance,
     ChangeMarginTypeBinance, SwitchLevelBinance, LoadAllOrdersBinanceFutures, GetLimitBinanceFutures,
     GetRsiBinanceFutures, GetPositionBinance, MarketBinanceFutures, BalanceBinanceFutures,
     CancelOrderBinanceFutures, CancelAllOpenOrdersFuturesBinance, GetOrderStateBinanceFutures,
     CreateOrderBinanceFutures, GetHistoryFuturesBinance, FindOrderBinanceFutures, GetPositionModeBinance},
    {"COMMEX_F", "LIMIT", "MARKET", "BUY", "SELL", true, false, false, 30000, ChangePositionModeCommex,
     ChangeMarginTypeCommex, SwitchLevelCommex, LoadAllOrdersCommexFutures, GetLimitCommexFutures,
     GetRsiCommexFutures, GetPositionCommex, MarketCommexFutures, BalanceCommexFutures, CancelOrderCommexFutures,
     CancelAllOpenOrdersFuturesCommex, GetOrderStateCommexFutures, CreateOrderCommexFutures, nullptr,
     FindOrderCommexFutures, GetPositionModeCommex},
    // Bybit: the mode, then the leverage, then the margin mode (read on a unified account;
    // switch-isolated, which takes the leverage again, on a classic one), each repeated until
    // it succeeds or refused for good.
    {"BYBIT_F", "Limit", "Market", "Buy", "Sell", false, true, true, 5000, PositionModeSwitchBybit, SwitchLevelBybit,
     SetLeverageBybit, LoadAllOrdersBybitFutures, GetLimitBybitFutures, GetRsiBybitFutures, GetPositionBybit,
     MarketBybitFutures, BalanceBybitFutures, CancelOrderBybitFutures, CancelAllOpenOrdersFuturesBybit,
     GetOrderStateBybitFutures, CreateOrderBybitFutures, nullptr, FindOrderBybitFutures, GetPositionModeBybit,
     BybitKnowsInterval},
    {"BINGX_F", "LIMIT", "MARKET", "BUY", "SELL", true, false, false, 30000, ChangePositionModeBingX,
     ChangeMarginTypeBingX, SwitchLevelBingX, LoadAllOrdersBingXFutures, GetLimitBingXFutures, GetRsiBingXFutures,
     GetPositionBingX, MarketBingXFutures, BalanceBingXFutures, CancelOrderBingXFutures,
     CancelAllOpenOrdersFuturesBingX, GetOrderStateBingXFutures, CreateOrderBingXFutures, nullptr,
     FindOrderBingXFutures, GetPositionModeBingX},
};

}  // namespace

const FuturesClient& Futures() {
  for (const FuturesClient& client : kFuturesClients)
    if (EXCHANGE == client.exchange) return client;
  throw std::runtime_error("futures trading on " + EXCHANGE + " is not available yet");
}
