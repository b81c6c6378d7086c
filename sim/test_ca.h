// A throwaway certificate authority for loopback TLS in tests and the demo.
#pragma once

#include <string>

namespace vexlor::sim {

struct TestCertificates {
  std::string ca_pem;    // the CA certificate a client trusts
  std::string cert_pem;  // leaf for "localhost" and 127.0.0.1, signed by the CA
  std::string key_pem;   // the leaf's private key (PKCS#8, unencrypted)
};

// Makes a new CA and leaf on every call (P-256 keys, valid from one hour ago for ten years).
// Throws std::runtime_error when OpenSSL fails.
TestCertificates MakeTestCertificates();

// Writes ca.pem, cert.pem and key.pem into dir (created if missing); key.pem gets mode 0600.
// Each file is created anew: a file or link already at its name is replaced, never written
// through. Throws std::runtime_error when a file cannot be written.
void WriteTestCertificates(const TestCertificates& certificates, const std::string& dir);

}  // namespace vexlor::sim

// The agreed names are also reachable without the namespace.
using vexlor::sim::MakeTestCertificates;
using vexlor::sim::TestCertificates;
using vexlor::sim::WriteTestCertificates;
