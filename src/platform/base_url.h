// The exchanges' base URLs come from a file the user edits. Requests carry the API key and
// signed queries, so a base URL must be https; plain http is only for the exchange
// simulator on this machine.
#pragma once

#include <string>
#include <string_view>

// Why `url` cannot be an exchange's base URL, or "" when it can. A base URL is "https://"
// or, on a loopback host (localhost, 127.0.0.0/8, [::1]), "http://", with an optional port
// and path and no user name, password, query or fragment. The host is the one libcurl's
// URL parser finds, the same parser that later sends the requests. A URL with a '@' is
// named "the URL" in the reason, so a password is never repeated.
std::string BaseUrlProblem(std::string_view url);
