// Raw requests to a simulator venue for the simulator's own tests.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace simtest {

// Opens a connection to a plain-HTTP venue and sends bytes as they are; the socket, or -1
// when no connection was made.
inline int ConnectAndSend(int port, const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return fd;
}

// Sends bytes as they are to a plain-HTTP venue and reads until the peer closes or
// `timeout_ms` passes; for requests no HTTP library would write.
inline std::string RawExchange(int port, const std::string& bytes, int timeout_ms = 2000) {
  const int fd = ConnectAndSend(port, bytes);
  if (fd < 0) return "";
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
  close(fd);
  return answer;
}

}  // namespace simtest
