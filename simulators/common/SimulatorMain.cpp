#include "SimulatorMain.h"
#include "TarvoFramework/RunTimeTypeName.h"

#include <iostream>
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

} // namespace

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
    po::notify(values);
    BlockStopSignals();
    serve(values);
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}

int ReportFailure(const std::exception &e) {
  std::cerr << "\nCaught exception " << TarvoFramework::RunTimeTypeName(typeid(e)) << ": "
            << e.what() << std::endl;
  return 1;
}

} // namespace Simulators
} // namespace Brinewright
