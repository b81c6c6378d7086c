// The exchanges' base URLs come from a file the user edits. Requests carry the API key and
// signed queries, so a base URL must be https; plain http is only for the exchange
// simulator on this machine.
#pragma once

#include <string_view>

// True for "https://..." and for "http://" on a loopback host (localhost, 127.0.0.0/8, [::1]).
bool IsSecureBaseUrl(std::string_view url);
