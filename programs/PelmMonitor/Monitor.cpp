#include "Monitor.h"

#include "ExceptionText.h"
#include "MonitorOperations.h"

#include "TarvoFramework/broker/ServerUsage.h"
#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/cmdtext/FindFileWithExecutable.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/filesets/FileSetLogger.h"
#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <getopt.h>
#include <iostream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <typeinfo>

namespace Brinewright {
namespace PelmMonitor {

using TarvoFramework::Logger;

namespace {

const std::string PelmMonitorConfig = "PelmMonitor-config.xml";

// How soon the process manager asks again after its time-out handling failed, so that the
// deadlines still due are retried rather than forgotten.
const int RetryAfterErrorMs = 1000;

// The command-line options: long name, short letter, whether an argument is required and
// the action chosen (NO_ACTION for the configuration option).
struct OptionEntry {
  const char *longName;
  char shortName;
  bool hasArgument;
  Monitor::Action action;
};

const OptionEntry OptionTable[] = {
    {"config", 'c', true, Monitor::NO_ACTION},
    {"dumpstate", 'u', false, Monitor::DUMPSTATE_ACTION},
    {"restart", 'r', true, Monitor::RESTART_ACTION},
    {"restartall", 'R', false, Monitor::RESTARTALL_ACTION},
    {"start", 's', true, Monitor::START_ACTION},
    {"stop", 't', true, Monitor::STOP_ACTION},
};

std::string TypeName(const std::exception &e) {
  return TarvoFramework::RunTimeTypeName(typeid(e));
}

// The exit text of a raw wait status and the state an ended service or killed process
// goes to.
std::string ExitText(int status, Monitor::EStates &newState) {
  std::ostringstream text;
  if (WIFSIGNALED(status)) {
    text << "SIGNALED[" << WTERMSIG(status) << "]";
    newState = Monitor::POST_EXEC_SIGNALED;
  } else if ((status & 0x7f) != 0) {
    text << "CODE=0x" << TarvoFramework::HexText(static_cast<unsigned>(status));
    newState = Monitor::POST_EXEC_CRASHED;
  } else if (WEXITSTATUS(status) == 0) {
    text << "EXITED";
    newState = Monitor::POST_EXEC_SUCCESS;
  } else {
    text << "FAILED(" << WEXITSTATUS(status) << ")";
    newState = Monitor::POST_EXEC_FAILED;
  }
  return text.str();
}

// SIGTERM and SIGINT, blocked in the calling thread (and the threads it starts later).
sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

bool IsPostExec(Monitor::EStates state) {
  return state == Monitor::POST_EXEC_CRASHED || state == Monitor::POST_EXEC_FAILED ||
         state == Monitor::POST_EXEC_SIGNALED || state == Monitor::POST_EXEC_SUCCESS;
}

} // namespace

Monitor::Monitor() = default;

Monitor::~Monitor() {
  // The threads call back into this object; they must end before its members do.
  try {
    ServerShutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Monitor::~Monitor caught " + TypeName(e) + " '" + e.what() + "'");
  }
}

// Program entry, options and settings.

int Monitor::Run(int argc, char **argv) {
  programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  SetSwitches(argc, argv);
  // Blocked before any thread starts (the log's among them), so that every thread
  // inherits the mask and only the server's wait takes them.
  if (action == SERVER_ACTION)
    BlockStopSignals();
  Config();
  if (action == SERVER_ACTION)
    RunServerConfiguration();
  return 0;
}

void Monitor::SetSwitches(int argc, char **argv) {
  std::string shortOptions;
  std::vector<option> longOptions;
  for (const OptionEntry &entry : OptionTable) {
    shortOptions += entry.shortName;
    if (entry.hasArgument)
      shortOptions += ':';
    longOptions.push_back({entry.longName, entry.hasArgument ? required_argument : no_argument,
                           nullptr, entry.shortName});
  }
  shortOptions += 'h';
  longOptions.push_back({"help", no_argument, nullptr, 'h'});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  auto longName = [](int code) -> std::string {
    for (const OptionEntry &entry : OptionTable)
      if (entry.action == code)
        return entry.longName;
    return std::to_string(code);
  };

  optind = 0; // a full restart of the parser, also for a second parse in one process
  for (;;) {
    const int letter = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
    if (letter == -1)
      break;
    if (letter == 'h')
      throw TarvoFramework::UsageExit(0, Usage());
    const OptionEntry *entry = nullptr;
    for (const OptionEntry &candidate : OptionTable)
      if (candidate.shortName == letter)
        entry = &candidate;
    if (entry == nullptr) {
      commandLineRefused = true;
      throw std::invalid_argument("Unknown option specified");
    }
    if (entry->action == NO_ACTION) {
      if (configFileGiven)
        throw std::invalid_argument("Cannot double-specify the configuration file");
      configFile = optarg;
      configFileGiven = true;
      continue;
    }
    if (action != NO_ACTION)
      throw std::invalid_argument("Cannot re-specify the action as '" +
                                  std::string(entry->longName) + "' when '" + longName(action) +
                                  "' was previously specified");
    action = entry->action;
    if (entry->hasArgument)
      actionArgument = optarg;
  }
  if (optind < argc) {
    commandLineRefused = true;
    throw std::invalid_argument("Unexpected token '" + std::string(argv[optind]) + "'");
  }
  if (action == NO_ACTION)
    action = SERVER_ACTION;
  configFile = configFileGiven ? DemystifyConfigFile(configFile) : GetDefaultConfigFile();
}

std::string Monitor::Usage() {
  return "Usage: PelmMonitor [--config FILE|DIR] [--dumpstate | --restart NAME | --restartall | "
         "--start NAME | --stop NAME]\n"
         "PelmMonitor: the process monitor, the root program of the payload computer; it starts "
         "the programs of its process list tier by tier and keeps them running. Settings from "
         "\"" +
         PelmMonitorConfig +
         "\" beside the executable, or the file (or the directory holding it) that --config "
         "names. It is no CORBA server and takes no ORB options.\n";
}

std::string Monitor::DemystifyConfigFile(const std::string &name) const {
  namespace fs = std::filesystem;
  std::error_code error;
  // Anything but a directory is loaded under the name given: settings the user did not
  // ask for must never stand in silently for a file that is missing.
  if (!fs::is_directory(name, error))
    return name;
  const std::string inside = (fs::path(name) / PelmMonitorConfig).string();
  if (fs::is_regular_file(inside, error))
    return inside;
  // Loading the directory itself could only fail, with a less helpful message.
  throw std::invalid_argument("The configuration directory '" + name + "' holds no " +
                              PelmMonitorConfig);
}

std::string Monitor::GetDefaultConfigFile() const {
  return TarvoFramework::FindFileWithExecutable(PelmMonitorConfig, programPath, false);
}

void Monitor::Config() {
  config.Load(configFile);
  logger.reset(TarvoFramework::FileSetLogger::CreateLogger(config.GetFileSetSettings(),
                                                           config.GetFileSetLoggerSettings()));
  procManager.SetLogger(logger);
}

// Server start-up and shutdown.

void Monitor::RunServerConfiguration() {
  // The children get a clear mask.
  const sigset_t stopSignals = BlockStopSignals();
  StartSupervision();
  try {
    StartProcesses();
    int signal = 0;
    while (::sigwait(&stopSignals, &signal) != 0) {
    }
    Log(Logger::LT_NOTICE, "Caught signal " + std::to_string(signal) + "; stopping every process");
    StopAllProcesses();
  } catch (...) {
    ServerShutdown();
    throw;
  }
  ServerShutdown();
}

void Monitor::StartSupervision() {
  ipc = boost::make_shared<IPCConnect>(config.GetIPCID(), logger);
  computeTimeConnection = procManager.SubscribeComputeTime(
      [this](ProcManager &manager, int &limit) { OnPManComputeTime(manager, limit); });
  reportsConnection = procManager.SubscribeReports(
      [this](ProcManager &manager, ProcInfoPtr procInfo, ProcManager::PMReport report) {
        OnPManReport(manager, procInfo, report);
      });
  procManager.Init();
  ipcRequestConnection = ipc->StartServer(
      [this](IPCConnect &connection, const std::string &request, std::string &response) {
        OnIPCRequest(connection, request, response);
      });
  Log(Logger::LT_NOTICE, "PelmMonitor serving; settings " + configFile + ", process list " +
                             config.GetProcessListPath());
}

void Monitor::StartProcesses() {
  InitProcMap();
  ResumeProcessesReadyToRun();
}

void Monitor::StopAllProcesses() {
  std::vector<ProcVector> tiers; // the highest first
  {
    Lock lock(mutex);
    stopping = true;
    for (auto tier = procsByTier.rbegin(); tier != procsByTier.rend(); ++tier)
      tiers.push_back(*tier->second);
  }
  const auto killTime = std::chrono::seconds(config.GetKillTimeSec());
  // The whole stop keeps the bound it had when every tier was signalled at once.
  const auto bound = std::chrono::steady_clock::now() + 2 * killTime;
  // A lower tier is signalled only once the higher ones have ended: the programs above still
  // call the event manager and the registry below them while they stop.
  std::size_t tier = 0;
  for (; tier < tiers.size(); ++tier) {
    const auto politeEnd = std::min(std::chrono::steady_clock::now() + killTime, bound);
    if (!StopTier(tiers[tier], SIGTERM, politeEnd) && !StopTier(tiers[tier], SIGKILL, bound))
      break;
  }
  if (tier == tiers.size())
    return;
  // The bound has passed: what is left of this tier and the ones below goes at once.
  ProcVector rest;
  for (; tier < tiers.size(); ++tier)
    rest.insert(rest.end(), tiers[tier].begin(), tiers[tier].end());
  if (!StopTier(rest, SIGKILL, std::chrono::steady_clock::now() + reapAfterBound))
    Log(Logger::LT_ERROR, "Processes of the process list remain after signal 9");
}

bool Monitor::StopTier(const ProcVector &procs, int signal,
                       std::chrono::steady_clock::time_point until) {
  const TarvoFramework::ProcessTree tree = ProcessSnapshot();
  std::ostringstream pids;
  std::vector<int> groups;
  for (const ProcPtr &proc : procs) {
    Lock lock(mutex);
    // One being killed has had its polite signal: a second would cut its stop short.
    if (signal == SIGTERM && proc->state == KILLING)
      continue;
    if (!AppendProcessInfo(proc, tree, pids) && proc->pid > 0 && GroupHasLiveProcess(proc->pid))
      pids << " -" << proc->pid;
    if (proc->pid > 0)
      groups.push_back(proc->pid);
    // Its end is then the stop's, not a failure that stops the tiers above.
    if (proc->state == PRE_EXEC || proc->state == EXEC_BEGIN || proc->state == EXECUTING)
      SetState(proc, KILLING, 0.0, false);
  }
  DoKill(pids.str(), signal, groups);
  // The process manager's thread reaps them meanwhile.
  while (!AllEnded(procs)) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    // allowed-wait: the monitor's own stop of every program, bounded by the kill time
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool Monitor::AllEnded(const ProcVector &procs) {
  const std::set<int> live = LiveProcessGroups();
  Lock lock(mutex);
  for (const ProcPtr &proc : procs)
    if (proc->procInfo || live.count(proc->pid) != 0)
      return false;
  return true;
}

void Monitor::StopLeftovers(const ProcPtr &proc, int signal) {
  int group;
  {
    Lock lock(mutex);
    group = proc->pid;
    if (group <= 0)
      return;
    if (!GroupHasLiveProcess(group)) {
      proc->pid = -1; // the number may now be given to another group
      return;
    }
  }
  Log(Logger::LT_WARNING, proc->procConfig->GetConfigName() + ": processes of group " +
                              std::to_string(group) + " remain; sending signal " +
                              std::to_string(signal));
  DoKill("-" + std::to_string(group), signal, {group});
}

void Monitor::ServerShutdown() {
  ipcRequestConnection.reset();
  computeTimeConnection.reset();
  reportsConnection.reset();
  if (ipc) {
    ipc->StopServer();
    ipc.reset();
  }
  procManager.Shutdown();
}

// The process table and start-up by tier.

std::string Monitor::ToString(EStates state) {
  static const char *const names[] = {"INITIAL",           "WAIT_TO_START",    "READY_TO_START",
                                      "PRE_EXEC",          "EXEC_BEGIN",       "EXECUTING",
                                      "POST_EXEC_CRASHED", "POST_EXEC_FAILED", "POST_EXEC_SIGNALED",
                                      "POST_EXEC_SUCCESS", "KILLING",          "DISABLED",
                                      "NO_START"};
  if (state >= INITIAL && state <= NO_START)
    return names[state];
  return std::to_string(static_cast<int>(state)) + "?";
}

bool Monitor::SetState(const ProcPtr &proc, EStates state, double timeoutSec, bool force) {
  Lock lock(mutex);
  if (!force && proc->state == state)
    return false;
  std::ostringstream line;
  line << proc->procConfig->GetConfigName() << ": " << ToString(proc->state) << " -> "
       << ToString(state);
  proc->state = state;
  if (timeoutSec == 0.0) {
    proc->deadline = 0;
  } else {
    proc->deadline = TarvoFramework::GetSystemUpTimeSecondsDouble() + timeoutSec;
    line << " " << timeoutSec << "s";
  }
  Log(Logger::LT_INFO, line.str());
  return true;
}

void Monitor::JudgeEntry(const ProcPtr &proc) {
  const ProcConfig &entry = *proc->procConfig;
  const std::string &name = entry.GetConfigName();
  const std::string directory = entry.GetStartDirectory(true);
  std::error_code error;
  bool nilCommand = false;
  for (const ProcConfig::CommandPtr &command : entry.GetCommands())
    nilCommand = nilCommand || !command;

  if (!std::filesystem::is_directory(directory, error)) {
    Log(Logger::LT_ERROR, name + ": the start directory (" + directory +
                              ") does not exist; the configuration will be disabled");
    SetState(proc, DISABLED, 0.0, false);
  } else if (std::filesystem::symlink_status(std::filesystem::path(directory) / ".disabled", error)
                 .type() != std::filesystem::file_type::not_found) {
    Log(Logger::LT_ERROR,
        name + ": " + directory + "/.disabled exists; the configuration will be disabled");
    SetState(proc, DISABLED, 0.0, false);
  } else if (entry.GetCommands().empty()) {
    Log(Logger::LT_ERROR, name + ": the command list is empty; the configuration will be disabled");
    SetState(proc, DISABLED, 0.0, false);
  } else if (nilCommand) {
    Log(Logger::LT_ERROR,
        name + ": the command list holds an empty entry; the configuration will be disabled");
    SetState(proc, DISABLED, 0.0, false);
  } else if (!entry.GetAutoStart()) {
    Log(Logger::LT_WARNING, name + ": not configured to start up automatically");
    SetState(proc, NO_START, 0.0, false);
  } else {
    Log(Logger::LT_DEBUG, name + ": ready to start");
    SetState(proc, READY_TO_START, 0.0, false);
  }
}

void Monitor::InitProcMap() {
  Lock lock(mutex);
  procsByName.clear();
  const MonitorConfig2::Processes &entries = config.GetProcConfigs();
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const MonitorConfig2::ProcConfigPtr &entry = entries[position];
    if (!entry) {
      Log(Logger::LT_ERROR, "Entry " + std::to_string(position + 1) +
                                " of the process list is empty (nil); it is skipped");
      continue;
    }
    auto proc = boost::make_shared<Proc>();
    proc->procConfig = entry;
    JudgeEntry(proc);

    const std::string &name = entry->GetConfigName();
    if (procsByName.count(name) != 0) {
      Log(Logger::LT_DEBUG, name + ": duplicate configuration name");
      throw std::runtime_error("Duplicate configuration name: " + name);
    }
    procsByName[name] = proc;
    if (entry->GetTierNumber() < 0)
      throw std::runtime_error("Cannot assign a tier number less than zero (for config name " +
                               name + ")");
    boost::shared_ptr<ProcVector> &tier = procsByTier[entry->GetTierNumber()];
    if (!tier)
      tier = boost::make_shared<ProcVector>();
    tier->push_back(proc);
  }
}

void Monitor::ResumeProcessesReadyToRun() {
  // Collecting and starting under one hold of the lock: two passes (the main thread's
  // first one and one on the process manager's thread) must not both start an entry.
  Lock lock(mutex);
  if (stopping)
    return;
  bool ready = false;
  bool first = true;
  int currentTier = -1;
  ProcVector toStart;
  for (const auto &tierEntry : procsByTier) {
    for (const ProcPtr &proc : *tierEntry.second) {
      const int tier = proc->procConfig->GetTierNumber();
      const std::string text = "Tier:" + std::to_string(tier) +
                               " Config:" + proc->procConfig->GetConfigName() +
                               " State:" + ToString(proc->state);
      if (tier != currentTier) {
        if (!ready && !first) {
          Log(Logger::LT_DEBUG, text + " -- exiting loop");
          break;
        }
        Log(Logger::LT_DEBUG, text + " -- tier ready");
        ready = true;
        first = false;
        currentTier = tier;
      }
      switch (proc->state) {
      case EXECUTING:
        break;
      case DISABLED:
        if (!proc->procConfig->GetOptionalIfDisabled())
          ready = false;
        break;
      case READY_TO_START:
        toStart.push_back(proc);
        proc->commandIndex = 0;
        ready = ready && proc->procConfig->GetStartupTime() == 0;
        break;
      default:
        Log(Logger::LT_DEBUG, text + " -- tier not ready");
        ready = false;
        break;
      }
    }
  }
  for (const ProcPtr &proc : toStart)
    StartProcess(proc);
}

void Monitor::StartProcess(const ProcPtr &proc) {
  Lock lock(mutex);
  if (proc->state != READY_TO_START && proc->state != PRE_EXEC)
    return;
  const ProcConfig &entry = *proc->procConfig;
  const ProcConfig::Commands &commands = entry.GetCommands();
  const int count = static_cast<int>(commands.size());
  const int index = proc->commandIndex;
  if (index + 1 == count) {
    if (entry.GetStartupTime() == 0)
      SetState(proc, EXECUTING, 0.0, false);
    else
      SetState(proc, EXEC_BEGIN, entry.GetStartupTime(), false);
  } else if (index >= count || index < 0) {
    Log(Logger::LT_ERROR, "Invalid call to StartProc for configuration " + entry.GetConfigName() +
                              " at command index " + std::to_string(index));
    return;
  } else {
    proc->state = PRE_EXEC;
  }

  // A program must never run beside what its last run left behind.
  if (index == 0)
    StopLeftovers(proc, SIGKILL);
  const ProcCmdConfig &command = *commands[index];
  const std::string launchText =
      "configuration " + entry.GetConfigName() + " command '" + command.GetCommandLine() + "'";
  Log(Logger::LT_INFO, "Launching " + launchText);
  try {
    const std::string directory = entry.GetStartDirectory(true);
    proc->procInfo =
        directory.empty()
            ? procManager.Launch(command.GetCommandLine(), command.GetUseShell())
            : procManager.Launch(command.GetCommandLine(), directory, command.GetUseShell());
    proc->command = command.GetCommandLine();
    proc->pid = -1;
    ++proc->commandIndex;
    return;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Caught " + TypeName(e) + " (" + e.what() + ") while launching " + launchText);
  } catch (...) {
    // Two blanks before "while": the line's fixed form.
    Log(Logger::LT_ERROR, "Caught unspecified exception  while launching " + launchText);
  }
  proc->state = DISABLED;
  KillTierDependents(entry.GetTierNumber());
}

// Process ending, kill sequence, respawn and time-outs.

std::string Monitor::DescribeReport(const ProcPtr &proc, const ProcInfoPtr &procInfo) const {
  return std::to_string(proc->procConfig->GetTierNumber()) + " " +
         proc->procConfig->GetConfigName() + "[" + ToString(proc->state) + "] " +
         std::to_string(proc->commandIndex) + " '" + procInfo->command + "'";
}

// Nothing may leave the process manager's slots: an exception would skip the rest of the
// supervision, and no later report or deadline might ever come to resume it.
void Monitor::OnPManReport(ProcManager &, ProcInfoPtr procInfo, ProcManager::PMReport report) {
  bool work = true;
  try {
    work = ActOnReport(procInfo, report);
  } catch (...) {
    LogCaught("OnPManReport");
  }
  if (!work)
    return;
  try {
    WorkStates();
  } catch (...) {
    LogCaught("WorkStates");
  }
}

bool Monitor::ActOnReport(const ProcInfoPtr &procInfo, ProcManager::PMReport report) {
  // An unlaunched record is no child; but a launch that failed before the fork is reported
  // with one, and its entry must not be left counting as running.
  if (!procInfo || (procInfo->dummy && report != ProcManager::LAUNCH_FAILED))
    return false;
  Lock lock(mutex);
  const ProcPtr proc = FindProc(procInfo);
  if (!proc) {
    Log(Logger::LT_WARNING, ProcManager::ToString(report) + ": no proc info found for pid=" +
                                std::to_string(procInfo->pid) + " cmd='" + procInfo->command + "'");
    return false;
  }
  const std::string description = DescribeReport(proc, procInfo);

  if (report == ProcManager::LAUNCHED) {
    Log(Logger::LT_INFO, "LAUNCHED " + description);
    proc->pid = procInfo->pid;
  } else if (report == ProcManager::LAUNCH_FAILED) {
    Log(Logger::LT_ERROR, "LAUNCH_FAILED " + description + ": " + procInfo->output);
    proc->procInfo.reset();
    lock.unlock();
    SetState(proc, DISABLED, 0.0, false);
  } else if (report == ProcManager::COMPLETE) {
    proc->procInfo.reset();
    EStates endState = POST_EXEC_CRASHED;
    const std::string exitText = ExitText(procInfo->exitStatus, endState);
    enum { NOTHING, NEXT_COMMAND, PREPARATION_FAILED, ENDED } next = NOTHING;
    bool error = false;
    switch (proc->state) {
    case PRE_EXEC:
      next = endState == POST_EXEC_SUCCESS ? NEXT_COMMAND : PREPARATION_FAILED;
      error = next == PREPARATION_FAILED;
      break;
    case EXEC_BEGIN:
    case EXECUTING:
      next = ENDED;
      error = true;
      break;
    case KILLING:
      next = ENDED;
      break;
    default:
      break;
    }
    {
      std::ostringstream line;
      line << "COMPLETE " << exitText << " " << (procInfo->endTime - procInfo->startTime) << "s "
           << description;
      Log(error ? Logger::LT_ERROR : Logger::LT_INFO, line.str());
    }
    const int tier = proc->procConfig->GetTierNumber();
    lock.unlock();
    // What the command started dies with it; a preparatory command that succeeded may
    // leave a daemon on purpose.
    if (next != NEXT_COMMAND)
      StopLeftovers(proc, SIGTERM);
    switch (next) {
    case PREPARATION_FAILED:
      SetState(proc, DISABLED, 0.0, false);
      KillTierDependents(tier);
      break;
    case ENDED:
      SetState(proc, endState, 0.0, false);
      KillTierDependents(tier);
      break;
    case NEXT_COMMAND:
      StartProcess(proc);
      break;
    case NOTHING:
      break;
    }
  }
  return true;
}

void Monitor::KillTierDependents(int tier) {
  Log(Logger::LT_INFO, "Killing dependents of tier " + std::to_string(tier));
  ProcVector dependents;
  {
    Lock lock(mutex);
    for (auto it = procsByTier.upper_bound(tier); it != procsByTier.end(); ++it)
      dependents.insert(dependents.end(), it->second->begin(), it->second->end());
  }
  const TarvoFramework::ProcessTree tree = ProcessSnapshot();
  std::ostringstream pids;
  std::vector<int> groups;
  for (const ProcPtr &proc : dependents)
    if (const int pid = Kill(proc, tree, pids))
      groups.push_back(pid);
  DoKill(pids.str(), SIGTERM, groups);
}

int Monitor::Kill(const ProcPtr &proc, const TarvoFramework::ProcessTree &tree,
                  std::ostringstream &pids) {
  Lock lock(mutex); // the state is read on the caller's thread
  if (proc->state != PRE_EXEC && proc->state != EXEC_BEGIN && proc->state != EXECUTING)
    return 0;
  AppendProcessInfo(proc, tree, pids);
  Log(Logger::LT_INFO, "Killing " + proc->procConfig->GetConfigName());
  SetState(proc, KILLING, config.GetKillTimeSec(), false);
  return proc->procInfo && proc->pid > 0 ? proc->pid : 0;
}

namespace {

// A wait status as a reader wants it: "exit status 127 (the command could not be run)".
std::string WaitStatusText(int status) {
  if (WIFSIGNALED(status))
    return "ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status))
    return "wait status " + std::to_string(status);
  const int code = WEXITSTATUS(status);
  return "exit status " + std::to_string(code) +
         (code == 127 ? " (the command could not be run)" : "");
}

} // namespace

void Monitor::DoKill(const std::string &pids, int signal, const std::vector<int> &ownGroups) {
  std::vector<std::string> arguments;
  {
    std::istringstream ids(pids);
    std::string id;
    while (ids >> id)
      arguments.push_back(id);
  }
  if (arguments.empty())
    return;
  std::vector<std::string> command =
      TarvoFramework::CmdLineParser(config.GetKillCommand()).GetTokens();
  command.push_back("-" + std::to_string(signal));
  command.push_back("--"); // the process groups are negative ids
  command.insert(command.end(), arguments.begin(), arguments.end());

  std::string text;
  for (const std::string &word : command)
    text += (text.empty() ? "" : " ") + word;
  Log(Logger::LT_DEBUG, "DoKill: " + text);
  // A kill command that hangs (a sudo stuck on its directory service) must not stop the
  // supervision: it gets the kill time, and then the monitor signals its own children.
  const TarvoFramework::ProcessRunner::Result result =
      TarvoFramework::ProcessRunner().Run(command, std::chrono::seconds(config.GetKillTimeSec()));
  const bool failed = !result.Succeeded();
  if (result.ending == TarvoFramework::ProcessRunner::Ending::Exited ||
      result.ending == TarvoFramework::ProcessRunner::Ending::Signalled) {
    if (failed)
      Log(Logger::LT_ERROR, "DoKill: kill command returned " + std::to_string(result.waitStatus) +
                                " (" + WaitStatusText(result.waitStatus) + ")");
  } else {
    Log(Logger::LT_ERROR, "DoKill: kill command " + result.Describe());
  }
  if (!failed || ownGroups.empty())
    return;
  std::string groups;
  for (const int group : ownGroups) {
    if (group <= 0)
      continue;
    groups += " -" + std::to_string(group);
    ::kill(-group, signal);
  }
  Log(Logger::LT_WARNING,
      "DoKill: signal " + std::to_string(signal) + " sent to the process groups" + groups);
}

std::optional<Monitor::DueKill> Monitor::HandleTimeout(const ProcPtr &proc) {
  Lock lock(mutex);
  switch (proc->state) {
  case EXEC_BEGIN:
    SetState(proc, EXECUTING, 0.0, false);
    break;
  case WAIT_TO_START:
    SetState(proc, READY_TO_START, 0.0, false);
    break;
  case KILLING: {
    const TarvoFramework::ProcessTree tree = ProcessSnapshot();
    std::ostringstream pids;
    AppendProcessInfo(proc, tree, pids);
    // Still being killed, with no deadline: no other path signals or restarts it meanwhile,
    // and its end is reaped on this thread, after the kill, so its ids stay its own.
    proc->deadline = 0;
    return DueKill{proc, pids.str(), proc->procInfo ? proc->pid : 0};
  }
  default:
    break;
  }
  return std::nullopt;
}

int Monitor::HandleTimeoutsComputeNextTime() {
  Lock lock(mutex);
  for (;;) {
    const double now = TarvoFramework::GetSystemUpTimeSecondsDouble();
    int result = -1;
    bool handled = false;
    std::vector<DueKill> kills;
    for (const auto &tierEntry : procsByTier) {
      for (const ProcPtr &proc : *tierEntry.second) {
        if (proc->deadline == 0)
          continue;
        const double remaining = proc->deadline - now;
        if (remaining <= 0) {
          if (std::optional<DueKill> kill = HandleTimeout(proc))
            kills.push_back(std::move(*kill));
          handled = true;
          continue;
        }
        const int milliseconds = static_cast<int>(std::ceil(remaining * 1000.0));
        if (result == -1 || milliseconds < result)
          result = milliseconds;
      }
    }
    if (!kills.empty()) {
      // The kill command may take the whole kill time: the requests and the monitor's stop
      // are not held up meanwhile.
      lock.unlock();
      for (const DueKill &kill : kills)
        DoKill(kill.pids, SIGKILL, {kill.group});
      lock.lock();
      // The next kill time counts from the kill's end: from its start, a kill command slower
      // than the kill time would be run again at once, for ever, and the ended child never
      // reaped.
      for (const DueKill &kill : kills)
        if (kill.proc->state == KILLING && kill.proc->deadline == 0)
          SetState(kill.proc, KILLING, config.GetKillTimeSec(), true);
    }
    if (!handled)
      return result;
    WorkStates();
  }
}

void Monitor::OnPManComputeTime(ProcManager &, int &timeLimitMs) {
  try {
    timeLimitMs = HandleTimeoutsComputeNextTime();
  } catch (...) {
    LogCaught("OnPManComputeTime");
    timeLimitMs = RetryAfterErrorMs;
    return;
  }
  if (timeLimitMs != -1)
    Log(Logger::LT_DEBUG, "OnPManComputeTimeout=" + std::to_string(timeLimitMs));
}

void Monitor::WorkStates() {
  PostExecutionProcessesToStartup();
  ResumeProcessesReadyToRun();
}

void Monitor::PostExecutionProcessesToStartup() {
  Lock lock(mutex);
  for (const auto &entry : procsByName)
    if (entry.second->state == KILLING)
      return;
  const int respawnTime = config.GetRespawnTimeSec();
  for (const auto &entry : procsByName) {
    if (!IsPostExec(entry.second->state))
      continue;
    if (respawnTime == 0)
      SetState(entry.second, READY_TO_START, 0.0, false);
    else
      SetState(entry.second, WAIT_TO_START, respawnTime, false);
  }
}

Monitor::ProcPtr Monitor::FindProc(const ProcInfoPtr &procInfo) {
  Lock lock(mutex);
  for (const auto &tierEntry : procsByTier)
    for (const ProcPtr &proc : *tierEntry.second)
      if (proc->procInfo == procInfo)
        return proc;
  return ProcPtr();
}

TarvoFramework::ProcessTree Monitor::TakeProcessSnapshot() {
  return TarvoFramework::ProcessTree(true, false);
}

TarvoFramework::ProcessTree Monitor::ProcessSnapshot() {
  try {
    return TakeProcessSnapshot();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Could not read the process table (" + TypeName(e) + " '" + e.what() +
                              "'); signalling the supervised processes only");
    return TarvoFramework::ProcessTree(false, false);
  }
}

bool Monitor::AppendProcessInfo(const ProcPtr &proc, const TarvoFramework::ProcessTree &tree,
                                std::ostringstream &pids) {
  // The handed-over pid: the record's own fields change on the process manager's thread.
  Lock lock(mutex);
  return proc->procInfo && PelmMonitor::AppendProcessIds(proc->pid, tree, pids);
}

// The control socket.

void Monitor::OnIPCRequest(IPCConnect &, const std::string &request, std::string &response) {
  Lock lock(mutex);
  AnswerIPCRequest(logger, request, response);
}

void Monitor::ShowAll(std::ostream &out) {
  Lock lock(mutex);
  const double now = TarvoFramework::GetSystemUpTimeSecondsDouble();
  for (const auto &tierEntry : procsByTier) {
    for (const ProcPtr &proc : *tierEntry.second) {
      out << "Tier:" << proc->procConfig->GetTierNumber()
          << " Config:" << proc->procConfig->GetConfigName() << " State:" << ToString(proc->state);
      if (proc->deadline != 0)
        out << " T/O:" << std::max(0.0, proc->deadline - now);
      if (proc->procInfo)
        out << " Pid:" << proc->pid << " Cmd:" << proc->command;
      out << std::endl;
    }
  }
}

void Monitor::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked log(logger);
  log->Write(type, text.c_str());
}

void Monitor::LogCaught(const std::string &where) {
  const std::string cause = DescribeCurrentException();
  // Logging is what failed, perhaps: then standard error is all that is left.
  try {
    Log(Logger::LT_ERROR, where + " caught " + cause + "; supervision goes on");
  } catch (...) {
    std::cerr << where << " caught " << cause << std::endl;
  }
}

} // namespace PelmMonitor
} // namespace Brinewright
