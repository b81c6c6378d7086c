#include "bot/bot_short.h"

#include <optional>
#include <stdexcept>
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

// The trailing low of a new cycle: above any ask, so the first pass with the grid used up
// takes the ask of that pass.
constexpr double kNoLowYet = 99999999999;

// Creates from before a restart that may still take effect: the planned level's and the
// latest take-profit's.
LateCreate g_late_level;
LateCreate g_late_take_profit;
// The take-profit filled but part of the grid could not be cancelled yet: later passes
// finish the won cycle.
bool g_cycle_won = false;
// The grid as it stood at the last comparison with the exchange's open orders.
OrderWatch g_grid_watch;
// Passes in a row holding proceeds with no take-profit listed, and whether this cycle has
// said so.
int g_passes_unprotected = 0;
bool g_unprotected_reported = false;

// No free quote worth one minimum order: nothing is sold, or all proceeds are bound in the
// take-profit BUY.
bool NoFreeProceeds() { return QUOTE_BALANCE < MIN_VAL_1; }

// Free proceeds that no take-profit covers yet, enough to buy back more than the minimum
// quantity.
bool ProceedsToBuyBack() { return ProceedsWorthAnOrder(QUOTE_BALANCE); }

// Coins of the cycle are sold: their proceeds bound in a listed take-profit, or free to
// buy back.
bool ProceedsHeld() { return !BUY_ORDERS.empty() || ProceedsToBuyBack(); }

// No new cycle starts after STOP: one carried over from a won cycle only buys back its
// proceeds, and its grid grows no further.
bool CarriedUnderStop() { return STOP == 1 && CARRIED_BASE > 0; }

bool RoomForLevel() { return TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER < USES_DEPOSIT && !CarriedUnderStop(); }

// Protection follows the proceeds held, not the bookkeeping: a position whose take-profit
// is not listed is still guarded by the stop-loss.
bool GridUsedUp() { return ProceedsHeld() && SELL_ORDERS.empty() && !RoomForLevel(); }

double StopLossPrice() { return PRICE_ORDER + PRICE_ORDER * STOPLOSS / 100; }

double TrailingStopLossPrice() { return LAST_MIN + LAST_MIN * STOPLOSS / 100; }

void LowerTrailingLow() {
  if (GridUsedUp() && LAST_MIN > ASKS) {
    LAST_MIN = ASKS;
    Save();
  }
}

void PlaceTakeProfit() {
  // A won cycle still closing places nothing more for itself.
  if (g_cycle_won || !TakeProfitMayGoOut(g_late_take_profit)) return;
  const bool profit_changed = !BUY_ORDERS.empty() && PROFIT_PLACED != PROFIT;
  if (!ProceedsToBuyBack() && !profit_changed) return;
  if (profit_changed) ConsoleWriteLine(kRed, " >>> Change profit ");
  ShortOrderCreateBuy();
}

// With STOP set, no take-profit open and no proceeds held: cancels the grid and, once
// nothing is open or sold, ends the engine (false). Otherwise a later pass tries again.
bool KeepRunningAfterStopRequest() {
  if (STOP != 1 || !BUY_ORDERS.empty() || !NoFreeProceeds()) return true;
  ConsoleWriteLine(kRed, "");
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine(" Work procedure Stop Bot");
  ShortOrderCancelSell();
  if (!SELL_ORDERS.empty() || !NoFreeProceeds()) return true;
  ConsoleWriteLine(kRed, " Bot stoped!");
  ConsoleWriteLine(kDashes);
  return false;
}

void ExtendGrid() {
  if (g_cycle_won) return;
  if (SELL_ORDERS.empty() && BUY_ORDERS.empty()) {
    if (BASE_BALANCE > MIN_VAL_2 && NoFreeProceeds() &&
        (ENABLED_RSI == 0 || (ENABLED_RSI == 1 && RSI_SIGNAL) ||
         (ENABLED_RSI == 1 && FIRST_STEP == 0 && NEXT_ORDER_RSI)))
      ShortOrderCreateSell();
    return;
  }
  // With levels following the RSI, one level is added per signal once the ask has risen
  // above the next level's price.
  if (static_cast<int64_t>(SELL_ORDERS.size()) < OPEN_ORDERS && BASE_BALANCE > MIN_VAL_2 && NoFreeProceeds() &&
      RoomForLevel() &&
      (ENABLED_RSI == 0 || (ENABLED_RSI == 1 && !NEXT_ORDER_RSI) ||
       (ENABLED_RSI == 1 && NEXT_ORDER_RSI && ASKS > PRICE_ORDER && RSI_SIGNAL)))
    ShortOrderCreateSell();
}

// The market fell RELOAD_ORDERS percent from the cycle's start without selling anything:
// the grid is cancelled and a later pass starts a new cycle from the new price.
void ReloadGrid() {
  if (SELL_ORDERS.empty() || !BUY_ORDERS.empty() || ASKS > PRICE_RELOAD || !NoFreeProceeds()) return;
  ConsoleWriteLine(kLightBlue, "");
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine(" Reload orders");
  ShortOrderCancelSell();
  ConsoleWriteLine(kLightBlue, kDashes);
}

void WriteStatusBlock() {
  ConsoleWriteLine(kWhite, "");
  ConsoleWriteLine(kDashes);
  if (ENABLED_RSI == 1) WriteRsiStatusLine();
  ConsoleWriteLine(kYellow, " Market price Asks : " + FormatGeneral(ASKS) + " Bids : " + FormatGeneral(BIDS));
  ConsoleWriteLine(kYellow, " Price reload : " + FormatGeneral(PRICE_RELOAD));
  ConsoleWriteLine(kYellow, " Your balans " + QUOTE_ASSET + " : " + FormatGeneral(QUOTE_BALANCE) + " " + BASE_ASSET +
                                " : " + FormatGeneral(BASE_BALANCE));
  ConsoleWriteLine(kGreen, " Your open order Buy : " + FormatInt(static_cast<int64_t>(BUY_ORDERS.size())));
  ConsoleWriteLine(kRed, " Your open order Sell : " + FormatInt(static_cast<int64_t>(SELL_ORDERS.size())));
  if (GridUsedUp()) {
    ConsoleWriteLine(kRed, " Price STOPLOSS : " + FormatGeneral(PRICE_ORDER * STOPLOSS / 100 + PRICE_ORDER));
    ConsoleWriteLine(kRed, " Last Min price: " + FormatGeneral(LAST_MIN));
    ConsoleWriteLine(kRed, " Traling STOPLOSS : " + FormatGeneral(LAST_MIN * STOPLOSS / 100 + LAST_MIN));
  }
  ConsoleWriteLine(kCyan, " Limit not more than : " + FormatGeneral(USES_DEPOSIT));
  ConsoleWriteLine(kCyan, " Use total ammount + next : " + FormatGeneral(TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER));
  ConsoleWriteLine(kWhite, " $ Total profit : " + FormatGeneral(TOTAL_PROFIT));
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine("");
}

// The ask must stand above both stop levels: the next level's price and the lowest ask
// since the grid was used up, each raised by STOPLOSS percent.
void BuyBackAtStopLoss() {
  if (GridUsedUp() && ASKS > StopLossPrice() && ASKS > TrailingStopLossPrice()) StopLossBuy();
}

// The order's value more than 0.4 % above the minimum order value, its quantity more than
// 1 % above the minimum quantity.
bool LevelMeetsMinimums() {
  return CutDec(AMMOUNT_ORDER * PRICE_ORDER, DEC_MIN_VAL_1) >
             CutDec(MIN_VAL_1 * 0.4 / 100 + MIN_VAL_1, DEC_MIN_VAL_1) &&
         AMMOUNT_ORDER > MIN_VAL_2 / 100 + MIN_VAL_2;
}

void WriteNewCycleHeader() {
  ConsoleWriteLine(kYellow, "");
  ConsoleWriteLine(kDashes);
  ConsoleWriteLine(" \"New\" We work on the creation of orders");
}

// What every new cycle starts from, whether from the market or with a won cycle's proceeds.
void ResetCycleRunState() {
  g_passes_unprotected = 0;
  g_unprotected_reported = false;
  LAST_MIN = kNoLowYet;
}

// A new cycle: the first level FIRST_STEP percent above the ask, sized from DEPOSIT_ORDER
// percent of DEPOSIT_LIMIT percent of the base balance, raised by 0 %, 1 %, 2 % ...
// compounding until the exchange's minimums are met. The cycle's start and plan are saved
// before its first create, so a restart finds the first level under its client order id.
void SetUpNewCycle() {
  WriteNewCycleHeader();
  TIME_FIRST_ORDER = NextCycleStart();
  GRID_LEVELS = 0;
  CLOSE_ORDER_COUNT = 0;
  CARRIED_BASE = 0;
  CARRIED_QUOTE = 0;
  ResetCycleRunState();
  USES_DEPOSIT = BASE_BALANCE * DEPOSIT_LIMIT / 100;
  DEPOSIT_ORDER = CutDec(USES_DEPOSIT * DEPOSIT_ORDER / 100, DEC_MIN_VAL_2);
  PRICE_ORDER = CutDec(ASKS * FIRST_STEP / 100 + ASKS, DEC_PRICE);
  PRICE_RELOAD = CutDec(ASKS - ASKS * RELOAD_ORDERS / 100, DEC_PRICE);
  RequirePositive(DEPOSIT_ORDER, "first grid amount");
  RequirePositive(PRICE_ORDER, "first grid price");
  int32_t growth = 0;
  do {
    DEPOSIT_ORDER = CutDec(DEPOSIT_ORDER * growth / 100 + DEPOSIT_ORDER, DEC_MIN_VAL_2);
    growth = growth + 1;
    AMMOUNT_ORDER = DEPOSIT_ORDER;
  } while (!LevelMeetsMinimums());
  TOTAL_AMMOUNT = DEPOSIT_ORDER;
  TEMP_STEP = 0;
  TEMP_DEPOSIT_ORDER = DEPOSIT_ORDER;
  ConsoleWriteLine(" MIN_VAL_1 " + FormatGeneral(MIN_VAL_1));
  ConsoleWriteLine(" MIN_VAL_2 " + FormatGeneral(MIN_VAL_2));
  ConsoleWriteLine(" DEC_PRICE " + FormatInt(DEC_PRICE));
  ConsoleWriteLine(" DEPOSIT_ORDERS " + FormatGeneral(DEPOSIT_ORDER));
  ConsoleWriteLine(" AMMOUNT_ORDER " + FormatGeneral(AMMOUNT_ORDER));
  ConsoleWriteLine(" PRICE_ORDER " + FormatGeneral(PRICE_ORDER));
  ConsoleWriteLine(" USES_DEPOSIT " + FormatGeneral(USES_DEPOSIT));
  ConsoleWriteLine(" TOTAL_AMMOUNT " + FormatGeneral(TOTAL_AMMOUNT));
  Save();
}

// Plans the level after the one just placed: a step PLUS_STEP wider than the last, an
// amount MARTINGALE percent larger (X2: twice everything so far), raised by 0, 1, 2 ...
// whole coins until the exchange's minimums are met. With NEXT_ORDER_RSI the level is
// priced from the current ask.
void PlanNextLevel() {
  TEMP_STEP = TEMP_STEP + PLUS_STEP;
  if (X2)
    TEMP_DEPOSIT_ORDER = 2 * TOTAL_AMMOUNT;
  else
    TEMP_DEPOSIT_ORDER = TEMP_DEPOSIT_ORDER * MARTINGALE / 100 + TEMP_DEPOSIT_ORDER;
  const double base = NEXT_ORDER_RSI ? ASKS : PRICE_ORDER;
  PRICE_ORDER = CutDec(base + (ORDERS_STEP + TEMP_STEP) * base / 100, DEC_PRICE);
  if (PRICE_ORDER > 0) {
    double growth = 0;
    do {
      TEMP_DEPOSIT_ORDER = CutDec(TEMP_DEPOSIT_ORDER + growth, DEC_MIN_VAL_2);
      growth = growth + 1;
      AMMOUNT_ORDER = TEMP_DEPOSIT_ORDER;
    } while (!LevelMeetsMinimums());
  } else {
    // No level can stand at a price of 0 or below; the next turn refuses it.
    AMMOUNT_ORDER = 0;
  }
  TOTAL_AMMOUNT = TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER;
}

// The next cycle starts with the proceeds a won cycle left as its first fill: its plan goes
// on as if its first level had been placed at their price with their coins and had sold, so
// the grid continues above them and the deposit limit counts their coins.
void PlanCarriedCycle() {
  ResetCycleRunState();
  USES_DEPOSIT = (BASE_BALANCE + CARRIED_BASE) * DEPOSIT_LIMIT / 100;
  PRICE_ORDER = CutDec(CARRIED_QUOTE / CARRIED_BASE, DEC_PRICE);
  PRICE_RELOAD = CutDec(ASKS - ASKS * RELOAD_ORDERS / 100, DEC_PRICE);
  AMMOUNT_ORDER = CutDec(CARRIED_BASE, DEC_MIN_VAL_2);
  TOTAL_AMMOUNT = CARRIED_BASE;
  TEMP_DEPOSIT_ORDER = CARRIED_BASE;
  TEMP_STEP = 0;
  PlanNextLevel();
}

// The planned level stands on the exchange (or stood: it may have filled or ended since):
// listed while `listed`, and the plan moves on to the next level, saved with it.
void RecordPlacedLevel(const std::string& order_id, bool listed) {
  if (listed) ListOnce(SELL_ORDERS, order_id);
  GRID_LEVELS = GRID_LEVELS + 1;
  PlanNextLevel();
  Save();
}

// Places the planned levels that are missing. Stops once the planned next level would not
// fit the deposit limit, or after one level when levels follow the RSI.
void PlaceGridLevels() {
  if (!(USES_DEPOSIT > TOTAL_AMMOUNT)) return;
  const int64_t turns = OPEN_ORDERS - static_cast<int64_t>(SELL_ORDERS.size());
  for (int64_t turn = 0; turn < turns; ++turn) {
    RequirePositive(PRICE_ORDER, "grid level price");
    RequirePositive(AMMOUNT_ORDER, "grid level quantity");
    const std::string price = FormatFixed(PRICE_ORDER, DEC_PRICE);
    const std::optional<PlacedOrder> placed =
        SpotPlacePlannedLevel(Spot().sell_side, FormatFixed(AMMOUNT_ORDER, DEC_MIN_VAL_2), price, g_late_level);
    if (!placed) break;
    const std::string& reply = placed->reply;
    if (!IsOrderId(reply)) continue;
    ConsoleWriteLine(kGreen, " + Order SELL create ID : " + reply + " price : " + price);
    ConsoleSetColor(kWhite);
    // From here to the Save there is no safe point for a stop signal: the order stands on
    // the exchange and only the saved plan keeps a restart from placing it again.
    // A level found filled after a restart is done: its coins are sold already.
    RecordPlacedLevel(reply, !placed->looked_up_first || !OrderNoLongerOpen(reply));
    if (TOTAL_AMMOUNT > USES_DEPOSIT || NEXT_ORDER_RSI) break;
  }
  ConsoleWriteLine(kYellow, "");
  ConsoleWriteLine(kDashes);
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
  ConsoleWriteLine(" $ Victory order buy ! ");
  ConsoleWriteLine(" $ Last profit : " + FormatGeneral(LAST_PROFIT));
  TOTAL_PROFIT = TOTAL_PROFIT + LAST_PROFIT;
  if (CARRIED_BASE <= 0) return;
  WriteNewCycleHeader();
  ConsoleWriteLine(" Carried over : " + FormatGeneral(CARRIED_QUOTE) + " " + QUOTE_ASSET + " from " +
                   FormatGeneral(CARRIED_BASE) + " " + BASE_ASSET + " sold");
  ConsoleWriteLine(kDashes);
}

// The take-profit filled: any other take-profit and the whole remaining grid are
// cancelled (a level that sold meanwhile belongs to no cycle's take-profit) and the
// victory declared. A cancel that fails leaves the cycle won; later passes retry it until
// the cycle is complete.
void CompleteWonCycle() {
  g_cycle_won = true;
  // The label is the one of the long engine's grid cancel.
  OperationGuard("OrderCancelBuy", [] {
    CancelTakeProfitOrders(BUY_ORDERS);
    CancelGridOrders(SELL_ORDERS, [] { return true; });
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
  if (level.state != OrderState::kUnknown) RecordPlacedLevel(level.order_id, level.state == OrderState::kOpen);
  if (SettleLateSpotTakeProfit(g_late_take_profit, BUY_ORDERS)) g_cycle_won = true;
}

// Proceeds held with no take-profit listed for three passes in a row: said once per
// cycle, in red, since the stop-loss is then the only protection.
void ReportUnprotectedProceeds() {
  if (!BUY_ORDERS.empty() || !ProceedsToBuyBack()) {
    g_passes_unprotected = 0;
    return;
  }
  g_passes_unprotected = g_passes_unprotected + 1;
  if (g_passes_unprotected < 3 || g_unprotected_reported) return;
  g_unprotected_reported = true;
  ConsoleWriteLine(kRed, " ! Proceeds held with no take-profit order for 3 passes: " + FormatGeneral(QUOTE_BALANCE) +
                             " " + QUOTE_ASSET);
  ConsoleSetColor(kWhite);
}

void RequireShortExchange() {
  if (EXCHANGE != "BINANCE" && EXCHANGE != "BYBIT")
    throw std::runtime_error("the spot short engine trades on BINANCE and BYBIT, not on " + EXCHANGE);
  Spot();  // refuses an exchange whose spot client is not built in
}

}  // namespace

void ShortOrderCreateSell() {
  OperationGuard("OrderCreateSell", [] {
    // While the planned level's create may still take effect, the saved cycle goes on.
    if (SELL_ORDERS.empty() && BUY_ORDERS.empty() && NoFreeProceeds() && !g_late_level.Pending()) SetUpNewCycle();
    PlaceGridLevels();
  });
}

void ShortOrderCreateBuy() {
  OperationGuard("OrderCreateBuy", [] {
    // The take-profit filled before it could be cancelled: the cycle is won, and a new
    // take-profit for proceeds no longer held would buy with the next cycle's money.
    if (CancelTakeProfitOrders(BUY_ORDERS)) {
      CompleteWonCycle();
      return;
    }
    const double price = Spot().get_history();
    const double quantity = price > 0 ? CutDec(QUOTE_BALANCE / price, DEC_MIN_VAL_2) : 0;
    if (price > -1 && RefuseTakeProfitAtLoss(price)) {
      ReadOrdersAfterRefusal();
    } else if (price > -1) {
      // Saved with the take-profit's client order id, before the order goes out: a restart
      // that finds it standing keeps it instead of replacing it for a changed profit.
      PROFIT_PLACED = PROFIT;
      // The fixed form: the general form would write a small quantity with an exponent,
      // which no exchange accepts.
      const std::string reply = SpotPlaceTakeProfit(Spot().buy_side, FormatFixed(quantity, DEC_MIN_VAL_2),
                                                    FormatFixed(price, DEC_PRICE), g_late_take_profit);
      if (IsOrderId(reply)) {
        ListOnce(BUY_ORDERS, reply);
        ConsoleWriteLine(kRed, " + Order BUY create ID : " + reply);
      }
    }
    if (!SELL_ORDERS.empty()) DropClosedOrders(SELL_ORDERS, "SELL");
  });
}

void CheckBuyOrders() {
  OperationGuard("CheckBuyOrders", [] {
    ConsoleWriteLine(kYellow, "");
    ConsoleWriteLine(kDashes);
    const std::string order_id = BUY_ORDERS.front();
    const std::string reply = CheckOrderUntilAnswered(order_id, [&](const std::string& r) {
      ConsoleWriteLine(kRed, " Check BUY order ID " + order_id + " : " + r);
      ConsoleSetColor(kYellow);
    });
    ConsoleWriteLine(kDashes);
    ConsoleWriteLine("");
    if (reply != "NO") return;
    // Only the order checked has gone; any other take-profit id is still watched.
    BUY_ORDERS.erase(BUY_ORDERS.begin());
    if (!BUY_ORDERS.empty()) return;
    // Won or cancelled from outside? The order's own state tells; a fill may show in the
    // balances later than in the order. Prices and balances are read in this pass before
    // the grid is cancelled or a victory declared.
    if (SpotOrderState(order_id, "") != OrderState::kFilled) return;
    ReadPriceAndBalances();
    CompleteWonCycle();
  });
}

void ShortOrderCancelSell() {
  // The label is the one of the long engine's grid cancel.
  OperationGuard("OrderCancelBuy", [] { CancelGridOrders(SELL_ORDERS, NoFreeProceeds); });
}

void StopLossBuy() {
  if (CancelTakeProfitOrders(BUY_ORDERS)) {
    CompleteWonCycle();
    // FASTSTOP ends the bot: proceeds the won cycle left are bought back with the rest,
    // never given a take-profit or a grid first. A stop-loss was judged on the won cycle
    // and ends here.
    if (FASTSTOP != 1 || g_cycle_won) return;
  }
  // A market BUY spends a quote amount: the whole free quote less 0.2 % for the fee.
  const double amount = CutDec(QUOTE_BALANCE - QUOTE_BALANCE * 0.2 / 100, DEC_MIN_VAL_1);
  if (!ProceedsToBuyBack()) return;
  const std::string reply = SpotPlaceOrder(Spot().market_type, Spot().buy_side, FormatFixed(amount, DEC_MIN_VAL_1),
                                           Spot().market_price, NextCloseOrderId('S'), false)
                                .reply;
  if (!IsOrderId(reply)) return;
  ForgetCarriedFill();
  ConsoleWriteLine(kRed, " + Order STOPLOSS create ID : " + reply);
  RepeatBalanceRead();
  ShortOrderCancelSell();
}

void ShortBotStart() {
  RequireShortExchange();
  RequireReadableRsiInterval(Spot().reads_interval);
  BUY_ORDERS.clear();
  SELL_ORDERS.clear();
  g_passes_unprotected = 0;
  g_unprotected_reported = false;
  RepeatUntilTrue(Spot().load_all_orders);
  // A take-profit that filled while the process was down wins the cycle at the first pass.
  SavedSpotCycle saved = AdoptSavedSpotCycle(SELL_ORDERS, BUY_ORDERS);
  g_cycle_won = saved.won;
  g_late_level = std::move(saved.level);
  g_late_take_profit = std::move(saved.take_profit);
  g_grid_watch = {0, SELL_ORDERS};
  RepeatUntilTrue(Spot().get_limit);
}

bool ShortBotPass() {
  ExitIfStopRequested();
  LoadSettings();
  RSI_SIGNAL_1H = false;
  RSI_SIGNAL = false;
  ReadRsiFilters();
  if (!BUY_ORDERS.empty()) CheckBuyOrders();
  if (g_cycle_won) {
    ReadPriceAndBalances();
    CompleteWonCycle();
  }
  if (FASTSTOP == 1 && ProceedsHeld()) StopLossBuy();
  // Before the balances are read: an order that vanished has freed its funds, or filled.
  if (!g_cycle_won) DropVanishedGridOrders(SELL_ORDERS, "SELL", g_grid_watch);
  ReadPriceAndBalances();
  SettleLateCreates();
  ReportUnprotectedProceeds();
  LowerTrailingLow();
  PlaceTakeProfit();
  if (!KeepRunningAfterStopRequest()) return false;
  ExtendGrid();
  ReloadGrid();
  WriteStatusBlock();
  BuyBackAtStopLoss();
  return true;
}

void ShortBot() {
  ShortBotStart();
  while (ShortBotPass()) {
  }
}
