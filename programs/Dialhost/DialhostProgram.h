#pragma once

#include "DialhostProgramSettings.h"

#include "DialhostLib/SCPExecutor.h"

#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/shared_ptr.hpp>

#include <mutex>

// The dial-up call-in program: it starts the call-in executor at once or with the first
// GPS sample that has a position and a time, requests a call-in on "CALLNOW", and stores
// the data sets that other programs announce under the storage root for the call-in to
// take. The servant body of IPingableCommandableWithEvents.
class DialhostProgram : public Brinewright::Tidings::EventTransceiver,
                        public Brinewright::TarvoFramework::ICommandableBase {
public:
  // The whole program: settings, logger, broker, servant and registration; returns the
  // exit status.
  static int Main(int argc, char **argv);

  // The broker and the settings outlive the program.
  DialhostProgram(Brinewright::TarvoFramework::IObjectBroker &broker,
                  DialhostProgramSettings &settings,
                  boost::shared_ptr<Brinewright::TarvoFramework::Logger> logger);
  // Drops the subscriptions, then shuts the executor down.
  ~DialhostProgram() override;

  using Brinewright::Tidings::EventTransceiver::Initialize;
  // Connects the GPS and new-file handlers, subscribes, and starts the executor at once
  // when the program is not to wait for GPS.
  void Initialize(CORBA::Object_ptr self) override;

  virtual CORBA::Double Ping();
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void GPSSampleHandler(Brinewright::Tidings::EventTransceiver &transceiver,
                        const Brinewright::Tidings::IEventBase &event);
  void NewFileAvailableHandler(Brinewright::Tidings::EventTransceiver &transceiver,
                               const Brinewright::Tidings::IEventBase &event);

  bool IsWaitingForGPS();

private:
  typedef std::lock_guard<std::mutex> Guard;

  void Log(Brinewright::TarvoFramework::Logger::LogType type, const std::string &text);
  // With the mutex held.
  void StartExecutor();
  // "OK", or the exception of the command table.
  void CallNow();

  Brinewright::TarvoFramework::IObjectBroker &broker;
  boost::shared_ptr<Brinewright::TarvoFramework::Logger> processLogger;
  const DialhostProgramSettings &settings;
  // Guards the flag and the executor: testing and clearing the flag and creating the
  // executor are one step.
  std::mutex mutex;
  bool waitingForGPS;
  Brinewright::TarvoFramework::SignalConnection gpsConnection;
  Brinewright::TarvoFramework::SignalConnection newFileConnection;
  boost::shared_ptr<Brinewright::DialhostLib::SCPExecutor> executor;
};
