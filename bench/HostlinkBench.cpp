/*
 * Times the CRC-16 code against Boost's on the same bytes, and a message's full trip through
 * serializing, escaping, decoding and parsing. The inputs are generated from a fixed seed before
 * the timed loops, so runs are comparable. The ratio benchmark first checks that both CRCs agree,
 * since comparing speeds means little if the results differ.
 */
#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/codec/HDLCParser.h"
#include "HostlinkLib/codec/PayloadMessage.h"

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace Brinewright::Hostlink;
using Brinewright::TarvoFramework::ByteArray;

namespace {

std::vector<uint8_t> Data(std::size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (auto &byte : data) {
    // Unsigned arithmetic wraps modulo 2^32. The byte comes from bits 16 to 23 because the low
    // bits of such a generator repeat after short periods; the first x is 0xD3DC167E, which gives
    // 0xDC.
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

uint16_t Ours(const std::vector<uint8_t> &data) {
  return CRC16(data.data(), static_cast<uint32_t>(data.size())).GetValue();
}

uint16_t Boost(const std::vector<uint8_t> &data) {
  boost::crc_16_type crc;
  crc.process_bytes(data.data(), data.size());
  return crc.checksum();
}

void BM_CRC16(benchmark::State &state) {
  const auto data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(Ours(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_BoostCRC16(benchmark::State &state) {
  const auto data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(Boost(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Both in one loop, so that the ratio (our time / boost's time) comes from one run. Each half
// times a batch of calls long enough that reading the clock does not hide a short call.
void BM_CRC16RatioToBoost(benchmark::State &state) {
  const auto data = Data(static_cast<std::size_t>(state.range(0)));
  // SkipWithError does not return from the function; it makes the timed loop below run no
  // iterations.
  if (Ours(data) != Boost(data))
    state.SkipWithError("CRC16 and boost::crc_16_type disagree");
  // 10 bytes give 204 calls a batch and 560 give 3; 65536 would give 0, which max raises to 1. The
  // size must not be zero.
  const std::size_t batch = std::max<std::size_t>(1, 2048 / data.size());
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, boost{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < batch; ++i)
      benchmark::DoNotOptimize(Ours(data));
    const auto t1 = Clock::now();
    for (std::size_t i = 0; i < batch; ++i)
      benchmark::DoNotOptimize(Boost(data));
    ours += t1 - t0;
    boost += Clock::now() - t1;
  }
  // Both halves make the same number of calls, so the totals divide directly; below 1 means our
  // code is faster.
  state.counters["ratio"] =
      std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(boost).count();
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2 * static_cast<int64_t>(batch));
}

// A 560-byte level-1 message: serialized, escaped, decoded and parsed.
void BM_Frame560EncodeDecodeParse(benchmark::State &state) {
  // The payload is shortened by the overhead so that the whole message comes to 560 bytes.
  const auto payload = Data(560 - PayloadMessage::overheadSize);
  const PayloadMessage message(36, 0x0300, 0x0100, 7, ByteArray(payload.data(), payload.size()));
  ByteArray frame, wire, decoded;
  HDLCParser parser(decoded, 560);
  for (auto _ : state) {
    message.ToArray(frame);
    wire.clear();
    StuffHDLCFrame(frame, wire);
    // One parser serves every round, so each frame must complete within its single Feed and leave
    // the parser ready for the next.
    if (!parser.Feed(wire).complete) {
      state.SkipWithError("frame did not decode");
      break;
    }
    PayloadMessage parsed(decoded);
    benchmark::DoNotOptimize(parsed.GetCRC());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items/s = frames/s");
}

} // namespace

BENCHMARK(BM_CRC16)->Arg(10)->Arg(560)->Arg(65536);
BENCHMARK(BM_BoostCRC16)->Arg(10)->Arg(560)->Arg(65536);
BENCHMARK(BM_CRC16RatioToBoost)->Arg(10)->Arg(560)->Arg(65536);
BENCHMARK(BM_Frame560EncodeDecodeParse);
