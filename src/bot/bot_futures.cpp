#include "bot/bot_futures.h"

#include <stdexcept>
#include <string>

#include "bot/bot_settings.h"
#include "bot/futures_exchange.h"
#include "bot/order_accounting.h"
#include "bot/vanished_orders.h"
#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "platform/stop_signal.h"

namespace {

const std::string kDashLine(47, '-');
const std::string kPlusLine(47, '+');

// The position mode set up at start; an edit of POSITION_MODE applies after a restart.
std::string g_mode_in_force;
// Creates from before a restart that may still take effect: the planned level's and the
// latest take-profit's. Every futures exchange refuses a second order under one client
// order id, so each goes out again under its id, looked up first, when the engine next
// places one.
LateCreate g_late_level;
LateCreate g_late_take_profit;
// A ladder cut short (its placement by a restart, or levels that vanished from the
// exchange) is completed to its saved plan, not only once a position exists; set at start
// and when levels vanish, cleared when a new cycle begins.
bool g_complete_saved_ladder = false;
// The ladder as it stood at the last comparison with the exchange's open orders.
OrderWatch g_ladder_watch;
// Whether this pass ended a won cycle. The position read may still show the closed
// position for a while, so no take-profit goes out for it before the next pass reads it.
bool g_won_this_pass = false;
// Passes in a row with a position open and no take-profit listed, and whether this cycle
// has said so.
int g_passes_unprotected = 0;
bool g_unprotected_reported = false;

// ---------------------------------------------------------------------------------------
// The exchange's operations, through the futures client table.

bool LoadOpenOrders() { return Futures().load_all_orders(); }
bool ReadContractRules() { return Futures().get_limit(); }
bool ReadRsi(const std::string& interval, int32_t length) { return Futures().get_rsi(interval, length); }
bool ReadPosition() { return Futures().get_position(); }
bool ReadMarket() { return Futures().market(); }
bool ReadBalance() { return Futures().balance(); }
bool CancelOrder(const std::string& order_id) { return Futures().cancel_order(order_id); }
bool CancelAllOrders() { return Futures().cancel_all(); }
// What the exchange says of an order: asked by its exchange id when `order_id` is not
// empty, else by its client order id.
OrderState ReadOrderState(const std::string& order_id, const std::string& client_order_id) {
  return Futures().get_order_state(order_id, client_order_id).state;
}
OrderState ReadOrderStateById(const std::string& order_id) { return ReadOrderState(order_id, ""); }
OrderLookup LookUpByClientId(const std::string& client_order_id) {
  return Futures().get_order_state("", client_order_id);
}
// Loads the open orders into the ladder and closing lists, keeping the orders the bot
// placed or adopted that the exchange does not list yet.
void ReloadOpenOrders() {
  LoadOpenOrdersKeepingKnown(LoadOpenOrders, OPEN_POSITION_ORDERS, CLOSE_POSITION_ORDERS, ReadOrderStateById);
}

// ---------------------------------------------------------------------------------------
// Words and numbers of an order.

bool IsLong() { return DIRECTION == "L"; }

// Anything else would send orders without a position side and record empty ids.
void RequireKnownPositionMode() {
  if (POSITION_MODE != "OneWay" && POSITION_MODE != "Hedge")
    throw std::runtime_error("POSITION_MODE must be \"OneWay\" or \"Hedge\", not \"" + POSITION_MODE + "\"");
  if (DIRECTION != "L" && DIRECTION != "S")
    throw std::runtime_error("DIRECTION must be \"L\" or \"S\", not \"" + DIRECTION + "\"");
}

// Ladder sizing and the leverage set at start both rest on CREDIT.
void RequireCredit() {
  if (CREDIT < 1)
    throw std::runtime_error("CREDIT in section [MARGIN SETTINGS] must be 1 or more, not " + FormatInt(CREDIT));
}

// The exchange refuses to switch the mode while positions or orders exist, so the mode
// the account is in is read back; trading in another mode than the settings say would
// fail on every order and position read.
void RequireAccountInMode() {
  const auto get_position_mode = Futures().get_position_mode;
  if (get_position_mode == nullptr) return;
  std::string mode = get_position_mode();
  RepeatWait wait;
  while (mode.empty()) {
    wait.Wait();
    mode = get_position_mode();
  }
  if (mode != POSITION_MODE)
    throw std::runtime_error(
        "the account is in position mode " + mode + ", not " + POSITION_MODE +
        " as POSITION_MODE says; the exchange switches modes only while no position or order is open");
}

// The mode set up at start stays in force while the bot runs: a position and its orders
// of one mode cannot be traded in the other, and the stop-loss lives only in the bot.
void KeepModeInForce() {
  if (POSITION_MODE == g_mode_in_force) return;
  PrintGuardError(
      "POSITION_MODE \"" + POSITION_MODE + "\" applies after a restart; \"" + g_mode_in_force + "\" stays in force",
      "LoadSettings");
  POSITION_MODE = g_mode_in_force;
}

std::string PositionSide() {
  if (POSITION_MODE == "OneWay") return "BOTH";
  return IsLong() ? "LONG" : "SHORT";
}

// The first argument of a create: the position side, or on exchanges that take the
// close-on-trigger flag there, "false" for an opening order and "true" for a closing one.
std::string OpeningFirst() { return Futures().position_side_words ? PositionSide() : "false"; }
std::string ClosingFirst() { return Futures().position_side_words ? PositionSide() : "true"; }

// The side that opens or enlarges the position, and the side that closes it.
std::string OpeningSide() { return IsLong() ? Futures().buy_side : Futures().sell_side; }
std::string ClosingSide() { return IsLong() ? Futures().sell_side : Futures().buy_side; }

// The size of the whole position as the closing orders send it.
double ClosingQuantity() { return Futures().close_quantity_from_national ? POSITION_NATIONAL : POSITION_VOLUME; }

// Places an order under `client_order_id`, its outcome settled (see PlaceAccountedOrder).
// Returns the order id, or "NO" when none was placed. On an exchange without a lookup by
// client order id a failed create counts as none placed.
std::string PlaceOrder(const std::string& first, const std::string& side, const std::string& order_type,
                       const std::string& price, const std::string& quantity, const std::string& stop_price,
                       const std::string& client_order_id, bool look_up_first) {
  const FuturesClient& client = Futures();
  const auto create = [&] {
    ExitIfStopRequested();
    return client.create_order(first, side, order_type, price, quantity, stop_price, client_order_id);
  };
  if (client.find_order == nullptr) {
    const std::string id = create();
    return id == "FALSE" ? "NO" : id;
  }
  return PlaceAccountedOrder(
      create, [&] { return client.find_order(client_order_id); }, look_up_first);
}

// Prices and quantities go out in the fixed form with the contract's decimals: the
// general form would turn a small quantity into exponent text the exchange refuses.
std::string PriceText(double price) { return FormatFixed(price, DEC_PRICE); }
std::string QuantityText(double quantity) { return FormatFixed(quantity, DEC_MIN_VAL_2); }

void PrintWhiteAfter(int color, const std::string& text) {
  ConsoleWriteLine(color, text);
  ConsoleSetColor(kWhite);
}

// ---------------------------------------------------------------------------------------
// FuturesOrderCreateOpen: sizing of the ladder levels.

// A level at a price of 0 or less can never reach its value: the growth below would
// never end, and no such order could be right.
void RequirePositiveOrderPrice() {
  if (!(PRICE_ORDER > 0))
    throw std::runtime_error("grid order price " + FormatGeneral(PRICE_ORDER) + " is not above 0");
}

// Grows AMMOUNT_ORDER by k / 100 contracts, k rising by 0.1 per turn and carried over
// between the levels of one call, until the level's value reaches `value`.
void GrowAmountToValue(double value, double& k) {
  while (CutDec(PRICE_ORDER * AMMOUNT_ORDER, DEC_MIN_VAL_1) < value) {
    AMMOUNT_ORDER = CutDec(k / 100 + AMMOUNT_ORDER, DEC_MIN_VAL_2);
    k = k + 0.1;
  }
}

void PrintNewCycleHeader() {
  ConsoleWriteLine(kYellow, "");
  ConsoleWriteLine(kDashLine);
  ConsoleWriteLine(" \"NEW\" WE WORK ON THE CREATION OF ORDERS ");
}

void PrintFirstLevel() {
  ConsoleSetColor(kYellow);
  ConsoleWriteLine(" MIN_VAL_1 " + FormatGeneral(MIN_VAL_1));
  ConsoleWriteLine(" MIN_VAL_2 " + FormatGeneral(MIN_VAL_2));
  ConsoleWriteLine(" DEC_MIN_VAL_1 " + FormatInt(DEC_MIN_VAL_1));
  ConsoleWriteLine(" DEC_MIN_VAL_2 " + FormatInt(DEC_MIN_VAL_2));
  ConsoleWriteLine(" DEC_PRICE " + FormatInt(DEC_PRICE));
  ConsoleWriteLine(kPlusLine);
  ConsoleWriteLine(" DEPOSIT_ORDERS " + FormatGeneral(PRICE_ORDER * AMMOUNT_ORDER));
  ConsoleWriteLine(" AMMOUNT_ORDER " + FormatGeneral(AMMOUNT_ORDER));
  ConsoleWriteLine(" PRICE_ORDER " + FormatGeneral(PRICE_ORDER));
  ConsoleWriteLine(" USES_DEPOSIT " + FormatGeneral(USES_DEPOSIT));
  ConsoleWriteLine(" TOTAL_AMMOUNT " + FormatGeneral(TOTAL_AMMOUNT));
  ConsoleWriteLine("");
  ConsoleWriteLine(kDashLine);
}

// A new cycle: balance and market read afresh, the deposit it may use, the first level.
void StartNewCycle(double& k) {
  PrintNewCycleHeader();
  TIME_FIRST_ORDER = NextCycleStart();
  GRID_LEVELS = 0;
  CLOSE_ORDER_COUNT = 0;
  g_passes_unprotected = 0;
  g_unprotected_reported = false;
  g_complete_saved_ladder = false;
  LAST_POSITION_VOLUME = 0;
  RepeatUntilTrue(ReadBalance);
  RepeatUntilTrue(ReadMarket);
  USES_DEPOSIT = CREDIT * QUOTE_BALANCE * DEPOSIT_LIMIT / 100;
  STOPLOOS_DEPOSIT = QUOTE_BALANCE;
  DEPOSIT_ORDER = CutDec(USES_DEPOSIT * DEPOSIT_ORDER / 100, DEC_MIN_VAL_1);
  if (CutDec(DEPOSIT_ORDER, DEC_MIN_VAL_1) < MIN_VAL_1) DEPOSIT_ORDER = MIN_VAL_1;
  if (IsLong()) {
    PRICE_ORDER = CutDec(BIDS - BIDS * FIRST_STEP / 100, DEC_PRICE);
    PRICE_RELOAD = CutDec(BIDS * RELOAD_ORDERS / 100 + BIDS, DEC_PRICE);
  } else {
    PRICE_ORDER = CutDec(ASKS * FIRST_STEP / 100 + ASKS, DEC_PRICE);
    PRICE_RELOAD = CutDec(ASKS - ASKS * RELOAD_ORDERS / 100, DEC_PRICE);
  }
  RequirePositiveOrderPrice();
  AMMOUNT_ORDER = CutDec(DEPOSIT_ORDER / PRICE_ORDER, DEC_MIN_VAL_2);
  if (AMMOUNT_ORDER < MIN_VAL_2) AMMOUNT_ORDER = MIN_VAL_2;
  GrowAmountToValue(DEPOSIT_ORDER, k);
  TOTAL_AMMOUNT = PRICE_ORDER * AMMOUNT_ORDER;
  TEMP_STEP = 0;
  TEMP_DEPOSIT_ORDER = PRICE_ORDER * AMMOUNT_ORDER;
  PrintFirstLevel();
  Save();
}

double NextLevelPrice() {
  if (ENABLED_RSI == 1 && NEXT_ORDER_RSI) {
    if (IsLong()) return CutDec(BIDS - BIDS * ORDERS_STEP / 100, DEC_PRICE);
    return CutDec(ASKS * ORDERS_STEP / 100 + ASKS, DEC_PRICE);
  }
  if (IsLong()) return CutDec(PRICE_ORDER - (ORDERS_STEP + TEMP_STEP) * PRICE_ORDER / 100, DEC_PRICE);
  return CutDec(PRICE_ORDER + (ORDERS_STEP + TEMP_STEP) * PRICE_ORDER / 100, DEC_PRICE);
}

// After a placed level: the value, price and quantity of the next one.
void PlanNextLevel(double& k) {
  TEMP_STEP = TEMP_STEP + PLUS_STEP;
  if (X2)
    TEMP_DEPOSIT_ORDER = 2 * TOTAL_AMMOUNT;
  else
    TEMP_DEPOSIT_ORDER = TEMP_DEPOSIT_ORDER * MARTINGALE / 100 + TEMP_DEPOSIT_ORDER;
  PRICE_ORDER = NextLevelPrice();
  RequirePositiveOrderPrice();
  AMMOUNT_ORDER = CutDec(TEMP_DEPOSIT_ORDER / PRICE_ORDER, DEC_MIN_VAL_2);
  GrowAmountToValue(TEMP_DEPOSIT_ORDER, k);
  TOTAL_AMMOUNT = TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER;
}

// The planned level stands on the exchange (or stood: it may have filled or ended since):
// listed while `listed`, and the plan moves on to the next level, saved with it.
void RecordPlacedLevel(const std::string& id, bool listed, double& k) {
  if (listed) ListOnce(OPEN_POSITION_ORDERS, id);
  GRID_LEVELS = GRID_LEVELS + 1;
  // Even when the next level cannot be planned, the run state that goes with the
  // placed order is saved, so a restart never places this level again.
  try {
    PlanNextLevel(k);
  } catch (...) {
    Save();
    throw;
  }
  Save();
}

// Places the planned level, its send time saved before it goes out (LEVEL_SENT_AT); while its
// create from before a restart may still take effect, under the same id, looked up first.
std::string PlacePlannedLevel() {
  const AccountedCreate create = StartLevelCreate(g_late_level);
  const std::string id = PlaceOrder(OpeningFirst(), OpeningSide(), Futures().limit_type, PriceText(PRICE_ORDER),
                                    QuantityText(AMMOUNT_ORDER), "0", create.client_order_id, create.look_up_first);
  LEVEL_SENT_AT = 0;
  if (id == "NO") Save();
  return id;
}

void PlaceLadder(double& k) {
  for (auto count = static_cast<int64_t>(OPEN_POSITION_ORDERS.size()); count < OPEN_ORDERS; ++count) {
    RequirePositiveOrderPrice();
    const std::string id = PlacePlannedLevel();
    if (id == "NO") break;
    PrintWhiteAfter(kGreen, " + OPEN POSITION ORDER CREATE ID : " + id + " PRICE : " + FormatGeneral(PRICE_ORDER));
    RecordPlacedLevel(id, true, k);
    if (TOTAL_AMMOUNT > USES_DEPOSIT || (ENABLED_RSI == 1 && NEXT_ORDER_RSI)) break;
  }
}

// ---------------------------------------------------------------------------------------
// The end of a won cycle.

// What is left of an ended cycle is cancelled; the empty lists let the loop open the next
// cycle once the position is flat.
void ClearEndedCycle() {
  RepeatUntilTrue(CancelAllOrders);
  RepeatUntilTrue(LoadOpenOrders);
  LAST_POSITION_VOLUME = 0;
}

// The cycle's take-profit filled: the cycle is won whatever the position read says (a fill
// may show in the position a while after the order says so).
void EndWonCycle() {
  g_won_this_pass = true;
  ConsoleWriteLine(" ! ORDER FIILED !");
  RepeatUntilTrue(ReadPosition);
  ClearEndedCycle();
}

// At start, after the open-order load: the saved cycle's orders the load did not list are
// taken in (see AdoptLatestTakeProfit), the take-profit first. One that filled while the
// process was down wins its cycle, as if it had been seen to fill, and its ladder goes with
// the won cycle; otherwise the ladder's levels are taken in. The creates that may still take
// effect are kept to be settled: the latest take-profit's, when the exchange does not know
// it yet, and the planned level's.
void AdoptSavedFuturesCycle() {
  const OrderState latest_take_profit = AdoptLatestTakeProfit(CLOSE_POSITION_ORDERS, LookUpByClientId);
  if (latest_take_profit == OrderState::kFilled) return EndWonCycle();
  AdoptSavedLevels(OPEN_POSITION_ORDERS, LookUpByClientId);
  g_late_take_profit = LateCreate::LatestTakeProfit(latest_take_profit, Futures().create_window_ms);
  g_late_level = LateCreate::PlannedLevel(Futures().create_window_ms);
}

// The creates from before the restart that may still take effect, asked about now and then:
// the planned level, once the exchange knows it, is placed; the take-profit is listed, or
// wins the cycle when it filled.
void SettleLateCreates() {
  const OrderLookup level = g_late_level.Ask(LookUpByClientId);
  if (level.state != OrderState::kUnknown) {
    double k = 0;
    RecordPlacedLevel(level.order_id, level.state == OrderState::kOpen, k);
  }
  const OrderLookup take_profit = g_late_take_profit.Ask(LookUpByClientId);
  if (take_profit.state == OrderState::kOpen) ListOnce(CLOSE_POSITION_ORDERS, take_profit.order_id);
  if (take_profit.state == OrderState::kFilled) EndWonCycle();
}

// Places the take-profit at `price` under the next closing order's client order id, or, while
// the latest one's create may still take effect, under that one's, looked up first. What it
// goes out with is saved before it goes out: its send time (TAKE_PROFIT_SENT_AT), the profit
// and the position it closes, so a restart that finds it keeps it.
std::string PlaceTakeProfit(double price) {
  PROFIT_PLACED = PROFIT;
  LAST_POSITION_VOLUME = POSITION_VOLUME;
  const AccountedCreate create = StartTakeProfitCreate(g_late_take_profit);
  const std::string id =
      PlaceOrder(ClosingFirst(), ClosingSide(), Futures().limit_type, PriceText(price), QuantityText(ClosingQuantity()),
                 PriceText(CutDec(PRICE_POSITION, DEC_PRICE)), create.client_order_id, create.look_up_first);
  TAKE_PROFIT_SENT_AT = 0;
  Save();
  return id;
}

// ---------------------------------------------------------------------------------------
// FuturesOrderCreateClose: the old take-profit must be gone before a new one goes out.

enum class Clearing { kGone, kStillOpen, kFilled };

// Cancels the first closing order and reads its final state: still open (the cancel did
// not take, or takes effect later, or the read failed: tried again at the next pass),
// filled (the cycle is won), or gone with part or none of it filled. A gone order is
// dropped, and the position is read again, since a part that filled meanwhile changed it.
Clearing ClearFirstClosingOrder() {
  const std::string id = CLOSE_POSITION_ORDERS.front();
  CancelOrder(id);
  const OrderState state = ReadOrderState(id, "");
  if (state == OrderState::kOpen || state == OrderState::kReadFailed) return Clearing::kStillOpen;
  CLOSE_POSITION_ORDERS.erase(CLOSE_POSITION_ORDERS.begin());
  if (state == OrderState::kFilled) return Clearing::kFilled;
  RepeatUntilTrue(ReadPosition);
  return Clearing::kGone;
}

// A long sells above its entry, a short buys back below it; anything else closes at a loss.
bool TakeProfitBeyondEntry(double price) { return IsLong() ? price > PRICE_POSITION : price < PRICE_POSITION; }

// A take-profit priced at a loss is never sent. Its likely cause is a cycle whose end was
// missed, so the cycle's latest take-profit is asked about and its orders are read again;
// the next pass tries again.
void RefuseTakeProfitAtLoss(double price) {
  PrintWhiteAfter(kRed, " ! TAKE PROFIT PRICE " + FormatGeneral(price) + " IS NOT BEYOND THE ENTRY PRICE " +
                            FormatGeneral(PRICE_POSITION) + ", NOT SENT");
  const std::string client_order_id = CycleTakeProfitId();
  if (!client_order_id.empty() && ReadOrderState("", client_order_id) == OrderState::kFilled) return EndWonCycle();
  ReloadOpenOrders();
}

double TakeProfitPrice() {
  if (const auto get_history = Futures().get_history) {
    RepeatWait wait;
    double price = get_history();
    while (price == -1) {
      wait.Wait();
      price = get_history();
    }
    return price;
  }
  RepeatUntilTrue(ReadPosition);
  if (IsLong()) return CutDec(PRICE_POSITION * PROFIT / 100 + PRICE_POSITION, DEC_PRICE);
  return CutDec(PRICE_POSITION - PRICE_POSITION * PROFIT / 100, DEC_PRICE);
}

// ---------------------------------------------------------------------------------------
// Ladder orders that vanished without the bot.

// Every few passes the ladder is compared with the exchange's open orders (see
// CheckListedOrders). A level that filled, in whole or in part, leaves the list as a fill:
// the position read that follows takes it. One that ended unfilled leaves it with one red
// line. A ladder that lost levels is completed to its plan, with or without a position.
void DropVanishedLadderOrders() {
  const auto read_open = [](std::vector<std::string>& open) {
    return ReadOpenOrdersAside(LoadOpenOrders, OPEN_POSITION_ORDERS, CLOSE_POSITION_ORDERS, open);
  };
  const VanishedOrders vanished =
      CheckListedOrders(OPEN_POSITION_ORDERS, g_ladder_watch, read_open, ReadOrderStateById);
  for (const std::string& order_id : vanished.cancelled)
    PrintWhiteAfter(kRed, " ! OPEN POSITION ORDER " + order_id + " CANCELLED OUTSIDE THE BOT");
  if (vanished.Any()) g_complete_saved_ladder = true;
}

// ---------------------------------------------------------------------------------------
// The loop's own steps.

// Position mode, margin type, leverage. Where the exchange must have each set before the
// engine trades, each is repeated until it succeeds; elsewhere each is called once and a
// refusal leaves the account as it is set.
void SetUpAccount() {
  const FuturesClient& client = Futures();
  for (bool (*step)() : {client.set_position_mode, client.set_margin_type, client.set_leverage}) {
    if (client.set_up_until_success)
      RepeatUntilTrue(step);
    else
      step();
  }
}

void PrintRsiLine(bool signal, const std::string& text) { ConsoleWriteLine(signal ? kGreen : kRed, text); }

void RunRsiFilters() {
  if (ENABLED_RSI == 1 && LENGTH_RSI_1H >= 4) {
    RepeatUntilTrue([] { return ReadRsi("1h", LENGTH_RSI_1H); });
    RSI_SIGNAL_1H = CheckRsi1h();
    PrintRsiLine(RSI_SIGNAL_1H, " PREVIOUS 1 HOUER RSI : " + FormatGeneral(PREVIOUS_RSI) +
                                    " CURRENT 1 HOUER RSI : " + FormatGeneral(CURRENT_RSI));
  }
  if (ENABLED_RSI == 1 && (LENGTH_RSI_1H < 4 || RSI_SIGNAL_1H)) {
    RepeatUntilTrue([] { return ReadRsi(CB_TIME_FRAME, LENGTH_RSI); });
    RSI_SIGNAL = CheckRsi();
    PrintRsiLine(RSI_SIGNAL,
                 " PREVIOUS RSI : " + FormatGeneral(PREVIOUS_RSI) + " CURRENT RSI : " + FormatGeneral(CURRENT_RSI));
  }
}

double StopLossLimit() { return STOPLOOS_DEPOSIT * STOPLOSS / 100; }

// Protection follows the position, not the bookkeeping: a position whose take-profit is
// not listed is still guarded by the stop-loss.
bool MarketCloseDue() {
  if (FASTSTOP == 1 && POSITION_VOLUME != 0) return true;
  return POSITION_VOLUME != 0 && PNL < 0 && -PNL >= StopLossLimit();
}

// A position open with no take-profit listed for three passes in a row: said once per
// cycle, in red, since the stop-loss is then its only protection.
void ReportUnprotectedPosition() {
  if (POSITION_VOLUME == 0 || !CLOSE_POSITION_ORDERS.empty()) {
    g_passes_unprotected = 0;
    return;
  }
  g_passes_unprotected = g_passes_unprotected + 1;
  if (g_passes_unprotected < 3 || g_unprotected_reported) return;
  g_unprotected_reported = true;
  PrintWhiteAfter(kRed,
                  " ! POSITION " + FormatGeneral(POSITION_VOLUME) + " OPEN WITH NO TAKE PROFIT ORDER FOR 3 PASSES");
}

void FuturesMarketClose() {
  PrintWhiteAfter(kRed, " !!! MARKET CLOSE POSITION !!!");
  if (!CLOSE_POSITION_ORDERS.empty() && CancelOrder(CLOSE_POSITION_ORDERS.front()))
    CLOSE_POSITION_ORDERS.erase(CLOSE_POSITION_ORDERS.begin());
  RepeatUntilTrue(ReadPosition);
  // A position that is already flat has nothing to close; an order of quantity 0 would
  // only be refused.
  if (POSITION_VOLUME != 0)
    PlaceOrder(ClosingFirst(), ClosingSide(), Futures().market_type, "0", QuantityText(ClosingQuantity()), "0",
               NextCloseOrderId('S'), false);
  RepeatUntilTrue(ReadPosition);
  if (POSITION_VOLUME == 0) {
    RepeatUntilTrue(CancelAllOrders);
    RepeatUntilTrue(LoadOpenOrders);
  }
}

bool StopDue() { return STOP == 1 && CLOSE_POSITION_ORDERS.empty() && POSITION_VOLUME == 0; }

void FuturesStopProcedure() {
  ConsoleWriteLine(kRed, "");
  ConsoleWriteLine(kDashLine);
  ConsoleWriteLine(" WORK PROCEDURE STOP BOT");
  RepeatUntilTrue(CancelAllOrders);
  ConsoleWriteLine(kRed, " BOT STOPED, CLOSE PROGRAMM!");
  ConsoleWriteLine(kDashLine);
  ConsoleWriteLine(kWhite, kDashLine);
  ConsoleWriteLine("");
  ConsoleSetColor(kYellow);
}

bool TakeProfitDue() {
  if (g_won_this_pass) return false;
  if (POSITION_VOLUME != 0 && CLOSE_POSITION_ORDERS.empty()) return true;
  if (CLOSE_POSITION_ORDERS.empty()) return false;
  return LAST_POSITION_VOLUME != POSITION_VOLUME || PROFIT != PROFIT_PLACED;
}

bool ReloadDue() {
  if (OPEN_POSITION_ORDERS.empty() || POSITION_VOLUME != 0 || !CLOSE_POSITION_ORDERS.empty()) return false;
  if (DIRECTION == "L" && BIDS > PRICE_RELOAD) return true;
  if (DIRECTION == "S" && ASKS < PRICE_RELOAD) return true;
  return LAST_POSITION_VOLUME != POSITION_VOLUME;
}

void ReloadLadder() {
  RepeatUntilTrue(CancelAllOrders);
  RepeatUntilTrue(LoadOpenOrders);
}

bool NewCycleDue() { return OPEN_POSITION_ORDERS.empty() && CLOSE_POSITION_ORDERS.empty() && POSITION_VOLUME == 0; }

bool NewCycleAllowed() {
  if (ENABLED_RSI == 0) return true;
  if (ENABLED_RSI == 1 && RSI_SIGNAL) return true;
  return ENABLED_RSI == 1 && FIRST_STEP == 0 && NEXT_ORDER_RSI;
}

// A ladder placed level by level on RSI signals waits for its position; any other ladder
// whose placement a restart cut short is completed to its plan.
bool CompletingSavedLadder() {
  return g_complete_saved_ladder && !(ENABLED_RSI == 1 && NEXT_ORDER_RSI) && CLOSE_POSITION_ORDERS.empty();
}

bool MoreLevelsRoom() {
  return static_cast<int64_t>(OPEN_POSITION_ORDERS.size()) < OPEN_ORDERS &&
         TOTAL_AMMOUNT + TEMP_DEPOSIT_ORDER < USES_DEPOSIT && (POSITION_VOLUME > 0 || CompletingSavedLadder());
}

bool NextLevelAllowed() {
  if (ENABLED_RSI == 0 || (ENABLED_RSI == 1 && !NEXT_ORDER_RSI)) return true;
  // One level per RSI signal, once the price has passed the next level's price.
  if (DIRECTION == "L" && ENABLED_RSI == 1 && NEXT_ORDER_RSI && BIDS < PRICE_ORDER && RSI_SIGNAL) return true;
  return DIRECTION == "S" && ENABLED_RSI == 1 && NEXT_ORDER_RSI && ASKS > PRICE_ORDER && RSI_SIGNAL;
}

void ExtendLadder() {
  if (NewCycleDue()) {
    if (NewCycleAllowed()) FuturesOrderCreateOpen();
  } else if (MoreLevelsRoom() && NextLevelAllowed()) {
    FuturesOrderCreateOpen();
  }
}

void FuturesStatusBlock() {
  ConsoleWriteLine(kWhite, "");
  ConsoleWriteLine(kDashLine);
  ConsoleWriteLine(kYellow, " ASKS : " + FormatGeneral(ASKS) + " BIDS : " + FormatGeneral(BIDS));
  ConsoleWriteLine(" PRICE RELOAD : " + FormatGeneral(PRICE_RELOAD));
  ConsoleWriteLine(" BALANS " + QUOTE_ASSET + " : " + FormatGeneral(QUOTE_BALANCE));
  ConsoleWriteLine(" USES_DEPOSIT " + FormatGeneral(USES_DEPOSIT));
  ConsoleWriteLine(" TOTAL_AMMOUNT " + FormatGeneral(TOTAL_AMMOUNT));
  ConsoleWriteLine(kCyan, " PRICE POSITION : " + FormatGeneral(PRICE_POSITION));
  ConsoleWriteLine(" POSITION VOLUME : " + FormatGeneral(POSITION_VOLUME));
  ConsoleWriteLine(" POSITION NATIONAL : " + FormatGeneral(POSITION_NATIONAL));
  ConsoleWriteLine(" PNL : " + FormatGeneral(PNL));
  ConsoleWriteLine(kRed, " STOPLOOS PNL : -" + FormatGeneral(StopLossLimit()));
  ConsoleWriteLine(kGreen, " OPEN POSITION ORDER : " + FormatInt(static_cast<int64_t>(OPEN_POSITION_ORDERS.size())));
  ConsoleWriteLine(kRed, " CLOSE POSITION ORDER : " + FormatInt(static_cast<int64_t>(CLOSE_POSITION_ORDERS.size())));
}

}  // namespace

// ---------------------------------------------------------------------------------------

void FuturesOrderCreateOpen() {
  OperationGuard("OrderCreateBuy", [] {
    // The sizing counter carries over from the first level to the following ones.
    double k = 0;
    // While the planned level's create may still take effect, the saved cycle goes on.
    if (NewCycleDue() && !g_late_level.Pending()) StartNewCycle(k);
    PlaceLadder(k);
  });
}

void FuturesOrderCreateClose() {
  if (!CLOSE_POSITION_ORDERS.empty()) {
    const Clearing cleared = ClearFirstClosingOrder();
    if (cleared == Clearing::kFilled) return EndWonCycle();
    // Two closing orders at once could close more than the position: a take-profit that
    // is not confirmed gone is tried again at the next pass before anything new goes out.
    if (cleared == Clearing::kStillOpen) return;
  }
  if (!CLOSE_POSITION_ORDERS.empty()) return;
  // A position the exchange reports flat needs no closing order; the loop's reload then
  // clears what is left of the cycle.
  if (POSITION_VOLUME == 0) return;
  const double price = TakeProfitPrice();
  if (!TakeProfitBeyondEntry(price)) return RefuseTakeProfitAtLoss(price);
  const std::string id = PlaceTakeProfit(price);
  if (id == "NO") return;
  PrintWhiteAfter(kGreen, " + CLOSE POSITION ORDER CREATE ID : " + id);
  // Listed before the open-order load: an exchange that lists a new order a while after
  // acknowledging it may not show the take-profit yet, and the load keeps what is open.
  ListOnce(CLOSE_POSITION_ORDERS, id);
  ReloadOpenOrders();
}

void CheckProfitOrder() {
  const std::string id = CLOSE_POSITION_ORDERS.front();
  PrintWhiteAfter(kLightGreen, " >>> CHECK PROFIT ORDER : " + id);
  const OrderState state = ReadOrderState(id, "");
  if (state == OrderState::kOpen || state == OrderState::kReadFailed) return;
  if (state == OrderState::kFilled) return EndWonCycle();
  // Gone without filling (cancelled from outside, or unknown to the exchange): a flat
  // position ends the cycle all the same; otherwise the lists are read again and the
  // position gets a new take-profit.
  ConsoleWriteLine(" ! ORDER FIILED !");
  RepeatUntilTrue(ReadPosition);
  if (POSITION_VOLUME == 0)
    ClearEndedCycle();
  else
    ReloadOpenOrders();
}

void FuturesBotStart() {
  RequireKnownPositionMode();
  RequireCredit();
  Futures();  // an exchange without a futures client ends the start here
  RequireReadableRsiInterval(Futures().reads_interval);
  OPEN_POSITION_ORDERS.clear();
  CLOSE_POSITION_ORDERS.clear();
  g_mode_in_force = POSITION_MODE;
  g_late_level = LateCreate();
  g_late_take_profit = LateCreate();
  g_complete_saved_ladder = true;
  g_passes_unprotected = 0;
  g_unprotected_reported = false;
  SetUpAccount();
  RequireAccountInMode();
  RepeatUntilTrue(LoadOpenOrders);
  AdoptSavedFuturesCycle();
  g_ladder_watch = {0, OPEN_POSITION_ORDERS};
  RepeatUntilTrue(ReadContractRules);
}

bool FuturesBotPass() {
  ExitIfStopRequested();
  g_won_this_pass = false;
  LoadSettings();
  KeepModeInForce();
  RSI_SIGNAL_1H = false;
  RSI_SIGNAL = false;
  RunRsiFilters();
  // Before the position is read: a level that vanished may have filled.
  DropVanishedLadderOrders();
  RepeatUntilTrue(ReadPosition);
  RepeatUntilTrue(ReadMarket);
  SettleLateCreates();
  if (!CLOSE_POSITION_ORDERS.empty()) CheckProfitOrder();
  if (MarketCloseDue()) FuturesMarketClose();
  if (StopDue()) {
    FuturesStopProcedure();
    return false;
  }
  if (TakeProfitDue()) FuturesOrderCreateClose();
  if (ReloadDue()) ReloadLadder();
  ExtendLadder();
  ReportUnprotectedPosition();
  FuturesStatusBlock();
  return true;
}

void FuturesBot() {
  FuturesBotStart();
  while (FuturesBotPass()) {
  }
}
