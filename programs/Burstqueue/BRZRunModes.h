#pragma once

#include "DialhostLib/SBDModemSettings.h"

#include <string>

namespace Brinewright {
namespace Burstqueue {

// The three ways the program runs, chosen by its first argument. Each takes
// the argument count and list it is given and ends with its exit status.

// The server: "Burstqueue-config.xml" from the working directory, the program
// object behind the ISensorWithEvents tie, served until the broker shuts down.
// Takes the whole command line (ORB options included).
class CORBAServer {
public:
  CORBAServer(int argc, char **argv) : argc(argc), argv(argv) {}
  int Run();

private:
  int argc;
  char **argv;
};

// A one-shot check of an SBD modem, printed on standard output. The first
// argument, if any, is the modem's serial device.
class Test {
public:
  Test(int argc, char **argv);
  int Run();

private:
  std::string device;
};

// The session engine alone with built-in settings, for watching a modem's
// sessions in the log; runs until the process is killed (it has no stop of its
// own to end it).
class ListenToMessages {
public:
  ListenToMessages(int argc, char **argv);
  void Run();

private:
  std::string device;
};

// The modem settings of the test and listen modes on the given device.
DialhostLib::SBDModemSettings BenchModemSettings(const std::string &device);

} // namespace Burstqueue
} // namespace Brinewright
