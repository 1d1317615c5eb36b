#pragma once

#include "LogtapProgramSettings.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/PayloadDeviceAnswers.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/filesets/FileSet.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/shared_ptr.hpp>

#include <mutex>

namespace Brinewright {
namespace Logtap {

// The command-logging service: every text command is appended unchanged to the
// "FLOAT_LOG" file set and answered with the current UTC time. The servant body of
// ICommandablePayloadDeviceWithEvents; the "Shutdown" event stops the program.
class LogtapProgram : public Tidings::EventTransceiver, public TarvoFramework::ICommandableBase {
public:
  // The broker, settings, logger and file set belong to main and outlive the program.
  LogtapProgram(TarvoFramework::IObjectBroker &broker, LogtapProgramSettings &settings,
                TarvoFramework::Logger &logger, TarvoFramework::FileSet *fileSet);
  ~LogtapProgram() override;

  // The settings of the file set: the defaults with the service's size, count and prefix.
  // A write is made while the command waits, so that a failed one can be answered.
  static TarvoFramework::FileSetSettings DefaultFileSetSettings();

  using EventTransceiver::Initialize;
  // Subscribes at the event manager, then starts the file set with its first line.
  virtual void Initialize(CORBA::Object_ptr self,
                          boost::shared_ptr<Tidings::RegistrarClient> registrarClient);
  virtual CORBA::Double Ping() { return answers.Ping(); }
  virtual Tarvo::EnumerationData *GetEnumerationData() { return answers.GetEnumerationData(); }
  virtual void PowerOff(Tarvo::PowerOffTimeType offDelay) { answers.PowerOff(offDelay); }
  virtual void PowerOn() { answers.PowerOn(); }
  // The registry client's; 0 before Initialize.
  virtual Tarvo::BoardIDType boardID() { return answers.boardID(); }
  virtual Tarvo::PayloadDescription *description() { return answers.description(); }
  virtual Tarvo::EPayloadEnableState enableState() { return answers.enableState(); }
  virtual Tarvo::PowerOffTimeType requestOffTime() { return answers.requestOffTime(); }
  virtual Tarvo::PowerOnTimeType requestOnTime() { return answers.requestOnTime(); }
  virtual Tarvo::ComponentVersion *softwareVersion() { return answers.softwareVersion(); }
  virtual Tarvo::TaskIDType taskID() { return answers.taskID(); }
  // Stores a text command; raises BadParameter for any other value and NotReady when the
  // text could not be written.
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void ShutdownHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // False when the file set dropped the text.
  bool Store(const std::string &text);

  TarvoFramework::IObjectBroker &broker;
  const LogtapProgramSettings &settings;
  TarvoFramework::Logger &logger;
  TarvoFramework::FileSet *fileSet;
  boost::shared_ptr<Tidings::RegistrarClient> registrarClient;
  // One write at a time, so that the file set's count of lost blocks tells whose it was.
  std::mutex storeMutex;
  TarvoFramework::SignalConnection shutdownConnection;
  const Tidings::PayloadDeviceAnswers answers;
};

} // namespace Logtap
} // namespace Brinewright
