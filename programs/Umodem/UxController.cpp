#include "UxController.h"

#include "UxCommands.h"

#include "Tidings/server/SensorControllerRunFileCmd.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/serial/LineOpening.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

namespace Brinewright {
namespace UmodemProg {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using UmodemLib::Umodem;
using UmodemLib::UmodemProtocol2;

namespace {

const char *const keyword = "Umodem";

const char *OnOff(bool on) {
  return on ? "ON" : "OFF";
}

} // namespace

UxController::UxController(const UxControllerSettings &settings,
                           TarvoFramework::IObjectBroker &broker, Logger &logger,
                           const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                           const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                           TarvoFramework::SerialPortFactory openPort)
    : UxControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber), settings(settings),
      openPort(std::move(openPort)) {}

UxController::~UxController() {
  // No thread may outlive the controller nor fire into signals being destroyed: the command
  // worker first, so that no command runs while the rest goes.
  try {
    UxControllerTemplate::Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "UxController::~UxController: stopping the worker caught " + Described(e));
  }
  CloseModem();
  StopCycling();
}

void UxController::CloseModem() {
  try {
    StopProtocol();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UxController: stopping the protocol caught " + Described(e));
  }
  if (!modem)
    return;
  Log(Logger::LT_INFO, "Closing the modem");
  try {
    modem->Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UxController: closing the modem caught " + Described(e));
  }
  modem.reset();
}

void UxController::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

template <class F> void UxController::Guarded(const char *name, F handler) {
  TarvoFramework::RunLoggingFailures(logger, std::string("UxController::") + name, handler);
}

void UxController::Initialize() {
  try {
    UxControllerTemplate::Initialize();
    EnqueueCommand(boost::make_shared<UxPowerCmd>(*this, "Initial power off", false, logger),
                   false);
  } catch (...) {
    try {
      UxControllerTemplate::Shutdown();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

void UxController::Shutdown() {
  UxControllerTemplate::Shutdown();
}

void UxController::OnShutdownEvent() {
  StopCycling();
  Shutdown();
  CloseModem();
}

void UxController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  position.Note(sample);
}

UxCommandPtr UxController::ParseCommand(ParsingContext &context, bool) {
  TarvoFramework::CmdLineParser parser(context.commandText);
  typedef Tidings::SensorControllerRunFileCmd<UxControllerBase0, UxCommandBase, UxCommandID,
                                              Tidings::SensorControllerExceptions>
      RunFileCmd;
  static const std::string runWords[] = {keyword, "--run"};
  if (UxCommandPtr command = RunFileCmd::Parse(runWords, 2, *this, parser, context, logger))
    return command;
  UxCommandPtr command;
  if ((command =
           UxCycleCmd::Parse(keyword, "--startCycle", true, *this, parser, context, logger)) ||
      (command =
           UxCycleCmd::Parse(keyword, "--stopCycle", false, *this, parser, context, logger)) ||
      (command = UxPowerCmd::Parse(keyword, "--on", true, *this, parser, context, logger)) ||
      (command = UxPowerCmd::Parse(keyword, "--off", false, *this, parser, context, logger)) ||
      (command = UxGetParamCmd::Parse(keyword, "--get", *this, parser, context, logger)) ||
      (command = UxGetParamCmd::Parse(keyword, "--getparam", *this, parser, context, logger)) ||
      (command = UxSetParamCmd::Parse(keyword, "--set", *this, parser, context, logger)) ||
      (command = UxSetParamCmd::Parse(keyword, "--setparam", *this, parser, context, logger)) ||
      (command = UxProtocolCmd::Parse(*this, parser, context, logger)))
    return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

boost::shared_ptr<Umodem> UxController::GetUmodem() {
  return modem;
}

std::string UxController::GetModemParam(const std::string &name) {
  SetPower(true);
  return modem->GetNVMRAMParameter(name);
}

void UxController::SetModemParam(const std::string &name, const std::string &value) {
  SetPower(true);
  modem->ConfigureNVRAMParameter(name, value);
}

void UxController::SetPower(bool on) {
  Log(Logger::LT_INFO, std::string("SetPower ") + OnOff(on) + " ");
  const unsigned modemOffMS = settings.GetModemOffMS();
  if (!on) {
    StopCycling();
    // Protocol 2 stops before the driver is shut down under it.
    StopProtocol();
  }
  if (!powerStateSet) {
    Log(Logger::LT_DEBUG, "Power state was not set yet, so it must be turned off");
    ActivatePowerOff();
  }
  if (on != powerState) {
    if (on && changingPower) {
      if (const unsigned remaining = powerOffCounter.Remaining(modemOffMS)) {
        Log(Logger::LT_INFO, "Waiting " + std::to_string(remaining) + "ms power to turn off");
        if (!DoSleep(remaining))
          throw std::runtime_error("UxController: stopped while the modem's power went off");
      }
      changingPower = false;
      powerOffCounter.Reset(0, false);
    }
    if (modem) {
      Log(Logger::LT_INFO, "Deleting the modem object");
      modem->Shutdown();
      modem.reset();
    }
    if (on)
      ActivatePowerOn();
    else
      ActivatePowerOff();
  }
  Log(Logger::LT_INFO, "On exit: changingPower=" + std::to_string(changingPower ? 1 : 0) +
                           " newPowerState=" + std::to_string(powerState ? 1 : 0));
}

void UxController::ActivatePowerOn() {
  const unsigned modemOnMS = settings.GetModemOnMS();
  SetPowerImmediate(true);
  changingPower = false;
  if (modemOnMS != 0) {
    Log(Logger::LT_INFO, "Waiting " + std::to_string(modemOnMS) + "ms power to turn on");
    if (!DoSleep(modemOnMS)) {
      // A stop during the settle switches the modem off again.
      ActivatePowerOff();
      throw std::runtime_error("UxController: stopped while the modem powered on");
    }
  }
  Log(Logger::LT_INFO, "Creating and initializing modem instance");
  // The modem tries its line at several rates and tells any failure as a modem that does not
  // answer; when the line itself could not be opened, that is the cause the caller hears.
  auto openFailure = std::make_shared<std::exception_ptr>();
  const TarvoFramework::SerialPortFactory opening =
      [this, openFailure](const TarvoFramework::SerialPortSettings &portSettings, Logger &log) {
        try {
          auto opened = TarvoFramework::OpenLine(openPort, portSettings, log);
          *openFailure = nullptr;
          return opened;
        } catch (const TarvoFramework::LineCannotBeOpened &) {
          *openFailure = std::current_exception();
          throw;
        }
      };
  try {
    modem = boost::make_shared<Umodem>(logger, settings.GetUmodemSettings(), opening);
    modem->Initialize();
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, "Caught " + Described(e));
    modem.reset();
    ActivatePowerOff();
    if (*openFailure)
      std::rethrow_exception(*openFailure);
    throw std::runtime_error(
        "The micro-modem on " + settings.GetUmodemSettings().GetSerialPortSettings().GetPortName() +
        " did not answer its set-up (" + e.what() + "); it is switched off again");
  }
}

void UxController::ActivatePowerOff() {
  const unsigned modemOffMS = settings.GetModemOffMS();
  SetPowerImmediate(false);
  if (modemOffMS != 0) {
    changingPower = true;
    powerOffCounter.Reset(0, true);
    Log(Logger::LT_INFO, "Power switch is off, but it will remain in transition state for " +
                             std::to_string(modemOffMS) + "ms");
  } else {
    changingPower = false;
  }
}

void UxController::SetPowerImmediate(bool on) {
  Log(Logger::LT_INFO, std::string("SetPowerImmediate ") + OnOff(on));
  const std::string verb =
      boost::algorithm::trim_copy(on ? settings.GetPowerOnVerb() : settings.GetPowerOffVerb());
  if (!verb.empty()) {
    Log(Logger::LT_INFO, "Executing '" + verb + "' for power " + OnOff(on));
    // The modem's stop leaves its power as it is: nothing is kept.
    const TarvoFramework::PowerResult result = TarvoFramework::RunPowerVerb(verb);
    Log(Logger::LT_INFO, std::string("Power ") + OnOff(on) + " verb '" + verb + "' returned " +
                             std::to_string(result.WaitStatus()) + result.Note());
  } else {
    Log(Logger::LT_INFO, std::string("No power ") + OnOff(on) + " verb was defined");
  }
  powerState = on;
  powerStateSet = true;
}

void UxController::StartProtocol(unsigned srcID, unsigned destID) {
  boost::shared_ptr<UmodemProtocol2> started;
  try {
    SetPower(true);
    started = boost::make_shared<UmodemProtocol2>(modem, settings.GetUmodemSettings(), logger,
                                                  srcID, destID);
    {
      std::lock_guard<std::mutex> lock(memberMutex);
      protocol = started;
      statusConnection =
          started->SubscribeOSGReport([this](UmodemProtocol2 &p, const ByteArray &frame) {
            OnProtocolReportToShore(p, frame);
          });
      frameConnection =
          started->SubscribeReceivedFrame([this](UmodemProtocol2 &p, const ByteArray &frame) {
            OnProtocolReceivedFrame(p, frame);
          });
      sentConnection = started->SubscribeSentMessage(
          [this](UmodemProtocol2 &p, unsigned n, bool success, bool timeOut, bool abort) {
            OnProtocolSentToOBS(p, n, success, timeOut, abort);
          });
    }
    started->Initialize();
    if (started->IsInitialized())
      SetProtocolState(true);
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, "UxController::StartProtocol Caught " + Described(e));
    SetProtocolState(false);
    std::lock_guard<std::mutex> lock(memberMutex);
    statusConnection.reset();
    frameConnection.reset();
    sentConnection.reset();
    throw;
  }
}

void UxController::StopProtocol() {
  boost::shared_ptr<UmodemProtocol2> stopping;
  {
    std::lock_guard<std::mutex> lock(memberMutex);
    if (protocol && protocol->IsInitialized())
      stopping = protocol;
  }
  if (stopping) {
    // Off first: a relay packet arriving meanwhile is refused, not queued.
    SetProtocolState(false);
    try {
      stopping->Shutdown();
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, "Caught " + Described(e));
      throw;
    }
    std::lock_guard<std::mutex> lock(memberMutex);
    frameConnection.reset();
    statusConnection.reset();
    sentConnection.reset();
    if (protocol == stopping)
      protocol.reset();
  }
  SetProtocolState(false);
}

bool UxController::GetProtocolState() {
  return protocolState;
}

void UxController::SetProtocolState(bool state) {
  protocolState = state;
}

void UxController::SendProtocolPacket(const ByteArray &data, unsigned transactionNum,
                                      unsigned maxTries, unsigned rateID) {
  Log(Logger::LT_DEBUG,
      "UxController::SendProtocolPacket transactionNum= " + std::to_string(transactionNum) +
          " maxTries=" + std::to_string(maxTries) + " rateID=" + std::to_string(rateID));
  // A reference of our own: a stop on the worker never destroys the object under us.
  boost::shared_ptr<UmodemProtocol2> target;
  {
    std::lock_guard<std::mutex> lock(memberMutex);
    if (protocolState)
      target = protocol;
  }
  if (!target) {
    Log(Logger::LT_WARNING, "UxController::SendProtocolPacket protocol not enabled!!!");
    // The sender waits for this transaction's disposition: it is told now that it went nowhere.
    sentMessage(*this, transactionNum, false, false, true);
    return;
  }
  try {
    target->SendPacket(data, transactionNum, maxTries, rateID);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UxController::SendProtocolPacket Caught " + Described(e));
    throw;
  }
  Log(Logger::LT_DEBUG, "UxController::SendProtocolPacket finished");
}

void UxController::StartCycling(const std::vector<std::string> &arguments) {
  SetPower(true);
  StopCycling();
  Log(Logger::LT_INFO, "Instantiating a new cycler");
  auto started = boost::make_shared<UxCycler>(modem, arguments, logger);
  auto connection = started->SubscribeReports(
      [this](UxCycler &c, const std::string &report) { OnCyclerReport(c, report); });
  {
    std::lock_guard<std::mutex> lock(memberMutex);
    cycler = started;
    cyclerConnection = connection;
  }
  try {
    started->Initialize();
  } catch (const std::exception &) {
    std::lock_guard<std::mutex> lock(memberMutex);
    cyclerConnection.reset();
    cycler.reset();
    throw;
  }
}

void UxController::StopCycling() {
  boost::shared_ptr<UxCycler> stopping;
  Connection connection;
  {
    std::lock_guard<std::mutex> lock(memberMutex);
    stopping.swap(cycler);
    connection.swap(cyclerConnection);
  }
  if (!stopping)
    return;
  Log(Logger::LT_INFO, "Terminating the cycler");
  {
    // A report being fired completes first; none is delivered after this.
    boost::unique_lock<TarvoFramework::ILockableConcept> lock(stopping->GetEventMutex());
    connection.reset();
  }
  stopping->Shutdown();
}

void UxController::OnProtocolReportToShore(UmodemProtocol2 &, const ByteArray &frame) {
  Guarded("OnProtocolReportToShore", [&] {
    Log(Logger::LT_DEBUG, "UxController::OnProtocolReportToShore");
    osgReport(*this, frame);
  });
}

void UxController::OnProtocolReceivedFrame(UmodemProtocol2 &, const ByteArray &frame) {
  Guarded("OnProtocolReceivedFrame", [&] {
    Log(Logger::LT_DEBUG, "UxController::OnProtocolReceivedFrame");
    receivedFrame(*this, frame);
  });
}

void UxController::OnProtocolSentToOBS(UmodemProtocol2 &, unsigned transactionNum, bool sendSuccess,
                                       bool sendTimeOut, bool sendAbort) {
  Guarded("OnProtocolSentToOBS", [&] {
    Log(Logger::LT_DEBUG,
        "UxController::OnProtocolSentToOBStransactionNum= " + std::to_string(transactionNum) +
            " sendSuccess=" + std::to_string(sendSuccess ? 1 : 0) +
            " sendTimeOut=" + std::to_string(sendTimeOut ? 1 : 0) +
            " sendAbort=" + std::to_string(sendAbort ? 1 : 0));
    sentMessage(*this, transactionNum, sendSuccess, sendTimeOut, sendAbort);
  });
}

void UxController::OnCyclerReport(UxCycler &, const std::string &report) {
  Guarded("OnCyclerReport", [&] {
    Log(Logger::LT_NOTICE, "UxController::OnCyclerReport: received '" + report + "'");
    reports(*this, report);
  });
}

UxController::Connection
UxController::SubscribeSentMessage(const SentMessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(sentMessage, slot);
}
UxController::Connection UxController::SubscribeReceivedFrame(const FrameSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedFrame, slot);
}
UxController::Connection UxController::SubscribeOSGReport(const FrameSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(osgReport, slot);
}
UxController::Connection UxController::SubscribeReports(const ReportsSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(reports, slot);
}

} // namespace UmodemProg
} // namespace Brinewright
