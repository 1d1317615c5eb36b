#include "BackgroundSampleCollector.h"

namespace Brinewright {
namespace Ctdprobe {

BackgroundSampleCollector::BackgroundSampleCollector(Subscriber &subscriber,
                                                     TarvoFramework::Semaphore &semaphore)
    : subscriber(&subscriber), semaphore(&semaphore), queue(0) {
  connection =
      subscriber.Subscribe([this](CtdprobeSensor &sensor, const CtdprobeSensor::Sample &sample) {
        OnSample(sensor, sample);
      });
}

BackgroundSampleCollector::~BackgroundSampleCollector() {
  subscriber->Release(connection);
}

void BackgroundSampleCollector::OnSample(CtdprobeSensor &, const CtdprobeSensor::Sample &sample) {
  queue.WriteExpand(sample);
  semaphore->Post();
}

bool BackgroundSampleCollector::Take(CtdprobeSensor::Sample &sample) {
  return queue.ReadTest(sample);
}

} // namespace Ctdprobe
} // namespace Brinewright
