// Request signing: our HMAC-SHA256 and HMAC-SHA512 against OpenSSL's HMAC on messages of
// the size of real signed requests. Each of our rows carries the counter "vs_openssl":
// our time per call divided by OpenSSL's on the same message (OpenSSL's rows run first).
// OPENSSL_ia32cap can switch OpenSSL's SHA-NI/AVX code off to compare with its scalar code.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "platform/hmac_sha2.h"

namespace {

// A secret of the length the exchanges issue, and a query-string-like message.
const std::string kKey = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

std::string Message(int64_t size) {
  const std::string pattern = "symbol=LTCBTC&side=BUY&type=LIMIT&quantity=1&price=0.1&timestamp=1499827319559&";
  std::string message;
  while (static_cast<int64_t>(message.size()) < size) message += pattern;
  message.resize(static_cast<size_t>(size));
  return message;
}

// OpenSSL's nanoseconds per call by digest name and message size.
std::map<std::pair<std::string, int64_t>, double>& OpenSslNanoseconds() {
  static std::map<std::pair<std::string, int64_t>, double> figures;
  return figures;
}

// Runs the benchmark loop and returns the wall time per call in nanoseconds.
template <class Call>
double TimePerCall(benchmark::State& state, Call call) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) call();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  state.SetBytesProcessed(state.iterations() * state.range(0));
  return elapsed.count() / static_cast<double>(state.iterations());
}

// OpenSSL at its best: the MAC fetched once, one context re-keyed per call (as we take
// the key on every call).
void OpenSslHmac(benchmark::State& state, const char* digest_name) {
  const std::string message = Message(state.range(0));
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest_name), 0),
      OSSL_PARAM_construct_end()};
  if (EVP_MAC_CTX_set_params(context, params) != 1) state.SkipWithError("HMAC digest not available");
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t out_size = 0;
  const double nanoseconds = TimePerCall(state, [&] {
    EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(kKey.data()), kKey.size(), nullptr);
    EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MAC_final(context, out, &out_size, sizeof out);
    benchmark::DoNotOptimize(out);
  });
  OpenSslNanoseconds()[{digest_name, state.range(0)}] = nanoseconds;
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(mac);
}

template <class Hmac>
void OurHmac(benchmark::State& state, const char* digest_name, Hmac hmac) {
  const std::string message = Message(state.range(0));
  const double nanoseconds = TimePerCall(state, [&] { benchmark::DoNotOptimize(hmac(kKey, message)); });
  const auto openssl = OpenSslNanoseconds().find({digest_name, state.range(0)});
  if (openssl != OpenSslNanoseconds().end()) state.counters["vs_openssl"] = nanoseconds / openssl->second;
}

void BM_OpenSslHmacSha256(benchmark::State& state) { OpenSslHmac(state, "SHA256"); }
void BM_HmacSha256(benchmark::State& state) { OurHmac(state, "SHA256", HmacSha256); }
void BM_OpenSslHmacSha512(benchmark::State& state) { OpenSslHmac(state, "SHA512"); }
void BM_HmacSha512(benchmark::State& state) { OurHmac(state, "SHA512", HmacSha512); }

}  // namespace

BENCHMARK(BM_OpenSslHmacSha256)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_HmacSha256)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_OpenSslHmacSha512)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_HmacSha512)->Arg(64)->Arg(256)->Arg(1024);
