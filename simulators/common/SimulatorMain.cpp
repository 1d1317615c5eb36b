/*
 * Gives the simulator mains their stop-signal handling, usage and failure reports, and a shared
 * count of records sent. Signals must be blocked before threads start and before AwaitStopSignal
 * takes one. RunSimulator does the blocking and turns on the record log before calling serve,
 * which decides how long the program runs.
 */
#include "SimulatorMain.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <iostream>
#include <mutex>
#include <pthread.h>
#include <typeinfo>

namespace Brinewright {
namespace Simulators {

namespace po = boost::program_options;

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

struct SentRecordLog {
  std::mutex mutex;
  std::string program; // empty: silent
  unsigned long sent = 0;
};

// Built on first use and shared by the whole process; its mutex keeps the count and the printed
// lines in step across threads.
SentRecordLog &SentRecords() {
  static SentRecordLog log;
  return log;
}

} // namespace

void LogSentRecords(const std::string &program) {
  SentRecordLog &log = SentRecords();
  std::lock_guard<std::mutex> hold(log.mutex);
  log.program = program;
}

void RecordSent() {
  SentRecordLog &log = SentRecords();
  std::lock_guard<std::mutex> hold(log.mutex);
  // The count advances only while a name is set, so records sent during silence are not numbered
  // later.
  if (!log.program.empty())
    std::cout << log.program << ": sent record " << ++log.sent << std::endl;
}

sigset_t BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

void AwaitStopSignal(const std::string &program) {
  const sigset_t signals = StopSignals();
  int signal = 0;
  sigwait(&signals, &signal);
  std::cout << program << ": stopped by signal " << signal << std::endl;
}

int RunSimulator(int argc, char *argv[], const po::options_description &options,
                 const std::function<void(const po::variables_map &)> &serve) {
  try {
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, options), values);
    if (values.count("help")) {
      std::cout << options << std::endl;
      return 0;
    }
    // Comes after the help check, so that a missing required option cannot turn "--help" into an
    // error.
    po::notify(values);
    BlockStopSignals();
    const std::string program = argv[0];
    // Without a slash, rfind returns npos and adding 1 wraps to 0, keeping the whole name;
    // "bin/Sim" gives "Sim".
    LogSentRecords(program.substr(program.rfind('/') + 1));
    serve(values);
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}

bool AsksForUsage(int argc, char *argv[], const std::string &usage) {
  if (argc != 2 || (std::string(argv[1]) != "--help" && std::string(argv[1]) != "-h"))
    return false;
  std::cout << usage << std::flush;
  return true;
}

int ReportFailure(const std::exception &e) {
  std::cerr << "\nCaught exception " << TarvoFramework::RunTimeTypeName(typeid(e)) << ": "
            << e.what() << std::endl;
  return 1;
}

} // namespace Simulators
} // namespace Brinewright
