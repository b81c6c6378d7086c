// The futures engine: a ladder of LIMIT orders opens a position, one LIMIT take-profit
// closes all of it, and a market close ends a fast stop or a cycle that lost its limit.
#pragma once

// Refuses (throws) a POSITION_MODE other than "OneWay" or "Hedge" and an exchange whose
// futures client is not wired yet; sets the account up, loads the open orders and the
// contract rules.
void FuturesBotStart();
// One pass of the loop. Returns false once the stop procedure has run.
bool FuturesBotPass();
// Start, then passes until the stop procedure has run.
void FuturesBot();

// The three steps a pass calls.
void FuturesOrderCreateOpen();
void FuturesOrderCreateClose();
void CheckProfitOrder();
