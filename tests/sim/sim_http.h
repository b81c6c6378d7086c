// Raw requests to a simulator venue for the simulator's own tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

#include "sim/binance_auth.h"
#include "sim/sim_client.h"

namespace simtest {

using vexlor::sim::Json;

struct Reply {
  int status = 0;  // 0: no answer (connection failed or dropped)
  std::string body;
  Json json() const { return Json::parse(body); }
};

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One request over a fresh connection, as the bot makes them.
inline Reply Send(const vexlor::sim::SimServer& sim, const std::string& method, const std::string& target,
                  const std::string& body = "", const std::string& api_key = "",
                  const std::string& venue = "binance") {
  httplib::Client client(sim.BaseUrl(venue));
  client.set_ca_cert_path(sim.CaFile().c_str());
  client.enable_server_certificate_verification(true);
  client.set_read_timeout(5);
  httplib::Headers headers;
  if (!api_key.empty()) headers.emplace("X-MBX-APIKEY", api_key);
  httplib::Result result = method == "GET"    ? client.Get(target.c_str(), headers)
                           : method == "POST" ? client.Post(target.c_str(), headers, body,
                                                            "application/x-www-form-urlencoded")
                                              : client.Delete(target.c_str(), headers, body,
                                                              "application/x-www-form-urlencoded");
  if (!result) return Reply{};
  return Reply{result->status, result->body};
}

// A signed request in the bot's form: GET with the signed text as the query, POST and
// DELETE with it as the body and "?&signature=" in the URL.
inline Reply SendSigned(const vexlor::sim::SimServer& sim, const std::string& method, const std::string& path,
                        const std::string& params, const std::string& venue = "binance") {
  std::string text = (params.empty() ? "" : params + "&") + "recvWindow=30000&timestamp=" + std::to_string(NowMs());
  std::string signature = vexlor::sim::HmacSha256Hex(sim.ApiSecret(), text);
  if (method == "GET") return Send(sim, method, path + "?" + text + "&signature=" + signature, "", sim.ApiKey(), venue);
  return Send(sim, method, path + "?&signature=" + signature, text, sim.ApiKey(), venue);
}

}  // namespace simtest
