// The spot long engine: buys BASE_ASSET with QUOTE_ASSET through a grid of limit BUY
// orders below the market, sells the whole holding through one take-profit SELL, and
// sells at market when the stop-loss level is crossed after the grid is used up.
#pragma once

// Start plus the loop of passes; returns once the stop procedure has run.
void LongBot();
// Loads the open orders of a cycle a previous run left behind, then the symbol rules.
// Throws when no spot client serves EXCHANGE.
void LongBotStart();
// One pass of the loop; false once the stop procedure has ended the engine.
bool LongBotPass();

// The grid: sets up a new cycle when nothing is open and nothing is held, then places the
// planned levels that are missing, saving the run state after each.
void OrderCreateBuy();
// (Re)places the take-profit for the whole free base and drops filled levels from the grid.
void OrderCreateSell();
// Watches the take-profit; once it has gone and nothing is held, the cycle is won.
void CheckSellOrders();
// Cancels the open grid while nothing is held.
void OrderCancelBuy();
// Cancels the take-profit and sells the whole free base at market. A take-profit found
// filled wins its cycle instead; under FASTSTOP the coins that cycle left are then sold.
void StopLossSell();
