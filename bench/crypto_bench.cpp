// The crypto face (core/crypto_backend.h) at the engine's uses of it: MD5 of a large block and
// of many small ones (the digests of big files and of tiny ones), sealing 1 MiB with each AEAD
// cipher (one data block), and one scrypt derivation with the archive's parameters. The same
// source is built once per implementation (crypto_bench_openssl, crypto_bench_gcrypt: see
// CMakeLists.txt) so the two libraries are measured through exactly the code the engine runs;
// crypto_compare.py runs both in turns and writes RESULTS-crypto.md. Not part of the test run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/crypto_backend.h"

namespace {

using tovask::Bytes;
using tovask::ByteView;
namespace crypto = tovask::crypto;

constexpr std::size_t kMiB = std::size_t{1} << 20;

Bytes RandomBlock(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Bytes block(size);
  for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
  return block;
}

void BM_Md5Large(benchmark::State& state) {
  const Bytes block = RandomBlock(static_cast<std::size_t>(state.range(0)), 1);
  for (auto _ : state) {
    auto digest = crypto::Md5(block);
    benchmark::DoNotOptimize(digest);
    if (!digest) state.SkipWithError("Md5 failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5Large)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);

// 10,000 separate 100-byte blocks per iteration, each digested whole (as DataOps::Digest
// digests each small file): the per-call cost dominates.
void BM_Md5Small(benchmark::State& state) {
  constexpr std::size_t kBlocks = 10000;
  constexpr std::size_t kSize = 100;
  const Bytes blocks = RandomBlock(kBlocks * kSize, 2);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlocks; ++i) {
      auto digest = crypto::Md5(ByteView(blocks).subspan(i * kSize, kSize));
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks));
}
BENCHMARK(BM_Md5Small)->Unit(benchmark::kMillisecond);

// One sealed 1 MiB block: cipher set-up with key, nonce and the 17 bytes of additional data,
// the body, the tag.
void BM_Seal1MiB(benchmark::State& state) {
  const auto cipher = static_cast<crypto::AeadCipher>(state.range(0));
  const Bytes plain = RandomBlock(kMiB, 3);
  const Bytes key = RandomBlock(crypto::kAeadKeySize, 4);
  const Bytes header = RandomBlock(17, 5);
  const Bytes nonce = RandomBlock(crypto::kAeadNonceSize, 6);
  Bytes out(plain.size());
  std::array<std::uint8_t, crypto::kAeadTagSize> tag{};
  for (auto _ : state) {
    auto aead = crypto::Aead::Begin(
        cipher, crypto::Aead::Direction::kSeal,
        std::span<const std::uint8_t, crypto::kAeadKeySize>(key.data(), crypto::kAeadKeySize),
        std::span<const std::uint8_t, crypto::kAeadNonceSize>(nonce.data(), crypto::kAeadNonceSize),
        header);
    if (!aead || !aead->Update(plain, out) || !aead->FinishSeal(tag)) {
      state.SkipWithError("sealing failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
  state.SetLabel(cipher == crypto::AeadCipher::kAes256Gcm ? "AES-256-GCM" : "ChaCha20-Poly1305");
}
BENCHMARK(BM_Seal1MiB)
    ->Arg(static_cast<int>(crypto::AeadCipher::kAes256Gcm))
    ->Arg(static_cast<int>(crypto::AeadCipher::kChaCha20Poly1305))
    ->Unit(benchmark::kMicrosecond);

// One key derivation as sealed blocks use it: N = 2^17, r = 8, p = 1, 64 bytes (128 MiB).
void BM_ScryptArchiveKey(benchmark::State& state) {
  const Bytes salt = RandomBlock(16, 7);
  std::array<std::uint8_t, 64> key{};
  for (auto _ : state) {
    if (!crypto::Scrypt("benchmark password", salt, std::uint64_t{1} << 17, 8, 1,
                        std::uint64_t{256} << 20, key)) {
      state.SkipWithError("scrypt failed");
      break;
    }
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(BM_ScryptArchiveKey)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("crypto_backend", crypto::BackendName());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
