#include "InertialController.h"
#include "InertialCommands.h"

#include "InertialLib/InertialPacketLine.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/SensorControllerRunFileCmd.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>
#include <stdexcept>

namespace Brinewright {
namespace Inertial {

using TarvoFramework::Logger;
using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;
using LifeLock = std::lock_guard<std::recursive_mutex>;
using Inertial3DXGXXLib::GetPacketHexString;
using Inertial3DXGXXLib::GetPacketTimestamp;
using Inertial3DXGXXLib::Inertial3DMGXXProtocol;

namespace {

const char *const keyword = "AHRU";

std::string Describe(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

} // namespace

InertialController::InertialController(
    const InertialControllerSettings &settings, const std::string &stateFileName,
    TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
    const std::string &messageSpecification,
    const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
    const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
    TarvoFramework::SerialPortFactory openPort)
    : InertialControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber),
      settings(settings), stateFileName(stateFileName), messageSpecification(messageSpecification),
      openPort(std::move(openPort)), powerSwitch(broker.Stop(), "the inertial sensor's power") {}

InertialController::~InertialController() {
  try {
    Shutdown();
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "Shutdown while destroying the controller failed: " + Describe(e));
  }
}

void InertialController::LogLine(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

void InertialController::Initialize() {
  LogLine(Logger::LT_INFO, "Initialize()");
  InertialControllerTemplate::Initialize();
  if (stateFileName.empty()) {
    LogLine(Logger::LT_WARNING,
            "No persistent configuration XML filename was passed, defaults will be used");
    persistSettings.SetDefaultState();
  } else if (TarvoFramework::IsFirstStart(stateFileName)) {
    LogLine(Logger::LT_INFO, TarvoFramework::FirstStartText(stateFileName));
    persistSettings.SetDefaultState();
  } else if (!persistSettings.Load(stateFileName, false)) {
    LogLine(Logger::LT_WARNING, "Failed to load persistent settings from '" + stateFileName +
                                    "', defaults will be used");
  }
  if (!persistSettings.GetAutoStart())
    return;
  LogLine(Logger::LT_INFO, "Automatically starting sensor due to configuration");
  try {
    Start();
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "While attempting auto-start, caught " + Describe(e));
    try {
      Stop();
    } catch (const std::exception &) {
    }
  }
}

void InertialController::Shutdown() {
  LogLine(Logger::LT_INFO, "Shutdown()");
  {
    LifeLock life(lifeMutex);
    if (!shutDown) {
      shutDown = true;
      try {
        StopLocked();
      } catch (const std::exception &e) {
        LogLine(Logger::LT_ERROR, "Stopping at shutdown failed: " + Describe(e));
      }
    }
  }
  InertialControllerTemplate::Shutdown();
}

void InertialController::OnShutdownEvent() {
  LogLine(Logger::LT_INFO, "OnShutdownEvent()");
  Shutdown();
}

void InertialController::SetAutoStart(bool value) {
  LogLine(Logger::LT_INFO, "SetAutoStart(" + TarvoFramework::BooleanToString(value) + ")");
  persistSettings.SetAutoStart(value);
  if (!stateFileName.empty())
    persistSettings.Save(stateFileName);
}

void InertialController::SetOutputFile(const std::string &fileName) {
  {
    Lock lock(outputLock);
    if (outputStream && boost::algorithm::iequals(fileName, persistSettings.GetOutputFilename())) {
      LogLine(Logger::LT_INFO, "SetOutputFile (" + fileName + "): no change in filename");
      return;
    }
  }
  LogLine(Logger::LT_INFO, "SetOutputFile (" + fileName + ")");
  // Opened before anything changes, so a file that cannot be opened keeps the old one.
  const auto stream = OpenFileStream(fileName);
  Lock lock(outputLock);
  ReplaceOutputStream(stream);
  persistSettings.SetOutputFilename(fileName);
  if (!stateFileName.empty())
    persistSettings.Save(stateFileName);
}

void InertialController::SetPowerImmediate(bool on) {
  const std::string &verb = on ? settings.powerOnVerb : settings.powerOffVerb;
  const std::string prefix = "SetPowerImmediate(" + TarvoFramework::BooleanToString(on) + ")";
  if (!verb.empty())
    LogLine(Logger::LT_INFO, prefix + " executing '" + verb + "'");
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.powerOnVerb, settings.powerOffVerb);
  if (result.outcome == TarvoFramework::PowerResult::Outcome::NoVerb)
    LogLine(Logger::LT_INFO, prefix + ": verb is empty");
  else
    LogLine(Logger::LT_INFO, prefix + ": command returned status " +
                                 std::to_string(result.WaitStatus()) + result.Note());
}

void InertialController::Start() {
  LifeLock life(lifeMutex);
  if (shutDown)
    throw Tidings::SensorControllerExceptions::NotReady("The controller has been shut down");
  StartLocked();
}

void InertialController::StartLocked() {
  LogLine(Logger::LT_INFO, "Start()");
  bool openedFile = false;
  try {
    SetPowerImmediate(true);
    {
      Lock lock(outputLock);
      if (!outputStream) {
        const std::string &fileName = persistSettings.GetOutputFilename();
        if (fileName.empty())
          throw std::invalid_argument(std::string("Filename cannot be empty: name the output "
                                                  "file first with \"") +
                                      keyword + " --output <name>\"");
        ReplaceOutputStream(OpenFileStream(fileName));
        openedFile = true;
        LogLine(Logger::LT_INFO, "File stream is now open to '" + fileName + "'");
      }
    }
    if (!outputWorker || !outputWorker->IsInitialized()) {
      auto worker = boost::make_shared<OutputWorker>(outputQueueCapacity);
      worker->GatherItems(outputGatherMs, outputQueueCapacity / 2);
      workerConnection = worker->SubscribeWorkItemProcessed(
          [this](OutputWorker &w, const std::string &line) { OnStringProcessed(w, line); });
      outputWorker = worker;
      worker->Initialize();
      LogLine(Logger::LT_INFO, "Output worker successfully spawned");
    }
    // The worker exists before the sensor, so no packet arrives without a queue.
    if (!sensor)
      sensor = boost::make_shared<Inertial3DXGXXLib::InertialController3DMGXX>(
          settings.GetSerialPortSettings(), logger, replyTimeoutMs, *this, messageSpecification,
          openPort);
  } catch (const std::exception &) {
    // Undone with the original failure kept for the caller.
    try {
      DrainOutputWorker();
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "Stopping the output worker failed: " + Describe(e));
    }
    if (openedFile) {
      Lock lock(outputLock);
      ReplaceOutputStream(nullptr);
    }
    SetPowerImmediate(false);
    throw;
  }
}

void InertialController::Stop() {
  LifeLock life(lifeMutex);
  StopLocked();
}

void InertialController::StopLocked() {
  LogLine(Logger::LT_INFO, "Stop()");
  // The sensor first: its receive thread is the only writer of the queue. Then every
  // queued line is written, and only then does the file close.
  sensor.reset();
  try {
    DrainOutputWorker();
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "Stopping the output worker failed: " + Describe(e));
  }
  {
    Lock lock(outputLock);
    ReplaceOutputStream(nullptr);
  }
  SetPowerImmediate(false);
}

void InertialController::DrainOutputWorker() {
  const boost::shared_ptr<OutputWorker> worker = outputWorker;
  if (!worker)
    return;
  outputWorker.reset();
  if (worker->IsInitialized())
    worker->Shutdown(); // the thread writes the queued lines before it ends
  Lock firing(worker->GetFiringMutex());
  workerConnection.reset();
}

void InertialController::WriteToQueue(const std::string &kind, const std::string &text) {
  const boost::shared_ptr<OutputWorker> worker = outputWorker;
  if (!worker)
    return;
  const unsigned needed = droppedCount == 0 ? 1 : 2;
  if (worker->SpaceAvailable() < needed) {
    ++droppedCount;
    return;
  }
  try {
    if (droppedCount != 0) {
      worker->EnqueueWorkItem("ERROR," + GetPacketTimestamp() + ",Dropped " +
                                  std::to_string(droppedCount) + " messages",
                              true);
      droppedCount = 0;
    }
    // Built in one piece: a line is queued for every packet.
    std::string line;
    line.reserve(kind.size() + Inertial3DXGXXLib::PacketTimestampLength + 2 + text.size());
    line += kind;
    line += ',';
    Inertial3DXGXXLib::AppendPacketTimestamp(line);
    line += ',';
    line += text;
    worker->EnqueueWorkItem(line, true);
  } catch (const std::exception &e) {
    // The worker is being shut down; the receive thread must not throw.
    ++droppedCount;
    LogLine(Logger::LT_ERROR, "Output line could not be queued: " + Describe(e));
  }
}

void InertialController::OnReceive(Inertial3DMGXXProtocol &, Inertial3DMGXXProtocol::Iterator first,
                                   Inertial3DMGXXProtocol::Iterator last) {
  WriteToQueue("PACKET", GetPacketHexString(first, last));
}

void InertialController::OnDiscard(Inertial3DMGXXProtocol &, Inertial3DMGXXProtocol::Iterator first,
                                   Inertial3DMGXXProtocol::Iterator last) {
  if (first == last)
    return;
  const std::string count = std::to_string(last - first);
  LogLine(Logger::LT_WARNING, "Discarded " + count + " bytes from Inertial protocol");
  WriteToQueue("ERROR", "Discarded " + count + " bytes");
  WriteToQueue("DISCARD", GetPacketHexString(first, last));
}

void InertialController::OnStringProcessed(OutputWorker &, const std::string &line) {
  WriteOutput(line);
}

void InertialController::WriteOutput(const std::string &line) {
  Lock lock(outputLock);
  // Whole or not at all: a line that a full disk cuts short leaves nothing behind, so the
  // next line never follows a fragment.
  if (outputStream && outputStream->Append(line + '\n')) {
    std::uint64_t lost = 0;
    if (writeEpisode.Written(lost))
      LogLine(Logger::LT_NOTICE, "The output file '" + outputStream->Path() +
                                     "' is written again after " + std::to_string(lost) +
                                     " lost line(s)");
    return;
  }
  ++unwrittenLines;
  if (writeEpisode.Lost())
    LogLine(Logger::LT_ERROR,
            "A line could not be written to the output file '" +
                persistSettings.GetOutputFilename() + "'" +
                (outputStream ? " (" + outputStream->Failure() + ")" : std::string()) +
                ": lines are being lost");
}

unsigned long InertialController::UnwrittenLines() const {
  Lock lock(outputLock);
  return unwrittenLines;
}

void InertialController::ReplaceOutputStream(
    const boost::shared_ptr<TarvoFramework::RecordFile> &stream) {
  outputStream = stream;
  // Another file starts afresh; a loss episode under way ends without its line.
  std::uint64_t lost = 0;
  writeEpisode.Written(lost);
}

boost::shared_ptr<TarvoFramework::RecordFile>
InertialController::OpenFileStream(const std::string &fileName) {
  if (fileName.empty())
    throw std::invalid_argument("Filename cannot be empty");
  try {
    auto stream = boost::make_shared<TarvoFramework::RecordFile>(fileName);
    if (!stream->Open())
      throw std::runtime_error("Output file stream could not be opened (" + stream->Failure() +
                               ")");
    return stream;
  } catch (const std::exception &e) {
    throw std::runtime_error("While opening output file (" + fileName + "), caught " + Describe(e));
  }
}

InertialCommandPtr InertialController::ParseCommand(ParsingContext &context, bool internal) {
  LogLine(Logger::LT_INFO,
          std::string("ParseCommand(") + (internal ? "internal" : "external") + ")");
  TarvoFramework::CmdLineParser parser(context.commandText);
  typedef Tidings::SensorControllerRunFileCmd<InertialControllerBase0, InertialCommandBase,
                                              InertialCommandID,
                                              Tidings::SensorControllerExceptions>
      RunFileCmd;
  static const std::string runWords[] = {keyword, "--run"};
  if (InertialCommandPtr command = RunFileCmd::Parse(runWords, 2, *this, parser, context, logger))
    return command;
  if (InertialCommandPtr command =
          InertialAutoStartCmd::Parse(keyword, "--autostart", *this, parser, context, logger))
    return command;
  if (InertialCommandPtr command =
          InertialOutputCmd::Parse(keyword, "--output", *this, parser, context, logger))
    return command;
  if (InertialCommandPtr command =
          InertialStartCmd::Parse(keyword, "--start", *this, parser, context, logger))
    return command;
  if (InertialCommandPtr command =
          InertialStopCmd::Parse(keyword, "--stop", *this, parser, context, logger))
    return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

} // namespace Inertial
} // namespace Brinewright
