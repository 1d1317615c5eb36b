#include "TarvoTesting/ThreadWatch.h"

#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <thread>

namespace Brinewright::Testing {

namespace {

std::set<std::string> RunningThreads() {
  std::set<std::string> ids;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

} // namespace

ThreadWatch::ThreadWatch() {
  std::thread([] {}).join();
  before_ = RunningThreads();
}

std::size_t ThreadWatch::Started() const {
  const std::set<std::string> now = RunningThreads();
  std::size_t started = 0;
  for (const std::string &id : now)
    started += before_.count(id) == 0;
  return started;
}

bool ThreadWatch::AllEnded() const {
  return WaitUntil([this] { return Started() == 0; }, std::chrono::seconds(10));
}

} // namespace Brinewright::Testing
