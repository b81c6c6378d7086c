#include "bot/vanished_orders.h"

#include <algorithm>
#include <utility>

#include "bot/order_accounting.h"
#include "exchanges/exchange_operation.h"

namespace {

bool Holds(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

VanishedOrders CheckListedOrders(std::vector<std::string>& listed, OrderWatch& watch,
                                 const std::function<bool(std::vector<std::string>& open)>& read_open,
                                 const std::function<OrderState(const std::string& order_id)>& read_state) {
  VanishedOrders vanished;
  watch.passes = watch.passes + 1;
  if (watch.passes < kPassesBetweenOrderChecks) return vanished;
  watch.passes = 0;
  std::vector<std::string> open;
  RepeatUntilTrue([&] { return read_open(open); });
  std::vector<std::string> kept;
  for (const std::string& order_id : listed) {
    if (!Holds(watch.listed_at_last_check, order_id) || Holds(open, order_id)) {
      kept.push_back(order_id);
      continue;
    }
    switch (OrderStateUntilAnswered([&] { return read_state(order_id); })) {
      case OrderState::kFilled:
      case OrderState::kPartlyFilled:
        vanished.filled.push_back(order_id);
        break;
      case OrderState::kEndedUnfilled:
      case OrderState::kUnknown:
        vanished.cancelled.push_back(order_id);
        break;
      case OrderState::kOpen:  // the exchange's list lagged behind the order
      case OrderState::kReadFailed:  // never the answer of a read repeated until answered
        kept.push_back(order_id);
    }
  }
  listed = kept;
  watch.listed_at_last_check = listed;
  return vanished;
}

bool ReadOpenOrdersAside(bool (*load)(), std::vector<std::string>& listed, std::vector<std::string>& other,
                         std::vector<std::string>& open) {
  std::vector<std::string> listed_before = listed;
  std::vector<std::string> other_before = other;
  const bool read = load();
  open = std::move(listed);
  listed = std::move(listed_before);
  other = std::move(other_before);
  return read;
}

namespace {

// Puts back into `list` the orders of `before` that neither list holds now and whose own
// state says they are still open.
void KeepStillOpen(const std::vector<std::string>& before, std::vector<std::string>& list,
                   const std::vector<std::string>& other,
                   const std::function<OrderState(const std::string& order_id)>& read_state) {
  for (const std::string& order_id : before) {
    if (Holds(list, order_id) || Holds(other, order_id)) continue;
    if (OrderStateUntilAnswered([&] { return read_state(order_id); }) == OrderState::kOpen) list.push_back(order_id);
  }
}

}  // namespace

void LoadOpenOrdersKeepingKnown(bool (*load)(), std::vector<std::string>& first, std::vector<std::string>& second,
                                const std::function<OrderState(const std::string& order_id)>& read_state) {
  const std::vector<std::string> first_before = first;
  const std::vector<std::string> second_before = second;
  RepeatUntilTrue(load);
  KeepStillOpen(first_before, first, second, read_state);
  KeepStillOpen(second_before, second, first, read_state);
}
