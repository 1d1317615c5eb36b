/*
 * Connects the sensor server with the controller: commands are passed down to it, and its signals
 * come back up and are published as events. Initialize builds the controller, connects the slots
 * and only then starts it; the destructor takes this apart again. The slots run on the
 * controller's threads, each wrapped so that a failed publish is logged and doesn't stop the
 * thread. An event object is built anew for each signal from the matching event settings, filled,
 * stamped where a period is known, and transmitted.
 */
#include "SwellfixProgram.h"

#include "SwellfixEvents.h"

#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <ctime>
#include <sstream>

namespace Brinewright {
namespace Swellfix {

using TarvoFramework::Logger;

// The constructor has a parameter of the same name, which hides this constant there; the path the
// controller gets is the one passed in.
const char *const SwellfixProgram::stateFileName = "Swellfix-persist-config.xml";

SwellfixProgram::SwellfixProgram(TarvoFramework::IObjectBroker &broker,
                                 SwellfixProgramSettings &settings,
                                 const std::string &stateFileName, TarvoFramework::Logger &logger,
                                 const std::string &messageSpecification)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings), stateFile(stateFileName), messageSpecification(messageSpecification) {
  // Samples and the wave statistics made of them stay true after a restart.
  KeepAfterRestart(settings.SwellfixRawDataEventSettings());
  KeepAfterRestart(settings.SwellfixSpectrumEventSettings());
  KeepAfterRestart(settings.SwellfixTelemEventSettings());
}

// The order matters because the slots capture this object: the data slots are disconnected first,
// then the controller is stopped.
SwellfixProgram::~SwellfixProgram() {
  // No handler runs once these are gone; then the controller joins its threads.
  spectrumConnection.reset();
  rawDataConnection.reset();
  telemConnection.reset();
  // Still empty when Initialize was never called or failed before building the controller.
  if (controller) {
    try {
      controller->Shutdown();
    } catch (const std::exception &e) {
      // Logged and not passed on, since an exception leaving a destructor would end the process.
      logger.Write(Logger::LT_ERROR,
                   (std::string("Shutting the controller down failed: ") + e.what()).c_str());
    }
  }
  // Released only after the shutdown, so a command that completes while the controller stops can
  // still be reported.
  commandCompleteConnection.reset();
}

void SwellfixProgram::Initialize(CORBA::Object_ptr servant,
                                 boost::shared_ptr<Tidings::RegistrarClient> client) {
  // The base class goes first: the controller below is built with the subscribers this class
  // inherits.
  Tidings::SensorProgram::Initialize(servant, client);
  // The line is opened only by a start; an operator learns now that it cannot be.
  TarvoFramework::ReportLineAtStart(
      settings.GetControllerSettings().GetSerialPortSettings().GetPortName(), logger);
  controller = boost::make_shared<SwellfixController>(settings.GetControllerSettings(), stateFile,
                                                      objectBroker, logger, messageSpecification,
                                                      gpsSampleSubscriber, shutdownSubscriber);
  // The connection is kept as a member because its lifetime bounds the slot's: resetting it in the
  // destructor ends the calls into this object.
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const SwellfixCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  // The data slots run on the controller's threads after the files are written; a publish
  // that fails is logged and they go on.
  using TarvoFramework::RunLoggingFailures;
  rawDataConnection = controller->SubscribeSwellfixRawData(
      [this](SwellfixController &c, const std::string &record) {
        RunLoggingFailures(logger, "SwellfixProgram::SwellfixRawData",
                           [&] { SwellfixRawData(c, record); });
      });
  spectrumConnection = controller->SubscribeSwellfixSpectrum(
      [this](SwellfixController &c, const SwellfixController::SamplePeriodGPS &period,
             std::uint32_t samples, const std::vector<double> &energy,
             const std::vector<double> &frequency) {
        RunLoggingFailures(logger, "SwellfixProgram::SwellfixSpectrum",
                           [&] { SwellfixSpectrum(c, period, samples, energy, frequency); });
      });
  telemConnection = controller->SubscribeSwellfixTelem(
      [this](SwellfixController &c, const SwellfixController::SamplePeriodGPS &period,
             const SwellfixController::WavesData &waves, std::uint32_t samples, double fs,
             std::uint32_t gaps) {
        RunLoggingFailures(logger, "SwellfixProgram::SwellfixTelem",
                           [&] { SwellfixTelem(c, period, waves, samples, fs, gaps); });
      });
  // Must stay last. It may start sampling at once, and a signal raised before the slots above are
  // connected would be lost.
  controller->Initialize();
}

// The controller isn't stopped here; its own Shutdown is called in the destructor.
void SwellfixProgram::Shutdown() {
  Tidings::SensorProgram::Shutdown();
}

// The pointer handed on is null until Initialize has built the controller. The completion is
// published separately, through OnCommandCompleted.
void SwellfixProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                  const char *transactionID, CORBA::Any_OUT_arg result) {
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void SwellfixProgram::OnCommandCompleted(const SwellfixCommandID &id, const std::string &result,
                                         bool success) {
  // On the controller's worker, which goes on when the completion cannot be published.
  TarvoFramework::RunLoggingFailures(logger, "SwellfixProgram::OnCommandCompleted", [&] {
    // The requester and transaction ID are taken from the command's id, so that a client can match
    // the completion to its command.
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  });
}

unsigned short SwellfixProgram::GetMyBoardAddress() const {
  return registrarClient ? registrarClient->GetMyBoardAddress() : 0;
}

// Gives an event the time and place of the period's end, not of its publication.
void SwellfixProgram::StampWithLastFix(Tidings::TelemetryEventBase &event,
                                       const SwellfixController::SamplePeriodGPS &period) {
  // Splits the seconds for timeval: 1000.25 becomes 1000 s and 250000 microseconds. Rounding down
  // keeps the fraction from going negative.
  const double whole = std::floor(period.lastTime);
  event.SetGenerationTime(timeval{static_cast<time_t>(whole),
                                  static_cast<suseconds_t>((period.lastTime - whole) * 1000000)});
  event.SetGenerationLocation(period.lastLatitude, period.lastLongitude);
}

// Appends the current local time to the text. The fields aren't padded, so five past nine reads
// 9:5:0.
void SwellfixProgram::DebugLine(const std::string &text) {
  if (!logger.LogEnabled(Logger::LT_DEBUG))
    return;
  const time_t now = std::time(nullptr);
  std::tm local{};
  // Without a usable clock reading the line is left out. The reentrant localtime_r is used because
  // this runs on the controller's threads.
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local))
    return;
  std::ostringstream line;
  line << text << local.tm_year + 1900 << "/" << local.tm_mon + 1 << "/" << local.tm_mday << " "
       << local.tm_hour << ":" << local.tm_min << ":" << local.tm_sec;
  logger.Write(Logger::LT_DEBUG, line.str().c_str());
}

// A raw record belongs to no finished period, so this event gets no fix time or position.
void SwellfixProgram::SwellfixRawData(SwellfixController &, const std::string &record) {
  Tidings::SwellfixRawDataEvent event(settings.SwellfixRawDataEventSettings(), objectBroker);
  event.SetGeneratorAddress(GetMyBoardAddress());
  event.SetSwellfixRawDataName("SwellfixRawDataEvent");
  event.SetRaw(record);
  TransmitEvent(event);
}

// For a rejected period both arrays hold the single value 9999.
void SwellfixProgram::SwellfixSpectrum(SwellfixController &,
                                       const SwellfixController::SamplePeriodGPS &period,
                                       std::uint32_t samples, const std::vector<double> &energy,
                                       const std::vector<double> &frequency) {
  Tidings::SwellfixSpectrumEvent event(settings.SwellfixSpectrumEventSettings(), objectBroker);
  event.SetSwellfixSpectrumName("SwellfixSpectrumEvent");
  event.SetE(energy);
  event.SetF(frequency);
  // The count is narrowed to 16 bits; values up to 32767 pass unchanged, such as 4800 for 20
  // minutes at 4 Hz.
  event.SetSamples(static_cast<std::int16_t>(samples));
  StampWithLastFix(event, period);
  DebugLine("SwellfixSpectrum Event at ");
  TransmitEvent(event);
}

// Also called for rejected periods, where all four wave values are 9999 while the samples, rate
// and gaps are the measured ones.
void SwellfixProgram::SwellfixTelem(SwellfixController &,
                                    const SwellfixController::SamplePeriodGPS &period,
                                    const SwellfixController::WavesData &waves,
                                    std::uint32_t samples, double fs, std::uint32_t gaps) {
  Tidings::SwellfixTelemEvent event(settings.SwellfixTelemEventSettings(), objectBroker);
  event.SetGeneratorAddress(GetMyBoardAddress());
  event.SetSwellfixTelemName("SwellfixTelemEvent");
  event.SetHs(waves.Hs);
  event.SetTa(waves.Ta);
  event.SetTp(waves.Tp);
  event.SetDp(waves.Dp);
  event.SetSamples(static_cast<std::int16_t>(samples));
  event.SetSampleGaps(static_cast<std::int16_t>(gaps));
  event.SetFs(fs);
  StampWithLastFix(event, period);
  DebugLine("SwellfixTelem Event at ");
  TransmitEvent(event);
  // The description is built only when it will be logged, and after the event has been
  // transmitted.
  if (!logger.LogEnabled(Logger::LT_DEBUG))
    return;
  std::ostringstream description;
  event.Describe(description);
  logger.Write(Logger::LT_DEBUG, description.str().c_str());
}

} // namespace Swellfix
} // namespace Brinewright
