// Every order the engines send is accounted for: it carries a client order id that is the
// same for the same intended order, so the exchange refuses a second copy while the first
// stands, and a create whose outcome is unknown (no answer, a late or cut answer, a server
// error) is settled by asking the exchange for that client order id.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchanges/order_state.h"
#include "platform/repeat_wait.h"

// The client order id of an intended order of the running cycle: the direction, the
// cycle's start in seconds, the role ('G' a grid or ladder level, 'T' a take-profit,
// 'S' a stop-loss or market close) and its number in the cycle. Letters, digits and '-'
// only, at most 26 characters, so every exchange takes it as it is.
std::string CycleOrderId(char role, int64_t number);

// The client order id of the cycle's next closing order ('T' take-profit, 'S' stop-loss or
// market close): the count of closing orders moves on and is saved before the order goes
// out, so a restart never gives a new closing order the id of an older one.
std::string NextCloseOrderId(char role);

// The client order id of the saved cycle's latest take-profit, rebuilt from the cycle's
// start and the count of closing orders (both saved before the order goes out); empty
// when the cycle has sent no closing order. The latest closing order may have been a
// stop-loss: then no take-profit carries this id.
std::string CycleTakeProfitId();

// Reads an order's state until the exchange answers (anything but kReadFailed), with the
// growing wait between reads (a safe point for a stop signal).
OrderState OrderStateUntilAnswered(const std::function<OrderState()>& read);

// Asks the exchange about an order by its client order id (see the clients' get_order_state).
using LookUpByClientOrderId = std::function<OrderLookup(const std::string& client_order_id)>;

// At start, with a saved cycle, its orders are taken in before anything is decided from the
// open-order load: an exchange may list an order a while after it acknowledged the create
// (Bybit), and a restart that went by the list alone would place the cycle a second time or
// lose sight of its take-profit. Each order the cycle placed that the load did not list is
// asked for by its client order id until the exchange answers; one the load listed costs no
// read. Open, it joins the list under its exchange id; filled, it is a fill (its coins or
// position show in the balances or the position); ended unfilled or unknown, it stays out.
//
// The cycle's latest take-profit: its state, kOpen when the load listed it, kUnknown when
// the cycle has sent no closing order (or the exchange knows none).
OrderState AdoptLatestTakeProfit(std::vector<std::string>& take_profits, const LookUpByClientOrderId& look_up);
// The cycle's grid (ladder) levels, by the saved count: all but the carried first fill of a
// cycle that began with what a won cycle left.
void AdoptSavedLevels(std::vector<std::string>& levels, const LookUpByClientOrderId& look_up);

// A create the process that ended sent and whose outcome it never saved (LEVEL_SENT_AT,
// TAKE_PROFIT_SENT_AT): the exchange may take it into effect a while after the restart, as
// long as the create's receive window lasts, so "unknown" is no answer until that window
// has passed. Until it is settled the engine asks for it now and then; where the exchange
// refuses a second order under one client order id, the engine may send it again under
// that id, looked up first; elsewhere it sends no other order in its place.
class LateCreate {
 public:
  LateCreate() = default;
  // The saved cycle's planned level (number GRID_LEVELS), when its create was in flight
  // (LEVEL_SENT_AT set), on an exchange that takes a create no more once `window_ms` have
  // passed since it went out.
  static LateCreate PlannedLevel(int64_t window_ms);
  // The saved cycle's latest take-profit, when its create was in flight (TAKE_PROFIT_SENT_AT
  // set) and the start's look-up found no such order (`state_at_start` kUnknown).
  static LateCreate LatestTakeProfit(OrderState state_at_start, int64_t window_ms);

  bool Pending() const { return !client_order_id_.empty(); }
  const std::string& ClientOrderId() const { return client_order_id_; }
  // Asks the exchange when the next ask is due (the first at once, then after growing
  // gaps). Answers what it said of the order once it knows it (open, filled in whole or in
  // part, ended), and the order is settled; kUnknown while it is not known yet or not
  // asked; unknown after the window has passed settles it as never placed.
  OrderLookup Ask(const LookUpByClientOrderId& look_up);
  // Settled: known to the exchange, given up, or sent again by the engine under the same
  // client order id. Its saved send time goes back to 0.
  void Settle();

 private:
  LateCreate(std::string client_order_id, int64_t& sent_at, int64_t window_ms);

  std::string client_order_id_;
  int64_t* sent_at_ = nullptr;  // the saved send time: LEVEL_SENT_AT or TAKE_PROFIT_SENT_AT
  int64_t settles_at_ = 0;
  int64_t next_ask_at_ = 0;
  RepeatBackoff gaps_;
};

// What a create of the planned level or of a take-profit goes out under: its client order
// id, and whether it is looked up first (a create from before a restart may stand under it).
struct AccountedCreate {
  std::string client_order_id;
  bool look_up_first = false;
};
// Starts the create of the planned level: a stop signal that has arrived ends the process
// here, before the send time is saved (LEVEL_SENT_AT), so a restart has no create to wait
// for. While the level's create from before a restart may still take effect (`late`), the
// level goes out again under its id, looked up first, and `late` is settled.
AccountedCreate StartLevelCreate(LateCreate& late);
// The same for the cycle's next take-profit (TAKE_PROFIT_SENT_AT): under the next closing
// order's client order id, whose count moves on in the same Save, or under the late one's.
AccountedCreate StartTakeProfitCreate(LateCreate& late);

// A won cycle is closed for good: the count of its closing orders goes back to 0 and the
// next cycle's trades start after its own, saved at once, so a restart never takes the
// same win twice nor nets the won trades into a later take-profit. What the won cycle
// leaves (LEFTOVER_BASE, LEFTOVER_QUOTE, from the profit read just made) becomes the next
// cycle's carried first fill, and that cycle starts at once: after its start is waited
// for (a safe point for a stop signal), `plan_carried_cycle` sets its plan as if its first
// level had filled. The close, the carry and the plan go out in one Save, so a process
// killed at any point neither loses nor doubles them.
void CloseWonCycle(const std::function<void()>& plan_carried_cycle);

// A cycle that ends without a win (a stop-loss) carries nothing over any more; saved.
void ForgetCarriedFill();

// Appends `order_id` unless the list holds it already: an order adopted after a restart
// may have been listed by the start's load of the open orders.
void ListOnce(std::vector<std::string>& orders, const std::string& order_id);

// The start of a new cycle: the next whole second after both the local clock and the
// newest trade the last profit read saw (NEWEST_TRADE_TIME), waited for. The cycle's trades
// are read from its start on, in whole seconds, so a cycle that began in the second of the
// previous cycle's last trade would count that trade as its own. The wait is a safe point
// for a stop signal.
int64_t NextCycleStart();

// Creates an order and settles an unknown outcome. `create` answers the new order's id,
// "NO" when the exchange refused it (nothing placed) or "FALSE" when the outcome is
// unknown; `find` answers the id of the order known under the client order id, "NO" when
// there is none or "FALSE" when the read failed. After an unknown outcome the order is
// looked up (after the growing wait, a safe point for a stop signal) until the exchange
// answers: found, its id is the result; absent, it is created again under the same
// client order id. With `look_up_first` the order is looked up before the first create
// (it may stand already, placed just before the process ended). Returns an id or "NO".
std::string PlaceAccountedOrder(const std::function<std::string()>& create, const std::function<std::string()>& find,
                                bool look_up_first);
