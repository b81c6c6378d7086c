#include "sim/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace vexlor::sim {
namespace {

struct KeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct CertFree { void operator()(X509* p) const { X509_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
struct ExtFree { void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Extension = std::unique_ptr<X509_EXTENSION, ExtFree>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

// P-256 keys are made in microseconds, which keeps tests fast even under sanitizers.
Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

void SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  Check(RAND_bytes(bytes, sizeof bytes) == 1, "serial");
  bytes[0] &= 0x7f;  // a positive serial
  BIGNUM* serial = BN_bin2bn(bytes, sizeof bytes, nullptr);
  Check(serial != nullptr, "serial");
  ASN1_INTEGER* asn1 = BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
  BN_free(serial);
  Check(asn1 != nullptr, "serial");
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  Check(ext != nullptr, "extension");
  Check(X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// A certificate with the common name and the validity window shared by CA and leaf; the clock
// of a test machine may lag behind, so validity starts an hour early.
Cert NewCertificate(const char* common_name, EVP_PKEY* key) {
  Cert cert(X509_new());
  Check(cert != nullptr, "certificate");
  Check(X509_set_version(cert.get(), 2) == 1, "version");
  SetRandomSerial(cert.get());
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) != nullptr, "validity");
  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Vexlor test"), -1, -1, 0) == 1,
        "subject");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1,
        "subject");
  Check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  return cert;
}

void Sign(X509* cert, X509* issuer, EVP_PKEY* issuer_key) {
  Check(X509_set_issuer_name(cert, X509_get_subject_name(issuer)) == 1, "issuer");
  Check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "signing");
}

std::string ToPem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM encoding");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string ToPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM encoding");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// A new file of its own: whatever stands at the name (a file of an earlier run, or a link
// to another file) is removed first and never written through; the file has its mode from
// the start, so the key is never readable by others.
void WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  const auto fail = [&path](const char* what) {
    throw std::runtime_error(std::string("test certificate: cannot ") + what + " " + path.string() + ": " +
                             std::strerror(errno));
  };
  if (unlink(path.c_str()) != 0 && errno != ENOENT) fail("remove");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) fail("create");
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      close(fd);
      fail("write");
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
  // The mode as asked, whatever the umask took away.
  if (fchmod(fd, mode) != 0 || close(fd) != 0) fail("write");
}

}  // namespace

TestCertificates MakeTestCertificates() {
  Key ca_key = NewKey();
  Cert ca = NewCertificate("Vexlor test CA", ca_key.get());
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Sign(ca.get(), ca.get(), ca_key.get());

  Key leaf_key = NewKey();
  Cert leaf = NewCertificate("localhost", leaf_key.get());
  AddExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(leaf.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  AddExtension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  Sign(leaf.get(), ca.get(), ca_key.get());

  return TestCertificates{ToPem(ca.get()), ToPem(leaf.get()), ToPem(leaf_key.get())};
}

void WriteTestCertificates(const TestCertificates& certificates, const std::string& dir) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path folder(dir);
  WriteFile(folder / "ca.pem", certificates.ca_pem, 0644);
  WriteFile(folder / "cert.pem", certificates.cert_pem, 0644);
  WriteFile(folder / "key.pem", certificates.key_pem, 0600);
}

}  // namespace vexlor::sim
