// The spot short engine: sells BASE_ASSET it already holds through a grid of limit SELL
// orders above the market, buys the coins back through one take-profit BUY paid with the
// proceeds, and buys back at market when the stop-loss level is crossed after the grid is
// used up. Amounts of the grid are in base-coin units.
#pragma once

// Start plus the loop of passes; returns once the stop procedure has run.
void ShortBot();
// Loads the open orders of a cycle a previous run left behind, then the symbol rules.
// Throws for an exchange the short engine does not serve ("BINANCE", "BYBIT") or that has
// no spot client yet.
void ShortBotStart();
// One pass of the loop; false once the stop procedure has ended the engine.
bool ShortBotPass();

// The grid: sets up a new cycle when nothing is open and nothing is sold, then places the
// planned levels that are missing, saving the run state after each.
void ShortOrderCreateSell();
// (Re)places the take-profit BUY for the whole free quote and drops filled levels from the
// grid.
void ShortOrderCreateBuy();
// Watches the take-profit; once it has gone and no proceeds are left, the cycle is won.
void CheckBuyOrders();
// Cancels the open grid while nothing is sold.
void ShortOrderCancelSell();
// Cancels the take-profit and buys back at market with the whole free quote. A take-profit
// found filled wins its cycle instead; under FASTSTOP the proceeds that cycle left are then
// bought back.
void StopLossBuy();
