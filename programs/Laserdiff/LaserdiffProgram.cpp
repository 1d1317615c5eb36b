/*
 * Ties the instrument's controller to the event system. Initialize builds the controller and
 * connects its three signals: finished commands become command-complete events, power requests
 * become a framed message for the board, and processed samples become a summary event plus a
 * telemetry line. The handlers treat failures differently: the power handler logs and rethrows to
 * the controller, while the sample handler ends failures in the log. GPS samples pass through here
 * on their way to the base class, leaving behind the position that stamps the summary events.
 */
#include "LaserdiffProgram.h"

#include "LaserdiffDataFiles.h"
#include "LaserdiffSummaryDataEvent.h"
#include "LaserdiffVolumeAndSize.h"

#include "HostlinkLib/codec/CRC16.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/values/PrintfBuffer.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sys/time.h>

namespace Brinewright {
namespace Laserdiff {

using TarvoFramework::Logger;

namespace {

// boost::bad_lexical_cast, as a conversion by text would, for a value beyond
// the float range; not-a-number passes.
float ToFloat(double value) {
  // Taking the magnitude covers both signs, and infinity is refused as well: 1e39 throws, since
  // the largest float is about 3.4e38. The check must precede the cast, which is undefined for a
  // finite value out of range.
  if (std::fabs(value) > std::numeric_limits<float>::max())
    throw boost::bad_lexical_cast(typeid(double), typeid(float));
  return static_cast<float>(value);
}

// The board's boolean parameter that switches the sub-payload supply.
const std::uint16_t subPayloadParameter = 0x0300;
const unsigned short commandAndControlBoard = 1;

} // namespace

LaserdiffProgram::LaserdiffProgram(TarvoFramework::IObjectBroker &broker,
                                   LaserdiffProgramSettings &settings, Logger &logger)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings) {
  // Summaries stay true after a restart, and so do the power messages for the board, which
  // go in order: the next start's own come after them.
  KeepAfterRestart(settings.GetSummaryDataEventSettings());
  KeepAfterRestart(settings.GetFCCIncomingMessageEvent());
}

// GetController hands out the shared pointer, so the controller may outlive this object. The
// connected lambdas hold a bare this, which is why the connections are dropped before the
// controller is stopped. A controller left by an Initialize that failed halfway is stopped here
// too, though the program's Shutdown is then skipped.
LaserdiffProgram::~LaserdiffProgram() {
  try {
    if (initialized)
      Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
  powerConnection.reset();
  processedSampleConnection.reset();
  commandCompleteConnection.reset();
  if (controller) {
    try {
      controller->Shutdown();
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
}

void LaserdiffProgram::Initialize(CORBA::Object_ptr servant,
                                  boost::shared_ptr<Tidings::RegistrarClient> client) {
  try {
    // The base class goes first, because the controller built next is handed the GPS and shutdown
    // subscribers.
    Tidings::SensorProgram::Initialize(servant, client);
    controller =
        boost::make_shared<LaserdiffController>(settings.GetControllerSettings(), objectBroker,
                                                logger, gpsSampleSubscriber, shutdownSubscriber);
    // The three signals are connected before the controller starts, so that nothing it fires while
    // starting up is missed.
    commandCompleteConnection = controller->SubscribeCommandComplete2(
        [this](const LaserdiffCommandID &id, const std::string &result, bool success) {
          OnCommandCompleted(id, result, success);
        });
    processedSampleConnection = controller->SubscribeProcessedSampleSignal(
        [this](LaserdiffControllerBase0 &c, std::vector<std::string> &values,
               const std::string &serial, double lat, double lon,
               unsigned number) { OnProcessedSample(c, values, serial, lat, lon, number); });
    powerConnection = controller->SubscribePowerSignal(
        [this](LaserdiffControllerBase0 &c, bool on) { OnPowerSignal(c, on); });
    controller->Initialize();
    // Set after the last step that can throw; the destructor relies on it to tell a complete start
    // from a partial one.
    initialized = true;
  } catch (const std::exception &e) {
    LogException(Logger::LT_WARNING, " LaserdiffProgram::Initialize() ", e);
    throw;
  }
}

void LaserdiffProgram::Shutdown() {
  // The controller is not touched here; the destructor calls its Shutdown.
  Tidings::SensorProgram::Shutdown();
}

void LaserdiffProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                   const char *transactionID, CORBA::Any_OUT_arg result) {
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

Tarvo::BoardIDType LaserdiffProgram::boardID() {
  // The fallback of 0 lets events be stamped before registration; a power message would then carry
  // 0 as its source.
  return registrarClient ? registrarClient->GetMyBoardID() : 0;
}

Tarvo::TaskIDType LaserdiffProgram::taskID() {
  return registrarClient ? registrarClient->GetMyTaskID() : 0;
}

void LaserdiffProgram::OnCommandCompleted(const LaserdiffCommandID &id, const std::string &result,
                                          bool success) {
  // On the controller's worker, which goes on when the completion cannot be published.
  TarvoFramework::RunLoggingFailures(logger, "LaserdiffProgram::OnCommandCompleted", [&] {
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  });
}

std::uint16_t LaserdiffProgram::GetCRC(const std::vector<unsigned char> &bytes) {
  Hostlink::CRC16 crc(Hostlink::CRC16::defaultInitialValue);
  crc.Add(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return crc.GetValue();
}

// The sum is taken before anything is appended, so it covers just the bytes already present. A sum
// of 0x1234 is added as 0x34, 0x12.
void LaserdiffProgram::AppendCRC(std::vector<unsigned char> &bytes) {
  const std::uint16_t crc = GetCRC(bytes);
  bytes.push_back(static_cast<unsigned char>(crc & 0xff));
  bytes.push_back(static_cast<unsigned char>(crc >> 8));
}

// The 15 bytes listed, two of checksum and two of prefix make 19. The body length of 8, low byte
// first, counts from the structure byte 0x15 through the value and leaves out the checksum, so
// adding a parameter means changing the length and the parameter count as well. The prefix goes in
// after AppendCRC and is therefore not covered by the sum.
std::vector<unsigned char> LaserdiffProgram::PowerMessage(bool on) {
  std::vector<unsigned char> message = {0x0A, // level-2 packet type: command
                                        0x00,
                                        0x00,
                                        0x00,
                                        0x00, // level-2 header field, unused
                                        0x08,
                                        0x00, // body length
                                        0x15, // structure: set parameters
                                        0x00,
                                        0x60, // command code 0x6000: set parameters
                                        0x01, // one parameter
                                        static_cast<unsigned char>(subPayloadParameter & 0xff),
                                        static_cast<unsigned char>(subPayloadParameter >> 8),
                                        0x01, // value size
                                        static_cast<unsigned char>(on ? 1 : 0)};
  AppendCRC(message);
  // Response format 1: with the board link's acknowledged-type field in
  // front, an acknowledgement body around the level-2 wrapper.
  message.insert(message.begin(), {0x01, 0x00});
  return message;
}

void LaserdiffProgram::OnPowerSignal(LaserdiffControllerBase0 &, bool on) {
  try {
    const std::vector<unsigned char> message = PowerMessage(on);
    Tidings::FCCMessageEvent event(settings.GetFCCIncomingMessageEvent(), objectBroker);
    {
      // The inner block releases the logger before the event is filled and transmitted, so other
      // threads can log while the transmission is under way.
      Logger::Locked locked(logger);
      locked->Write(Logger::LT_INFO, "Transmitting Sub Power Event");
    }
    // The board goes into the high byte and the task into the low one: board 2 with task 5 gives
    // 517 (0x0205). A task number above 255 would run into the board's part.
    event.SetSource(static_cast<unsigned short>(boardID() * 256 + taskID()));
    event.SetDestination(commandAndControlBoard);
    event.SetMessage(message);
    TransmitEvent(event);
  } catch (...) {
    // Logged here with its cause; the power command that fired the signal fails at once.
    TarvoFramework::LogCaughtQuoted(logger, Logger::LT_ERROR, "LaserdiffProgram::OnPowerSignal()");
    throw;
  }
}

void LaserdiffProgram::OnProcessedSample(LaserdiffControllerBase0 &controller,
                                         std::vector<std::string> &values,
                                         const std::string &serialNumber, double latitude,
                                         double longitude, std::uint32_t sampleNumber) {
  try {
    // The result is positional, volume first and size second, and must hold at least those two. If
    // the calculation throws, neither the event nor the telemetry line is produced.
    const std::vector<double> result = ProcessSampleVolumeAndSize(
        values, controller.GetBackgroundFileNameAndPath(), controller.GetFactoryFileNameAndPath(),
        controller.GetInstrumentDataFileNameAndPath(), controller.GetRingAreaFileNameAndPath());
    ReportSummary(controller, result[0], result[1], serialNumber, latitude, longitude,
                  sampleNumber);
  } catch (...) {
    TarvoFramework::LogCaughtQuoted(logger, Logger::LT_WARNING,
                                    " LaserdiffProgram::OnProcessedSample()");
  }
}

void LaserdiffProgram::ReportSummary(LaserdiffControllerBase0 &controller, double volume,
                                     double size, const std::string &serialNumber, double latitude,
                                     double longitude, std::uint32_t sampleNumber) {
  // The conversions come before the event is built, so a value that does not fit leaves neither an
  // event nor a telemetry line. The floats go into the event; the telemetry line prints the
  // original doubles.
  const float volume32 = ToFloat(volume);
  const float size32 = ToFloat(size);
  // The whole text must be a number: an empty string or "42 " throws. A negative serial passes
  // here and wraps in the later cast, -1 becoming 4294967295.
  const std::int32_t serial = boost::lexical_cast<std::int32_t>(serialNumber);
  const std::string backgroundDate = controller.GetBackgroundFileTimeStamp();

  Tidings::LaserdiffSummaryDataEvent event(settings.GetSummaryDataEventSettings(), objectBroker);
  event.SetGeneratorAddress(boardID(), taskID());
  // The event carries the last GPS position this program noted, or a default Fix before the first
  // one, whereas the telemetry line uses the coordinates that came with the sample. The two can
  // differ.
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  event.SetGenerationLocation(fix.latitude, fix.longitude);
  // Zeroed first because the result of gettimeofday is not checked.
  timeval now{};
  gettimeofday(&now, nullptr);
  event.SetGenerationTime(now);
  event.SetVolume(volume32);
  event.SetSize(size32);
  event.SetSampleCount(sampleNumber);
  event.SetSerialNumber(static_cast<std::uint32_t>(serial));
  event.SetBackgroundFileDateLength(static_cast<std::uint8_t>(backgroundDate.size() % 256));
  event.SetBackgroundFileDate(backgroundDate);

  // The file before the publish, which may fail or wait out the event manager.
  SaveTelemetryToFile(TarvoFramework::PrintfBuffer("%.5f %.5f ", latitude, longitude).AsStr() +
                      serialNumber +
                      TarvoFramework::PrintfBuffer(" %.3f %.3f %u", volume, size,
                                                   static_cast<unsigned>(sampleNumber))
                          .AsStr());
  // When this throws, the telemetry line is already written and OnProcessedSample logs the
  // failure.
  TransmitDescribed(event);
}

// Appending and archiving have separate try blocks, so a failed append still lets an oversized
// file be moved away. One time stamp serves both the line and the archive name.
void LaserdiffProgram::SaveTelemetryToFile(const std::string &text) {
  // ReportSummary is public and can be called before Initialize, when there is no controller to
  // ask for the path and the limit.
  if (!controller) {
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_ERROR,
                  ("SaveTelemetryToFile(): no controller yet, line lost: " + text).c_str());
    return;
  }
  const std::string path = controller->GetTelemetryFileName();
  const std::uint32_t limit = controller->GetMaxFileSizeBytes();
  std::string stamp;
  try {
    stamp = GetCurrentTime();
    // Whole or not at all: a line that a full disk cuts short leaves nothing behind. A loss
    // is told once per episode, and its end with the count.
    std::string failure;
    const bool written =
        TarvoFramework::RecordFile::AppendTo(path, stamp + " " + text + "\n", failure);
    // Guards the loss count and is held while the logger is locked in either branch; code that
    // needs both must take them in this order to avoid a deadlock.
    std::lock_guard<std::mutex> guard(telemetryMutex);
    std::uint64_t lost = 0;
    // Every failed write reaches Lost, which counts it even when no warning is due. The second
    // branch tests written again, so a failure that stays quiet does not fall through to Written
    // and end the episode.
    if (!written && telemetryEpisode.Lost()) {
      Logger::Locked locked(logger);
      locked->Write(Logger::LT_WARNING, (" SaveTelemetryToFile(): unable to open rawFileName=" +
                                         path + " (" + failure + ")")
                                            .c_str());
    } else if (written && telemetryEpisode.Written(lost)) {
      Logger::Locked locked(logger);
      locked->Write(Logger::LT_NOTICE,
                    (" SaveTelemetryToFile(): rawFileName=" + path + " is written again after " +
                     std::to_string(lost) + " lost line(s)")
                        .c_str());
    }
  } catch (const std::exception &e) {
    LogException(Logger::LT_WARNING, " SaveTelemetryToFile() caught exception", e);
  }
  // The stamp is still empty when GetCurrentTime threw; the line was then not written either.
  if (stamp.empty())
    return; // no clock: no name to archive under
  try {
    // The stamp goes before the first "." of the file name, not of the
    // directory, which may hold one too.
    const std::size_t slash = path.rfind('/');
    // "/data/run.1/tele.txt" splits into "/data/run.1/" and "tele.txt". Without a slash the
    // directory is empty and the whole path is the name. The directory keeps its final slash,
    // since RollDataFile joins the two as they are.
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    RollDataFile(logger, path.substr(0, nameStart), path.substr(nameStart), limit, "_" + stamp);
  } catch (const std::exception &e) {
    // A telemetry file that does not exist also ends here, because RollDataFile asks for its size
    // first and that throws.
    LogException(Logger::LT_ERROR, "LaserdiffProgram::SaveTelemetryToFile() ", e);
  }
}

void LaserdiffProgram::GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                                const Tidings::GPSSampleEvent &event) {
  // A sample without a position throws here, unseen by the controller; the transceiver logs it.
  position.Note(event.GetLatitude(), event.GetLongitude());
  // The position is noted before the base class handles the sample, so a summary sent as a result
  // of it can already carry the new position.
  Tidings::SensorProgram::GPSSampleHandlerAsSample(transceiver, event);
}

// The front text brings its own spacing, as nothing is put between it and the type name. Taking
// the exception by reference keeps its dynamic type, so the log names the class thrown rather than
// std::exception.
void LaserdiffProgram::LogException(Logger::LogType type, const std::string &front,
                                    const std::exception &e) {
  Logger::Locked locked(logger);
  locked->Write(type,
                (front + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'").c_str());
}

} // namespace Laserdiff
} // namespace Brinewright
