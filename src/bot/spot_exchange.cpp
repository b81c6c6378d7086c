#include "bot/spot_exchange.h"

#include <stdexcept>

#include "bot/bot_settings.h"
#include "bot/order_accounting.h"
#include "state/var_bot.h"
#include "exchanges/bybit_v5.h"
#include "exchanges/exchange_operation.h"
#include "exchanges/spot/api_binance.h"
#include "exchanges/spot/api_bybit.h"
#include "exchanges/spot/api_commex.h"
#include "exchanges/spot/api_gate.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "platform/stop_signal.h"

namespace {

// In the order in which EXCHANGE is compared: "BINANCE", "COMMEX", "BYBIT", "GATE". Binance
// and Commex are signed with recvWindow=30000 and Bybit with a 5000 ms window; Gate takes a
// request up to 60 s from its time stamp and documents no refusal of a repeated "text".
const SpotClient kSpotClients[] = {
    {"BINANCE", "LIMIT", "MARKET", "BUY", "SELL", "", 30000, true, LoadAllOrdersBinance, GetLimitBinance,
     GetRsiBinance, GetMarketPriceBinance, GetBalanceBinance, CheckOrderBinance, CancelOrderBinance,
     SearchOrderBinance, CreateOrderBinance, GetHistoryBinance, LoadProfitBinance, FindOrderBinance,
     GetOrderStateBinance},
    {"COMMEX", "LIMIT", "MARKET", "BUY", "SELL", "", 30000, true, LoadAllOrdersCommex, GetLimitCommex, GetRsiCommex,
     GetMarketPriceCommex, GetBalanceCommex, CheckOrderCommex, CancelOrderCommex, SearchOrderCommex,
     CreateOrderCommex, GetHistoryCommex, LoadProfitCommex, FindOrderCommex, GetOrderStateCommex},
    {"BYBIT", "LIMIT", "MARKET", "Buy", "Sell", "", 5000, true, LoadAllOrdersBybit, GetLimitBybit, GetRsiBybit,
     GetMarketPriceBybit, BalanceBybit, CheckOrderBybit, CancelOrderBybit, SearchOrderBybit, CreateOrderBybit,
     GetHistoryBybit, LoadProfitBybit, FindOrderBybit, GetOrderStateBybit, BybitKnowsInterval},
    {"GATE", "limit", "market", "buy", "sell", "0", 60000, false, LoadAllOrdersGate, GetLimitGate, GetRsiGate,
     GetMarketPriceGate, GetBalanceGate, CheckOrderGate, CancelOrderGate, SearchOrderGate, CreateOrderGate,
     GetHistoryGate, LoadProfitGate, FindOrderGate, GetOrderStateGate, IsGateInterval},
};

}  // namespace

const SpotClient& Spot() {
  for (const SpotClient& client : kSpotClients)
    if (EXCHANGE == client.exchange) return client;
  throw std::runtime_error("no spot client for exchange " + EXCHANGE);
}

std::string SpotCheckOrder(const std::string& order_id) {
  std::string status;
  Spot().check_order(status, order_id);
  return status;
}

std::string SpotCancelOrder(const std::string& order_id) {
  std::string status;
  Spot().cancel_order(status, order_id);
  return status;
}

std::string SpotSearchOrder(const std::string& side) {
  std::string status;
  Spot().search_order(status, side);
  return status;
}

std::string SpotCreateOrder(const std::string& order_type, const std::string& side, const std::string& quantity,
                            const std::string& price, const std::string& client_order_id) {
  ExitIfStopRequested();
  std::string status;
  Spot().create_order(status, order_type, side, quantity, price, client_order_id);
  return status;
}

PlacedOrder SpotPlaceOrder(const std::string& order_type, const std::string& side, const std::string& quantity,
                           const std::string& price, const std::string& client_order_id, bool look_up_first) {
  const auto create = [&] { return SpotCreateOrder(order_type, side, quantity, price, client_order_id); };
  if (Spot().find_order == nullptr) {
    const std::string reply = create();
    if (IsOrderId(reply)) return {reply, false};
    return {SpotSearchOrder(side), true};
  }
  const auto find = [&] {
    std::string status;
    Spot().find_order(status, client_order_id);
    return status;
  };
  return {PlaceAccountedOrder(create, find, look_up_first), false};
}

void RepeatBalanceRead() { RepeatUntilTrue(Spot().get_balance); }

void RepeatMarketPriceRead() { RepeatUntilTrue(Spot().get_market_price); }

void ReadPriceAndBalances() {
  RepeatMarketPriceRead();
  RepeatBalanceRead();
}

namespace {

void WriteRsiLine(bool signal, const char* previous_label, const char* current_label) {
  ConsoleWriteLine(signal ? kGreen : kRed,
                   previous_label + FormatGeneral(PREVIOUS_RSI) + current_label + FormatGeneral(CURRENT_RSI));
}

}  // namespace

void ReadRsiFilters() {
  if (ENABLED_RSI == 1 && LENGTH_RSI_1H >= 4) {
    RepeatUntilTrue([] { return Spot().get_rsi("1h", LENGTH_RSI_1H); });
    RSI_SIGNAL_1H = CheckRsi1h();
    WriteRsiLine(RSI_SIGNAL_1H, " Previous 1 Houer RSI : ", " Current 1 Houer RSI : ");
  }
  if (ENABLED_RSI == 1 && (LENGTH_RSI_1H < 4 || RSI_SIGNAL_1H)) {
    RepeatUntilTrue([] { return Spot().get_rsi(CB_TIME_FRAME, LENGTH_RSI); });
    RSI_SIGNAL = CheckRsi();
    WriteRsiLine(RSI_SIGNAL, " Previous RSI : ", " Current RSI : ");
  }
}

void WriteRsiStatusLine() {
  const bool signal = (LENGTH_RSI_1H < 4 && CheckRsi()) || (LENGTH_RSI_1H >= 4 && CheckRsi1h() && CheckRsi());
  WriteRsiLine(signal, " Previous RSI : ", " Current RSI : ");
}

void RequirePositive(double value, const char* what) {
  if (!(value > 0)) throw std::runtime_error(std::string(what) + " is not above 0");
}

bool IsOrderId(const std::string& reply) { return reply != "NO" && reply != "FALSE"; }

std::string CheckOrderUntilAnswered(const std::string& order_id,
                                    const std::function<void(const std::string& reply)>& on_reply) {
  RepeatWait wait;
  std::string reply = SpotCheckOrder(order_id);
  on_reply(reply);
  while (reply == "FALSE") {
    wait.Wait();
    reply = SpotCheckOrder(order_id);
    on_reply(reply);
  }
  return reply;
}

bool OrderNoLongerOpen(const std::string& order_id) { return SpotCheckOrder(order_id) == "NO"; }

OrderState SpotOrderState(const std::string& order_id, const std::string& client_order_id) {
  return OrderStateUntilAnswered([&] { return Spot().get_order_state(order_id, client_order_id).state; });
}

bool CancelTakeProfitOrders(std::vector<std::string>& orders) {
  bool filled = false;
  RepeatWait wait;
  while (!orders.empty()) {
    const std::string order_id = orders.front();
    // Whatever the cancel answers, the order's own state tells whether it ended and how:
    // it may have filled just before the cancel, or the cancel may still be on its way.
    SpotCancelOrder(order_id);
    const OrderState state = SpotOrderState(order_id, "");
    if (state == OrderState::kOpen) {
      wait.Wait();
      continue;
    }
    filled = filled || state == OrderState::kFilled;
    orders.erase(orders.begin());
    wait = RepeatWait();
    if (orders.empty()) RepeatBalanceRead();
  }
  return filled;
}

bool CycleTakeProfitFilled() {
  const std::string client_order_id = CycleTakeProfitId();
  return !client_order_id.empty() && SpotOrderState("", client_order_id) == OrderState::kFilled;
}

OrderLookup SpotLookUpByClientOrderId(const std::string& client_order_id) {
  return Spot().get_order_state("", client_order_id);
}

namespace {

OrderState ReadSpotOrderState(const std::string& order_id) { return Spot().get_order_state(order_id, "").state; }

}  // namespace

SavedSpotCycle AdoptSavedSpotCycle(std::vector<std::string>& grid, std::vector<std::string>& take_profits) {
  SavedSpotCycle saved;
  const OrderState take_profit = AdoptLatestTakeProfit(take_profits, SpotLookUpByClientOrderId);
  saved.won = take_profit == OrderState::kFilled;
  saved.take_profit = LateCreate::LatestTakeProfit(take_profit, Spot().create_window_ms);
  AdoptSavedLevels(grid, SpotLookUpByClientOrderId);
  // A won cycle places no more levels: its grid is cancelled at the first pass.
  if (!saved.won) saved.level = LateCreate::PlannedLevel(Spot().create_window_ms);
  return saved;
}

bool SettleLateSpotTakeProfit(LateCreate& late, std::vector<std::string>& take_profits) {
  const OrderLookup found = late.Ask(SpotLookUpByClientOrderId);
  if (found.state == OrderState::kOpen) ListOnce(take_profits, found.order_id);
  return found.state == OrderState::kFilled;
}

std::optional<PlacedOrder> SpotPlacePlannedLevel(const std::string& side, const std::string& quantity,
                                                 const std::string& price, LateCreate& late) {
  if (late.Pending() && !Spot().refuses_second_copy) return std::nullopt;
  const AccountedCreate create = StartLevelCreate(late);
  PlacedOrder placed =
      SpotPlaceOrder(Spot().limit_type, side, quantity, price, create.client_order_id, create.look_up_first);
  placed.looked_up_first = create.look_up_first;
  LEVEL_SENT_AT = 0;
  // A placed level is saved with the plan's next step by the engine.
  if (!IsOrderId(placed.reply)) Save();
  return placed;
}

std::string SpotPlaceTakeProfit(const std::string& side, const std::string& quantity, const std::string& price,
                                LateCreate& late) {
  const AccountedCreate create = StartTakeProfitCreate(late);
  const std::string reply =
      SpotPlaceOrder(Spot().limit_type, side, quantity, price, create.client_order_id, create.look_up_first).reply;
  TAKE_PROFIT_SENT_AT = 0;
  Save();
  return reply;
}

bool TakeProfitMayGoOut(const LateCreate& late) { return !late.Pending() || Spot().refuses_second_copy; }

bool ReadCycleOrdersAgain() {
  LoadOpenOrdersKeepingKnown(Spot().load_all_orders, BUY_ORDERS, SELL_ORDERS, ReadSpotOrderState);
  return CycleTakeProfitFilled();
}

bool RefuseTakeProfitAtLoss(double price) {
  // Everything the cycle holds counts, not only what the order cut to the lot step takes:
  // what the cut leaves stays in the account and on a coarse step is worth more than the
  // profit. Long: the free coins at this price; short: the coins the free quote buys back.
  const double held = DIRECTION == "L" ? price * BASE_BALANCE : (price > 0 ? QUOTE_BALANCE / price : 0);
  const double returned = CYCLE_RETURNED + held;
  if (returned > CYCLE_SPENT) return false;
  const std::string& asset = DIRECTION == "L" ? QUOTE_ASSET : BASE_ASSET;
  ConsoleWriteLine(kRed, " ! Take-profit at " + FormatFixed(price, DEC_PRICE) + " not sent: the cycle would get back " +
                             FormatGeneral(returned) + " " + asset + " of the " + FormatGeneral(CYCLE_SPENT) + " " +
                             asset + (DIRECTION == "L" ? " it spent" : " it sold"));
  ConsoleSetColor(kWhite);
  return true;
}

void CancelGridOrders(std::vector<std::string>& orders, bool (*nothing_filled)()) {
  RepeatWait wait;
  while (!orders.empty() && nothing_filled()) {
    const std::string order_id = orders.front();
    const bool acknowledged = SpotCancelOrder(order_id) == "YES";
    // An acknowledged cancel may take effect a while later; until then the order holds its
    // funds and may still fill, so it leaves the list only once it is no longer open.
    if (!OrderNoLongerOpen(order_id)) {
      if (!acknowledged) return;
      wait.Wait();
      continue;
    }
    orders.erase(orders.begin());
    wait = RepeatWait();
    RepeatBalanceRead();
  }
}

void DropClosedOrders(std::vector<std::string>& orders, const std::string& side) {
  ConsoleWriteLine("");
  ConsoleWriteLine(" ! Check orders " + side + " ...");
  std::vector<std::string> kept;
  for (const std::string& order_id : orders) {
    const std::string reply = CheckOrderUntilAnswered(order_id, [&](const std::string& r) {
      ConsoleWriteLine(" Check " + side + " order ID " + order_id + " : " + r);
    });
    if (reply == "YES") kept.push_back(order_id);
  }
  orders = kept;
}

void DropVanishedGridOrders(std::vector<std::string>& grid, const std::string& side, OrderWatch& watch) {
  std::vector<std::string>& other = &grid == &BUY_ORDERS ? SELL_ORDERS : BUY_ORDERS;
  const auto read_open = [&](std::vector<std::string>& open) {
    return ReadOpenOrdersAside(Spot().load_all_orders, grid, other, open);
  };
  const VanishedOrders vanished = CheckListedOrders(grid, watch, read_open, ReadSpotOrderState);
  for (const std::string& order_id : vanished.cancelled) {
    ConsoleWriteLine(kRed, " ! Order " + side + " " + order_id + " cancelled outside the bot");
    ConsoleSetColor(kWhite);
  }
}
