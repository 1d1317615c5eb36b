// What the simulator programs' mains share.
#pragma once

#include <boost/program_options.hpp>

#include <csignal>
#include <exception>
#include <functional>
#include <string>

namespace Brinewright {
namespace Simulators {

// SIGINT and SIGTERM, blocked in this thread and every thread it starts after this, so that
// the program takes them by waiting (sigwait, sigtimedwait) rather than by a handler.
sigset_t BlockStopSignals();

// Waits for SIGINT or SIGTERM, blocked before, and says which on standard output:
// "<program>: stopped by signal <number>".
void AwaitStopSignal(const std::string &program);

// Says on standard output that the simulator sent its driver a record, one flushed line each:
// "<program>: sent record <n>", n counting from 1. A system test counts these lines against
// the records the driver kept. Silent until LogSentRecords turns it on, so that simulators a
// test drives in its own process say nothing.
void RecordSent();
void LogSentRecords(const std::string &program);

// The main of a simulator run until it is stopped: reads the command line by the options
// ("--help" prints them), blocks the stop signals, logs each record sent under the program's
// name, then serves with the values read. Returns
// the exit status: 1 after a failure, told on standard error as "<argv[0]>: <message>".
int RunSimulator(int argc, char *argv[], const boost::program_options::options_description &options,
                 const std::function<void(const boost::program_options::variables_map &)> &serve);

// Whether the command line is "--help" or "-h" alone, which a deliverable simulator answers
// with its usage on standard output (and status 0) before it makes any link or reads a file.
bool AsksForUsage(int argc, char *argv[], const std::string &usage);

// A deliverable simulator's main ends on an exception this way: an empty line, then "Caught
// exception", the exception's type and its message on standard error; returns the exit
// status 1.
int ReportFailure(const std::exception &e);

} // namespace Simulators
} // namespace Brinewright
