#pragma once

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/NamingService.h"

#include "all.hh"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Testing {

// A server program started for a test in its own directory, its output going to a log file
// there; ready once the name it advertises in the naming service answers as expected.
class ServingProcess {
public:
  const std::string &LogFile() const { return log_; }
  ChildProcess &Process() { return *process_; }

protected:
  // Whether the object bound to the name serves as expected.
  typedef std::function<bool(CORBA::Object_ptr)> Serves;

  // Starts words (with the ORB options of the naming service) in dir and waits until
  // {name, kind} serves; std::runtime_error naming what did not start, with its log, when
  // the program ends first or the deadline passes.
  ServingProcess(const std::string &what, const NamingService &naming, const std::string &dir,
                 const std::vector<std::string> &words, const std::string &logName,
                 const std::string &name, const std::string &kind, const Serves &serves);
  ~ServingProcess();

private:
  std::string log_;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace Brinewright::Testing
