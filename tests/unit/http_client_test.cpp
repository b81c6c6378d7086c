#include "platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/number_text.h"
#include "scratch_dir.h"
#include "sim/test_ca.h"

namespace {

constexpr int kServerPatienceMs = 15000;  // longer than the client's read timeout

const char* const kAnswerOk = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";

struct ServerOptions {
  // Raw bytes sent back once the request has arrived; nullopt: never answer, wait until
  // the client gives up.
  std::optional<std::string> answer = kAnswerOk;
  const TestCertificates* tls = nullptr;  // set: speak TLS with this leaf
  const char* address = "127.0.0.1";
};

// Length announced in a request head, 0 when there is none.
size_t ContentLength(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view name = "\r\ncontent-length:";
  const size_t at = lower.find(name);
  if (at == std::string::npos) return 0;
  const size_t value = at + name.size();
  int64_t length = 0;
  if (!TextToInt64(lower.substr(value, lower.find("\r\n", value) - value), length)) return 0;
  return static_cast<size_t>(length);
}

bool WaitReadable(int fd, int timeout_ms) {
  pollfd poll_fd{fd, POLLIN, 0};
  return poll(&poll_fd, 1, timeout_ms) == 1;
}

// A real server on loopback for one connection: it accepts, reads the request head and
// Content-Length bytes of body, records exactly the bytes that came, answers and closes.
class LoopbackServer {
 public:
  explicit LoopbackServer(ServerOptions options) : options_(std::move(options)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, options_.address, &address.sin_addr);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "loopback server cannot listen";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  std::string Url(std::string_view host, std::string_view path_and_query) const {
    return std::string(options_.tls ? "https://" : "http://") + std::string(host) + ":" + FormatInt(port_) +
           std::string(path_and_query);
  }
  std::string Url(std::string_view path_and_query) const { return Url(options_.address, path_and_query); }
  std::string HostLine(std::string_view host) const { return "Host: " + std::string(host) + ":" + FormatInt(port_); }

  // Waits for the connection to end; the bytes of the request as they arrived.
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  std::string ServerName() {
    Request();
    return server_name_;
  }

 private:
  using Read = std::function<long(char*, size_t)>;
  using Write = std::function<void(const std::string&)>;

  void Serve() {
    // A client that gives up closes its end; our late writes then fail with EPIPE
    // instead of a SIGPIPE ending the whole test program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    if (!WaitReadable(listener_, kServerPatienceMs)) return;
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    if (options_.tls) {
      ServeTls(connection);
    } else {
      Exchange(
          connection, [&](char* buffer, size_t size) { return recv(connection, buffer, size, 0); },
          [&](const std::string& bytes) { send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    }
    close(connection);
  }

  void ServeTls(int connection) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new_mem_buf(options_.tls->cert_pem.data(), -1), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new_mem_buf(options_.tls->key_pem.data(), -1), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!SSL_CTX_use_certificate(context.get(), cert.get()) || !SSL_CTX_use_PrivateKey(context.get(), key.get())) {
      ADD_FAILURE() << "test certificate not usable";
      return;
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), connection);
    if (SSL_accept(ssl.get()) != 1) {
      ERR_clear_error();  // the client refused our certificate
      return;
    }
    const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
    server_name_ = name ? name : "";
    Exchange(
        connection, [&](char* buffer, size_t size) { return static_cast<long>(SSL_read(ssl.get(), buffer, size)); },
        [&](const std::string& bytes) { SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size())); });
    SSL_shutdown(ssl.get());
  }

  void Exchange(int connection, const Read& read, const Write& write) {
    char buffer[4096];
    size_t wanted = std::string::npos;
    while (request_.size() < wanted) {
      if (!WaitReadable(connection, kServerPatienceMs)) return;
      const long count = read(buffer, sizeof buffer);
      if (count <= 0) return;
      request_.append(buffer, static_cast<size_t>(count));
      const size_t head_end = request_.find("\r\n\r\n");
      if (head_end != std::string::npos) wanted = head_end + 4 + ContentLength(request_.substr(0, head_end + 2));
    }
    if (options_.answer) {
      write(*options_.answer);
      return;
    }
    // Silent: hold the connection until the client closes it.
    while (WaitReadable(connection, kServerPatienceMs) && read(buffer, sizeof buffer) > 0) {
    }
  }

  ServerOptions options_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
  std::string server_name_;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n";
}

HttpRequest Request(std::string method, std::string url, HttpProfile profile = HttpProfileFull,
                    std::vector<std::string> own_lines = {}, std::string mime_type = "", std::string body = "") {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.profile = profile;
  request.mime_type = std::move(mime_type);
  request.body = std::move(body);
  request.headers = std::move(own_lines);
  return request;
}

// A port where nothing listens.
int ClosedPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  return ntohs(address.sin_port);
}

const char* const kForm = "application/x-www-form-urlencoded";
const char* const kFullAgent = "User-Agent: Vexlor/KAV";
const char* const kBareAgent = "User-Agent: Mozilla/4.0 (compatible; Synapse)";

}  // namespace

TEST(HttpClientWire, ProfilesSendExactlyTheirLinesInOrder) {
  const std::string form_body = "symbol=BTCUSDT&side=BUY&quantity=0.00120000&price=30000.10&recvWindow=30000";
  const struct {
    const char* name;
    HttpProfile profile;
    const char* method;
    const char* target;
    std::string mime;
    std::string body;
    std::vector<std::string> own_lines;
    std::vector<std::string> expected_after_host;  // the request line comes first, then Host
    const char* version;
  } cases[] = {
      {"full GET: a MIME type alone adds nothing",
       HttpProfileFull, "GET", "/api/v3/depth?symbol=BTCUSDT&limit=5", kForm, "", {"X-MBX-APIKEY: key-1"},
       {"Connection: keep-alive", "Keep-Alive: 300", kFullAgent, "X-MBX-APIKEY: key-1"}, "HTTP/1.1"},
      {"full POST with a form body",
       HttpProfileFull, "POST", "/api/v3/order?&signature=ab12", kForm, form_body, {"X-MBX-APIKEY: key-1"},
       {"Connection: keep-alive", "Keep-Alive: 300", kFullAgent, std::string("Content-Type: ") + kForm,
        "Content-Length: " + FormatInt(static_cast<int64_t>(form_body.size())), "X-MBX-APIKEY: key-1"},
       "HTTP/1.1"},
      {"full POST without a body sends no body lines",
       HttpProfileFull, "POST", "/fapi/v1/listenKey", kForm, "", {},
       {"Connection: keep-alive", "Keep-Alive: 300", kFullAgent}, "HTTP/1.1"},
      {"full DELETE with JSON type and three own lines in their order",
       HttpProfileFull, "DELETE", "/v5/order/cancel", "application/json", R"({"symbol":"BTCUSDT"})",
       {"X-BAPI-API-KEY: k", "X-BAPI-TIMESTAMP: 1700000000000", "X-BAPI-SIGN: 0f"},
       {"Connection: keep-alive", "Keep-Alive: 300", kFullAgent, "Content-Type: application/json",
        "Content-Length: 20", "X-BAPI-API-KEY: k", "X-BAPI-TIMESTAMP: 1700000000000", "X-BAPI-SIGN: 0f"},
       "HTTP/1.1"},
      {"bare GET is HTTP/1.0",
       HttpProfileBare, "GET", "/api/v1/ticker/bookTicker?symbol=BTCUSDT", "", "", {},
       {"Connection: keep-alive", "Keep-Alive: 300", kBareAgent}, "HTTP/1.0"},
      {"bare DELETE carries its form body",
       HttpProfileBare, "DELETE", "/api/v1/order?&signature=cd34", kForm, "symbol=BTCUSDT&orderId=42", {"X-MBX-APIKEY: k2"},
       {"Connection: keep-alive", "Keep-Alive: 300", kBareAgent, std::string("Content-Type: ") + kForm,
        "Content-Length: 25", "X-MBX-APIKEY: k2"},
       "HTTP/1.0"},
      {"an own line with an empty value still goes out",
       HttpProfileFull, "GET", "/x", "", "", {"X-MBX-APIKEY: "},
       {"Connection: keep-alive", "Keep-Alive: 300", kFullAgent, "X-MBX-APIKEY:"}, "HTTP/1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({});
    const HttpResponse response =
        HttpSend(Request(c.method, server.Url(c.target), c.profile, c.own_lines, c.mime, c.body));
    EXPECT_TRUE(response.completed) << response.error;
    std::vector<std::string> lines = {std::string(c.method) + " " + c.target + " " + c.version,
                                      server.HostLine("127.0.0.1")};
    lines.insert(lines.end(), c.expected_after_host.begin(), c.expected_after_host.end());
    EXPECT_EQ(server.Request(), Lines(lines) + c.body);
  }
}

TEST(HttpClientWire, UrlAndBodyGoOutByteForByte) {
  // Nothing is encoded, decoded or normalised on the way: the signature covers these bytes.
  const std::string target = "/api/v3/../v3/order?symbols=[\"BTCUSDT\",\"ETHUSDT\"]&a=%2F%41&b=x+y&c=~'*";
  std::string body = "text=a b&plus=1+1&pct=%zz&utf8=\xC3\xA9\xE2\x82\xAC&json={\"k\":[1,2]}&nul=";
  body.push_back('\0');
  body += "&crlf=\r\n\r\nend";
  LoopbackServer server({});
  EXPECT_TRUE(HttpSend(Request("POST", server.Url(target), HttpProfileFull, {}, kForm, body)).completed);
  const std::string sent = server.Request();
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "POST " + target + " HTTP/1.1");
  ASSERT_GE(sent.size(), body.size());
  EXPECT_EQ(sent.substr(sent.size() - body.size()), body);
}

TEST(HttpClientWire, AnyStatusCompletesWithItsBody) {
  const struct {
    const char* answer;
    int status;
    const char* body;
  } cases[] = {
      {"HTTP/1.1 400 Bad Request\r\nContent-Length: 35\r\n\r\n{\"code\":-1121,\"msg\":\"Bad symbol.\"}\n", 400,
       "{\"code\":-1121,\"msg\":\"Bad symbol.\"}\n"},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", 503, ""},
      // An answer without a length ends when the server closes the connection.
      {"HTTP/1.0 200 OK\r\n\r\n[1,2,3]", 200, "[1,2,3]"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n", 200, "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    LoopbackServer server({.answer = c.answer});
    const HttpResponse response = HttpSend(Request("GET", server.Url("/api/v3/time"), HttpProfileBare));
    EXPECT_TRUE(response.completed) << c.answer;
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
}

TEST(HttpClientWire, ProxyFromTheEnvironmentIsIgnored) {
  const char* proxy = "http://127.0.0.1:1";
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    setenv(name, proxy, 1);
  }
  LoopbackServer server({});
  const HttpResponse response = HttpSend(Request("GET", server.Url("/x")));
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  EXPECT_TRUE(response.completed) << response.error;
  EXPECT_EQ(server.Request().rfind("GET /x HTTP/1.1\r\n", 0), 0u);
}

// The key of the own header lines must never show up in an error text.
TEST(HttpClientFailure, RequestsThatDoNotCompleteSayWhyWithoutHeaderValues) {
  const std::string key = "SECRETKEY-0123456789";
  {
    SCOPED_TRACE("nothing listens");
    const HttpResponse response = HttpSend(Request("GET", "http://127.0.0.1:" + FormatInt(ClosedPort()) + "/x",
                                                   HttpProfileFull, {"X-MBX-APIKEY: " + key}));
    EXPECT_FALSE(response.completed);
    EXPECT_FALSE(response.error.empty());
    EXPECT_EQ(response.error.find(key), std::string::npos) << response.error;
  }
  {
    SCOPED_TRACE("a server that takes the request and never answers");
    LoopbackServer server({.answer = std::nullopt});
    const HttpResponse response = HttpSend(Request("GET", server.Url("/api/v3/depth"), HttpProfileFull, {"X-MBX-APIKEY: " + key}));
    EXPECT_FALSE(response.completed);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.error, "no answer within 5000 ms");
    EXPECT_EQ(server.Request().rfind("GET /api/v3/depth HTTP/1.1\r\n", 0), 0u);
  }
  {
    SCOPED_TRACE("an answer cut short");
    LoopbackServer server({.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":"});
    EXPECT_FALSE(HttpSend(Request("GET", server.Url("/x"), HttpProfileBare)).completed);
  }
}

TEST(HttpClientFailure, UnsafeRequestsAreNotSent) {
  // Nothing listens at this address: a request that went out would fail differently.
  const std::string url = "http://127.0.0.1:" + FormatInt(ClosedPort()) + "/x";
  const struct {
    HttpRequest request;
    const char* error;
  } cases[] = {
      {Request("GET", url, HttpProfileFull, {"X-MBX-APIKEY: k\r\nX-Injected: 1"}),
       "a header line holds a line break; request not sent"},
      {Request("GET", url, HttpProfileFull, {"X-MBX-APIKEY: k\n"}), "a header line holds a line break; request not sent"},
      {Request("POST", url, HttpProfileFull, {}, "text/plain\r\nX: 1", "a"),
       "the MIME type holds a line break; request not sent"},
      {Request("PUT", url), "unsupported HTTP method; request not sent"},
      {Request("GET", url, HttpProfileFull, {}, "", "a=1"), "a GET carries no body; request not sent"},
  };
  for (const auto& c : cases) {
    const HttpResponse response = HttpSend(c.request);
    EXPECT_FALSE(response.completed);
    EXPECT_EQ(response.error, c.error);
  }
  for (const char* url_text : {"file:///etc/passwd", "ftp://127.0.0.1/x", "http://127.0.0.1:1/a b"}) {
    EXPECT_FALSE(HttpSend(Request("GET", url_text)).completed) << url_text;
  }
}

class HttpClientTls : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestCertificates(certificates_, scratch_.Path().string());
    ca_file_ = scratch_.Path().string() + "/ca.pem";
  }
  void TearDown() override { HttpSetCaFile(""); }

  const TestCertificates certificates_ = MakeTestCertificates();
  ScratchDir scratch_;
  std::string ca_file_;
};

TEST_F(HttpClientTls, UntrustedCertificateFailsAndTheTrustedCaFileLetsItThrough) {
  {
    SCOPED_TRACE("system store: our test CA is unknown");
    LoopbackServer server({.tls = &certificates_});
    const HttpResponse response = HttpSend(Request("GET", server.Url("localhost", "/api/v3/time")));
    EXPECT_FALSE(response.completed);
    EXPECT_NE(response.error.find("certificate problem"), std::string::npos) << response.error;
    EXPECT_EQ(server.Request(), "");
  }
  HttpSetCaFile(ca_file_);
  for (const HttpProfile profile : {HttpProfileFull, HttpProfileBare}) {
    SCOPED_TRACE(profile == HttpProfileFull ? "full" : "bare");
    LoopbackServer server({.tls = &certificates_});
    const HttpResponse response = HttpSend(Request("POST", server.Url("localhost", "/api/v3/order?&signature=ab"), profile,
                                                   {"X-MBX-APIKEY: k"}, kForm, "symbol=BTCUSDT"));
    EXPECT_TRUE(response.completed) << response.error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"ok\":true}");
    EXPECT_EQ(server.ServerName(), "localhost");  // SNI
    EXPECT_EQ(server.Request(), Lines({std::string("POST /api/v3/order?&signature=ab ") +
                                           (profile == HttpProfileFull ? "HTTP/1.1" : "HTTP/1.0"),
                                       server.HostLine("localhost"), "Connection: keep-alive", "Keep-Alive: 300",
                                       profile == HttpProfileFull ? kFullAgent : kBareAgent,
                                       std::string("Content-Type: ") + kForm, "Content-Length: 14",
                                       "X-MBX-APIKEY: k"}) +
                                    "symbol=BTCUSDT");
  }
}

TEST_F(HttpClientTls, TrustIsOnlyTheCaFileAndHostNamesAreChecked) {
  const auto error_of = [](const LoopbackServer& server, std::string_view host) {
    const HttpResponse response = HttpSend(Request("GET", server.Url(host, "/x")));
    EXPECT_FALSE(response.completed);
    return response.error;
  };
  HttpSetCaFile(ca_file_);
  {
    SCOPED_TRACE("a certificate of the CA for other names: 127.0.0.2 is not among them");
    LoopbackServer server({.tls = &certificates_, .address = "127.0.0.2"});
    EXPECT_NE(error_of(server, "127.0.0.2").find("host name"), std::string::npos);
  }
  {
    SCOPED_TRACE("a certificate of another CA");
    const TestCertificates stranger = MakeTestCertificates();
    LoopbackServer server({.tls = &stranger});
    EXPECT_NE(error_of(server, "localhost").find("certificate problem"), std::string::npos);
  }
  {
    SCOPED_TRACE("a CA file that cannot be read trusts nothing");
    HttpSetCaFile(scratch_.Path().string() + "/missing.pem");
    LoopbackServer server({.tls = &certificates_});
    EXPECT_NE(error_of(server, "localhost").find("certificate file"), std::string::npos);
  }
}

TEST(HttpClientFailure, AnswersLongerThanFourMebibytesAreNotRead) {
  constexpr size_t kLongest = 4 * 1024 * 1024;
  const auto with_length = [](size_t size) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + FormatInt(static_cast<int64_t>(size)) + "\r\n\r\n" +
           std::string(size, 'x');
  };
  // Without a length the answer runs until the server closes: it is cut off while it comes.
  const std::string unbounded = "HTTP/1.0 200 OK\r\n\r\n" + std::string(kLongest + 1, 'x');
  const struct {
    const char* name;
    std::string answer;
    bool read;
  } cases[] = {
      {"exactly 4 MiB", with_length(kLongest), true},
      {"one byte more, announced", with_length(kLongest + 1), false},
      {"one byte more, unannounced", unbounded, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({.answer = c.answer});
    const HttpResponse response = HttpSend(Request("GET", server.Url("/api/v3/ticker/24hr")));
    EXPECT_EQ(response.completed, c.read) << response.error;
    EXPECT_EQ(response.body.size(), c.read ? kLongest : 0u);
    EXPECT_EQ(response.error, c.read ? "" : "the answer is longer than 4 MiB; not read");
  }
}

// The trust store is kept between requests, but never across a change: another CA_FILE, the
// system store again, or the file replaced by one with another CA.
TEST_F(HttpClientTls, KeptTrustFollowsEveryChangeOfTheCaFile) {
  const auto completes = [](const TestCertificates& leaf) {
    LoopbackServer server({.tls = &leaf});
    return HttpSend(Request("GET", server.Url("localhost", "/api/v3/time"))).completed;
  };
  const TestCertificates other = MakeTestCertificates();
  const std::string other_ca_file = scratch_.Path().string() + "/other.pem";
  WriteFileBytes(other_ca_file, other.ca_pem);

  HttpSetCaFile(ca_file_);
  EXPECT_TRUE(completes(certificates_));
  EXPECT_TRUE(completes(certificates_));
  EXPECT_FALSE(completes(other));
  HttpSetCaFile(other_ca_file);
  EXPECT_TRUE(completes(other));
  EXPECT_FALSE(completes(certificates_));
  HttpSetCaFile("");
  EXPECT_FALSE(completes(other));
  HttpSetCaFile(ca_file_);
  EXPECT_TRUE(completes(certificates_));
  // Another CA put in place of the file, as an update of the bundle does it.
  std::filesystem::rename(other_ca_file, ca_file_);
  EXPECT_TRUE(completes(other));
  EXPECT_FALSE(completes(certificates_));
}
