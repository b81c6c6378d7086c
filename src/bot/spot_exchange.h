// The spot exchange clients as the spot engines reach them, and the order steps both
// spot engines share.
//
// The client of a run is the first row of the client table whose identifier equals
// EXCHANGE; the rows keep the order "BINANCE", "COMMEX", "BYBIT", "GATE", so a new client
// joins every engine step with one row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bot/order_accounting.h"
#include "bot/vanished_orders.h"
#include "exchanges/order_state.h"

struct SpotClient {
  const char* exchange;
  // The words of this exchange's creates, and the price text of a market order.
  const char* limit_type;
  const char* market_type;
  const char* buy_side;
  const char* sell_side;
  const char* market_price;
  // How long after its time stamp the exchange still takes a create (the receive window
  // the client signs, or the exchange's own), and whether it refuses a second order under
  // a client order id it holds an open order for.
  int64_t create_window_ms;
  bool refuses_second_copy;

  bool (*load_all_orders)();
  bool (*get_limit)();
  bool (*get_rsi)(const std::string& interval, int32_t length);
  bool (*get_market_price)();
  bool (*get_balance)();
  void (*check_order)(std::string& status, const std::string& order_id);
  void (*cancel_order)(std::string& status, const std::string& order_id);
  void (*search_order)(std::string& status, const std::string& side);
  // `client_order_id` is the engine's id of the intended order (letters, digits, '-' and
  // '_', at most 26 characters); the client sends it in its exchange's client-order-id
  // member, in the form that exchange allows, so a second copy of one order is refused.
  // `status`: the new order's id; "NO" when the exchange refused it (nothing placed);
  // "FALSE" when the outcome is unknown (no answer, a server error, or the refusal of a
  // second copy of an order that stands), which the engine settles through `find_order`.
  void (*create_order)(std::string& status, const std::string& order_type, const std::string& side,
                       const std::string& quantity, const std::string& price, const std::string& client_order_id);
  double (*get_history)();
  bool (*load_profit)();
  // The order the exchange knows under the engine's client order id, in any state: its
  // exchange id, "NO" when the exchange definitely knows none, "FALSE" when the read failed.
  void (*find_order)(std::string& status, const std::string& client_order_id);
  // What the exchange says of one order (its state, and its exchange id when the exchange
  // showed it): asked by its exchange id when `order_id` is not empty, else by the engine's
  // client order id.
  OrderLookup (*get_order_state)(const std::string& order_id, const std::string& client_order_id);
  // Whether the RSI read takes this candle interval; nullptr when the exchange takes any
  // interval it lists and refuses the others itself.
  bool (*reads_interval)(const std::string& interval) = nullptr;
};

// The client of EXCHANGE. Throws std::runtime_error when no spot client serves it, so an
// engine never runs a loop that reaches no exchange.
const SpotClient& Spot();

// One request each; the reply words are those of the client ("YES", "NO", "FALSE" or an id).
std::string SpotCheckOrder(const std::string& order_id);
std::string SpotCancelOrder(const std::string& order_id);
std::string SpotSearchOrder(const std::string& side);
// A stop signal that has arrived ends the process here, before the order is sent, and
// never between an order the exchange accepted and the Save that records it.
std::string SpotCreateOrder(const std::string& order_type, const std::string& side, const std::string& quantity,
                            const std::string& price, const std::string& client_order_id);

// The result of placing an order: an order id, or "NO" / "FALSE" when none was placed.
// `found_by_search` marks an order the side's search found after a failed create, on an
// exchange without a lookup by client order id.
struct PlacedOrder {
  std::string reply;
  bool found_by_search = false;
  // The order was looked up before its create: it may have stood already, even filled.
  bool looked_up_first = false;
};
// Places an order under `client_order_id`, every outcome settled: an unknown one is
// looked up by the client order id until the exchange answers (see PlaceAccountedOrder),
// and with `look_up_first` the order is looked up before it is created. An exchange
// without that lookup has the order searched by its side after any failed create.
PlacedOrder SpotPlaceOrder(const std::string& order_type, const std::string& side, const std::string& quantity,
                           const std::string& price, const std::string& client_order_id, bool look_up_first);

// Reads repeated until they succeed (with the growing wait between repeats).
void RepeatBalanceRead();
void RepeatMarketPriceRead();
// The best bid and ask, then the balances.
void ReadPriceAndBalances();

// The RSI filters of a pass: the hourly one, then the main one; with an hourly length of 4
// or more the main filter runs only in passes in which the hourly one signalled. Sets
// RSI_SIGNAL_1H and RSI_SIGNAL and prints each filter's values, green when it signals.
void ReadRsiFilters();
// The RSI line of the status block, green when the filters would signal on the values in
// force now.
void WriteRsiStatusLine();

// The grid sizing ends only for a positive amount at a positive price; anything else
// would make its value and quantity tests unreachable. Throws naming `what`.
void RequirePositive(double value, const char* what);

// A create or search reply that names an order. "FALSE" (a failed request) is not an id
// and must never be stored as one.
bool IsOrderId(const std::string& reply);

// Checks the order until the exchange answers (a reply other than "FALSE"); `on_reply`
// sees every reply, so the caller can print it.
std::string CheckOrderUntilAnswered(const std::string& order_id,
                                    const std::function<void(const std::string& reply)>& on_reply);

// True when the exchange says the order is no longer open (filled, cancelled or unknown):
// a cancel answered "NO" for such an order has nothing left to cancel.
bool OrderNoLongerOpen(const std::string& order_id);

// Asks the exchange about one order (see SpotClient::get_order_state) until it answers,
// with the growing wait between asks.
OrderState SpotOrderState(const std::string& order_id, const std::string& client_order_id);

// Cancels every take-profit order of `orders`, first to last, and reads each one's final
// state: an id leaves the list once the exchange says the order has ended (filled, partly
// filled, cancelled or unknown); while it still says open, the cancel is tried again after
// a wait. Once the list is empty the balances are read again (the cancelled orders' coins
// are free). True when one of them had filled: the cycle is won, whatever the balances
// say, since on some exchanges a fill shows in the balances later than in the order.
bool CancelTakeProfitOrders(std::vector<std::string>& orders);

// Whether the cycle's latest take-profit, looked up by its client order id, has filled.
// False when the saved cycle has sent no closing order. The read is repeated until the
// exchange answers.
bool CycleTakeProfitFilled();

// What a start found of the saved cycle: whether its latest take-profit filled while the
// process was down, and the creates that may still take effect (see LateCreate).
struct SavedSpotCycle {
  bool won = false;
  LateCreate level;        // the planned grid level's
  LateCreate take_profit;  // the latest take-profit's, unknown to the exchange so far
};

// At start, after the open-order load: the saved cycle's orders the load did not list are
// taken in (see AdoptLatestTakeProfit and AdoptSavedLevels), the take-profit first, so a fill
// while the process was down takes the won path.
SavedSpotCycle AdoptSavedSpotCycle(std::vector<std::string>& grid, std::vector<std::string>& take_profits);

// What the exchange says of an order asked for by the engine's client order id (one read).
OrderLookup SpotLookUpByClientOrderId(const std::string& client_order_id);

// A late take-profit asked about (see LateCreate::Ask): one found open joins
// `take_profits`. True when it filled: the cycle is won.
bool SettleLateSpotTakeProfit(LateCreate& late, std::vector<std::string>& take_profits);

// Places the planned grid level (the cycle's level number GRID_LEVELS) as a limit order of
// `side`; its send time is saved before it goes out (LEVEL_SENT_AT). While the level's create
// from before a restart may still take effect (`late`), it goes out under the same client
// order id, looked up first, where the exchange refuses a second copy; elsewhere nothing goes
// out (nullopt) until that create is settled.
std::optional<PlacedOrder> SpotPlacePlannedLevel(const std::string& side, const std::string& quantity,
                                                 const std::string& price, LateCreate& late);

// Places the cycle's next take-profit, a limit order of `side`, under the next closing
// order's client order id, its send time saved before it goes out (TAKE_PROFIT_SENT_AT); while
// the latest take-profit's create may still take effect (`late`), under that one's id, looked
// up first. Returns the order id, "NO" or "FALSE" as SpotPlaceOrder does.
std::string SpotPlaceTakeProfit(const std::string& side, const std::string& quantity, const std::string& price,
                                LateCreate& late);

// Whether a take-profit may go out now: not while the latest one's create may still take
// effect on an exchange that would take a second copy.
bool TakeProfitMayGoOut(const LateCreate& late);

// The cycle's orders read again after a take-profit was refused: the open orders of the
// cycle (keeping those the exchange does not list yet, see LoadOpenOrdersKeepingKnown), then
// the latest take-profit's state. True when that take-profit has filled.
bool ReadCycleOrdersAgain();

// A take-profit at `price` would close the cycle as a whole at a loss, counting everything
// the cycle holds: long, the quote the cycle's sales brought plus price x the free coins
// (those the order sells and the remainder below one lot step) is at or below the quote
// its buys spent; short, the coins bought back plus what the free quote buys at `price`
// (the order's coins and the quote it leaves over) are at or below the coins its sales
// sold (both as the last take-profit price read counted them). Then it prints one red
// line: such an order is never sent.
bool RefuseTakeProfitAtLoss(double price);

// Cancels the grid orders of `orders`, first to last, while `nothing_filled` holds; the
// balances are read after each cancel, so a fill that happened meanwhile ends the loop and
// leaves the rest of the grid standing. An id leaves the list only once the exchange says
// the order is no longer open: an acknowledged cancel still on its way is tried again after
// a wait. An order that vanished (cancelled from outside, or filled) cannot be cancelled
// and is dropped, so it never holds up a reload or STOP; an order still open that refuses
// the cancel ends the loop with the rest kept.
void CancelGridOrders(std::vector<std::string>& orders, bool (*nothing_filled)());

// Drops the grid orders that are no longer open (filled ones, as a rule). `side` is the
// grid's side as the console lines name it, "BUY" or "SELL".
void DropClosedOrders(std::vector<std::string>& orders, const std::string& side);

// Every few passes, the grid orders of `grid` (BUY_ORDERS or SELL_ORDERS; `side` is "BUY"
// or "SELL", as the console lines name it) compared with the exchange's open orders (see
// CheckListedOrders); the engine's lists are read aside, never replaced by the exchange's.
// An order that filled, in whole or in part, leaves the list as a fill: its coins or
// proceeds are free and the take-profit step takes them. One that ended unfilled leaves it
// with one red line.
void DropVanishedGridOrders(std::vector<std::string>& grid, const std::string& side, OrderWatch& watch);
