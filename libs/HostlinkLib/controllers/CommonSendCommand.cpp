#include "HostlinkLib/controllers/CommonSendCommand.h"

#include "HostlinkLib/controllers/HostlinkController_Config.h"

#include "Tidings/alarms/AlarmMessage.h"
#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/files/DetermineFileExtension.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/values/LexicalCast.h"
#include "TarvoFramework/values/PayloadDescriptionList.h"
#include "TarvoFramework/values/ShellQuote.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "all.hh"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <csignal>
#include <cstring>
#include <optional>
#include <sstream>
#include <sys/wait.h>

namespace Brinewright::Hostlink {

using TarvoFramework::AsynchronousProcessExecutor;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::utos;

namespace {

const char *const runningText =
    "There is already a command executing: cannot start another command";
const char *const noAsynchText =
    "command must be executed in the background, but the caller does not support asynchronous "
    "completion";

std::string Caught(const std::exception &e, const std::string &where) {
  return "Caught " + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "' " + where;
}

// Alarm command parameters; the value of a later token replaces an earlier one.
struct AlarmParameters {
  bool haveSender = false;
  std::uint32_t sender = 0;
  std::uint32_t reporter = 0;
  std::uint32_t notification = 0;
  std::uint32_t enumerated = 0;
  bool haveText = false;
  std::string text;
  ByteArray data;
};

std::uint32_t Number(const std::string &value, const char *error) {
  try {
    return TarvoFramework::LexicalCast<std::uint32_t>(value);
  } catch (const std::exception &) {
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("_command", error);
  }
}

} // namespace

void CommonSendCommand::BackgroundProcessData::reset(const std::string &newRequester,
                                                     const std::string &newTransactionID) {
  reset();
  requester = newRequester;
  transactionID = newTransactionID;
}

void CommonSendCommand::BackgroundProcessData::reset() {
  output.clear();
  tempFile.reset();
}

CommonSendCommand::CommonSendCommand(TarvoFramework::IObjectBroker &broker,
                                     Tidings::EventTransceiver &transceiver, Logger &logger,
                                     LocalTransactionCounter & /*transactions*/,
                                     const HostlinkController_Config &settings,
                                     Tidings::RegistrarClient &registry)
    : AlarmSubsystem(transceiver, logger, settings, broker, registry), broker(broker),
      registry(registry) {
  // A result is still awaited after a restart.
  transceiver.KeepAfterRestart(settings.GetCommandCompleteEventSettings());
}

CommonSendCommand::~CommonSendCommand() {
  // No completion reaches a half-destroyed servant: the slots go before the executor, whose
  // destruction kills a running command and joins its thread.
  exitConnection.reset();
  reportConnection.reset();
  executor.reset();
  // Waited for with the lock let go: each ends within its calls' bounds.
  std::list<std::future<void>> running;
  {
    std::lock_guard<std::mutex> guard(listingsMutex);
    running.swap(listings);
  }
  for (std::future<void> &listing : running)
    listing.wait();
}

AsynchronousProcessExecutor &CommonSendCommand::Executor() {
  std::lock_guard<std::mutex> guard(executorMutex);
  if (!executor) {
    executor = boost::make_shared<AsynchronousProcessExecutor>(logger, SIGTERM, true, SIGKILL, 0,
                                                               false, 1024);
    exitConnection = executor->SubscribeExitSignal(
        [this](AsynchronousProcessExecutor &source, int code) { APEExit(source, code); });
    reportConnection = executor->SubscribeReportSignal(
        [this](AsynchronousProcessExecutor &source, const ByteArray &chunk, bool fromStdErr) {
          APEReport(source, chunk, fromStdErr);
        });
  }
  return *executor;
}

void CommonSendCommand::BadCommand(const std::string &message, bool log) {
  if (log)
    logger.Write(Logger::LT_ERROR, message.c_str());
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("_command", message);
}

void CommonSendCommand::ThrowIfEmptyOrNull(const std::string &argumentName, const char *value) {
  if (value && *value)
    return;
  logger.Write(Logger::LT_ERROR, noAsynchText);
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>(argumentName, noAsynchText);
}

void CommonSendCommand::ThrowIfCommandExecuting() {
  bool running = executor && executor->ProcessExecuting();
  {
    std::lock_guard<std::mutex> guard(backgroundMutex);
    running = running || completionPending;
  }
  if (!running)
    return;
  logger.Write(Logger::LT_ERROR, runningText);
  TarvoFramework::ThrowCORBAException<Tarvo::TooManyConcurrentCommands>(runningText);
}

void CommonSendCommand::EndBackgroundCommand() {
  {
    std::lock_guard<std::mutex> guard(backgroundMutex);
    if (!completionPending)
      return;
  }
  if (executor && executor->ProcessExecuting() && !executor->EndedByStop()) {
    try {
      executor->Kill();
    } catch (const std::exception &) {
      // It has ended meanwhile: its completion is on its way.
    }
  }
  const auto until =
      std::min(TarvoFramework::StopWait::Until(TarvoFramework::ProcessRunner::killGrace +
                                               std::chrono::seconds(1)),
               broker.Stop().Deadline());
  std::unique_lock<std::mutex> lock(backgroundMutex);
  // The program's stop does not cut this wait: it is part of ending what the program started.
  if (TarvoFramework::StopWait().WaitUntil(lock, completionQueued, until,
                                           [this] { return !completionPending; }))
    return;
  logger.Write(Logger::LT_ERROR, ("The background command of " + background.requester +
                                  " (transaction " + background.transactionID +
                                  ") did not end after its kill: its completion is not sent")
                                     .c_str());
}

void CommonSendCommand::SendCommand(const CORBA::Any &command, const char *requester,
                                    const char *transactionID, CORBA::Any_OUT_arg result) {
  ByteArray bytes;
  try {
    const Tidings::EventPropertyValue value(command, broker);
    switch (value.GetStorageType()) {
    case Tidings::EventPropertyValue::STRING: {
      const std::string text = value.GetString();
      bytes.assign(text.data(), text.size());
      break;
    }
    case Tidings::EventPropertyValue::UINT8_VECTOR:
      bytes = *value.GetByteArray();
      break;
    default: {
      std::ostringstream text;
      text << "SendCommand invoked with unsupported data type " << value;
      BadCommand(text.str());
    }
    }
  } catch (const std::exception &e) {
    BadCommand(Caught(e, "while unpacking command in SendCommand"));
  }

  Executor();
  if (TarvoFramework::IsTarFormat(bytes)) {
    ProcessTarArchive(bytes, requester, transactionID);
    return;
  }
  const std::string text(bytes.begin(), bytes.end());
  std::unique_ptr<TarvoFramework::CmdLineParser> parser;
  try {
    parser = std::make_unique<TarvoFramework::CmdLineParser>(text);
  } catch (const std::invalid_argument &e) {
    BadCommand(e.what());
  }
  if (parser->Count() == 0)
    BadCommand("Nothing to process");

  const std::string &word = (*parser)[0];
  if (boost::iequals(word, "GETMODULES"))
    return GetModules(parser->Count(), requester, transactionID);
  if (boost::iequals(word, "RUNSHELL")) {
    if (parser->Count() < 2)
      BadCommand("RUNSHELL must be followed by at least one token");
    return RunShell(boost::algorithm::trim_copy(parser->GetTail(0)), requester, transactionID);
  }
  static const std::pair<const char *, alarmTypes> alarmWords[] = {
      {"SendAlarmSet", AT_SET_ALARM},
      {"SendAlarmCleared", AT_CLEAR_ALARM},
      {"SendAlarmEvent", AT_REPORT_ALARM},
      {"SendEvent", AT_REPORT_EVENT}};
  for (const auto &[alarmWord, alarmType] : alarmWords) {
    if (!boost::iequals(word, alarmWord))
      continue;
    SendAlarm(parser->GetTokens(), static_cast<std::uint8_t>(alarmType));
    result = new CORBA::Any;
    *result <<= "OK";
    return;
  }

  std::string answer;
  if (!HandleAdditionalCommands(text, requester ? requester : "",
                                transactionID ? transactionID : "", answer))
    BadCommand("Unrecognized command");
  result = new CORBA::Any;
  *result <<= answer.c_str();
}

bool CommonSendCommand::HandleAdditionalCommands(const std::string &, const std::string &,
                                                 const std::string &, std::string &) {
  return false;
}

void CommonSendCommand::GetModules(unsigned tokenCount, const char *requester,
                                   const char *transactionID) {
  if (tokenCount > 1)
    BadCommand("GETMODULES does not take any arguments");
  ThrowIfCommandExecuting();
  ThrowIfEmptyOrNull("requester", requester);
  ThrowIfEmptyOrNull("transactionID", transactionID);
  // The listing answers its own requester: it shares nothing with a background command.
  {
    std::lock_guard<std::mutex> guard(listingsMutex);
    listings.remove_if([](std::future<void> &listing) {
      return listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    listings.push_back(std::async(std::launch::async, &CommonSendCommand::DumpRegistrarConfig, this,
                                  std::string(requester), std::string(transactionID)));
  }
  TarvoFramework::ThrowCORBAException<Tarvo::WillCompleteAsynchronously>();
}

void CommonSendCommand::DumpRegistrarConfig(const std::string &requester,
                                            const std::string &transactionID) {
  std::string text;
  try {
    const auto list = registry.GetPayloadDescriptions(
        true, static_cast<unsigned>(broker.CallTimeout(listingCallTimeout).count()));
    if (!list) {
      text = "No result was returned from GetPayloadDescriptions\n";
    } else {
      text = "Address  Readable Name\n-------  -------------\n";
      for (const auto &entry : *list)
        text += "0x" + TarvoFramework::HexText(entry->GetBoardID(), 2) +
                TarvoFramework::HexText(entry->GetTaskID(), 2) + "   " + entry->GetReadableName() +
                "\n";
      text += "\nMy board address = 0x" + TarvoFramework::HexText(registry.GetMyBoardAddress(), 4) +
              "\n";
      text +=
          "Default board ID = 0x" + TarvoFramework::HexText(registry.GetDefaultBoardID(), 2) + "\n";
    }
  } catch (...) {
    logger.Write(Logger::LT_ERROR, "DumpRegistrarConfig caught exception (1)");
    text += "Caught exception while getting registrar configuration\n";
  }
  logger.Write(Logger::LT_DEBUG, ("Output of DumpRegistrarConfig:\n" + text).c_str());
  try {
    CORBA::Any result;
    result <<= text.c_str();
    SendComplete(requester, transactionID, result, nullptr);
  } catch (...) {
    logger.Write(Logger::LT_ERROR, "DumpRegistrarConfig caught exception (2)");
  }
}

void CommonSendCommand::RunShell(const std::string &shellText, const char *requester,
                                 const char *transactionID) {
  // Running the caller's shell text is what this command is for.
  StartBackground(
      requester, transactionID, [&shellText] { return shellText; },
      "while attempting to execute user command");
}

void CommonSendCommand::ProcessTarArchive(const ByteArray &archive, const char *requester,
                                          const char *transactionID) {
  const std::string processing = settings.GetTarProcessingCommand();
  if (processing.empty())
    BadCommand("Command in tarball format received, but tar processing is disabled");
  StartBackground(
      requester, transactionID,
      [&] {
        auto file = boost::make_shared<TarvoFramework::TempFile>(10);
        {
          std::lock_guard<std::mutex> guard(backgroundMutex);
          background.tempFile = file;
        }
        file->Write(archive);
        file->Close();
        return processing + " " + TarvoFramework::ShellQuote(file->GetName());
      },
      "while attempting to execute user tarball command");
}

void CommonSendCommand::StartBackground(const char *requester, const char *transactionID,
                                        const std::function<std::string()> &prepare,
                                        const char *attempted) {
  ThrowIfEmptyOrNull("requester", requester);
  ThrowIfEmptyOrNull("transactionID", transactionID);
  AsynchronousProcessExecutor &runner = Executor();
  std::lock_guard<TarvoFramework::ILockableConcept> executorLock(runner);
  ThrowIfCommandExecuting();
  {
    std::lock_guard<std::mutex> guard(backgroundMutex);
    background.reset(requester, transactionID);
    completionPending = true;
    overflowKilled = false;
  }
  try {
    runner.RunAsynch(prepare(), true, true);
  } catch (const std::exception &e) {
    {
      std::lock_guard<std::mutex> guard(backgroundMutex);
      background.reset();
      completionPending = false;
    }
    BadCommand(Caught(e, attempted));
  }
  TarvoFramework::ThrowCORBAException<Tarvo::WillCompleteAsynchronously>();
}

void CommonSendCommand::SendAlarm(const std::vector<std::string> &tokens, std::uint8_t alarmType) {
  AlarmParameters parameters;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string &token = tokens[i];
    const auto value = [&token](const char *prefix) {
      return boost::istarts_with(token, prefix)
                 ? std::optional<std::string>(token.substr(std::strlen(prefix)))
                 : std::nullopt;
    };
    if (auto text = value("sender=")) {
      parameters.sender = Number(*text, "Invalid assignment for sender address");
      parameters.haveSender = true;
    } else if (auto reporter = value("reporter=")) {
      parameters.reporter = Number(*reporter, "Invalid assignment for reporter type ID");
    } else if (auto notification = value("notification=")) {
      parameters.notification = Number(*notification, "Invalid assignment for notification ID");
    } else if (auto enumerated = value("enum=")) {
      parameters.enumerated = Number(*enumerated, "Invalid assignment for enumerated type");
    } else if (auto freeText = value("text=")) {
      parameters.text = *freeText;
      parameters.haveText = true;
    } else if (auto data = value("data=")) {
      try {
        parameters.data.FromHexString(*data);
      } catch (const std::exception &) {
        BadCommand("Invalid assignment for free form data", false);
      }
    } else {
      BadCommand("Unexpected parameter: " + token, false);
    }
  }
  if (!parameters.haveSender)
    BadCommand("Sender address must be set (use \"sender=\")", false);
  if (!parameters.haveText)
    BadCommand("Text must be set (use \"text=\")", false);

  const auto address = static_cast<std::uint16_t>(parameters.sender & 0xFFFF);
  ByteArray report;
  FormatLevel1(address, parameters.reporter, alarmType, parameters.enumerated,
               parameters.notification, parameters.text, parameters.data, report);
  ReportAlarm(address, report);
}

void CommonSendCommand::APEReport(AsynchronousProcessExecutor &source, const ByteArray &chunk,
                                  bool fromStdErr) {
  logger.Write(Logger::LT_DEBUG, ("APEReport with " + std::to_string(chunk.size()) +
                                  " bytes fromStdErr=" + (fromStdErr ? "1" : "0"))
                                     .c_str());
  const std::size_t maximum = settings.GetMaxCommandOutput();
  std::size_t queued = 0;
  {
    std::lock_guard<std::mutex> guard(backgroundMutex);
    ByteArray &output = background.output;
    if (output.size() < maximum) {
      const std::size_t taken = std::min(chunk.size(), maximum - output.size());
      output.insert(output.end(), chunk.begin(), chunk.begin() + static_cast<long>(taken));
    }
    queued = output.size();
    // Once is enough: the output still in the pipe after the kill would otherwise repeat it
    // for every chunk.
    if (queued < maximum || overflowKilled)
      return;
    overflowKilled = true;
  }
  if (!source.ProcessExecuting())
    return;
  logger.Write(Logger::LT_ERROR, ("Output queue is now " + std::to_string(queued) +
                                  " bytes, triggering overflow condition and killing process")
                                     .c_str());
  source.Kill();
}

void CommonSendCommand::APEExit(AsynchronousProcessExecutor &source, int resultCode) {
  logger.Write(Logger::LT_DEBUG, ("APEExit with resultCode=0x" +
                                  TarvoFramework::HexText(static_cast<unsigned>(resultCode)))
                                     .c_str());
  std::lock_guard<std::mutex> guard(backgroundMutex);
  completionPending = false;
  // Told once the completion is queued, or could not be.
  struct Told {
    std::condition_variable &queued;
    ~Told() { queued.notify_all(); }
  } told{completionQueued};
  try {
    // The requester learns that the stop ended its command from the completion's status; the
    // output stays what the command wrote.
    const bool endedByStop = source.EndedByStop();
    if (endedByStop)
      logger.Write(Logger::LT_NOTICE, "The running command was ended by the stop");
    const bool success = !endedByStop && WIFEXITED(resultCode) && WEXITSTATUS(resultCode) == 0;
    Tidings::EventPropertyValue output(broker);
    output.SetByteArray(background.output);
    CORBA::Any result;
    output.CopyOut(result);
    SendComplete(background.requester, background.transactionID, result, &success);
  } catch (const std::exception &e) {
    // The requester waits for this result: say that it could not be sent.
    logger.Write(Logger::LT_ERROR, Caught(e, "while sending the command's completion").c_str());
    background.reset();
  } catch (CORBA::Exception &e) {
    logger.Write(Logger::LT_ERROR, ("Caught " + TarvoFramework::DecodeCORBAException(e) +
                                    " while sending the command's completion")
                                       .c_str());
    background.reset();
  }
}

void CommonSendCommand::SendComplete(const std::string &requester, const std::string &transactionID,
                                     const CORBA::Any &result, const bool *success) {
  Tidings::SendCommandCompleteEvent event(settings.GetCommandCompleteEventSettings(), broker);
  event.Complete(true);
  event.Requester(requester);
  event.TransactionID(transactionID);
  if (success)
    event.Successful(*success);
  event.Result(result);
  transceiver.TransmitEvent(event);
}

} // namespace Brinewright::Hostlink
