#pragma once

#include "RegistrarSettings.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/Logger.h"
#include "Tidings/registry/PayloadRegistry.h"
#include "Tidings/transport/EventTransceiver.h"

#include "all.hh"

#include <atomic>

// The servant body of IRegistrarProcess: maps the CORBA operations onto the
// payload registry and publishes its changes as registration events.
class Registrar : public Brinewright::TarvoFramework::ICommandableBase {
public:
  Registrar(Brinewright::TarvoFramework::IObjectBroker &broker, const RegistrarSettings &settings,
            Brinewright::TarvoFramework::Logger &logger);

  // Resolves the event manager. Publish only: the registry subscribes to
  // nothing, whatever the transceiver settings say, since its servant is no
  // event consumer.
  void Initialize();

  void Register(const Brinewright::Tarvo::PayloadDescription &description,
                CORBA::Boolean overwrite);
  void Unregister(const char *ior);
  Brinewright::Tarvo::BoardIDType defaultBoardID();
  Brinewright::Tarvo::PayloadDescriptionList *payloadDescriptions();
  CORBA::Double Ping();
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void FireRegistrationEvent(const std::string &eventName,
                             const Brinewright::TarvoFramework::PayloadDescription &entry);

private:
  // Fires the event; a failure is logged and goes no further, since the change it announces
  // has been made.
  void Announce(const std::string &eventName,
                const Brinewright::TarvoFramework::PayloadDescription &entry);
  void Log(Brinewright::TarvoFramework::Logger::LogType type, const std::string &text);

  Brinewright::TarvoFramework::IObjectBroker &broker;
  std::atomic<bool> stopAnnounceTold{false}; // the stop's one line on announcements
  Brinewright::TarvoFramework::Logger &logger;
  RegistrarSettings settings;
  Brinewright::Tidings::EventTransceiverSettings transceiverSettings;
  Brinewright::Tidings::EventTransceiver transceiver;
  Brinewright::Tidings::PayloadRegistry registry;
};
