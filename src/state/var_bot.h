// The process-wide state that start-up, settings, engines and exchange clients share,
// and the helpers everybody uses (time stamps, decimal cut, RSI). One thread; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Command-line parameters.
extern std::string QUOTE_ASSET;
extern std::string BASE_ASSET;
extern std::string EXCHANGE;
extern std::string DIRECTION;

// API credentials from API.ini; never written back, printed or logged.
extern std::string BINANCE_KEY, COMMEX_KEY, BYBIT_KEY, GATE_KEY, BINGX_KEY;
extern std::string SECRET_BINANCE, SECRET_COMMEX, SECRET_BYBIT, SECRET_GATE, SECRET_BINGX;

// Base URLs of the exchanges (section HOSTS of API.ini) and the trusted certificates.
extern std::string HOST_BINANCE, HOST_BINANCE_F, HOST_COMMEX, HOST_COMMEX_F, HOST_BYBIT, HOST_GATE,
    HOST_BINGX;
extern std::string CA_FILE;

// Settings of the pair's settings file.
extern int32_t OPEN_ORDERS;
extern double FIRST_STEP, ORDERS_STEP, PLUS_STEP, RELOAD_ORDERS, DEPOSIT_ORDER, MARTINGALE,
    DEPOSIT_LIMIT, PROFIT, STOPLOSS;
extern bool X2;
extern int32_t ENABLED_RSI, LENGTH_RSI, LENGTH_RSI_1H;
extern std::string DATA_FOR_RSI, CB_TIME_FRAME;
extern int32_t RSI_OPEN_LONG, RSI_CLOSE_LONG, RSI_OPEN_SHORT, RSI_CLOSE_SHORT, RSI_OPEN_1H,
    RSI_CLOSE_1H;
extern bool NEXT_ORDER_RSI;
extern int32_t CREDIT;
extern std::string POSITION_MODE;
extern int32_t HTTP_TIMEOUT;
extern int32_t STOP, FASTSTOP;

// Saved run state (section SAVE).
extern int64_t TIME_FIRST_ORDER;
extern double USES_DEPOSIT, PRICE_ORDER, PRICE_RELOAD, AMMOUNT_ORDER, AMMOUNT_PROFIT_ORDER,
    TEMP_DEPOSIT_ORDER, TOTAL_AMMOUNT, TEMP_STEP, LAST_HIGH, LAST_MIN, LAST_POSITION_VOLUME,
    PRICE_POSITION, POSITION_VOLUME, STOPLOOS_DEPOSIT;
// Orders of the running cycle, numbered for their client order ids: grid or ladder levels
// placed, and closing orders (take-profit, stop-loss, market close) sent.
extern int64_t GRID_LEVELS, CLOSE_ORDER_COUNT;
// When the create of the planned level (number GRID_LEVELS) and of the latest take-profit
// (number CLOSE_ORDER_COUNT) went out (Unix ms), 0 once its outcome is saved: a restart
// asks for such an order, since the exchange may take it into effect after the process ended.
extern int64_t LEVEL_SENT_AT, TAKE_PROFIT_SENT_AT;
// The spot cycle's first fill when it began with what a won cycle left (0 and 0 otherwise):
// long, CARRIED_BASE coins bought for CARRIED_QUOTE; short, CARRIED_BASE coins sold for
// CARRIED_QUOTE. The take-profit and the profit of the cycle count it before its own fills.
extern double CARRIED_BASE, CARRIED_QUOTE;

// Market, account and symbol values written by the clients.
extern double ASKS, BIDS, QUOTE_BALANCE, BASE_BALANCE, POSITION_NATIONAL, PNL, MIN_VAL_1, MIN_VAL_2;
extern int32_t DEC_PRICE, DEC_MIN_VAL_1, DEC_MIN_VAL_2;
extern double LAST_PROFIT;
// Time of the newest trade the last read of a cycle's trades saw (Unix ms), 0 before any.
extern int64_t NEWEST_TRADE_TIME;
// The spot cycle as a whole, as the last take-profit price read counted it: long, the quote
// its buys spent and the quote its sales brought back; short, the coins its sales sold and
// the coins bought back. 0 before any read.
extern double CYCLE_SPENT, CYCLE_RETURNED;
// What the won spot cycle leaves to the next one, as the last profit read found it (see
// CycleProfit): long, LEFTOVER_BASE coins that cost LEFTOVER_QUOTE; short, LEFTOVER_QUOTE
// of proceeds for LEFTOVER_BASE coins sold. 0 and 0 when it leaves nothing worth an order.
extern double LEFTOVER_BASE, LEFTOVER_QUOTE;

// Engine values that are not saved.
extern double PROFIT_PLACED, TOTAL_PROFIT;
extern bool RSI_SIGNAL_1H, RSI_SIGNAL;
extern double CURRENT_RSI, PREVIOUS_RSI;

// Order-id lists.
extern std::vector<std::string> BUY_ORDERS, SELL_ORDERS, OPEN_POSITION_ORDERS, CLOSE_POSITION_ORDERS;
// The client order ids of the orders the last open-order load put into those lists, as the
// exchange lists them (Gate without its "t-"): a start tells from them which of the saved
// cycle's orders the exchange lists, without asking for each.
extern std::vector<std::string> LISTED_CLIENT_ORDER_IDS;

// File descriptor of the single-instance lock; held until the process ends.
extern int INSTANCE_MUTEX;

// Puts every value above back to its value at program start (tests run many cases in
// one process).
void ResetVarBot();

// Offset of local time from UTC in hours, positive east of Greenwich.
double GetUtcOffsetHours();
// Unix time in milliseconds, counted in whole seconds (always a multiple of 1000).
int64_t NowUtcMs();
// The value cut (not rounded) to `decimals` decimals. The value is first rounded to 15
// significant digits and then to 13 decimals, so binary noise just below a decimal
// boundary (0.29, 30000.1) does not lose a digit.
double CutDec(double value, int32_t decimals);

// RSI of the previous and of the current window (each at least length + 1 prices,
// oldest first) into PREVIOUS_RSI and CURRENT_RSI.
void CalcRsi(const std::vector<double>& previous, const std::vector<double>& current, int32_t length);
bool CheckRsi1h();
bool CheckRsi();
