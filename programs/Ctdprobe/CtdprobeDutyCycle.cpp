// The duty cycle of the CTD controller: flush, sample a block, rest, and
// recover from every instrument failure by powering off and starting over.
#include "BackgroundSampleCollector.h"
#include "CtdprobeController.h"
#include "TarvoFramework/stop/StopWait.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <boost/make_shared.hpp>

#include <sstream>

namespace Brinewright {
namespace Ctdprobe {

using TarvoFramework::Logger;

void CtdprobeController::WaitSec(TarvoFramework::Semaphore &semaphore, const std::atomic<bool> &run,
                                 double seconds,
                                 boost::shared_ptr<TarvoFramework::TimeCounter> &counter) {
  if (!counter)
    counter = boost::make_shared<TarvoFramework::TimeCounter>(0, true);
  const unsigned limitMs = static_cast<unsigned>(seconds * 1000.0);
  while (run) {
    const unsigned left = counter->Remaining(limitMs);
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    if (left == 0 ||
        (!stop.AcquireFor(semaphore, std::chrono::milliseconds(left)) && stop.Requested()))
      return; // the program's stop ends the pause as its owner's does
  }
}

void CtdprobeController::ConfigureBlockReporting() {
  if (!persistSettings)
    return;
  // Under the firing lock, as the other three: a subscriber released at a stop is then never
  // called after its Release returns.
  Lock firing(signalMutex);
  telemetryChangedSignal(*this, persistSettings->GetReportBlockSize(),
                         persistSettings->GetSamplePeriodSec());
}

void CtdprobeController::StartSampling() {
  std::lock_guard<std::recursive_mutex> guard(samplingMutex);
  StopSampling();
  wakeSemaphore.SetCount(0);
  runBackground = true;
  const unsigned flushSec = persistSettings->GetFlushTimeSec();
  const unsigned periodSec = persistSettings->GetSamplePeriodSec();
  unsigned blockSize = persistSettings->GetReportBlockSize();
  const unsigned offSec = persistSettings->GetDutyCycleSec();
  if (blockSize == 0) {
    // Only a hand-written state file holds it; blocks of nothing would cycle without pause.
    LogLine(Logger::LT_WARNING, "Report block size 0 is taken as 1");
    blockSize = 1;
  }
  backgroundThread = boost::make_shared<boost::thread>([=] {
    try {
      Background(flushSec, periodSec, blockSize, offSec);
    } catch (...) {
      // Background handles what the instrument throws; this is the last guard of the thread.
      LogLine(Logger::LT_ERROR, "CtdprobeController background polling thread failed");
    }
  });
}

void CtdprobeController::StopSampling() {
  {
    std::lock_guard<std::recursive_mutex> guard(samplingMutex);
    const boost::shared_ptr<boost::thread> thread = backgroundThread;
    if (thread) {
      runBackground = false;
      wakeSemaphore.SetCount(1);
      thread->join();
      backgroundThread.reset();
    }
  }
  ConfigureBlockReporting();
}

void CtdprobeController::Recover(const boost::shared_ptr<CtdprobeSensor> &instrument) {
  autoSampling = false;
  if (instrument) {
    try {
      instrument->StopAutonomousSampling(true);
      instrument->SetPump(CtdprobeSensor::PUMP_OFF);
    } catch (const std::exception &) {
      // The instrument is powered off next in any case.
    }
    try {
      SetPower(false);
    } catch (const std::exception &) {
      // Ignored: the rest and the next cycle's start follow in any case.
    }
  }
  RestUnlessLineBack(timing.recoveryRestSec);
}

void CtdprobeController::RestUnlessLineBack(double seconds) {
  const TarvoFramework::TimeCounter counter(0, true);
  const unsigned limitMs = static_cast<unsigned>(seconds * 1000.0);
  while (runBackground && !lineBack) {
    const unsigned left = counter.Remaining(limitMs);
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    if (left == 0 ||
        (!stop.AcquireFor(wakeSemaphore, std::chrono::milliseconds(left)) && stop.Requested()))
      return; // the program's stop ends the rest as its owner's does
  }
}

// Runs on the listener's thread: only flags and a wake-up, the duty cycle does the rest.
void CtdprobeController::OnLine(const std::string &fault) {
  if (!fault.empty())
    return;
  lineBack = true;
  wakeSemaphore.Post();
}

void CtdprobeController::Background(unsigned flushSec, unsigned periodSec, unsigned blockSize,
                                    unsigned offSec) {
  {
    std::ostringstream line;
    line << "(B) Starting background polling thread with flushSec=" << flushSec
         << " periodSec=" << periodSec << " blockSize=" << blockSize << " offSec=" << offSec;
    LogLine(Logger::LT_INFO, line.str());
  }
  WriteRecord("START", CtdprobeSensor::Sample().timestamp,
              {std::to_string(periodSec), std::to_string(blockSize), std::to_string(flushSec),
               std::to_string(offSec)});
  TarvoFramework::TimeCounter clockCounter(0, false);
  autoSampling = false;
  bool firstTime = true;
  bool flushed = false;
  unsigned setUpFor = 0; // the establishment of communication the instrument was set up after
  unsigned cycles = 0;
  const unsigned sampleTimeoutMs = periodSec * 1000 + timing.sampleSlackMs;
  // The program's stop ends the cycle as its owner's does: its waits end then.
  while (runBackground && !TarvoFramework::StopWait::Process().Requested()) {
    const TarvoFramework::TimeCounter cycleTimer(0, true);
    boost::shared_ptr<CtdprobeSensor> instrument;
    try {
      instrument = GetSensorPtr(true);
      const unsigned established = establishments;
      if (firstTime || established != setUpFor) {
        if (firstTime) {
          LogLine(Logger::LT_INFO, "(B) Turning off sampling since and setting the interval since "
                                   "it's the first time through");
        } else {
          // The instrument may have come back from a power cycle with its defaults.
          LogLine(Logger::LT_INFO, "(B) Communication was established again: turning off "
                                   "sampling, setting the interval, the clock and the flush again");
          clockCounter.Reset(0, false);
        }
        lineBack = false;
        instrument->StopAutonomousSampling(true);
        autoSampling = false;
        instrument->SetAutoSamplingInterval(periodSec);
        flushed = false;
        setUpFor = established;
      }
      bool ended = false;
      if (flushSec != 0 && !flushed) {
        LogLine(Logger::LT_INFO, "(B) Starting flush (" + std::to_string(flushSec) + " sec)");
        instrument->SetPump(CtdprobeSensor::PUMP_FAST);
        boost::shared_ptr<TarvoFramework::TimeCounter> wait;
        WaitSec(wakeSemaphore, runBackground, flushSec, wait);
        flushed = true;
        ended = !runBackground;
      }
      if (!ended) {
        BackgroundSampleCollector collector(collectedSampleSubscriber, wakeSemaphore);
        if (autoSampling) {
          LogLine(Logger::LT_DEBUG, "(B) Sampling already enabled");
        } else {
          if (!clockCounter.IsRunning() ||
              clockCounter.RemainingSec(timing.clockIntervalSec) == 0) {
            LogLine(Logger::LT_INFO, "(B) Setting the clock");
            instrument->SetTime();
            clockCounter.Reset(0, true);
          }
          LogLine(Logger::LT_INFO, "(B) Starting sampling");
          instrument->StartAutonomousSampling(true);
          autoSampling = true;
          flushed = true;
        }
        unsigned left = blockSize;
        boost::shared_ptr<TarvoFramework::TimeCounter> sampleTimer;
        while (left > 0 && runBackground) {
          if (!sampleTimer)
            sampleTimer = boost::make_shared<TarvoFramework::TimeCounter>(0, true);
          const unsigned remaining = sampleTimer->Remaining(sampleTimeoutMs);
          if (remaining == 0)
            throw std::runtime_error("(B) Failed to accumulate the expected number of samples");
          const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
          if (!stop.AcquireFor(wakeSemaphore, std::chrono::milliseconds(remaining))) {
            if (stop.Requested())
              break; // the block is cut short as by its owner's stop
            continue;
          }
          if (!runBackground)
            continue;
          if (lineBack.exchange(false)) {
            // Whatever the instrument lost while its line was away is set again next cycle.
            LogLine(Logger::LT_INFO, "(B) The instrument's line is back: establishing "
                                     "communication again");
            communicating = false;
            autoSampling = false;
            flushed = false;
            break;
          }
          CtdprobeSensor::Sample sample;
          while (left > 0 && collector.Take(sample)) {
            --left;
            sampleTimer->Reset(0, true);
            const bool withOxygen = oxygenInstalled && periodSec < 15;
            {
              Lock firing(signalMutex);
              sampleSignal(*this, sample, withOxygen);
            }
            LogLine(Logger::LT_DEBUG,
                    "(B) Sample noted, waiting for " + std::to_string(left) + " more");
          }
        }
        if (left == 0 && runBackground && offSec != 0) {
          instrument->StopAutonomousSampling(true);
          autoSampling = false;
          unsigned wait = offSec;
          if (flushSec > offSec) {
            instrument->SetPump(CtdprobeSensor::PUMP_FAST);
            flushed = true;
            wait = flushSec;
          } else {
            instrument->SetPump(CtdprobeSensor::PUMP_OFF);
            flushed = false;
          }
          LogLine(Logger::LT_INFO,
                  "(B) Waiting for " + std::to_string(wait) + " sec between blocks");
          boost::shared_ptr<TarvoFramework::TimeCounter> rest;
          WaitSec(wakeSemaphore, runBackground, wait, rest);
        }
      }
    } catch (const std::exception &e) {
      LogLine(Logger::LT_WARNING, std::string("(B) Caught exception during sample polling loop "
                                              "(sensor will be powered off and restarted after "
                                              "delay): ") +
                                      e.what());
      Recover(instrument);
      // Recovery switched the pump off (or the power, which stops it too).
      flushed = false;
    }
    if (runBackground) {
      ++cycles;
      std::ostringstream line;
      line << "Cycle #" << cycles << " took " << cycleTimer.GetCountSec() << " sec";
      LogLine(Logger::LT_INFO, line.str());
    }
    firstTime = false;
  }
  LogLine(Logger::LT_INFO, "CtdprobeController exiting background polling thread");
}

} // namespace Ctdprobe
} // namespace Brinewright
