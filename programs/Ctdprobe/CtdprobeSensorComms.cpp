// Establishing communication with the CTD instrument: the logging check, the
// baud-rate search and change, the forced settings and quiescent mode.
#include "CtdprobeSensor.h"

#include "CtdprobeCommandBuffer.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <iterator>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

using TarvoFramework::Logger;

namespace {

// The rates the instrument is tried at, in the order they are tried.
const unsigned baudRates[] = {9600, 38400, 115200};
// Stands in for a configured rate that baudRates does not list, so it must itself be one of the
// listed rates.
const unsigned fallbackBaudRate = 9600;

// Settings the driver relies on, forced on the instrument once it answers.
const char *const forcedSettings[] = {"autorun=n", "outputexecutedtag=n", "outputformat=1",
                                      "rs232forceon=n", "txrealtime=y"};

// A sample line goes the asynchronous way even from a wait that drops everything else.
bool PassOnSampleLine(CommandBuffer &buffer, const std::string &unit) {
  // The result tells the waiting loops that the unit is dealt with, so a sample line can never be
  // taken for the answer or the prompt they look for.
  if (!CtdprobeSampleLine(unit).IsSampleLine())
    return false;
  buffer.ForwardData(unit);
  return true;
}

} // namespace

// Sends "ds" up to maxTries times and judges the first status text that mentions logging at all.
// When the tries run out, or the bound of an establishment has passed, it ends in DoThrow; with
// the bound already passed, nothing is sent.
bool CtdprobeSensor::CheckLogging() {
  Debug("CheckLogging()");
  CommandBuffer buffer(*this);
  for (unsigned attempt = 0; attempt < maxTries && !BoundPassed(); ++attempt) {
    DoWrite("ds\r");
    // One budget covers all pieces of this try, so echoes and sample lines that arrive meanwhile
    // use up the wait and do not renew it.
    const Budget budget(WithinBound(timing.statusTryMs));
    // The status is everything up to a prompt, however many pieces it comes in.
    CtdprobeAnswer status(std::string(), true, false);
    std::string unit;
    std::vector<std::string> passOn;
    while (buffer.Take(unit, budget.Left())) {
      if (boost::algorithm::iequals(unit, "ds\r\n"))
        continue; // the bare echo
      const bool ended = status.Take(unit, passOn);
      buffer.ForwardAll(passOn);
      if (!ended)
        continue;
      if (boost::algorithm::icontains(status.Text(), "logging")) {
        // "not logging" contains "logging" too, so the outer test accepts both states and this one
        // tells them apart: a text with "not logging" gives false, one with "logging" alone gives
        // true.
        const bool logging = !boost::algorithm::icontains(status.Text(), "not logging");
        Debug(budget.ResponseLine());
        Debug("CheckLogging(): " + TarvoFramework::BooleanToString(logging));
        return logging;
      }
      // A prompt without the logging state (a late wake-up's): the status is still to come.
      status.Reopen(passOn);
      buffer.ForwardAll(passOn);
    }
  }
  DoThrow("CheckLogging: no response to DS command");
}

// A setting that makes SendCommand throw ends the list; TryComms then closes the port and counts
// the rate as failed.
void CtdprobeSensor::ForceSettings() {
  for (const char *setting : forcedSettings)
    SendCommand(setting, true);
}

// Reports a failed dialogue as false and leaves the reason in lastAttemptFailure, from which
// EstablishComms builds its message.
bool CtdprobeSensor::TryComms(unsigned baud) {
  Debug("TryComms(" + std::to_string(baud) + ")");
  Lock port(portMutex);
  if (!powered) {
    SwitchOn();
    powered = powerStateKnown = true;
  }
  bool answered = false;
  try {
    // A port already open at this rate is kept. IsPortOpen has to be asked first, because
    // serialPort is dereferenced right after it.
    const bool atRate = IsPortOpen() && TarvoFramework::ISerialPort::BaudRate2Num(
                                            serialPort->GetBaudRate()) == baud;
    if (!atRate) {
      ClosePort();
      OpenPort(baud);
    }
    if (!WakeAttempt("\x08\x08\r", timing.attemptWakeMs, false, bounded ? 1 : maxTries)) {
      lastAttemptFailure = "no prompt after the wake-up";
    } else {
      try {
        sampling = CheckLogging();
      } catch (const std::exception &e) {
        // An instrument that wakes but gives no status is no partner: try the next rate.
        Debug("TryComms(" + std::to_string(baud) + "): " + e.what());
        lastAttemptFailure = e.what();
        // The port stays open on this path; the next TryComms finds it at another rate and reopens
        // it.
        return false;
      }
      // Logging has to end before the settings are forced, since the instrument refuses some
      // commands with "cmd not allowed while logging".
      if (sampling)
        SendCommand("stop", true);
      ForceSettings();
      answered = true;
    }
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING,
        "TryComms: failed to communicate at " + std::to_string(baud) + " baud (" + e.what() + ")");
    // With the port closed, a later EstablishCommsIfPortClosed starts a new establishment.
    ClosePort();
    answered = false;
    lastAttemptFailure = e.what();
  }
  Debug("TryComms(" + std::to_string(baud) + "): " + TarvoFramework::BooleanToString(answered));
  return answered;
}

// Tries the desired rate first, then the others in table order, and moves an instrument that
// answers elsewhere to the desired rate. TryComms locks portMutex again on the same thread, so
// that mutex must allow nested locking.
bool CtdprobeSensor::EstablishComms(bool verbose, CtdprobeEstablishBound bound) {
  Debug("EstablishComms(" + TarvoFramework::BooleanToString(verbose) + ")");
  Lock port(portMutex);
  bounded = bound.milliseconds > 0;
  // Without a bound this is simply the present moment; WithinBound and BoundPassed look at bounded
  // first, so it does not count as passed.
  boundEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound.milliseconds);
  unsigned desired = static_cast<unsigned>(
      TarvoFramework::ISerialPort::BaudRate2Num(settings.GetSerialPortSettings().GetBaudRate()));
  // With 19200 configured, for example, the walk becomes 9600, 38400, 115200.
  if (std::find(std::begin(baudRates), std::end(baudRates), desired) == std::end(baudRates)) {
    Log(Logger::LT_WARNING, "Desired baud rate (" + std::to_string(desired) +
                                ") is invalid: selecting 9600 baud instead");
    desired = fallbackBaudRate;
  }
  std::vector<unsigned> tried{desired};
  std::string failure;
  bool established = TryComms(desired);
  for (unsigned rate : baudRates) {
    // The desired rate has had its turn above: with 38400 desired, the order is 38400, 9600,
    // 115200.
    if (established || rate == desired || BoundPassed())
      continue;
    tried.push_back(rate);
    if (!TryComms(rate))
      continue;
    try {
      ChangeBaudRates(desired);
      established = true;
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING,
          "Failed to change baud rates to " + std::to_string(desired) + ": " + e.what());
      // After a failed change it is uncertain which rate the instrument now uses, so the port is
      // not left open at either.
      ClosePort();
      failure = "it answered at " + std::to_string(rate) + " baud but did not change to " +
                std::to_string(desired) + " (" + e.what() + ")";
    }
    // The instrument has been found, so the remaining rates are not tried, whether or not the
    // change worked.
    break;
  }
  if (established) {
    establishFailure.clear();
  } else {
    if (failure.empty()) {
      std::string rates;
      // Three tried rates read "9600, 38400 or 115200"; a single one stands alone, because i == 0
      // is tested before the last place.
      for (std::size_t i = 0; i < tried.size(); ++i)
        rates += (i == 0 ? "" : i + 1 == tried.size() ? " or " : ", ") + std::to_string(tried[i]);
      failure = "no answer at " + rates + " baud (" + lastAttemptFailure + ")";
      if (bounded && BoundPassed())
        failure += " within " + std::to_string(bound.milliseconds) + " ms";
    }
    establishFailure = "The CTD instrument on " + settings.GetSerialPortSettings().GetPortName() +
                       " did not answer its set-up: " + failure;
  }
  bounded = false;
  Debug("EstablishComms: " + TarvoFramework::BooleanToString(established));
  return established;
}

// Waits for portMutex, so a call from another thread returns only after a running establishment
// has finished.
std::string CtdprobeSensor::EstablishFailure() const {
  Lock port(portMutex);
  return establishFailure;
}

unsigned CtdprobeSensor::WithinBound(unsigned milliseconds) const {
  if (!bounded)
    return milliseconds;
  // Rounded up: a try that ended a fraction of a millisecond before the bound would let the
  // next rate begin.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(boundEnd - std::chrono::steady_clock::now())
          .count();
  // The sign is checked before the cast, as a negative rest would turn into a huge unsigned wait.
  // With 3200.4 ms left, a wait of 10000 becomes 3201 and one of 1000 stays 1000.
  return left <= 0 ? 0u : std::min(milliseconds, static_cast<unsigned>(left));
}

bool CtdprobeSensor::BoundPassed() const {
  return bounded && std::chrono::steady_clock::now() >= boundEnd;
}

// The lock spans the check and the establishment, so two threads cannot both find the port closed
// and set it up twice. A failure is not reported here; EstablishFailure gives the reason.
void CtdprobeSensor::EstablishCommsIfPortClosed() {
  Lock port(portMutex);
  if (!IsPortOpen())
    EstablishComms(true);
}

// Sends the command twice: the first pass is acknowledged at the old rate, the second repeats it
// over the reopened port and so proves that both ends talk at the new rate.
void CtdprobeSensor::ChangeBaudRates(unsigned baud) {
  if (!sampling)
    VerifyReacting();
  const std::string command = "baudrate=" + std::to_string(baud) + "\r";
  const std::string answer = "setting baud rate to " + std::to_string(baud);
  CommandBuffer buffer(*this);
  std::string error;
  for (unsigned pass = 1; pass <= 2 && error.empty(); ++pass) {
    DoWrite(command);
    const Budget answerBudget(timing.baudChangeMs);
    std::string unit;
    bool answered = false;
    while (!answered && buffer.Take(unit, answerBudget.Left()))
      answered = !PassOnSampleLine(buffer, unit) && boost::algorithm::icontains(unit, answer);
    if (!answered) {
      error = "No response to change baud rate command (" + std::to_string(pass) + ")";
      break;
    }
    Debug(answerBudget.ResponseLine());
    // The reopening must wait for the acknowledgement, which still comes at the old rate, and must
    // precede the wait for the prompt.
    if (pass == 1) {
      ClosePort();
      OpenPort(baud);
    }
    bool prompted = false;
    const Budget promptBudget(timing.baudChangeMs);
    while (!prompted && buffer.Take(unit, promptBudget.Left()))
      prompted = !PassOnSampleLine(buffer, unit) && CtdprobeReceiveFramer::IsPrompt(unit);
    // A prompt missed in the first pass is tolerated, as it may fall into the reopening; the
    // second pass must see one.
    if (prompted)
      Debug(promptBudget.ResponseLine() + " (" + std::to_string(pass) + ")");
    else if (pass == 2)
      error = "End prompt not received (2)";
  }
  if (!error.empty())
    DoThrow(error);
}

void CtdprobeSensor::EnterQuiescentMode() {
  Debug("EnterQuiescentMode()");
  // Held to the end, so no other thread's exchange gets between the check of the line and the
  // "qs".
  Lock port(portMutex);
  if (sampling)
    EstablishCommsIfPortClosed();
  else
    VerifyReacting();
  // Sent without waiting for a prompt, unlike the other commands of the dialogue.
  SendCommand("qs", false);
  PauseActivity();
}

} // namespace Ctdprobe
} // namespace Brinewright
