#include "state/var_bot.h"

#include <chrono>
#include <ctime>
#include <initializer_list>
#include <string_view>

#include "platform/number_text.h"

std::string QUOTE_ASSET, BASE_ASSET, EXCHANGE, DIRECTION;

std::string BINANCE_KEY, COMMEX_KEY, BYBIT_KEY, GATE_KEY, BINGX_KEY;
std::string SECRET_BINANCE, SECRET_COMMEX, SECRET_BYBIT, SECRET_GATE, SECRET_BINGX;

std::string HOST_BINANCE, HOST_BINANCE_F, HOST_COMMEX, HOST_COMMEX_F, HOST_BYBIT, HOST_GATE, HOST_BINGX;
std::string CA_FILE;

int32_t OPEN_ORDERS;
double FIRST_STEP, ORDERS_STEP, PLUS_STEP, RELOAD_ORDERS, DEPOSIT_ORDER, MARTINGALE, DEPOSIT_LIMIT, PROFIT,
    STOPLOSS;
bool X2;
int32_t ENABLED_RSI, LENGTH_RSI, LENGTH_RSI_1H;
std::string DATA_FOR_RSI, CB_TIME_FRAME;
int32_t RSI_OPEN_LONG, RSI_CLOSE_LONG, RSI_OPEN_SHORT, RSI_CLOSE_SHORT, RSI_OPEN_1H, RSI_CLOSE_1H;
bool NEXT_ORDER_RSI;
int32_t CREDIT;
std::string POSITION_MODE;
int32_t HTTP_TIMEOUT = 300;
int32_t STOP, FASTSTOP;

int64_t TIME_FIRST_ORDER;
int64_t GRID_LEVELS, CLOSE_ORDER_COUNT;
int64_t LEVEL_SENT_AT, TAKE_PROFIT_SENT_AT;
double USES_DEPOSIT, PRICE_ORDER, PRICE_RELOAD, AMMOUNT_ORDER, AMMOUNT_PROFIT_ORDER, TEMP_DEPOSIT_ORDER,
    TOTAL_AMMOUNT, TEMP_STEP, LAST_HIGH, LAST_MIN, LAST_POSITION_VOLUME, PRICE_POSITION, POSITION_VOLUME,
    STOPLOOS_DEPOSIT;
double CARRIED_BASE, CARRIED_QUOTE;

double ASKS, BIDS, QUOTE_BALANCE, BASE_BALANCE, POSITION_NATIONAL, PNL, MIN_VAL_1, MIN_VAL_2;
int32_t DEC_PRICE, DEC_MIN_VAL_1, DEC_MIN_VAL_2;
double LAST_PROFIT;
int64_t NEWEST_TRADE_TIME;
double CYCLE_SPENT, CYCLE_RETURNED;
double LEFTOVER_BASE, LEFTOVER_QUOTE;

double PROFIT_PLACED, TOTAL_PROFIT;
bool RSI_SIGNAL_1H, RSI_SIGNAL;
double CURRENT_RSI, PREVIOUS_RSI;

std::vector<std::string> BUY_ORDERS, SELL_ORDERS, OPEN_POSITION_ORDERS, CLOSE_POSITION_ORDERS;
std::vector<std::string> LISTED_CLIENT_ORDER_IDS;

int INSTANCE_MUTEX = -1;

void ResetVarBot() {
  for (std::string* text : {&QUOTE_ASSET, &BASE_ASSET, &EXCHANGE, &DIRECTION, &BINANCE_KEY, &COMMEX_KEY,
                            &BYBIT_KEY, &GATE_KEY, &BINGX_KEY, &SECRET_BINANCE, &SECRET_COMMEX, &SECRET_BYBIT,
                            &SECRET_GATE, &SECRET_BINGX, &HOST_BINANCE, &HOST_BINANCE_F, &HOST_COMMEX,
                            &HOST_COMMEX_F, &HOST_BYBIT, &HOST_GATE, &HOST_BINGX, &CA_FILE, &DATA_FOR_RSI,
                            &CB_TIME_FRAME, &POSITION_MODE})
    text->clear();
  for (int32_t* number : {&OPEN_ORDERS, &ENABLED_RSI, &LENGTH_RSI, &LENGTH_RSI_1H, &RSI_OPEN_LONG,
                          &RSI_CLOSE_LONG, &RSI_OPEN_SHORT, &RSI_CLOSE_SHORT, &RSI_OPEN_1H, &RSI_CLOSE_1H,
                          &CREDIT, &STOP, &FASTSTOP, &DEC_PRICE, &DEC_MIN_VAL_1, &DEC_MIN_VAL_2})
    *number = 0;
  HTTP_TIMEOUT = 300;
  for (double* number :
       {&FIRST_STEP, &ORDERS_STEP, &PLUS_STEP, &RELOAD_ORDERS, &DEPOSIT_ORDER, &MARTINGALE, &DEPOSIT_LIMIT,
        &PROFIT, &STOPLOSS, &USES_DEPOSIT, &PRICE_ORDER, &PRICE_RELOAD, &AMMOUNT_ORDER, &AMMOUNT_PROFIT_ORDER,
        &TEMP_DEPOSIT_ORDER, &TOTAL_AMMOUNT, &TEMP_STEP, &LAST_HIGH, &LAST_MIN, &LAST_POSITION_VOLUME,
        &PRICE_POSITION, &POSITION_VOLUME, &STOPLOOS_DEPOSIT, &ASKS, &BIDS, &QUOTE_BALANCE, &BASE_BALANCE,
        &POSITION_NATIONAL, &PNL, &MIN_VAL_1, &MIN_VAL_2, &CARRIED_BASE, &CARRIED_QUOTE, &CYCLE_SPENT,
        &CYCLE_RETURNED, &LEFTOVER_BASE, &LEFTOVER_QUOTE, &LAST_PROFIT, &PROFIT_PLACED, &TOTAL_PROFIT, &CURRENT_RSI,
        &PREVIOUS_RSI})
    *number = 0;
  for (bool* flag : {&X2, &NEXT_ORDER_RSI, &RSI_SIGNAL_1H, &RSI_SIGNAL}) *flag = false;
  TIME_FIRST_ORDER = 0;
  GRID_LEVELS = 0;
  NEWEST_TRADE_TIME = 0;
  CLOSE_ORDER_COUNT = 0;
  LEVEL_SENT_AT = 0;
  TAKE_PROFIT_SENT_AT = 0;
  for (auto* list :
       {&BUY_ORDERS, &SELL_ORDERS, &OPEN_POSITION_ORDERS, &CLOSE_POSITION_ORDERS, &LISTED_CLIENT_ORDER_IDS})
    list->clear();
}

double GetUtcOffsetHours() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<double>(local.tm_gmtoff) / 3600.0;
}

int64_t NowUtcMs() {
  // Read UTC directly: local time minus a separately read offset can be off by the
  // offset around a daylight-saving change.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return static_cast<int64_t>(seconds.count()) * 1000;
}

namespace {

// Adds one unit in the last place of a text of decimal digits and one optional '.'.
void IncrementDecimalText(std::string& text) {
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') continue;
    if (text[i] != '9') {
      ++text[i];
      return;
    }
    text[i] = '0';
  }
  text.insert(text.begin(), '1');
}

}  // namespace

double CutDec(double value, int32_t decimals) {
  std::string text = PlainDecimal15(value);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.erase(0, 1);
  size_t point = text.find('.');
  if (point == std::string::npos) {
    if (text.find_first_not_of("0123456789") != std::string::npos) return value;  // inf or nan
    text += '.';
    point = text.size() - 1;
  }
  // Round the magnitude at the 13th decimal.
  constexpr size_t kKeptDecimals = 13;
  if (text.size() - point - 1 > kKeptDecimals) {
    const bool round_up = text[point + 1 + kKeptDecimals] >= '5';
    text.resize(point + 1 + kKeptDecimals);
    if (round_up) IncrementDecimalText(text);
    point = text.find('.');
  }
  const size_t keep = decimals > 0 ? point + 1 + static_cast<size_t>(decimals) : point;
  if (text.size() > keep) text.resize(keep);
  if (negative) text.insert(text.begin(), '-');
  return TextToFloat(text);
}

namespace {

double WindowRsi(const std::vector<double>& window, int32_t length) {
  double gain = 0;
  double loss = 0;
  for (int32_t i = 1; i <= length && static_cast<size_t>(i) < window.size(); ++i) {
    const double change = window[i] - window[i - 1];
    if (change > 0) gain += change;
    if (change < 0) loss += -change;
  }
  if (loss > 0) return CutDec(100 - 100 / (gain / loss + 1), 2);
  return 100;
}

bool BandSignals(int32_t open, int32_t close) {
  const double previous = PREVIOUS_RSI;
  const double current = CURRENT_RSI;
  if (open > close) return previous < 100 && current < previous && close < current && current < open;
  if (open < close) return previous > 0 && current > previous && open < current && current < close;
  return false;
}

}  // namespace

void CalcRsi(const std::vector<double>& previous, const std::vector<double>& current, int32_t length) {
  PREVIOUS_RSI = WindowRsi(previous, length);
  CURRENT_RSI = WindowRsi(current, length);
}

bool CheckRsi1h() { return BandSignals(RSI_OPEN_1H, RSI_CLOSE_1H); }

bool CheckRsi() {
  if (DIRECTION == "L") return BandSignals(RSI_OPEN_LONG, RSI_CLOSE_LONG);
  if (DIRECTION == "S") return BandSignals(RSI_OPEN_SHORT, RSI_CLOSE_SHORT);
  return false;
}
