// The once-marks of a receiving transceiver at their cap: every publisher it remembers has
// sent it far more events than a redelivery could reach back to. Measured: the heap the marks
// hold then (counter heapBytes, and per publisher), and the time of one check of a new event.
#include "Tidings/transport/OnceMarks.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

using namespace Brinewright::Tidings;

namespace {

// Publishers a receiver remembers at most, and events each has sent it.
const int publishers = 256;
const int eventsEach = 5000;

std::size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// One marked event of each publisher, whose mark the benchmark rewrites.
std::vector<CosNotification::StructuredEvent> MarkedEvents() {
  std::vector<CosNotification::StructuredEvent> events(publishers);
  for (int p = 0; p < publishers; ++p) {
    OnceMarks publisher;
    events[p].header.fixed_header.event_name = "Sample";
    publisher.Mark(events[p]);
  }
  return events;
}

// "Tarvo-once <publisher> <sequence>" of the event with another sequence.
void SetSequence(CosNotification::StructuredEvent &event, const std::string &publisher,
                 unsigned long long sequence) {
  event.remainder_of_body <<= ("Tarvo-once " + publisher + " " + std::to_string(sequence)).c_str();
}

std::string PublisherOf(const CosNotification::StructuredEvent &event) {
  std::string publisher;
  unsigned long long sequence = 0;
  OnceMarks::Read(event.remainder_of_body, publisher, sequence);
  return publisher;
}

void BM_OnceMarksAtTheirCap(benchmark::State &state) {
  std::vector<CosNotification::StructuredEvent> events = MarkedEvents();
  std::vector<std::string> names;
  for (const auto &event : events)
    names.push_back(PublisherOf(event));
  std::size_t heap = 0;
  unsigned long long next = eventsEach;
  std::unique_ptr<OnceMarks> marks;
  for (auto _ : state) {
    state.PauseTiming();
    marks.reset();
    const std::size_t before = HeapInUse();
    marks = std::make_unique<OnceMarks>("receiver");
    for (int sequence = 1; sequence <= eventsEach; ++sequence)
      for (int p = 0; p < publishers; ++p) {
        SetSequence(events[p], names[p], static_cast<unsigned long long>(sequence));
        marks->Redelivered(events[p]);
      }
    heap = HeapInUse() - before;
    SetSequence(events[0], names[0], ++next);
    state.ResumeTiming();
    benchmark::DoNotOptimize(marks->Redelivered(events[0]));
  }
  state.counters["heapBytes"] = static_cast<double>(heap);
  state.counters["bytesPerPublisher"] = static_cast<double>(heap) / publishers;
}
BENCHMARK(BM_OnceMarksAtTheirCap)->Iterations(3)->Unit(benchmark::kMicrosecond);

// One check of a new event against a full memory.
void BM_OnceMarksCheck(benchmark::State &state) {
  std::vector<CosNotification::StructuredEvent> events = MarkedEvents();
  std::vector<std::string> names;
  for (const auto &event : events)
    names.push_back(PublisherOf(event));
  OnceMarks marks("receiver");
  unsigned long long sequence = 0;
  for (; sequence < 100; ++sequence)
    for (int p = 0; p < publishers; ++p) {
      SetSequence(events[p], names[p], sequence + 1);
      marks.Redelivered(events[p]);
    }
  int p = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (++p == publishers) {
      p = 0;
      ++sequence;
    }
    SetSequence(events[p], names[p], sequence + 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(marks.Redelivered(events[p]));
  }
}
BENCHMARK(BM_OnceMarksCheck);

} // namespace
