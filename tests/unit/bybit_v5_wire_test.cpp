// The Bybit v5 signed request as it leaves the bot, byte for byte, read by a raw loopback
// socket (the simulator's log sorts and trims header lines, so their order and the blank,
// or none, after each colon show only here); the signature recomputed with OpenSSL.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "state/var_bot.h"
#include "exchanges/bybit_v5.h"
#include "platform/number_text.h"

namespace {

// Accepts one connection on loopback, keeps the request's bytes (head and the body its
// Content-Length announces) and answers a v5 success.
class OneRequestServer {
 public:
  OneRequestServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneRequestServer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + FormatInt(port_); }
  int port() const { return port_; }
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void Serve() {
    pollfd wait{listener_, POLLIN, 0};
    if (poll(&wait, 1, 10000) != 1) return;
    const int connection = accept(listener_, nullptr, nullptr);
    char buffer[4096];
    size_t wanted = std::string::npos;
    while (request_.size() < wanted) {
      const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      request_.append(buffer, static_cast<size_t>(count));
      const size_t head_end = request_.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      const size_t length_at = request_.find("Content-Length: ");
      int64_t length = 0;
      if (length_at != std::string::npos && length_at < head_end)
        TextToInt64(request_.substr(length_at + 16, request_.find("\r\n", length_at) - length_at - 16), length);
      wanted = head_end + 4 + static_cast<size_t>(length);
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 38\r\n\r\n{\"retCode\":0,\"retMsg\":\"OK\",\"result\":{}}";
    send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

std::string OpenSslHmacHex(const std::string& key, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), digest, &size);
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// The time stamp the request carries, after "X-BAPI-TIMESTAMP:".
std::string StampOf(const std::string& request) {
  const std::string name = "\r\nX-BAPI-TIMESTAMP:";
  const size_t at = request.find(name);
  if (at == std::string::npos) return "";
  return request.substr(at + name.size(), request.find("\r\n", at + 2) - at - name.size());
}

class BybitV5Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVarBot();
    BYBIT_KEY = "XXXXXXXXXX";
    SECRET_BYBIT = "test-secret";
  }
  void TearDown() override { ResetVarBot(); }
};

TEST_F(BybitV5Wire, SignedRequestsSendTheFiveLinesInOrderAndInTheirForm) {
  const struct {
    const char* name;
    const char* method;
    const char* path;
    std::string payload;
    const char* user_agent;
  } cases[] = {
      {"GET with its own User-Agent", "GET", "/v5/order/realtime", "category=spot&orderId=1321003749386327552",
       "Mozilla/4.0 (compatible; Vexlor)"},
      {"POST with a JSON body", "POST", "/v5/order/cancel",
       R"({"category":"spot","orderId":"1321003749386327552","symbol":"BTCUSDT"})", ""},
      {"GET without parameters signs time stamp, key and window only", "GET", "/v5/x", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneRequestServer server;
    HOST_BYBIT = server.Url();
    const HttpResponse response = BybitSignedRequest(c.method, c.path, c.payload, c.user_agent);
    EXPECT_TRUE(response.completed) << response.error;
    const std::string request = server.Request();
    const std::string stamp = StampOf(request);
    int64_t ms = 0;
    ASSERT_TRUE(TextToInt64(stamp, ms)) << request;
    const std::string signature = OpenSslHmacHex("test-secret", stamp + "XXXXXXXXXX" + "5000" + c.payload);
    const bool get = std::string(c.method) == "GET";
    std::string expected = std::string(c.method) + " " + c.path + (get ? "?" + c.payload : std::string()) +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + FormatInt(server.port()) +
                           "\r\nConnection: keep-alive\r\nKeep-Alive: 300\r\nUser-Agent: " +
                           (*c.user_agent ? c.user_agent : "Vexlor/KAV") + "\r\n";
    if (!get) expected += "Content-Type: application/json\r\nContent-Length: " + FormatInt(c.payload.size()) + "\r\n";
    expected += "X-BAPI-SIGN:" + signature + "\r\nX-BAPI-API-KEY:XXXXXXXXXX\r\nX-BAPI-TIMESTAMP:" + stamp +
                "\r\nX-BAPI-RECV-WINDOW: 5000\r\nX-BAPI-SIGN-TYPE: 2\r\n\r\n" + (get ? "" : c.payload);
    EXPECT_EQ(request, expected);
  }
}

TEST_F(BybitV5Wire, SignedTextIsTimeStampKeyWindowAndPayloadJoined) {
  EXPECT_EQ(BybitSignedText("1658384314791", "category=option&symbol=BTC-29JUL22-25000-C"),
            "1658384314791XXXXXXXXXX5000category=option&symbol=BTC-29JUL22-25000-C");
  EXPECT_EQ(BybitSignedText("1658385579423", R"({"category": "option"})"),
            R"(1658385579423XXXXXXXXXX5000{"category": "option"})");
  EXPECT_EQ(BybitSignedText("1658385579000", ""), "1658385579000XXXXXXXXXX5000");
}

}  // namespace
