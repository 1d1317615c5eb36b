#include "UxCycler.h"

#include "UmodemLib/UmodemPacket.h"

#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/NumberRange.h"

#include <boost/lexical_cast.hpp>

#include <chrono>

namespace Brinewright {
namespace UmodemProg {

using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;
using UmodemLib::NMEASentence;
using UmodemLib::Umodem;

namespace {

using Lock = boost::unique_lock<ILockableConcept>;

} // namespace

bool DoSleep(unsigned milliseconds) {
  return TarvoFramework::StopWait::Process().SleepFor(std::chrono::milliseconds(milliseconds));
}

Odo::Odo(boost::shared_ptr<Umodem> modem) : modem(std::move(modem)) {
  start = this->modem->GetOdometers(false);
}

std::string Odo::ToString(bool withPackets) const {
  const Umodem::Odometers change = modem->GetOdometers(false) - start;
  std::ostringstream text;
  if (withPackets)
    text << "P" << change.packetsReceived;
  if (change.commandsRetried != 0)
    text << "R" << change.commandsRetried;
  if (change.errorMessages != 0)
    text << "E" << change.errorMessages;
  if (change.transactionErrors != 0)
    text << "T" << change.transactionErrors;
  return text.str();
}

QualityListener::QualityListener(Umodem &modem, Logger &logger) : modem(modem), logger(logger) {
  sentenceConnection =
      modem.SubscribeSentences([this](Umodem &m, double time, const NMEASentence &sentence) {
        OnSentence(m, time, sentence);
      });
}

QualityListener::~QualityListener() {
  Lock lock(modem.GetEventLock());
  sentenceConnection.reset();
}

void QualityListener::OnSentence(Umodem & /*modem*/, double /*time*/,
                                 const NMEASentence &sentence) {
  if (!sentence.IsValid())
    return;
  const std::string &address = sentence.GetAddress();
  const unsigned fields = sentence.GetFieldCount();
  const auto number = [&sentence](unsigned index) {
    return boost::lexical_cast<double>(sentence.GetField(index));
  };
  Lock lock(*this);
  std::ostringstream figure;
  try {
    if (address == "CARXP" && fields >= 1) {
      try {
        receiveType = boost::lexical_cast<unsigned>(sentence.GetField(0));
        active = true;
      } catch (const boost::bad_lexical_cast &) {
        active = false;
      }
    } else if (address == "CACST") {
      active = false;
    } else if (!active) {
      return;
    } else if (address == "CAMFD" && fields >= 3) {
      const double peak = number(1), power = number(2);
      figure << "MF" << peak << "/" << power;
    } else if (receiveType != 0 && address == "CAMSE" && fields >= 1) {
      figure << "MS" << number(0);
    } else if (receiveType != 0 && address == "CASNR" && fields >= 2) {
      figure << "SN" << number(1);
    } else if (receiveType == 0 && address == "CADQF" && fields >= 1) {
      figure << "DQ" << number(0);
    }
    if (!figure.str().empty())
      Add(figure.str());
  } catch (const boost::bad_lexical_cast &) {
    // A field that is not a number adds nothing for that sentence.
  }
}

void QualityListener::Add(const std::string &figure) {
  if (drops.Full(figures.size())) {
    figures.pop_front();
    drops.Dropped(logger);
  }
  figures.push_back(figure);
}

std::string QualityListener::TakeText() {
  Lock lock(*this);
  std::string taken;
  for (const std::string &figure : figures)
    taken += figure;
  figures.clear();
  drops.End(logger);
  return taken;
}

UxCycler::UxCycler(boost::shared_ptr<Umodem> modem, const std::vector<std::string> &arguments,
                   Logger &logger)
    : modem(std::move(modem)), logger(logger) {
  if (arguments.empty())
    throw std::invalid_argument("UxCycler: destination ID not specified");
  // Read in range: "-1" would wrap to a huge unsigned number, and the period and the wait are
  // multiplied into milliseconds. A period of 0 runs the cycles back to back.
  using TarvoFramework::ReadNumberInRange;
  destinationID = Umodem::ReadUnitID("UxCycler destination ID", arguments[0]);
  if (arguments.size() > 1)
    cyclePeriod = ReadNumberInRange<unsigned>("UxCycler cycle period", arguments[1], 0, 1440);
  if (arguments.size() > 2)
    stepWait = ReadNumberInRange<unsigned>("UxCycler step wait", arguments[2], 0, 3600) * 1000;
  if (arguments.size() > 3)
    throw std::invalid_argument("UxCycler: too many arguments");
}

UxCycler::~UxCycler() {
  Shutdown();
}

ILockableConcept &UxCycler::GetEventMutex() {
  return eventMutex;
}

void UxCycler::Initialize() {
  sourceID = modem->GetSourceID(true);
  if (sourceID == destinationID)
    throw std::runtime_error("Source modem cannot have the same ID as the destination modem");
  if (thread)
    return;
  running = true;
  thread = std::make_unique<std::thread>([this] { DoCycle(); });
}

void UxCycler::Shutdown() {
  if (!thread)
    return;
  running = false;
  stop.Stop();
  thread->join();
  thread.reset();
}

UxCycler::Connection UxCycler::SubscribeReports(const ReportSignal::slot_type &slot) {
  Lock lock(eventMutex);
  return Connection(new boost::signals2::scoped_connection(reports.connect(slot)));
}

void UxCycler::DoCycle() {
  UplinkCycle();
}

void UxCycler::Log(const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(Logger::LT_INFO, text.c_str());
}

void UxCycler::Configure() {
  static const char *const parameters[][2] = {
      {"ASD", "0"}, {"DOP", "1"}, {"DQF", "1"}, {"IRE", "0"}, {"MFD", "1"},
      {"MSE", "1"}, {"NRV", "0"}, {"RXP", "1"}, {"SHF", "1"}, {"SNR", "1"}};
  try {
    for (const auto &parameter : parameters)
      modem->ConfigureNVRAMParameter(parameter[0], parameter[1]);
  } catch (const std::exception &) {
    // The cycle measures what the modem reports without them.
  }
}

void UxCycler::UplinkCycle() {
  TarvoFramework::TimeCounter cycleTimer(0, true);
  Configure();
  for (unsigned n = 1; running; ++n) {
    // A failure of one cycle, the report's delivery included, ends neither the thread nor
    // the cycling.
    try {
      const std::string report = Measure(n);
      Log("**");
      Log("** UxCycler: " + report);
      Log("**");
      Lock lock(eventMutex);
      reports(*this, report);
    } catch (...) {
      TarvoFramework::LogCaughtException(logger, "UxCycler: cycle #" + std::to_string(n));
    }
    if (!running)
      break;
    const unsigned period = cyclePeriod * 60000u;
    Log("UxCycler: waiting " + std::to_string(cycleTimer.Remaining(period)) + " for next cycle");
    // Woken by StopCycling and the program's stop: nothing to look at before the period ends.
    if (const unsigned remaining = cycleTimer.Remaining(period))
      stop.Pause(remaining);
    cycleTimer.Reset(0, true);
  }
}

std::string UxCycler::Measure(unsigned n) {
  std::ostringstream report;
  const Odo cycleOdo(modem);
  const std::string src = std::to_string(sourceID), dst = std::to_string(destinationID);
  Log("**");
  Log("** Loop #" + std::to_string(n));
  Log("**");
  Log("UxCycler: pinging remote node " + src + "->" + dst);
  report << "Ping:";
  bool pingFailed = false;
  {
    QualityListener listener(*modem, logger);
    try {
      report << modem->Ping(sourceID, destinationID);
    } catch (const std::exception &) {
      report << "-";
      pingFailed = true;
    }
    report << cycleOdo.ToString(false) << listener.TakeText();
  }
  if (!running) {
    report << " STOPPED";
    return report.str();
  }
  if (!DoSleep(stepWait) || !running) {
    report << " STOPPED";
    return report.str();
  }
  if (pingFailed)
    return report.str();
  const auto &rates = Umodem::GetRateIDs();
  for (std::size_t i = 0; i < rates.size(); ++i) {
    RateStep(rates[i], i + 1 == rates.size(), report);
    if (!running) {
      report << " STOPPED";
      break;
    }
  }
  return report.str();
}

void UxCycler::RateStep(unsigned rateID, bool last, std::ostringstream &report) {
  const std::string r = std::to_string(rateID);
  Log("UxCycler: uplinking rate ID " + r + " " + std::to_string(sourceID) + "<-" +
      std::to_string(destinationID));
  report << " " << r << ":";
  const Odo stepOdo(modem);
  {
    QualityListener listener(*modem, logger);
    try {
      const auto packet = modem->RequestPacket(1, destinationID, sourceID, rateID);
      if (!packet)
        report << "nil";
      else if (const auto data = packet->GetData())
        report << data->size();
      else
        report << "nil2";
    } catch (const std::exception &) {
      report << "-";
    }
    report << stepOdo.ToString(true) << listener.TakeText();
  }
  if (running && !last)
    DoSleep(stepWait);
}

} // namespace UmodemProg
} // namespace Brinewright
