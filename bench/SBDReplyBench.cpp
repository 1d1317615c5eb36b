// The SBD modem's listener thread tokenizes each block the serial line gives it: at most
// 3500 bytes of whatever the line carries, and the largest binary frame of 1960 bytes,
// which the tokenizer may see in pieces.
#include "DialhostLib/SBDReplyTokenizer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using Brinewright::DialhostLib::SBDReplyTokenizer;

namespace {

std::string Noise(std::size_t count) {
  std::mt19937 random(7);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string Frame(std::size_t length) {
  std::string data;
  for (std::size_t i = 0; i < length; ++i)
    data += static_cast<char>(i * 13);
  const unsigned sum = SBDReplyTokenizer::Checksum(data);
  return std::string(1, static_cast<char>(length >> 8)) + static_cast<char>(length & 0xFF) + data +
         static_cast<char>(sum >> 8) + static_cast<char>(sum & 0xFF) + "\r\nOK\r\n";
}

void BM_SBDTokenizerNoise(benchmark::State &state) {
  const std::string block = Noise(3500);
  for (auto _ : state) {
    SBDReplyTokenizer tokenizer;
    benchmark::DoNotOptimize(tokenizer.Feed(block));
    benchmark::DoNotOptimize(tokenizer.Flush());
  }
  state.SetBytesProcessed(state.iterations() * block.size());
}
BENCHMARK(BM_SBDTokenizerNoise);

void BM_SBDTokenizerFrame(benchmark::State &state) {
  const std::string block = Frame(1960);
  const std::size_t pieces = static_cast<std::size_t>(state.range(0));
  const std::size_t size = (block.size() + pieces - 1) / pieces;
  for (auto _ : state) {
    SBDReplyTokenizer tokenizer;
    for (std::size_t at = 0; at < block.size(); at += size)
      benchmark::DoNotOptimize(tokenizer.Feed(block.substr(at, size)));
    benchmark::DoNotOptimize(tokenizer.Flush());
  }
  state.SetBytesProcessed(state.iterations() * block.size());
}
BENCHMARK(BM_SBDTokenizerFrame)->Arg(1)->Arg(4);

} // namespace
