#pragma once

#include "CtdprobeSensor.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/ThreadSafeQueue.h"

namespace Brinewright {
namespace Ctdprobe {

// The samples of one block of the duty cycle: filled on the thread that
// fires the controller's collected-sample signal, drained by the duty-cycle
// thread, which the semaphore wakes once per sample. Lives on the duty-cycle
// thread's stack for one block.
class BackgroundSampleCollector {
public:
  typedef TarvoFramework::SignalSubscriber<CtdprobeSensor::SampleSignal> Subscriber;

  // Subscribes at once; both must outlive the collector.
  BackgroundSampleCollector(Subscriber &subscriber, TarvoFramework::Semaphore &semaphore);
  // A delivery in progress finishes first; no later one arrives.
  ~BackgroundSampleCollector();
  BackgroundSampleCollector(const BackgroundSampleCollector &) = delete;
  BackgroundSampleCollector &operator=(const BackgroundSampleCollector &) = delete;

  void OnSample(CtdprobeSensor &sensor, const CtdprobeSensor::Sample &sample);
  // The oldest sample not yet taken; false when there is none.
  bool Take(CtdprobeSensor::Sample &sample);

private:
  Subscriber *subscriber;
  TarvoFramework::Semaphore *semaphore;
  TarvoFramework::SignalConnection connection;
  // Capacity 0 with WriteExpand: no sample is ever refused.
  TarvoFramework::ThreadSafeQueue<CtdprobeSensor::Sample> queue;
};

} // namespace Ctdprobe
} // namespace Brinewright
