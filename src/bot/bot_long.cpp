#include "bot/bot_long.h"

#include <optional>
#include <string>
#include <utility>

#include "bot/bot_settings.h"
#include "bot/order_accounting.h"
#include "bot/spot_exchange.h"
#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "exchanges/spot_fills.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "platform/stop_signal.h"

namespace {

const std::string kDashes(47, '-');

// Creates from before a restart that may still take effect: the planned level's and the
// latest take-profit's.
LateCreate g_late_level;
LateCreate g_late_take_profit;
// The take-profit filled but part of the grid could not be cancelled yet: later passes
// finish the won cycle.
bool g_cycle_won = false;
// The grid as it stood at the last comparison with the exchange's open orders.
OrderWatch g_grid_watch;
// Passes in a row holding coins with no take-profit listed, and whether this cycle has
// said so.
int g_passes_unprotected = 0;
bool g_unprotected_reported = false;

// The free base is worth less than one minimum order. Base locked in the open take-profit
// is not free, so while the take-profit holds the whole position nothing is held.
bool NothingHeld() { return BASE_BALANCE * BIDS < MIN_VAL_1; }

bool SomethingToSell() { return CoinsWorthAnOrder(BASE_BALANCE); }

// Coins of the cycle are held: locked in a listed take-profit, or free to sell.
bool CoinsHeld() { return !SELL_ORDERS.empty() || SomethingToSell(); }

// No new cycle starts after STOP: one carried over from a won cycle only sells its coins,
// and its grid grows no further.
bool CarriedUnderStop() { return STOP == 1 && CARRIED_BASE > 0; }

bool RoomForLevel() { return TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER < USES_DEPOSIT && !CarriedUnderStop(); }

// Protection follows the coins held, not the bookkeeping: a position whose take-profit is
// not listed is still guarded by the stop-loss.
bool GridUsedUp() { return BUY_ORDERS.empty() && CoinsHeld() && !RoomForLevel(); }

double StopLossPrice() { return PRICE_ORDER - PRICE_ORDER * STOPLOSS / 100; }

double TrailingStopLossPrice() { return LAST_HIGH - LAST_HIGH * STOPLOSS / 100; }

bool NextLevelFromBid() { return ENABLED_RSI == 1 && NEXT_ORDER_RSI; }

void RaiseTrailingHigh() {
  if (GridUsedUp() && LAST_HIGH < BIDS) {
    LAST_HIGH = BIDS;
    Save();
  }
}

void PlaceTakeProfit() {
  // A won cycle still closing places nothing more for itself.
  if (g_cycle_won || !TakeProfitMayGoOut(g_late_take_profit)) return;
  const bool profit_changed = !SELL_ORDERS.empty() && PROFIT_PLACED != PROFIT;
  if (!SomethingToSell() && !profit_changed) return;
  if (profit_changed) ConsoleWriteLine(kRed, " >>> Change profit ");
  OrderCreateSell();
}

// With STOP set and no position left: cancels the grid and, once nothing is open or held,
// ends the engine (false). Otherwise a later pass tries again.
bool KeepRunningAfterStopRequest() {
  if (STOP != 1 || !SELL_ORDERS.empty() || !NothingHeld()) return true;
  ConsoleWriteLine(kRed, "");
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine(" Work procedure Stop Bot");
  OrderCancelBuy();
  if (!BUY_ORDERS.empty() || !NothingHeld()) return true;
  ConsoleWriteLine(kRed, " Bot stoped!");
  ConsoleWriteLine(kDashes);
  return false;
}

void ExtendGrid() {
  if (g_cycle_won) return;
  if (BUY_ORDERS.empty() && SELL_ORDERS.empty()) {
    if (QUOTE_BALANCE > MIN_VAL_1 && NothingHeld() &&
        (ENABLED_RSI == 0 || (ENABLED_RSI == 1 && RSI_SIGNAL) ||
         (ENABLED_RSI == 1 && FIRST_STEP == 0 && NEXT_ORDER_RSI)))
      OrderCreateBuy();
    return;
  }
  if (static_cast<int64_t>(BUY_ORDERS.size()) < OPEN_ORDERS && QUOTE_BALANCE > MIN_VAL_1 && NothingHeld() &&
      RoomForLevel() &&
      (ENABLED_RSI == 0 || (ENABLED_RSI == 1 && !NEXT_ORDER_RSI) ||
       (ENABLED_RSI == 1 && NEXT_ORDER_RSI && BIDS < PRICE_ORDER && RSI_SIGNAL)))
    OrderCreateBuy();
}

// The market rose RELOAD_ORDERS percent from the cycle's start without filling anything:
// the grid is cancelled and a later pass starts a new cycle from the new price.
void ReloadGrid() {
  if (BUY_ORDERS.empty() || !SELL_ORDERS.empty() || BIDS < PRICE_RELOAD || !NothingHeld()) return;
  ConsoleWriteLine(kLightBlue, "");
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine(" Reload orders");
  OrderCancelBuy();
  ConsoleWriteLine(kLightBlue, kDashes);
}

void WriteStatusBlock() {
  ConsoleWriteLine(kWhite, "");
  ConsoleWriteLine(kDashes);
  if (ENABLED_RSI == 1) WriteRsiStatusLine();
  ConsoleWriteLine(kYellow, " Market price Asks : " + FormatGeneral(ASKS) + " Bids : " + FormatGeneral(BIDS));
  ConsoleWriteLine(kYellow, " Price reload : " + FormatGeneral(PRICE_RELOAD));
  ConsoleWriteLine(kYellow, " Your free balans " + QUOTE_ASSET + " : " + FormatGeneral(QUOTE_BALANCE) + " " +
                                BASE_ASSET + " : " + FormatGeneral(BASE_BALANCE));
  ConsoleWriteLine(kGreen, " Your open order Buy : " + FormatInt(static_cast<int64_t>(BUY_ORDERS.size())));
  ConsoleWriteLine(kRed, " Your open order Sell : " + FormatInt(static_cast<int64_t>(SELL_ORDERS.size())));
  if (GridUsedUp()) {
    ConsoleWriteLine(kRed, " Price STOPLOSS : " + FormatGeneral(StopLossPrice()));
    ConsoleWriteLine(kRed, " Last High price : " + FormatGeneral(LAST_HIGH));
    ConsoleWriteLine(kRed, " Traling STOPLOSS : " + FormatGeneral(TrailingStopLossPrice()));
  }
  ConsoleWriteLine(kCyan, " Limit not more than : " + FormatGeneral(USES_DEPOSIT));
  ConsoleWriteLine(kCyan, " Use total ammount + next : " + FormatGeneral(TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER));
  ConsoleWriteLine(kWhite, " $ Total profit : " + FormatGeneral(TOTAL_PROFIT));
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine("");
}

void SellAtStopLoss() {
  if (GridUsedUp() && (StopLossPrice() > BIDS || TrailingStopLossPrice() > BIDS)) StopLossSell();
}

void WriteNewCycleHeader() {
  ConsoleWriteLine(kYellow, "");
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine(" \"New\" We work on the creation of orders");
}

// What every new cycle starts from, whether from the market or with a won cycle's coins.
void ResetCycleRunState() {
  g_unprotected_reported = false;
  g_passes_unprotected = 0;
  LAST_HIGH = 0;
  AMMOUNT_PROFIT_ORDER = 0;
}

// A new cycle: the first level FIRST_STEP percent below the bid, sized from DEPOSIT_ORDER
// percent of DEPOSIT_LIMIT percent of the quote balance, raised until the exchange's
// minimums are met. The cycle's start and plan are saved before its first create, so a
// restart finds the first level under its client order id.
void SetUpNewCycle() {
  WriteNewCycleHeader();
  TIME_FIRST_ORDER = NextCycleStart();
  GRID_LEVELS = 0;
  CLOSE_ORDER_COUNT = 0;
  CARRIED_BASE = 0;
  CARRIED_QUOTE = 0;
  ResetCycleRunState();
  USES_DEPOSIT = QUOTE_BALANCE * DEPOSIT_LIMIT / 100;
  double amount = CutDec(USES_DEPOSIT * DEPOSIT_ORDER / 100, DEC_MIN_VAL_1);
  DEPOSIT_ORDER = amount;
  PRICE_ORDER = CutDec(BIDS - BIDS * FIRST_STEP / 100, DEC_PRICE);
  PRICE_RELOAD = CutDec(BIDS + BIDS * RELOAD_ORDERS / 100, DEC_PRICE);
  RequirePositive(amount, "first grid amount");
  RequirePositive(PRICE_ORDER, "first grid price");
  AMMOUNT_ORDER = CutDec(amount / PRICE_ORDER, DEC_MIN_VAL_2);
  int32_t growth = 0;
  do {
    amount = CutDec(amount + amount * growth / 100, DEC_MIN_VAL_1);
    growth = growth + 1;
    AMMOUNT_ORDER = CutDec(amount / PRICE_ORDER, DEC_MIN_VAL_2);
  } while (!(amount > MIN_VAL_1 + MIN_VAL_1 / 100 && CutDec(AMMOUNT_ORDER * PRICE_ORDER, DEC_MIN_VAL_1) > MIN_VAL_1 &&
             AMMOUNT_ORDER >= MIN_VAL_2));
  DEPOSIT_ORDER = amount;
  TOTAL_AMMOUNT = amount;
  TEMP_STEP = 0;
  TEMP_DEPOSIT_ORDER = amount;
  ConsoleWriteLine(" MIN_VAL_1 " + FormatGeneral(MIN_VAL_1));
  ConsoleWriteLine(" MIN_VAL_2 " + FormatGeneral(MIN_VAL_2));
  ConsoleWriteLine(" DEC_MIN_VAL_1 " + FormatInt(DEC_MIN_VAL_1));
  ConsoleWriteLine(" DEC_MIN_VAL_2 " + FormatInt(DEC_MIN_VAL_2));
  ConsoleWriteLine(" DEC_PRICE " + FormatInt(DEC_PRICE));
  ConsoleWriteLine(" DEPOSIT_ORDERS " + FormatGeneral(amount));
  ConsoleWriteLine(" AMMOUNT_ORDER " + FormatGeneral(AMMOUNT_ORDER));
  ConsoleWriteLine(" PRICE_ORDER " + FormatFixed(PRICE_ORDER, DEC_PRICE));
  ConsoleWriteLine(" USES_DEPOSIT " + FormatGeneral(USES_DEPOSIT));
  ConsoleWriteLine(" TOTAL_AMMOUNT " + FormatGeneral(TOTAL_AMMOUNT));
  ConsoleWriteLine(kYellow, "");
  ConsoleWriteLine(kDashes);
  Save();
}

// Plans the level after the one just placed: a step PLUS_STEP wider than the last, an
// amount MARTINGALE percent larger (X2: twice everything so far), raised in whole quote
// units until the exchange's minimums are met. A level found by the search after a failed
// create is raised in steps of 10 and must clear the minimum quantity by 1 percent.
void PlanNextLevel(bool found_by_search) {
  TEMP_STEP = TEMP_STEP + PLUS_STEP;
  if (!X2)
    TEMP_DEPOSIT_ORDER = TEMP_DEPOSIT_ORDER + TEMP_DEPOSIT_ORDER * MARTINGALE / 100;
  else
    TEMP_DEPOSIT_ORDER = 2 * TOTAL_AMMOUNT;
  const double base = NextLevelFromBid() ? BIDS : PRICE_ORDER;
  PRICE_ORDER = CutDec(base - (ORDERS_STEP + TEMP_STEP) * base / 100, DEC_PRICE);
  if (PRICE_ORDER > 0) {
    AMMOUNT_ORDER = CutDec(TEMP_DEPOSIT_ORDER / PRICE_ORDER, DEC_MIN_VAL_2);
    const double growth_step = found_by_search ? 10 : 1;
    double growth = 0;
    const auto quantity_ok = [found_by_search] {
      return found_by_search ? AMMOUNT_ORDER > MIN_VAL_2 + MIN_VAL_2 / 100 : AMMOUNT_ORDER >= MIN_VAL_2;
    };
    do {
      TEMP_DEPOSIT_ORDER = CutDec(TEMP_DEPOSIT_ORDER + growth, DEC_MIN_VAL_1);
      growth = growth + growth_step;
      AMMOUNT_ORDER = CutDec(TEMP_DEPOSIT_ORDER / PRICE_ORDER, DEC_MIN_VAL_2);
    } while (!(TEMP_DEPOSIT_ORDER > MIN_VAL_1 + MIN_VAL_1 / 100 &&
               CutDec(AMMOUNT_ORDER * PRICE_ORDER, DEC_MIN_VAL_1) > MIN_VAL_1 && quantity_ok()));
  } else {
    // No level can stand at a price of 0 or below; the next attempt refuses it.
    AMMOUNT_ORDER = 0;
  }
  TOTAL_AMMOUNT = TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER;
}

// The next cycle starts with the coins a won cycle left as its first fill: its plan goes on
// as if its first level had been placed at their price with their amount and had filled, so
// the grid continues below them and the deposit limit counts their cost.
void PlanCarriedCycle() {
  ResetCycleRunState();
  USES_DEPOSIT = (QUOTE_BALANCE + CARRIED_QUOTE) * DEPOSIT_LIMIT / 100;
  PRICE_ORDER = CutDec(CARRIED_QUOTE / CARRIED_BASE, DEC_PRICE);
  PRICE_RELOAD = CutDec(BIDS + BIDS * RELOAD_ORDERS / 100, DEC_PRICE);
  AMMOUNT_ORDER = CutDec(CARRIED_BASE, DEC_MIN_VAL_2);
  TOTAL_AMMOUNT = CARRIED_QUOTE;
  TEMP_DEPOSIT_ORDER = CARRIED_QUOTE;
  TEMP_STEP = 0;
  PlanNextLevel(false);
}

// The planned level stands on the exchange (or stood: it may have filled or ended since):
// listed while `listed`, and the plan moves on to the next level, saved with it.
void RecordPlacedLevel(const std::string& order_id, bool listed, bool found_by_search) {
  if (listed) ListOnce(BUY_ORDERS, order_id);
  GRID_LEVELS = GRID_LEVELS + 1;
  PlanNextLevel(found_by_search);
  Save();
}

// Places the planned levels that are missing. Returns early when the next planned level
// would not fit the deposit limit, or after one level when levels follow the RSI.
void PlaceGridLevels() {
  if (!(USES_DEPOSIT > TOTAL_AMMOUNT)) return;
  const int64_t attempts = OPEN_ORDERS - static_cast<int64_t>(BUY_ORDERS.size());
  for (int64_t attempt = 0; attempt < attempts; ++attempt) {
    RequirePositive(PRICE_ORDER, "grid level price");
    RequirePositive(AMMOUNT_ORDER, "grid level quantity");
    const std::optional<PlacedOrder> placed = SpotPlacePlannedLevel(
        Spot().buy_side, FormatFixed(AMMOUNT_ORDER, DEC_MIN_VAL_2), FormatFixed(PRICE_ORDER, DEC_PRICE), g_late_level);
    if (!placed) return;
    const std::string& reply = placed->reply;
    if (!IsOrderId(reply)) continue;
    ConsoleWriteLine(kGreen, " + Order BUY create ID : " + reply + " price : " + FormatFixed(PRICE_ORDER, DEC_PRICE));
    ConsoleSetColor(kWhite);
    // From here to the Save there is no safe point for a stop signal: the order stands on
    // the exchange and only the saved plan keeps a restart from placing it again.
    // A level found filled after a restart is done: its coins are held already.
    RecordPlacedLevel(reply, !placed->looked_up_first || !OrderNoLongerOpen(reply), placed->found_by_search);
    if (TOTAL_AMMOUNT > USES_DEPOSIT) return;
    if (NextLevelFromBid()) return;
  }
}

// The take-profit's own state said filled: that is the win, whatever the balances show.
void DeclareVictoryIfDone() {
  if (!BUY_ORDERS.empty() || !SELL_ORDERS.empty()) return;
  g_cycle_won = false;
  RepeatUntilTrue(Spot().load_profit);
  // Closed before it is announced, with no request in between: a process killed on the
  // way neither misses the win nor, after its restart, announces it twice.
  CloseWonCycle(PlanCarriedCycle);
  ConsoleWriteLine(kLightMagenta, "");
  ConsoleWriteLine(" $ Victory order sell ! ");
  ConsoleWriteLine(" $ Last profit : " + FormatGeneral(LAST_PROFIT));
  TOTAL_PROFIT = TOTAL_PROFIT + LAST_PROFIT;
  if (CARRIED_BASE <= 0) return;
  WriteNewCycleHeader();
  ConsoleWriteLine(" Carried over : " + FormatGeneral(CARRIED_BASE) + " " + BASE_ASSET + " bought for " +
                   FormatGeneral(CARRIED_QUOTE) + " " + QUOTE_ASSET);
  ConsoleWriteLine(kDashes);
}

// The take-profit filled: any other take-profit and the whole remaining grid are
// cancelled (a level that filled meanwhile belongs to no cycle's take-profit) and the
// victory declared. A cancel that fails leaves the cycle won; later passes retry it until
// the cycle is complete.
void CompleteWonCycle() {
  g_cycle_won = true;
  OperationGuard("OrderCancelBuy", [] {
    CancelTakeProfitOrders(SELL_ORDERS);
    CancelGridOrders(BUY_ORDERS, [] { return true; });
  });
  DeclareVictoryIfDone();
}

// A take-profit at a loss was refused: the cycle's orders are read again, and a latest
// take-profit found filled wins the cycle at the next pass.
void ReadOrdersAfterRefusal() {
  if (ReadCycleOrdersAgain()) g_cycle_won = true;
}

// The creates from before the restart that may still take effect, asked about now and
// then: the planned level, once the exchange knows it, is placed; the take-profit is
// listed, or wins the cycle when it filled.
void SettleLateCreates() {
  const OrderLookup level = g_late_level.Ask(SpotLookUpByClientOrderId);
  if (level.state != OrderState::kUnknown) RecordPlacedLevel(level.order_id, level.state == OrderState::kOpen, false);
  if (SettleLateSpotTakeProfit(g_late_take_profit, SELL_ORDERS)) g_cycle_won = true;
}

// Coins held with no take-profit listed for three passes in a row: said once per cycle,
// in red, since the stop-loss is then the only protection.
void ReportUnprotectedCoins() {
  if (!SELL_ORDERS.empty() || !SomethingToSell()) {
    g_passes_unprotected = 0;
    return;
  }
  g_passes_unprotected = g_passes_unprotected + 1;
  if (g_passes_unprotected < 3 || g_unprotected_reported) return;
  g_unprotected_reported = true;
  ConsoleWriteLine(
      kRed, " ! Coins held with no take-profit order for 3 passes: " + FormatGeneral(BASE_BALANCE) + " " + BASE_ASSET);
  ConsoleSetColor(kWhite);
}

}  // namespace

void OrderCreateBuy() {
  OperationGuard("OrderCreateBuy", [] {
    // While the planned level's create may still take effect, the saved cycle goes on.
    if (BUY_ORDERS.empty() && SELL_ORDERS.empty() && NothingHeld() && !g_late_level.Pending()) SetUpNewCycle();
    PlaceGridLevels();
  });
}

void OrderCreateSell() {
  OperationGuard("OrderCreateSell", [] {
    // The take-profit filled before it could be cancelled: the cycle is won, and a new
    // take-profit for coins no longer held would only be refused or, worse, sell the next
    // cycle's coins below their cost.
    if (CancelTakeProfitOrders(SELL_ORDERS)) {
      CompleteWonCycle();
      return;
    }
    const double price = Spot().get_history();
    const double quantity = CutDec(BASE_BALANCE, DEC_MIN_VAL_2);
    if (price > -1 && RefuseTakeProfitAtLoss(price)) {
      ReadOrdersAfterRefusal();
    } else if (price > -1) {
      AMMOUNT_PROFIT_ORDER = quantity;
      // Saved with the take-profit's client order id, before the order goes out: a restart
      // that finds it standing keeps it instead of replacing it for a changed profit.
      PROFIT_PLACED = PROFIT;
      // The fixed form: the general form would write a small quantity with an exponent,
      // which no exchange accepts.
      const std::string reply = SpotPlaceTakeProfit(Spot().sell_side, FormatFixed(AMMOUNT_PROFIT_ORDER, DEC_MIN_VAL_2),
                                                    FormatFixed(price, DEC_PRICE), g_late_take_profit);
      if (IsOrderId(reply)) {
        ListOnce(SELL_ORDERS, reply);
        ConsoleWriteLine(kRed, " + Order SELL create ID : " + reply);
      }
    }
    if (!BUY_ORDERS.empty()) DropClosedOrders(BUY_ORDERS, "BUY");
  });
}

void CheckSellOrders() {
  OperationGuard("CheckSellOrders", [] {
    ConsoleWriteLine(kYellow, "");
    ConsoleWriteLine(kDashes);
    const std::string order_id = SELL_ORDERS.front();
    const std::string reply = CheckOrderUntilAnswered(order_id, [&](const std::string& r) {
      ConsoleWriteLine(kRed, " Check SELL order ID " + order_id + " : " + r);
      ConsoleSetColor(kYellow);
    });
    ConsoleWriteLine(kDashes);
    ConsoleWriteLine("");
    if (reply != "NO") return;
    // Only the order checked has gone; any other take-profit id is still watched.
    SELL_ORDERS.erase(SELL_ORDERS.begin());
    if (!SELL_ORDERS.empty()) return;
    // Won or cancelled from outside? The order's own state tells; a fill may show in the
    // balances later than in the order. Prices and balances are read in this pass before
    // the grid is cancelled or a victory declared.
    if (SpotOrderState(order_id, "") != OrderState::kFilled) return;
    ReadPriceAndBalances();
    CompleteWonCycle();
  });
}

void OrderCancelBuy() {
  OperationGuard("OrderCancelBuy", [] { CancelGridOrders(BUY_ORDERS, NothingHeld); });
}

void StopLossSell() {
  if (CancelTakeProfitOrders(SELL_ORDERS)) {
    CompleteWonCycle();
    // FASTSTOP ends the bot: coins the won cycle left are sold with the rest, never given
    // a take-profit or a grid first. A stop-loss was judged on the won cycle and ends here.
    if (FASTSTOP != 1 || g_cycle_won) return;
  }
  if (!SomethingToSell()) return;
  const std::string reply = SpotPlaceOrder(Spot().market_type, Spot().sell_side,
                                           FormatFixed(CutDec(BASE_BALANCE, DEC_MIN_VAL_2), DEC_MIN_VAL_2),
                                           Spot().market_price, NextCloseOrderId('S'), false)
                                .reply;
  if (!IsOrderId(reply)) return;
  ForgetCarriedFill();
  ConsoleWriteLine(kRed, " + Order STOPLOSS create ID : " + reply);
  RepeatBalanceRead();
  OrderCancelBuy();
}

void LongBotStart() {
  Spot();  // refuses an exchange that no spot client serves
  RequireReadableRsiInterval(Spot().reads_interval);
  BUY_ORDERS.clear();
  SELL_ORDERS.clear();
  g_passes_unprotected = 0;
  g_unprotected_reported = false;
  RepeatUntilTrue(Spot().load_all_orders);
  // A take-profit that filled while the process was down wins the cycle at the first pass.
  SavedSpotCycle saved = AdoptSavedSpotCycle(BUY_ORDERS, SELL_ORDERS);
  g_cycle_won = saved.won;
  g_late_level = std::move(saved.level);
  g_late_take_profit = std::move(saved.take_profit);
  g_grid_watch = {0, BUY_ORDERS};
  RepeatUntilTrue(Spot().get_limit);
}

bool LongBotPass() {
  ExitIfStopRequested();
  LoadSettings();
  RSI_SIGNAL_1H = false;
  RSI_SIGNAL = false;
  ReadRsiFilters();
  if (!SELL_ORDERS.empty()) CheckSellOrders();
  if (g_cycle_won) {
    ReadPriceAndBalances();
    CompleteWonCycle();
  }
  if (FASTSTOP == 1 && CoinsHeld()) StopLossSell();
  // Before the balances are read: an order that vanished has freed its funds, or filled.
  if (!g_cycle_won) DropVanishedGridOrders(BUY_ORDERS, "BUY", g_grid_watch);
  ReadPriceAndBalances();
  SettleLateCreates();
  ReportUnprotectedCoins();
  RaiseTrailingHigh();
  PlaceTakeProfit();
  if (!KeepRunningAfterStopRequest()) return false;
  ExtendGrid();
  ReloadGrid();
  WriteStatusBlock();
  SellAtStopLoss();
  return true;
}

void LongBot() {
  LongBotStart();
  while (LongBotPass()) {
  }
}
