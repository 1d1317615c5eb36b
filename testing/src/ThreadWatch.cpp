/*
 * Uses /proc/self/task to find threads begun since a ThreadWatch was made, and to tell how often
 * one thread has blocked and whether it sleeps now. Threads are told apart by their kernel IDs.
 */
#include "TarvoTesting/ThreadWatch.h"

#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <fstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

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
  // Runs one thread to its end first, so that anything lasting that a first thread brings with it
  // belongs to the baseline.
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

std::vector<std::string> ThreadWatch::StartedIds() const {
  std::vector<std::string> started;
  for (const std::string &id : RunningThreads())
    if (before_.count(id) == 0)
      started.push_back(id);
  return started;
}

ThreadActivity ThreadActivity::Current() {
  // The kernel's ID, since that is what names the directories under /proc/self/task.
  return ThreadActivity(std::to_string(::syscall(SYS_gettid)));
}

long ThreadActivity::WakeUps() const {
  std::ifstream status("/proc/self/task/" + id_ + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      return std::stol(line.substr(line.find(':') + 1));
  // Reached when the thread has ended, as its status file is then gone.
  return -1;
}

bool ThreadActivity::Asleep() const {
  std::ifstream stat("/proc/self/task/" + id_ + "/stat");
  std::string text;
  std::getline(stat, text);
  // "id (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
  const std::size_t close = text.rfind(')');
  // In "7 (a) S 1" the last ')' is at 4 and the state at 6. A missing file leaves the text empty
  // and gives false.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

bool ThreadWatch::AllEnded() const {
  return WaitUntil([this] { return Started() == 0; }, std::chrono::seconds(10));
}

} // namespace Brinewright::Testing
