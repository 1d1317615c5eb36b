/*
 * Connects the wave-sensor controller to the event system. CORBA commands and GPS events go in to
 * the controller, and its signals come out as transmitted events, one slot per signal. Initialize
 * sets up the event subscriptions, opens the serial lines, starts the controller and connects the
 * slots last. A command is answered either directly by SendCommand or later through
 * Asynch_Response. On the way down the slots are disconnected before the controller is stopped.
 */
#include "NereonProgram.h"

#include "NereonEvents.h"

#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <sstream>
#include <sys/time.h>

namespace Brinewright {
namespace Nereon {

using TarvoFramework::Logger;
using TarvoFramework::ThrowCORBAException;

NereonProgram::NereonProgram(TarvoFramework::IObjectBroker &broker, NereonProgramSettings &settings,
                             Logger &logger)
    : EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger), broker(broker),
      settings(settings), logger(logger),
      answers(logger, settings.GetRegistrarClientSettings(), registrarClient, "NereonProgram",
              {"1.0.1", 1, 0, 1}) {
  // Samples, wave statistics and results stay true after a restart.
  KeepAfterRestart(settings.TelemEventSettings());
  // Together with the lines around it this covers the five events that the slots transmit. A new
  // outgoing event needs its own call if its value should also survive a restart.
  KeepAfterRestart(settings.DatawellSpectrumEventSettings());
  KeepAfterRestart(settings.NDBCSpectrumEventSettings());
  KeepAfterRestart(settings.RawDataEventSettings());
  KeepAfterRestart(settings.GetCommandCompleteEventSettings());
}

// Also covers a program that ends without a shutdown event. After OrderlyShutdown the controller
// gets a second Shutdown call from here, so that method has to tolerate being repeated.
NereonProgram::~NereonProgram() {
  // The slots capture this object, so they go before anything they use is torn down.
  controllerConnections.clear();
  gpsConnection.reset();
  shutdownConnection.reset();
  if (controller) {
    // An exception that leaves a destructor terminates the process, so a failing shutdown is
    // logged instead.
    try {
      controller->Shutdown();
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_ERROR, (std::string("NereonProgram: ") + e.what()).c_str());
    }
  }
}

// The order matters: subscriptions, then the transceiver, then the ports, the controller and
// finally its slots. Failures to open a line or start the controller are not caught here and reach
// the caller.
void NereonProgram::Initialize(CORBA::Object_ptr servant,
                               boost::shared_ptr<Tidings::RegistrarClient> client) {
  // Stored first because GetMyBoardAddress reads it for the events sent later.
  registrarClient = std::move(client);
  const Tidings::EventSettings &gpsEvent = settings.GetGPSEventSettings();
  // An empty event name in the settings switches the GPS subscription off; the program then runs
  // without GPS events.
  if (!gpsEvent.GetName().empty()) {
    // The factory ties the configured type to GPSSampleEvent, the class that GPSSampleHandler
    // casts the incoming event to.
    RegisterEventClassFactory(gpsEvent.GetType(),
                              boost::make_shared<TEventClassFactory<Tidings::GPSSampleEvent>>(),
                              true);
    gpsConnection = TarvoFramework::GenericSubscribe(
        SignalForEventName(gpsEvent.GetName()),
        [this](EventTransceiver &transceiver, const Tidings::IEventBase &event) {
          GPSSampleHandler(transceiver, event);
        });
  }
  // Every server program of the system ends on the shutdown event.
  const Tidings::EventSettings &shutdownEvent = settings.GetShutdownEvent();
  if (!shutdownEvent.GetName().empty())
    shutdownConnection = Tidings::SubscribePlainEvent(
        *this, shutdownEvent,
        [this](EventTransceiver &transceiver, const Tidings::IEventBase &event) {
          ShutdownHandler(transceiver, event);
        });
  // From here on events may arrive although the controller does not exist yet; GPSSampleHandler
  // and OrderlyShutdown test for that.
  EventTransceiver::Initialize(servant);

  // Both lines must be open before the controller is built, since its constructor is given the
  // dereferenced ports.
  sensorPort = TarvoFramework::OpenLine(TarvoFramework::OpenSerialPort,
                                        settings.GetSerialPortSettings(), logger);
  gpsPort = TarvoFramework::OpenLine(TarvoFramework::OpenSerialPort, settings.GetGPSPortSettings(),
                                     logger);
  // Its waits (the power-on delay above all) end when the program's stop begins.
  controller =
      std::make_shared<NereonController>(*sensorPort, *gpsPort, settings.GetControllerSettings(),
                                         logger, std::make_shared<NereonClock>(), broker.Stop());
  // The controller member is already set at this point, so if this call throws, the destructor
  // still shuts the controller down.
  controller->Initialize();
  // The slots run on the controller's threads, before its files and parsing are done: a
  // publish that fails is logged and the controller goes on.
  using TarvoFramework::RunLoggingFailures;
  // All five connections live in one list, so clearing it is enough to detach this object from the
  // controller. A slot added here is covered by both shutdown paths without further code.
  controllerConnections = {
      controller->SubscribeAsynchResponse([this](NereonController &c, const std::string &result,
                                                 const std::string &requester,
                                                 const std::string &id) {
        RunLoggingFailures(logger, "NereonProgram::Asynch_Response",
                           [&] { Asynch_Response(c, result, requester, id); });
      }),
      controller->SubscribeTelem([this](NereonController &c, double hs, double tav, double tp,
                                        double dirp, unsigned spectra, unsigned samples,
                                        unsigned gaps) {
        RunLoggingFailures(logger, "NereonProgram::Telem",
                           [&] { Telem(c, hs, tav, tp, dirp, spectra, samples, gaps); });
      }),
      controller->SubscribeRawDataSignal([this](NereonController &c, const std::string &raw) {
        RunLoggingFailures(logger, "NereonProgram::RawData", [&] { RawData(c, raw); });
      }),
      controller->SubscribeDatawellSpectrum(
          [this](NereonController &c, const std::vector<double> &psd,
                 const std::vector<double> &dir, const std::vector<double> &spread,
                 const std::vector<double> &ell, const std::vector<double> &mom2r,
                 const std::vector<double> &mom2i, unsigned spectra) {
            RunLoggingFailures(logger, "NereonProgram::DatawellSpectrum", [&] {
              DatawellSpectrum(c, psd, dir, spread, ell, mom2r, mom2i, spectra);
            });
          }),
      controller->SubscribeNDBCSpectrum(
          [this](NereonController &c, const std::vector<double> &alpha1,
                 const std::vector<double> &r1, const std::vector<double> &alpha2,
                 const std::vector<double> &r2, unsigned spectra, unsigned samples) {
            RunLoggingFailures(logger, "NereonProgram::NDBCSpectrum",
                               [&] { NDBCSpectrum(c, alpha1, r1, alpha2, r2, spectra, samples); });
          })};
}

// Gives 0 as long as Initialize has not supplied a registrar client.
unsigned short NereonProgram::GetMyBoardAddress() const {
  return registrarClient ? registrarClient->GetMyBoardAddress() : 0;
}

// Commands ------------------------------------------------------------------------------

void NereonProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                const char *transactionID, CORBA::Any_OUT_arg result) {
  // Applies until Initialize has built the controller. The exception is thrown outside the try
  // block and so reaches the caller without the translation below.
  if (!controller)
    ThrowCORBAException<Tarvo::NotReady>("The controller object has not been instantiated");
  const char *text = Tidings::CommandText(command, logger);
  try {
    // The pointer tells two outcomes apart: a string is the finished answer, while null means that
    // the controller will answer later through its asynchronous response signal.
    const std::shared_ptr<std::string> answer =
        controller->SendCommand(text, requester, transactionID);
    // The exception tells the caller to wait for the command-complete event, which Asynch_Response
    // sends with the requester and transaction ID of the command.
    if (!answer)
      throw Tarvo::WillCompleteAsynchronously();
    result = Tidings::ControllerResultToAny(*answer, broker);
  } catch (...) {
    // The four listed types are the ones ThrowRecorded can raise for a recorded failure; a new
    // kind there has to be added to this list as well. WillCompleteAsynchronously also passes
    // through this handler, so the translation must let it through unchanged.
    Tidings::RaiseDriverExceptionAsIDL<Exceptions::Aborted, Exceptions::CommFailure,
                                       Exceptions::NotReady,
                                       Exceptions::UnavailableInPowerOffState>();
  }
}

// Events ----------------------------------------------------------------------------------

void NereonProgram::GPSSampleHandler(EventTransceiver &, const Tidings::IEventBase &event) {
  // A sample that arrives before the controller exists is dropped.
  if (!controller)
    return;
  controller->GPSSampleHandler(UpcastEventRef<Tidings::GPSSampleEvent>(
      event, settings.GetGPSEventSettings().GetType(), "NereonProgram::GPSSampleHandler"));
}

// The controller is stopped while the ORB still runs, and only then is the ORB asked to end.
void NereonProgram::ShutdownHandler(EventTransceiver &, const Tidings::IEventBase &) {
  logger.Write(Logger::LT_NOTICE, "NereonProgram: shutdown event received");
  OrderlyShutdown();
  // Never waits for this upcall: the main thread ends the ORB.
  broker.QueueShutdown();
}

// Disconnecting first means that signals raised while the controller stops start no new events.
// The shutdown connection is left alone, because this runs inside the handler called through it;
// the destructor releases it.
void NereonProgram::OrderlyShutdown() {
  controllerConnections.clear();
  gpsConnection.reset();
  if (controller)
    controller->Shutdown();
}

// If the clock cannot be read, the event keeps the generation time it already has.
void NereonProgram::StampNow(Tidings::TelemetryEventBase &event) {
  timeval now{};
  if (gettimeofday(&now, nullptr) == 0)
    event.SetGenerationTime(now);
}

// Runs on a controller thread. The unsigned counts are narrowed to the event's signed types, so
// spectra must not exceed 127, and samples and gaps must not exceed 32767.
void NereonProgram::Telem(NereonController &, double hs, double tav, double tp, double dirp,
                          unsigned spectra, unsigned samplesPerSpectrum, unsigned gaps) {
  Tidings::NereonCompleteEvent event(settings.TelemEventSettings(), broker);
  event.SetGeneratorAddress(GetMyBoardAddress());
  event.SetNereonCompleteName("NereonCompleteEvent");
  event.SetHs(hs);
  event.SetTav(tav);
  event.SetTp(tp);
  event.SetDirp(dirp);
  event.SetNumSpectra(static_cast<std::int8_t>(spectra));
  event.SetSamplesPerSpectrum(static_cast<std::int16_t>(samplesPerSpectrum));
  event.SetSampleGaps(static_cast<std::int16_t>(gaps));
  StampNow(event);
  // The test skips the formatting work when debug output is off. The logged time is local and
  // serves the log alone; the event carries the stamp set above.
  if (logger.LogEnabled(Logger::LT_DEBUG)) {
    const time_t now = time(nullptr);
    std::tm local{};
    // The reentrant form fills a local structure, whereas localtime would share one static buffer
    // between threads.
    localtime_r(&now, &local);
    std::ostringstream line;
    // The tm structure counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 print
    // as 2024/1. Fields are not padded: five past nine shows as 9:5:0.
    line << "Telem Event at " << local.tm_year + 1900 << "/" << local.tm_mon + 1 << "/"
         << local.tm_mday << " " << local.tm_hour << ":" << local.tm_min << ":" << local.tm_sec;
    logger.Write(Logger::LT_DEBUG, line.str().c_str());
  }
  TransmitEvent(event);
}

// This signal brings no sample count, so the length is worked back from the bins: 129 PSD entries
// give 2 x 129 - 2 = 256. The reversal is exact for even lengths and needs a PSD that is not
// empty.
void NereonProgram::DatawellSpectrum(NereonController &, const std::vector<double> &psd,
                                     const std::vector<double> &dir,
                                     const std::vector<double> &spread,
                                     const std::vector<double> &ell,
                                     const std::vector<double> &mom2r,
                                     const std::vector<double> &mom2i, unsigned spectra) {
  Tidings::NereonDatawellSpectrumEvent event(settings.DatawellSpectrumEventSettings(), broker);
  event.SetGeneratorAddress(GetMyBoardAddress());
  event.SetDatawellSpectrumName("DatawellSpectrumEvent");
  event.SetPSD(psd);
  event.SetDIR(dir);
  event.SetSPREAD(spread);
  event.SetELL(ell);
  event.SetMOM2R(mom2r);
  event.SetMOM2I(mom2i);
  event.SetNumSpectra(static_cast<std::int8_t>(spectra));
  // The bins of a one-sided spectrum of N samples are N/2 + 1.
  event.SetSamplesPerSpectrum(static_cast<std::int16_t>(2 * psd.size() - 2));
  StampNow(event);
  TransmitEvent(event);
}

// Here the signal itself supplies the samples per spectrum, so no length has to be derived from
// the vectors.
void NereonProgram::NDBCSpectrum(NereonController &, const std::vector<double> &alpha1,
                                 const std::vector<double> &r1, const std::vector<double> &alpha2,
                                 const std::vector<double> &r2, unsigned spectra,
                                 unsigned samplesPerSpectrum) {
  Tidings::NereonNDBCSpectrumEvent event(settings.NDBCSpectrumEventSettings(), broker);
  event.SetGeneratorAddress(GetMyBoardAddress());
  event.SetNDBCSpectrumName("NDBCSpectrumEvent");
  event.SetAlpha1(alpha1);
  event.SetR1(r1);
  event.SetAlpha2(alpha2);
  event.SetR2(r2);
  event.SetNumSpectra(static_cast<std::int8_t>(spectra));
  event.SetSamplesPerSpectrum(static_cast<std::int16_t>(samplesPerSpectrum));
  StampNow(event);
  TransmitEvent(event);
}

// Forwards the controller's text unchanged as a single property.
void NereonProgram::RawData(NereonController &, const std::string &raw) {
  Tidings::NereonRawDataEvent event(settings.RawDataEventSettings(), broker);
  event.SetGeneratorAddress(GetMyBoardAddress());
  event.SetNereonRawDataName("NereonRawDataEvent");
  event.SetRaw(raw);
  TransmitEvent(event);
}

// Completes a command for which SendCommand raised WillCompleteAsynchronously. Requester and
// transaction ID let the receiver match this event to its command, so both are passed on
// untouched.
void NereonProgram::Asynch_Response(NereonController &, const std::string &result,
                                    const std::string &requester,
                                    const std::string &transactionID) {
  Tidings::SendCommandCompleteEvent event(settings.GetCommandCompleteEventSettings(), broker);
  event.Complete(true);
  event.Requester(requester);
  event.TransactionID(transactionID);
  // The event takes its result as a CORBA Any, so the string is first wrapped as a property value
  // and then copied out into one.
  Tidings::EventPropertyValue value(broker);
  value.SetString(result);
  CORBA::Any any;
  value.CopyOut(any);
  event.Result(any);
  TransmitEvent(event);
}

} // namespace Nereon
} // namespace Brinewright
