#include "ChlorosenseCommand.h"
#include "TarvoFramework/stop/StopWait.h"

#include "ChlorosenseCodec.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

std::string CurrentMonthYear(ChlorosenseControllerBase0 &controller) {
  return DataLine::MonthYearText(controller.GetDateTime().tv_sec);
}

std::string DescribeException(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

ChlorosenseCommand::ChlorosenseCommand(ChlorosenseControllerBase0 &controller,
                                       const std::vector<std::string> &words, Logger &logger,
                                       const ChlorosenseControllerSettings &settings)
    : ChlorosenseConcreteCommand(controller), logger(logger), settings(settings), words(words),
      replySemaphore(0, false) {}

void ChlorosenseCommand::ProcessInput(ChlorosenseControllerBase0 &, const std::string &line) {
  Collect(line);
  if (line.find("L:") != std::string::npos || line.find("00") != std::string::npos)
    replySemaphore.Post();
}

bool ChlorosenseCommand::Request(const std::string &request, TarvoFramework::Semaphore &semaphore) {
  for (int attempt = 0; attempt < settings.GetNoResponseTries(); ++attempt) {
    controller.Send(request);
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    if (stop.AcquireFor(semaphore, std::chrono::milliseconds(settings.ResponseTimeoutMs())))
      return true;
    if (stop.Requested())
      return false; // as no answer, without trying again
  }
  return false;
}

int ChlorosenseCommand::WakeUp() {
  TarvoFramework::SignalConnection listening = Listen();
  replySemaphore.SetCount(0);
  if (Request("\r"))
    return 0;
  replySemaphore.Post();
  Fail("failed to wake up: the fluorometer on " + settings.GetSerialPortSettings().GetPortName() +
       " did not answer " + std::to_string(settings.GetNoResponseTries()) +
       " carriage returns with its prompt");
  return -1;
}

bool ChlorosenseCommand::DialogueOrFail(const std::string &request, bool wakeUp,
                                        std::function<void(const std::string &)> handler) {
  if (Dialogue(request, wakeUp, std::move(handler)))
    return true;
  if (exceptionNumber == 0) // a failed wake-up has recorded its own
    Fail(Collected());
  return false;
}

void ChlorosenseCommand::Reported(const char *name, const std::function<void()> &action) {
  std::string text;
  try {
    action();
    return;
  } catch (const std::exception &e) {
    text = std::string(name) + " caught " + DescribeException(e);
  } catch (...) {
    text = std::string(name) + " caught a generic exception";
  }
  // Reported as a failure: a caller must not take an unchanged setting for a changed one.
  Log(Logger::LT_ERROR, text);
  Fail(text);
}

namespace {

std::string TwoDigits(int a, int b, int c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", a % 100, b % 100, c % 100);
  return text;
}

} // namespace

bool ChlorosenseCommand::SetClock(TarvoFramework::Semaphore &semaphore, bool recordDateFailure) {
  auto answer = [this, &semaphore](const std::string &line, char question) {
    if (line.find(question) == std::string::npos)
      return;
    const time_t seconds = controller.GetDateTime().tv_sec;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    if (question == 'D') {
      const std::string date = TwoDigits(utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900);
      controller.Send(date + "\r");
      Log(Logger::LT_INFO, "vietyear = " + date.substr(4));
    } else {
      const std::string time = TwoDigits(utc.tm_hour, utc.tm_min, utc.tm_sec);
      controller.Send(time + "\r");
      Log(Logger::LT_INFO,
          "SetTime time is " + time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4));
    }
    semaphore.Post();
  };
  // Both stay connected through the time step, as the instrument may ask again.
  TarvoFramework::SignalConnection date =
      ListenWith([answer](const std::string &line) { answer(line, 'D'); });
  semaphore.SetCount(0);
  if (!Request("d", semaphore) && recordDateFailure) {
    semaphore.Post();
    Fail("failed to set date");
  }
  TarvoFramework::SignalConnection time =
      ListenWith([answer](const std::string &line) { answer(line, 'T'); });
  semaphore.SetCount(0);
  if (Request("t", semaphore))
    return true;
  semaphore.Post();
  Fail("failed to set time");
  return false;
}

void ChlorosenseCommand::Output(const std::string &text) {
  if (outputFormatter)
    outputFormatter->AppendOutput(text);
}

void ChlorosenseCommand::OutputTag(const std::string &tag, const std::string &value) {
  if (outputFormatter)
    outputFormatter->AppendTag(tag, value.data(), static_cast<unsigned>(value.size()));
}

void ChlorosenseCommand::Collect(const std::string &line) {
  std::lock_guard<std::mutex> guard(collectedMutex);
  collected += line;
}

std::string ChlorosenseCommand::Collected() const {
  std::lock_guard<std::mutex> guard(collectedMutex);
  return collected;
}

void ChlorosenseCommand::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

TarvoFramework::SignalConnection
ChlorosenseCommand::ListenWith(std::function<void(const std::string &)> handler) {
  return controller.SubscribeReceivedDataSignal(
      [handler](ChlorosenseControllerBase0 &, const std::string &line) { handler(line); });
}

TarvoFramework::SignalConnection ChlorosenseCommand::Listen() {
  return ListenWith([this](const std::string &line) { ProcessInput(controller, line); });
}

bool ChlorosenseCommand::Dialogue(const std::string &request, bool wakeUp,
                                  std::function<void(const std::string &)> handler) {
  if (wakeUp && WakeUp() != 0)
    return false;
  TarvoFramework::SignalConnection listening = ListenWith(std::move(handler));
  replySemaphore.SetCount(0);
  return Request(request);
}

bool ChlorosenseCommand::Matches(const TarvoFramework::CmdLineParser &parser,
                                 const std::string &keyword,
                                 const std::vector<std::string> &verbs) {
  if (parser.Count() < 2 || !boost::algorithm::iequals(parser[0], keyword))
    return false;
  return std::any_of(verbs.begin(), verbs.end(), [&](const std::string &verb) {
    return boost::algorithm::iequals(parser[1], verb);
  });
}

void ChlorosenseCommand::LimitTokens(const TarvoFramework::CmdLineParser &parser,
                                     unsigned maxTokens) {
  if (parser.Count() > maxTokens)
    throw std::invalid_argument("Too many arguments");
}

} // namespace Chlorosense
} // namespace Brinewright
