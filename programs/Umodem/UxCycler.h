#pragma once

#include "UmodemLib/ProtocolTiming.h"
#include "UmodemLib/Umodem.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/logging/DropEpisode.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {
class Logger;
}
namespace UmodemProg {

// Sleeps at least the milliseconds on the monotonic clock, however often it is woken early;
// false when the program's stop ended it first.
bool DoSleep(unsigned milliseconds);

// An odometer snapshot of the modem and what has changed since.
class Odo {
public:
  explicit Odo(boost::shared_ptr<UmodemLib::Umodem> modem);
  // "P<packets received>" with the flag, then "R", "E" and "T" for the commands retried, error
  // messages and transaction errors that changed.
  std::string ToString(bool withPackets) const;

private:
  boost::shared_ptr<UmodemLib::Umodem> modem;
  UmodemLib::Umodem::Odometers start;
};

// Gathers the link-quality figures the modem reports during one reception, from its $CARXP to
// its $CACST: MFD always, DQF for FSK, MSE and SNR for PSK. A modem that never ends its
// reception must not grow the figures without end: the newest maxFigures are kept, and what
// is dropped is told once, with its count when the figures are taken.
class QualityListener : public TarvoFramework::LockableConceptMutex {
public:
  // A reception reports a few figures per packet frame: far more than one ever gives.
  static constexpr std::size_t maxFigures = 256;

  QualityListener(UmodemLib::Umodem &modem, TarvoFramework::Logger &logger);
  // Disconnects under the driver's event lock: no delivery overlaps the destruction.
  ~QualityListener() override;
  QualityListener(const QualityListener &) = delete;
  QualityListener &operator=(const QualityListener &) = delete;

  virtual void OnSentence(UmodemLib::Umodem &modem, double time,
                          const UmodemLib::NMEASentence &sentence);
  // The figures gathered so far; the buffer starts empty again.
  std::string TakeText();

private:
  UmodemLib::Umodem &modem;
  TarvoFramework::Logger &logger;
  bool active = false;
  unsigned receiveType = 0;
  // Under this object's lock.
  void Add(const std::string &figure);
  std::deque<std::string> figures;
  TarvoFramework::DropEpisode drops{"The link-quality buffer of a reception", maxFigures,
                                    "figures"};
  UmodemLib::Umodem::Connection sentenceConnection;
};

// Measures the link to one remote unit every cycle period on its own thread: a ping, then one
// packet asked of the remote unit at each rate; one text report per cycle.
//
// Threads and locks. The cycle thread alone talks to the modem (each exchange under the
// driver's own lock) and fires the reports with the event mutex held; SubscribeReports takes
// the event mutex too, so an owner that drops its connection under it knows that no report is
// still being delivered. A QualityListener's lock guards its figures: the driver's listener
// thread adds to them with the driver's event lock held, the cycle thread takes them. Order:
// the driver's event lock, then the quality listener's lock; the cycler's event mutex is held
// with no lock of the driver.
class UxCycler : public TarvoFramework::LockableConceptMutex {
public:
  using ReportSignal = boost::signals2::signal<void(UxCycler &, const std::string &)>;
  using Connection = boost::shared_ptr<boost::signals2::scoped_connection>;

  // Arguments: destination ID, then optionally the cycle period in minutes (2) and the step
  // wait in seconds (1 ms when absent). std::invalid_argument for none or more than three,
  // boost::bad_lexical_cast for one that is not a number.
  UxCycler(boost::shared_ptr<UmodemLib::Umodem> modem, const std::vector<std::string> &arguments,
           TarvoFramework::Logger &logger);
  // Stops a running thread first.
  ~UxCycler() override;
  UxCycler(const UxCycler &) = delete;
  UxCycler &operator=(const UxCycler &) = delete;

  virtual TarvoFramework::ILockableConcept &GetEventMutex();
  // Starts the cycle thread; std::runtime_error when the remote unit is this unit.
  virtual void Initialize();
  // Stops and joins the thread; a period wait in progress ends at once.
  virtual void Shutdown();
  virtual Connection SubscribeReports(const ReportSignal::slot_type &slot);

  unsigned GetDestinationID() const { return destinationID; }
  unsigned GetCyclePeriod() const { return cyclePeriod; }
  unsigned GetStepWait() const { return stepWait; }

protected:
  virtual void DoCycle();
  virtual void UplinkCycle();

private:
  void Log(const std::string &text);
  void Configure();
  // One cycle's report.
  std::string Measure(unsigned cycle);
  void RateStep(unsigned rateID, bool last, std::ostringstream &report);

  boost::shared_ptr<UmodemLib::Umodem> modem;
  unsigned sourceID = 0;
  unsigned destinationID = 0;
  unsigned cyclePeriod = 2; // minutes
  unsigned stepWait = 1;    // milliseconds
  TarvoFramework::Logger &logger;
  TarvoFramework::LockableConceptMutex eventMutex;
  std::unique_ptr<std::thread> thread;
  std::atomic<bool> running{false};
  UmodemLib::ProtocolStop stop;
  ReportSignal reports;
};

} // namespace UmodemProg
} // namespace Brinewright
