#pragma once

#include "DialhostLib/DialhostSettings.h"

#include "SBDModemSimulator.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"

#include <memory>
#include <optional>
#include <string>

namespace Brinewright::DialhostLib {

// A daemon that reports a link and then runs until told to stop.
inline const char *const linkUp = "echo 'Using interface ppp0'\n"
                                  "echo 'Connect: ppp0 <--> /dev/ttyS99'\n"
                                  "echo 'local  IP address 10.64.64.64'\n"
                                  "echo 'remote IP address 10.112.112.112'\n";

// What a dial-up host needs around it in a test: the simulated modem, fake
// power verbs, a fake daemon and a stand-in sudo first on the search path
// (daemons and verbs are stopped through "sudo kill"), with short time-outs.
struct DialupRig {
  DialupRig() {
    simulator = std::make_unique<SBDSim::SBDModemSimulator>(dir.File("modem"));
    simulator->SetRegistrationSequence({2, 1});
    sudo.PassThrough();
    path.emplace("PATH", sudo.SearchPath());
    TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
    port.SetPortName(simulator->LinkPath().c_str());
    settings.SetSerialPortSettings(port);
    settings.SetPowerOnVerb(powerOn.Path());
    settings.SetPowerOffVerb(powerOff.Path());
    settings.SetPhoneNumber("0088160000500");
    settings.SetModemResponseTimeoutSeconds(0.5f);
    settings.SetSendTries(2);
    settings.SetModemRegistrationTimeoutSeconds(3);
    settings.SetDialupTimeoutSeconds(1);
    Daemon(std::string(linkUp) + "exec sleep 30\n");
  }

  void Daemon(const std::string &body) {
    settings.SetProtocolDaemonVerb(dir.Write("pppd", "#!/bin/sh\n" + body, 0755));
  }

  Testing::TempDir dir;
  std::unique_ptr<SBDSim::SBDModemSimulator> simulator;
  Testing::FakeCommand sudo{dir.Path(), "sudo"};
  Testing::FakeCommand powerOn{dir.Path(), "poweron"};
  Testing::FakeCommand powerOff{dir.Path(), "poweroff"};
  std::optional<Testing::ScopedEnv> path;
  DialhostSettings settings;
};

} // namespace Brinewright::DialhostLib
