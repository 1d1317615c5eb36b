// runcap2: runcap2 --timeout=SECONDS [--signal=N] [--debug] command [argument ...]
#include "RuncapProgram.h"
#include "TarvoFramework/stop/StopSignals.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <iostream>
#include <typeinfo>

namespace {

const char *const usage =
    "Usage: runcap2 --timeout=SECONDS [--signal=N] [--debug] COMMAND [ARG ...]\n"
    "runcap2 runs COMMAND with a time limit of SECONDS: its output passes through unchanged and "
    "its exit status is returned; at the limit it and everything it started are killed with "
    "signal N (default 9) and runcap2 exits with 1, as when runcap2 itself is ended (SIGTERM, "
    "SIGINT, a hang-up), which ends COMMAND too. --debug logs each step on standard "
    "output.\n";

} // namespace

int main(int argc, char **argv) {
  // The argument count can be zero, and then argv[0] is a null pointer that must not become a
  // string.
  const std::string self = argc > 0 ? argv[0] : "runcap2";
  // Only the first argument is looked at, so a --help further on still reaches the command.
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << usage << std::flush;
    return 0;
  }
  // Before anything else: the command ends with the tool, whatever ends it.
  Brinewright::TarvoFramework::StopSignals signals;
  signals.StopOnHangUp();
  runcap2::RuncapStop stop;
  // Declared after both objects it joins, so it is destroyed before either of them.
  const auto attached = signals.Attach(stop);
  try {
    runcap2::RuncapProgram program(argc, argv);
    program.SetOptions(program.GetArguments());
    // The program lives inside the try block, so it is gone before the stop that its run waits on.
    return program.RunProgram();
  } catch (const std::exception &e) {
    std::cerr << "\n"
              << self << " caught unhandled exception "
              << Brinewright::TarvoFramework::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
  } catch (...) {
    std::cerr << "\n" << self << " caught unhandled generic exception" << std::endl;
  }
  // Both handlers end up here, so a failure gives the same status as an expired limit.
  return 1;
}
