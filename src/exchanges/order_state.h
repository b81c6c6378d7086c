// What an exchange says of one order when asked by its exchange id or its client order id.
// A win, a cancel and an adoption are decided from this state, never from balances alone:
// on some exchanges cancels and fills take effect a while after they are acknowledged.
#pragma once

#include <string>

enum class OrderState {
  kOpen,           // still working, whether or not part of it has filled
  kFilled,         // ended wholly filled
  kPartlyFilled,   // ended (cancelled, expired) with part of it filled
  kEndedUnfilled,  // ended (cancelled, expired, rejected) with nothing filled
  kUnknown,        // the exchange knows no such order
  kReadFailed,     // no definite answer (a failed request or a refused read): ask again
};

// One order as the exchange answered a question about it: its state and, whenever the
// exchange showed the order, its exchange id, so an order asked for by its client order id
// can be listed under that id.
struct OrderLookup {
  OrderState state = OrderState::kReadFailed;
  std::string order_id;
};
