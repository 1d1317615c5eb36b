// The command line of Specstash: one operation name and its arguments.
#include "Program.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

const char *const Usage = "Expected operation name: COLLECT, GETMODE, NEXTPENDING, NOCOLLECTION, "
                          "REPORT, RESUME, ROLLFILES, SEND";

// How long a run waits for another run (which may be compressing or calling shore).
constexpr std::chrono::seconds LockDeadline{300};

// Holds an exclusive lock on a file in the start directory, so that two runs never move,
// archive or queue the same files at once.
class RunLock {
public:
  explicit RunLock(const std::string &path)
      : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd < 0)
      throw std::runtime_error("Failed to open the lock file " + path);
    const auto deadline = std::chrono::steady_clock::now() + LockDeadline;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::close(fd);
        throw std::runtime_error("Another Specstash run holds " + path);
      }
      // allowed-wait: a run-once tool; its lock poll has its own deadline
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~RunLock() { ::close(fd); }
  RunLock(const RunLock &) = delete;
  RunLock &operator=(const RunLock &) = delete;

private:
  int fd;
};

void NoArguments(const std::vector<std::string> &args, const std::string &operation) {
  if (!args.empty())
    throw std::runtime_error("Too many arguments for " + operation);
}

// Whether the command line is one this tool runs, judged before the settings are read: an
// unknown word prints the usage line, a known operation with the wrong count of arguments
// fails (std::runtime_error).
bool KnownOperation(const std::string &operation, const std::vector<std::string> &args) {
  if (operation == "SEND") {
    if (args.size() != 2)
      throw std::runtime_error("Incorrect number of arguments for SEND");
    return true;
  }
  const std::vector<std::string> known = {"COLLECT", "GETMODE", "NEXTPENDING", "NOCOLLECTION",
                                          "REPORT",  "RESUME",  "ROLLFILES"};
  if (std::find(known.begin(), known.end(), operation) == known.end())
    return false;
  NoArguments(args, operation);
  return true;
}

int Run(Program &program, const std::string &operation, const std::vector<std::string> &args) {
  const auto setMode = [&](Program::CollectionMode mode) {
    program.SetupStructure();
    if (program.SetCollectionMode(mode) == Program::NoCollection) {
      program.RollFilesToArchive();
      program.ConfigureTideboxToCollect();
    }
  };
  if (operation == "SEND") {
    const long first = Program::ConvertTimestamp(args[0]);
    const long second = Program::ConvertTimestamp(args[1]);
    program.SendFiles(first, second);
    return 0;
  }
  if (operation == "COLLECT")
    setMode(Program::Collect);
  else if (operation == "REPORT")
    setMode(Program::Report);
  else if (operation == "GETMODE")
    program.GetMode();
  else if (operation == "NEXTPENDING")
    return program.NextPending();
  else if (operation == "NOCOLLECTION")
    program.ConfigureNoCollection();
  else if (operation == "ROLLFILES")
    program.RollFiles();
  else if (operation == "RESUME") {
    program.SetupStructure();
    if (program.GetCollectionMode() != Program::NoCollection) {
      program.RollFilesToArchive();
      program.ConfigureTideboxToCollect();
    }
  }
  return 0;
}

} // namespace

int Program::main(int argc, char **argv) {
  ::tzset();
  try {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
      std::cout << Usage << "\n";
      return 0;
    }
    std::string operation = argv[1];
    std::transform(operation.begin(), operation.end(), operation.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (!KnownOperation(operation, args)) {
      std::cout << Usage << "\n";
      return 1;
    }
    Program program;
    const RunLock lock(program.startDir + "/Specstash.lock");
    return Run(program, operation, args);
  } catch (const std::exception &error) {
    std::cout << "\n" << error.what() << std::endl;
    return 1;
  }
}
