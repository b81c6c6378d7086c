/*
 * Checks a base URL with libcurl's URL parser. `BaseUrlProblem` parses the text into a CURLU
 * handle, owned by `ParsedUrl` so that every return frees it. It then reads single parts through
 * `Part` and applies the rules in order: the URL must parse, must have no user or password and no
 * query or fragment, and must be https, or http on a loopback host.
 */
#include "platform/base_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

namespace {

constexpr char kBaseUrlForm[] = " (a base URL is scheme, host and optional port)";

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// A part of the parsed URL, or nothing when the URL has no such part.
std::optional<std::string> Part(const ParsedUrl& url, CURLUPart part) {
  // `curl_url_get` allocates the text, so it is copied into a string and released with
  // `curl_free`.
  char* text = nullptr;
  if (curl_url_get(url.get(), part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

bool SameNoCase(std::string_view text, std::string_view lower) {
  // `lower` must already be lowercase, because only ASCII letters in `text` are folded.
  return text.size() == lower.size() && std::equal(lower.begin(), lower.end(), text.begin(), [](char l, char c) {
           return l == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
         });
}

// The parser writes every IPv4 form (127.1, 0x7f.1, 2130706433) as four decimal parts.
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
    // An empty part, as in "127..1" or a trailing dot, fails.
    if (host.front() != '.' || host.size() == 1) return false;
    host.remove_prefix(1);
  }
  return parts == 4;
}

bool IsLoopbackHost(std::string_view host) {
  return SameNoCase(host, "localhost") || host == "[::1]" || IsLoopbackIpv4(host);
}

}  // namespace

std::string BaseUrlProblem(std::string_view url) {
  // A '@' may follow a password: such a URL is not repeated.
  std::string shown = "the URL";
  if (url.find('@') == std::string_view::npos) shown.assign("\"").append(url).append("\"");
  const ParsedUrl parsed(curl_url());
  // `curl_url` gives null when it cannot allocate.
  if (!parsed) return shown.insert(0, "no memory to check ");
  // The copy gives the parser a NUL-terminated string.
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return shown.append(" is not a URL");
  if (Part(parsed, CURLUPART_USER) || Part(parsed, CURLUPART_PASSWORD))
    return shown.append(" has a user name or password").append(kBaseUrlForm);
  // The parser drops an empty fragment ("...#"), which would still swallow the request path.
  if (Part(parsed, CURLUPART_QUERY) || Part(parsed, CURLUPART_FRAGMENT) || url.find('#') != std::string_view::npos)
    return shown.append(" has a query or fragment").append(kBaseUrlForm);
  const std::string scheme = Part(parsed, CURLUPART_SCHEME).value_or("");
  if (scheme == "https") return "";
  if (scheme == "http" && IsLoopbackHost(Part(parsed, CURLUPART_HOST).value_or(""))) return "";
  return shown.append(" is not an https URL (plain http only on a loopback address)");
}
