/*
 * Stores text commands in a file set and answers them with the UTC time. Initialize takes the
 * registry client, connects the shutdown handler, starts the event transceiver and then opens the
 * file set, so a file set that fails to open does not keep the program from serving. SendCommand
 * checks the type, builds the answer and passes the text to Store, whose result decides between
 * that answer and NotReady. The shutdown event asks the broker to stop.
 */
#include "LogtapProgram.h"

#include <ctime>
#include <stdexcept>

namespace Brinewright {
namespace Logtap {

using TarvoFramework::Logger;

namespace {

// The current UTC time as asctime writes it, without its line end.
std::string AsciiTimeUTC() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // asctime_r needs at least 26 bytes. Should it fail, the zeroed buffer gives an empty string,
  // which the check before back() allows for.
  char text[64] = {0};
  asctime_r(&utc, text);
  std::string result(text);
  if (!result.empty() && result.back() == '\n')
    result.pop_back();
  return result;
}

} // namespace

// registrarClient is still empty here and is filled by Initialize. It must stay declared before
// answers, which receives it during construction.
LogtapProgram::LogtapProgram(TarvoFramework::IObjectBroker &broker, LogtapProgramSettings &settings,
                             Logger &logger, TarvoFramework::FileSet *fileSet)
    : EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger), broker(broker),
      settings(settings), logger(logger), fileSet(fileSet),
      answers(logger, settings.GetRegistrarClientSettings(), registrarClient, "LogtapProgram",
              {"1.0.0", 1, 0, 0}) {}

LogtapProgram::~LogtapProgram() = default;

TarvoFramework::FileSetSettings LogtapProgram::DefaultFileSetSettings() {
  TarvoFramework::FileSetSettings fileSettings;
  fileSettings.SetMaxFileSize(5000000);
  fileSettings.SetMaxFiles(1000);
  fileSettings.SetPrefix("FLOAT_LOG");
  // Nothing is queued, so a failed write shows in the lost-block count by the time Store looks at
  // it.
  fileSettings.SetMaxBytesQueued(0);
  return fileSettings;
}

void LogtapProgram::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked(logger)->Write(type, text.c_str());
}

void LogtapProgram::Initialize(CORBA::Object_ptr self,
                               boost::shared_ptr<Tidings::RegistrarClient> client) {
  registrarClient = std::move(client);
  // Connected before the transceiver is initialized below, so the handler is in place when events
  // can start to arrive.
  shutdownConnection = Tidings::SubscribePlainEvent(
      *this, settings.GetShutdownEvent(),
      [this](EventTransceiver &transceiver, const Tidings::IEventBase &event) {
        ShutdownHandler(transceiver, event);
      });
  EventTransceiver::Initialize(self);
  Log(Logger::LT_INFO, "Logtap Version 1.0.106");
  try {
    fileSet->Init();
    fileSet->WriteLine("<Initializing Logtap>");
    Log(Logger::LT_INFO, "Created Float Log File");
  } catch (const std::exception &) {
    // The program goes on; every later write fails and is answered as such.
    Log(Logger::LT_INFO, "Exception creating Float Log File");
  }
}

void LogtapProgram::ShutdownHandler(EventTransceiver &, const Tidings::IEventBase &) {
  broker.QueueShutdown();
}

// A write can fail in two ways, by an exception or by a silently dropped block, and both return
// false. If the count goes from 2 to 3 across the write, this text was lost. The lock must span
// both readings.
bool LogtapProgram::Store(const std::string &text) {
  std::lock_guard<std::mutex> lock(storeMutex);
  try {
    const std::uint64_t lostBefore = fileSet->GetLostBlockCount();
    fileSet->Write(text);
    return fileSet->GetLostBlockCount() == lostBefore;
  } catch (const std::exception &) {
    return false;
  }
}

void LogtapProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                const char *transactionID, CORBA::Any_OUT_arg result) {
  const char *text = nullptr;
  if (!(command >>= text)) {
    Log(Logger::LT_ERROR, "Incoming command type is not a string");
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>();
  }
  // The extracted pointer still belongs to the Any, so the text is copied before use.
  const std::string message(text);
  Log(Logger::LT_INFO, "Logtap Command:" + message + "' requester='" + requester +
                           "' transactionID='" + transactionID + "'");
  // The time is taken and logged before the write, so the log shows a result even for a command
  // that then ends in NotReady.
  const std::string answer = "Time=" + AsciiTimeUTC();
  Log(Logger::LT_INFO, " returning result='" + answer + "'");

  if (!Store(message)) {
    // The caller must know that the text is not kept.
    Log(Logger::LT_ERROR, message);
    Log(Logger::LT_ERROR, "Exception writing console message: " + message);
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>(
        "The console message could not be written to the log file");
  }
  // The Any_var frees the value if the insertion throws; _retn then hands ownership to the caller.
  CORBA::Any_var value = new CORBA::Any();
  value <<= answer.c_str();
  result = value._retn();
}

} // namespace Logtap
} // namespace Brinewright
