// The futures exchange clients as the futures engine reaches them.
//
// The client of a run is the first row of the client table whose identifier equals
// EXCHANGE; the rows keep the order "BINANCE_F", "COMMEX_F", "BYBIT_F", "BINGX_F", so a new
// client joins every engine step with one row.
#pragma once

#include <cstdint>
#include <string>

#include "exchanges/order_state.h"

struct FuturesClient {
  const char* exchange;
  // The words of this exchange's creates. On most exchanges the first argument of a create
  // is the position side; where `position_side_words` is false it is the close-on-trigger
  // flag instead ("false" on an opening order, "true" on a closing one).
  const char* limit_type;
  const char* market_type;
  const char* buy_side;
  const char* sell_side;
  bool position_side_words;
  // The closing quantity: the position size read into POSITION_NATIONAL instead of
  // POSITION_VOLUME.
  bool close_quantity_from_national;
  // The account set-up: each call repeated until it succeeds (in the table's order), or
  // each called once with its result ignored.
  bool set_up_until_success;
  // How long after its time stamp the exchange still takes a create (the receive window
  // the client signs). Every futures exchange refuses a second order under a client order
  // id it holds an open order for.
  int64_t create_window_ms;

  // Account set-up, called in this order.
  bool (*set_position_mode)();
  bool (*set_margin_type)();
  bool (*set_leverage)();

  bool (*load_all_orders)();
  bool (*get_limit)();
  bool (*get_rsi)(const std::string& interval, int32_t length);
  bool (*get_position)();
  bool (*market)();
  bool (*balance)();
  // True when cancelled or already gone.
  bool (*cancel_order)(const std::string& order_id);
  bool (*cancel_all)();
  // What the exchange says of one order (its state, and its exchange id when the exchange
  // showed it): asked by its exchange id when `order_id` is not empty, else by its client
  // order id.
  OrderLookup (*get_order_state)(const std::string& order_id, const std::string& client_order_id);
  // Returns the new order id; "NO" when the exchange refused it (nothing placed); "FALSE"
  // when the outcome is unknown (no answer, a server error, or the refusal of a second
  // copy of an order that stands), which the engine resolves through `find_order`.
  // `client_order_id` is the engine's id of the
  // intended order (letters, digits, '-' and '_', at most 26 characters); the client sends
  // it in its exchange's client-order-id member, in the form that exchange allows.
  std::string (*create_order)(const std::string& first, const std::string& side, const std::string& order_type,
                              const std::string& price, const std::string& quantity, const std::string& stop_price,
                              const std::string& client_order_id);
  // The take-profit price from the cycle's trades, cut to DEC_PRICE, or -1 on failure;
  // nullptr where the exchange gives no trade history (the price then follows the position).
  double (*get_history)();
  // The order the exchange knows under the engine's client order id, in any state: its
  // exchange id, "NO" when the exchange definitely knows none, "FALSE" when the read failed.
  std::string (*find_order)(const std::string& client_order_id);
  // The account's position mode as the exchange reports it ("Hedge" or "OneWay", "" when
  // the read failed); nullptr where the exchange has no such read.
  std::string (*get_position_mode)();
  // Whether the RSI read takes this candle interval; nullptr when the exchange takes any
  // interval it lists and refuses the others itself.
  bool (*reads_interval)(const std::string& interval) = nullptr;
};

// The client of EXCHANGE. Throws std::runtime_error when no futures client serves it, so
// the engine never runs a loop that reaches no exchange.
const FuturesClient& Futures();
