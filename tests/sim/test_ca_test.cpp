#include "sim/test_ca.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Serves "ok" over TLS with the given leaf until destroyed.
class TlsServer {
 public:
  explicit TlsServer(const vexlor::sim::TestCertificates& certs) {
    BIO* cert_bio = BIO_new_mem_buf(certs.cert_pem.data(), static_cast<int>(certs.cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(certs.key_pem.data(), static_cast<int>(certs.key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    server_ = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~TlsServer() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

std::filesystem::path FreshDir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

TEST(TestCa, LeafVerifiesForLocalhostAndLoopbackAddressAgainstItsCa) {
  auto certs = vexlor::sim::MakeTestCertificates();
  auto dir = FreshDir("vexlor_test_ca_");
  vexlor::sim::WriteTestCertificates(certs, dir.string());
  TlsServer server(certs);

  for (const char* host : {"localhost", "127.0.0.1"}) {
    httplib::SSLClient client(host, server.port());
    client.set_ca_cert_path((dir / "ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/");
    ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "ok");
  }
  std::filesystem::remove_all(dir);
}

TEST(TestCa, AnotherCaIsNotTrusted) {
  auto certs = vexlor::sim::MakeTestCertificates();
  auto other = vexlor::sim::MakeTestCertificates();
  EXPECT_NE(certs.ca_pem, other.ca_pem);
  auto dir = FreshDir("vexlor_other_ca_");
  vexlor::sim::WriteTestCertificates(other, dir.string());
  TlsServer server(certs);

  httplib::SSLClient client("localhost", server.port());
  client.set_ca_cert_path((dir / "ca.pem").c_str());
  client.enable_server_certificate_verification(true);
  EXPECT_FALSE(client.Get("/"));
  std::filesystem::remove_all(dir);
}

TEST(TestCa, WritesTheThreeFilesWithAPrivateKey) {
  auto certs = vexlor::sim::MakeTestCertificates();
  auto dir = FreshDir("vexlor_write_ca_");
  vexlor::sim::WriteTestCertificates(certs, dir.string());
  EXPECT_EQ(ReadAll(dir / "ca.pem"), certs.ca_pem);
  EXPECT_EQ(ReadAll(dir / "cert.pem"), certs.cert_pem);
  EXPECT_EQ(ReadAll(dir / "key.pem"), certs.key_pem);
  auto perms = std::filesystem::status(dir / "key.pem").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  std::filesystem::remove_all(dir);
}

// Each file is made anew: a link planted at a file's name is replaced, never written
// through, and the key is never readable by others, not even for a moment.
TEST(TestCa, WritesNewFilesNeverThroughALink) {
  auto dir = FreshDir("vexlor_link_ca_");
  std::filesystem::create_directories(dir);
  const std::filesystem::path victim = dir / "victim";
  { std::ofstream(victim) << "someone else's file"; }
  std::filesystem::create_symlink(victim, dir / "key.pem");
  std::filesystem::create_hard_link(victim, dir / "ca.pem");
  std::filesystem::create_symlink(dir / "missing", dir / "cert.pem");

  auto certs = vexlor::sim::MakeTestCertificates();
  vexlor::sim::WriteTestCertificates(certs, dir.string());
  EXPECT_EQ(ReadAll(victim), "someone else's file");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  for (const char* name : {"ca.pem", "cert.pem", "key.pem"})
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name))) << name;
  EXPECT_EQ(ReadAll(dir / "key.pem"), certs.key_pem);
  EXPECT_EQ(std::filesystem::status(dir / "key.pem").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Written again (a second run into the same folder): the new files replace the old.
  auto again = vexlor::sim::MakeTestCertificates();
  vexlor::sim::WriteTestCertificates(again, dir.string());
  EXPECT_EQ(ReadAll(dir / "ca.pem"), again.ca_pem);
  EXPECT_EQ(ReadAll(dir / "key.pem"), again.key_pem);
  std::filesystem::remove_all(dir);
}

TEST(TestCa, ScriptWritesAChainThatVerifies) {
  auto dir = FreshDir("vexlor_script_ca_");
  std::string script = std::string(TEST_SOURCE_DIR) + "/../scripts/test-ca";
  ASSERT_EQ(std::system((script + " " + dir.string() + " >/dev/null").c_str()), 0);
  auto verify = "openssl verify -CAfile " + (dir / "ca.pem").string() + " " + (dir / "cert.pem").string() +
                " >/dev/null";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "key.pem"));
  std::filesystem::remove_all(dir);
}

}  // namespace
