#include "bot/order_accounting.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <utility>

#include "bot/bot_settings.h"
#include "state/var_bot.h"
#include "exchanges/exchange_operation.h"
#include "platform/number_text.h"
#include "platform/stop_signal.h"

std::string CycleOrderId(char role, int64_t number) {
  return "vx" + DIRECTION + FormatInt(TIME_FIRST_ORDER / 1000) + "-" + std::string(1, role) + FormatInt(number);
}

std::string NextCloseOrderId(char role) {
  CLOSE_ORDER_COUNT = CLOSE_ORDER_COUNT + 1;
  Save();
  return CycleOrderId(role, CLOSE_ORDER_COUNT);
}

namespace {

// The next whole second after both the local clock and the newest trade seen.
int64_t SecondAfterNewestTrade() { return (std::max(NowUtcMs(), NEWEST_TRADE_TIME) / 1000 + 1) * 1000; }

}  // namespace

std::string CycleTakeProfitId() {
  if (TIME_FIRST_ORDER <= 0 || CLOSE_ORDER_COUNT <= 0) return "";
  return CycleOrderId('T', CLOSE_ORDER_COUNT);
}

OrderState OrderStateUntilAnswered(const std::function<OrderState()>& read) {
  RepeatWait wait;
  OrderState state = read();
  while (state == OrderState::kReadFailed) {
    wait.Wait();
    state = read();
  }
  return state;
}

namespace {

// BingX keeps client order ids in lower case; no two of the engine's ids differ in case alone.
bool SameClientOrderId(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool ListedByTheLoad(const std::string& client_order_id) {
  return std::any_of(LISTED_CLIENT_ORDER_IDS.begin(), LISTED_CLIENT_ORDER_IDS.end(),
                     [&](const std::string& listed) { return SameClientOrderId(listed, client_order_id); });
}

// The state of a saved order the load did not list, asked until the exchange answers; an
// open one joins `orders`.
OrderState AdoptUnlistedOrder(const std::string& client_order_id, std::vector<std::string>& orders,
                              const LookUpByClientOrderId& look_up) {
  OrderLookup found;
  OrderStateUntilAnswered([&] {
    found = look_up(client_order_id);
    return found.state;
  });
  if (found.state == OrderState::kOpen && !found.order_id.empty()) ListOnce(orders, found.order_id);
  return found.state;
}

}  // namespace

OrderState AdoptLatestTakeProfit(std::vector<std::string>& take_profits, const LookUpByClientOrderId& look_up) {
  const std::string client_order_id = CycleTakeProfitId();
  if (client_order_id.empty()) return OrderState::kUnknown;
  if (ListedByTheLoad(client_order_id)) return OrderState::kOpen;
  return AdoptUnlistedOrder(client_order_id, take_profits, look_up);
}

void AdoptSavedLevels(std::vector<std::string>& levels, const LookUpByClientOrderId& look_up) {
  if (TIME_FIRST_ORDER <= 0) return;
  for (int64_t level = CARRIED_BASE > 0 ? 1 : 0; level < GRID_LEVELS; ++level) {
    const std::string client_order_id = CycleOrderId('G', level);
    if (!ListedByTheLoad(client_order_id)) AdoptUnlistedOrder(client_order_id, levels, look_up);
  }
}

namespace {

// Clocks differ a little: the exchange judges the receive window by its own.
constexpr int64_t kClockMarginMs = 2000;

}  // namespace

LateCreate::LateCreate(std::string client_order_id, int64_t& sent_at, int64_t window_ms)
    : client_order_id_(sent_at > 0 ? std::move(client_order_id) : std::string()),
      sent_at_(&sent_at),
      settles_at_(sent_at + window_ms + kClockMarginMs) {}

LateCreate LateCreate::PlannedLevel(int64_t window_ms) {
  if (TIME_FIRST_ORDER <= 0) return {};
  return LateCreate(CycleOrderId('G', GRID_LEVELS), LEVEL_SENT_AT, window_ms);
}

LateCreate LateCreate::LatestTakeProfit(OrderState state_at_start, int64_t window_ms) {
  if (state_at_start != OrderState::kUnknown) return {};
  return LateCreate(CycleTakeProfitId(), TAKE_PROFIT_SENT_AT, window_ms);
}

void LateCreate::Settle() {
  client_order_id_.clear();
  if (sent_at_ != nullptr) *sent_at_ = 0;
}

OrderLookup LateCreate::Ask(const LookUpByClientOrderId& look_up) {
  const OrderLookup not_known_yet{OrderState::kUnknown, ""};
  if (!Pending() || NowUtcMs() < next_ask_at_) return not_known_yet;
  // Taken before the question: an unknown answer after the window is final.
  const bool window_passed = NowUtcMs() >= settles_at_;
  const OrderLookup found = look_up(client_order_id_);
  if (found.state != OrderState::kReadFailed && (found.state != OrderState::kUnknown || window_passed)) {
    Settle();
    return found;
  }
  next_ask_at_ = NowUtcMs() + gaps_.Advance(HTTP_TIMEOUT);
  return not_known_yet;
}

AccountedCreate StartLevelCreate(LateCreate& late) {
  const AccountedCreate create{CycleOrderId('G', GRID_LEVELS), late.Pending()};
  late.Settle();
  ExitIfStopRequested();
  LEVEL_SENT_AT = NowUtcMs();
  Save();
  return create;
}

AccountedCreate StartTakeProfitCreate(LateCreate& late) {
  AccountedCreate create{late.ClientOrderId(), late.Pending()};
  late.Settle();
  ExitIfStopRequested();
  TAKE_PROFIT_SENT_AT = NowUtcMs();
  if (create.look_up_first)
    Save();
  else
    create.client_order_id = NextCloseOrderId('T');
  return create;
}

void CloseWonCycle(const std::function<void()>& plan_carried_cycle) {
  CLOSE_ORDER_COUNT = 0;
  GRID_LEVELS = 0;
  CARRIED_BASE = LEFTOVER_BASE;
  CARRIED_QUOTE = LEFTOVER_QUOTE;
  if (CARRIED_BASE > 0) {
    // The next cycle's orders go out from the next pass on; its orders and trades are
    // counted from its start, so the start comes first.
    TIME_FIRST_ORDER = NextCycleStart();
    // The carried fill stands for the first level.
    GRID_LEVELS = 1;
    plan_carried_cycle();
  } else {
    TIME_FIRST_ORDER = SecondAfterNewestTrade();
  }
  Save();
}

void ForgetCarriedFill() {
  CARRIED_BASE = 0;
  CARRIED_QUOTE = 0;
  Save();
}

int64_t NextCycleStart() {
  const int64_t start = SecondAfterNewestTrade();
  while (NowUtcMs() < start) {
    ExitIfStopRequested();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return start;
}

void ListOnce(std::vector<std::string>& orders, const std::string& order_id) {
  if (std::find(orders.begin(), orders.end(), order_id) == orders.end()) orders.push_back(order_id);
}

namespace {

// Asks until the exchange answers. `wait_first`: an order whose create got no answer may
// still be on its way; the wait gives it time to land before the question.
std::string FindUntilAnswered(const std::function<std::string()>& find, bool wait_first) {
  RepeatWait wait;
  if (wait_first) wait.Wait();
  std::string found = find();
  while (found == "FALSE") {
    wait.Wait();
    found = find();
  }
  return found;
}

}  // namespace

std::string PlaceAccountedOrder(const std::function<std::string()>& create, const std::function<std::string()>& find,
                                bool look_up_first) {
  if (look_up_first) {
    const std::string found = FindUntilAnswered(find, false);
    if (found != "NO") return found;
  }
  for (;;) {
    const std::string reply = create();
    if (reply != "FALSE") return reply;
    const std::string found = FindUntilAnswered(find, true);
    if (found != "NO") return found;
  }
}
