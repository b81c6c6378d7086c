// Orders can vanish without the bot: cancelled in the exchange's web page, expired by the
// exchange, or cancelled late by a process that was killed. Every few passes an engine
// compares the orders of its grid (or ladder) with the exchange's open orders and judges
// each listed order that the exchange no longer lists by that order's own state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "exchanges/order_state.h"

// Passes from one comparison to the next. A pass makes two or three requests, each after
// the HTTP_TIMEOUT pause, so at the default of 300 ms a vanished order is noticed within
// about 20 s (it is judged at the second comparison that finds it in the engine's list),
// for one open-order read per 10 passes while nothing vanishes.
inline constexpr int kPassesBetweenOrderChecks = 10;

// What an engine keeps between two comparisons.
struct OrderWatch {
  int passes = 0;  // since the last comparison
  // The engine's list as it stood after the last comparison (or as the start's load of the
  // open orders left it). Only these orders are judged: an exchange that acknowledges an
  // order before it lists it must never have a new order judged gone.
  std::vector<std::string> listed_at_last_check;
};

// The listed orders the exchange no longer lists, by how they ended.
struct VanishedOrders {
  std::vector<std::string> filled;     // filled in whole or in part: fills of the cycle
  std::vector<std::string> cancelled;  // ended with nothing filled, or unknown to the exchange
  bool Any() const { return !filled.empty() || !cancelled.empty(); }
};

// Called once a pass; every kPassesBetweenOrderChecks-th call compares. `read_open` reads
// the exchange's open orders of the list's kind (repeated until it succeeds) and leaves the
// engine's lists as they were. Each order of `listed` that was listed at the last
// comparison too and that the exchange no longer lists has its state read until the
// exchange answers: still open (the listing lagged), it stays; ended, it leaves `listed`.
// Every other order stays where it is.
VanishedOrders CheckListedOrders(std::vector<std::string>& listed, OrderWatch& watch,
                                 const std::function<bool(std::vector<std::string>& open)>& read_open,
                                 const std::function<OrderState(const std::string& order_id)>& read_state);

// The exchange's open orders of the engine's list `listed`, read by `load` (the open-order
// load, which puts the exchange's orders into `listed` and `other`); both lists are put
// back as they were, so a comparison never replaces them.
bool ReadOpenOrdersAside(bool (*load)(), std::vector<std::string>& listed, std::vector<std::string>& other,
                         std::vector<std::string>& open);

// Loads the exchange's open orders with `load`, which replaces the engine's lists `first` and
// `second` (repeated until it succeeds). An order the lists held that the load leaves out is
// judged by its own state, read until the exchange answers, as the comparison above judges a
// vanished one: still open (an exchange that lists new orders late), it stays in its list;
// filled or ended, it leaves. A load that lists every order the lists held costs no read.
void LoadOpenOrdersKeepingKnown(bool (*load)(), std::vector<std::string>& first, std::vector<std::string>& second,
                                const std::function<OrderState(const std::string& order_id)>& read_state);
