#include "platform/base_url.h"

#include <algorithm>
#include <charconv>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // `prefix` is lower case.
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
    return lower == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  });
}

// The host of an "http://" URL: up to the port, path, query or fragment; IPv6 in brackets.
std::string_view HostOf(std::string_view rest) {
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    return close == std::string_view::npos ? rest : rest.substr(0, close + 1);
  }
  return rest.substr(0, std::min(rest.find_first_of(":/?#"), rest.size()));
}

bool IsLoopbackIpv4(std::string_view host) {
  int parts = 0;
  while (!host.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(host.data(), host.data() + host.size(), value);
    if (error != std::errc() || end == host.data() || value > 255) return false;
    if (parts == 0 && value != 127) return false;
    ++parts;
    host.remove_prefix(static_cast<size_t>(end - host.data()));
    if (host.empty()) break;
    if (host.front() != '.' || host.size() == 1) return false;
    host.remove_prefix(1);
  }
  return parts == 4;
}

}  // namespace

bool IsSecureBaseUrl(std::string_view url) {
  if (StartsWithNoCase(url, "https://")) return true;
  if (!StartsWithNoCase(url, "http://")) return false;
  const std::string_view host = HostOf(url.substr(7));
  return (host.size() == 9 && StartsWithNoCase(host, "localhost")) || host == "[::1]" || IsLoopbackIpv4(host);
}
