#pragma once

#include "UxControllerBase0.h"
#include "UxControllerSettings.h"
#include "UxCycler.h"

#include "UmodemLib/UmodemProtocol2.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/TimeCounter.h"

#include <boost/signals2.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemProg {

typedef Tidings::SensorController<UxControllerBase0, UxCommandBase, UxCommandID,
                                  Tidings::SensorControllerExceptions>
    UxControllerTemplate;

// The micro-modem controller: the modem's power through the settings' shell verbs, the driver
// (present only while the power is on), packet protocol 2 for relayed packets, the
// link-quality cycler, and the "Umodem" command verbs.
//
// Threads and locks. The template's worker runs every command, so every power, protocol and
// cycling change, and alone touches the driver pointer and the power state; event threads
// hand relay packets, GPS samples and the shutdown (which stops the cycler); protocol 2's and
// the cycler's threads fire the signals passed upward, touching no state of the controller.
// Locks:
// - the template's (see SensorController): its program firing lock and worker firing mutex
//   are held while an event is delivered or a command runs;
// - the member mutex guards the protocol and cycler pointers and connections; it is taken
//   alone, and never held while the protocol or the cycler starts or stops or a signal
//   fires; the position guards itself;
// - the cycler's event mutex, taken by StopCycling with no other lock of the controller held,
//   lets a report being fired complete before the cycler's connection goes.
// Order: the template's locks, then the member mutex or the cycler's event mutex (never both).
class UxController : public UxControllerTemplate {
public:
  using ReportsSignal = boost::signals2::signal<void(UxController &, const std::string &)>;
  using FrameSignal =
      boost::signals2::signal<void(UxController &, const TarvoFramework::ByteArray &)>;
  using SentMessageSignal =
      boost::signals2::signal<void(UxController &, unsigned, bool, bool, bool)>;
  using Connection = boost::shared_ptr<boost::signals2::scoped_connection>;

  // The settings are kept by reference: they outlive the controller. The driver made at each
  // power-on opens the modem's port through openPort.
  UxController(const UxControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
               TarvoFramework::Logger &logger,
               const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
               const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
               TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Stops protocol 2 and the cycler (no power verb runs) before the signals go.
  ~UxController() override;

  UxCommandPtr ParseCommand(ParsingContext &context, bool internal) override;
  std::string GetModemParam(const std::string &name) override;
  boost::shared_ptr<UmodemLib::Umodem> GetUmodem() override;
  void SetModemParam(const std::string &name, const std::string &value) override;
  void SetPower(bool on) override;
  void StartCycling(const std::vector<std::string> &arguments) override;
  void StopCycling() override;
  void StartProtocol(unsigned srcID, unsigned destID) override;
  void StopProtocol() override;
  bool GetProtocolState() override;
  void SendProtocolPacket(const TarvoFramework::ByteArray &data, unsigned transactionNum,
                          unsigned maxTries, unsigned rateID) override;

  // Starts the worker and switches the power off, waiting for it.
  void Initialize() override;
  void Shutdown() override;
  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  // Stops the cycler and the worker, then closes protocol 2 and the driver, so that the modem
  // is shut before the program's stop calls peers that may not answer.
  void OnShutdownEvent() override;

  virtual void OnCyclerReport(UxCycler &cycler, const std::string &report);
  // Runs the power verb and records the state; a failing verb is only logged.
  virtual void SetPowerImmediate(bool on);
  virtual void SetProtocolState(bool state);

  Connection SubscribeSentMessage(const SentMessageSignal::slot_type &slot);
  Connection SubscribeReceivedFrame(const FrameSignal::slot_type &slot);
  Connection SubscribeOSGReport(const FrameSignal::slot_type &slot);
  Connection SubscribeReports(const ReportsSignal::slot_type &slot);

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // Protocol 2, then the driver and its port; once the worker has ended (no power verb runs).
  void CloseModem();
  void ActivatePowerOn();
  void ActivatePowerOff();
  void OnProtocolReportToShore(UmodemLib::UmodemProtocol2 &protocol,
                               const TarvoFramework::ByteArray &frame);
  void OnProtocolReceivedFrame(UmodemLib::UmodemProtocol2 &protocol,
                               const TarvoFramework::ByteArray &frame);
  void OnProtocolSentToOBS(UmodemLib::UmodemProtocol2 &protocol, unsigned transactionNum,
                           bool sendSuccess, bool sendTimeOut, bool sendAbort);
  // Runs the handler on a protocol or cycle thread; a failure is logged, never passed on.
  template <class F> void Guarded(const char *name, F handler);

  const UxControllerSettings &settings;
  const TarvoFramework::SerialPortFactory openPort;
  std::mutex memberMutex;
  Tidings::LastPosition position;
  bool changingPower = false;
  bool powerState = false;
  bool powerStateSet = false;
  std::atomic<bool> protocolState{false};
  TarvoFramework::TimeCounter powerOffCounter{0, false};
  boost::shared_ptr<UmodemLib::Umodem> modem;
  boost::shared_ptr<UxCycler> cycler;
  ReportsSignal reports;
  Connection cyclerConnection;
  boost::shared_ptr<UmodemLib::UmodemProtocol2> protocol;
  Connection statusConnection, frameConnection, sentConnection;
  FrameSignal osgReport;
  FrameSignal receivedFrame;
  SentMessageSignal sentMessage;
};

} // namespace UmodemProg
} // namespace Brinewright
