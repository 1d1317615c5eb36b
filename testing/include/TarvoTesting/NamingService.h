#pragma once

#include "TarvoTesting/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Testing {

// A loopback TCP port that was free a moment ago.
int FreePort();

// The real omniNames on a free loopback port, its data and log in the given
// directory; stopped when the object goes away.
class NamingService {
public:
  explicit NamingService(const std::string &dir);
  ~NamingService();

  int Port() const { return port_; }
  // "corbaname::127.0.0.1:PORT"
  std::string Corbaname() const;
  // The ORB arguments that reach this naming service.
  std::vector<std::string> OrbArgs() const;
  // OrbArgs for a process that serves objects: also a loopback endpoint on a port the
  // system picks, so that parallel tests never share one.
  std::vector<std::string> ServerOrbArgs() const;
  // omniNames itself, for a test that stalls it.
  ChildProcess &Process() { return *process_; }

private:
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// The command line of a server program: its words, then naming.ServerOrbArgs().
std::vector<std::string> ServerCommand(std::vector<std::string> words, const NamingService &naming);

// argv-style holder for handing ORB arguments to CORBA::ORB_init and friends.
class ArgV {
public:
  explicit ArgV(const std::vector<std::string> &args);
  int &argc() { return argc_; }
  char **argv() { return ptrs_.data(); }

private:
  std::vector<std::string> store_;
  std::vector<char *> ptrs_;
  int argc_;
};

} // namespace Brinewright::Testing
