#pragma once

#include "IPCConnect.h"
#include "MonitorConfig.h"
#include "ProcInfo.h"
#include "ProcManager.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/ProcessTree.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

// The process monitor: reads the process list and keeps every program of it running.
// Entries start tier by tier in ascending tier number, a tier only when every tier below
// it is ready; each entry runs its commands one after the other, the last being the
// long-running service. When a program ends, every program of the strictly higher tiers
// is stopped (signal 15, then 9 every kill time); once none is being stopped any more the
// ended ones wait out the respawn time and start again from their first command.
//
// Every command runs in a process group of its own, which is stopped when the command
// ends or is killed, so that nothing it started outlives it; SIGTERM or SIGINT stops every
// program of the list, the highest tier first, before the monitor ends.
//
// Threads and locks:
// - The main thread reads the options and settings, makes the first start pass, then waits
//   for SIGTERM or SIGINT.
// - The process manager's thread forks and reaps every child and fires every report and
//   time-out; the later start passes run there.
// - The control socket's listener thread answers the requests.
// mutex (recursive) guards the process table; the process manager's state lock guards its
// thread pointer and stop flag (see ProcManager).
// The one order: mutex, then the process manager's state lock and its launch queue's lock,
// then the logger's lock. The process manager fires its slots with none of its own locks
// held, so a slot may take mutex; the manager is shut down (its thread joined) without mutex.
class Monitor : private boost::noncopyable {
public:
  enum EStates : std::int32_t {
    INITIAL = 0,            // record just made, not yet judged
    WAIT_TO_START = 1,      // ended; waits out the respawn time
    READY_TO_START = 2,     // the next start pass may start it
    PRE_EXEC = 3,           // a preparatory command (all but the last) runs
    EXEC_BEGIN = 4,         // the service runs; its start-up time has not yet passed
    EXECUTING = 5,          // the service runs and counts as up
    POST_EXEC_CRASHED = 6,  // ended with a status that is neither an exit nor a signal
    POST_EXEC_FAILED = 7,   // ended with a non-zero exit code
    POST_EXEC_SIGNALED = 8, // ended by a signal
    POST_EXEC_SUCCESS = 9,  // ended with exit code 0
    KILLING = 10,           // being stopped because a process of a lower tier ended
    DISABLED = 11,          // not started again during this run
    NO_START = 12           // its entry says it is not started automatically
  };

  // The action chosen on the command line; only the server does any work.
  enum Action {
    NO_ACTION = 0,
    DUMPSTATE_ACTION = 1,
    RESTART_ACTION = 3,
    RESTARTALL_ACTION = 4,
    START_ACTION = 5,
    SERVER_ACTION = 6,
    STOP_ACTION = 7
  };

  // One entry of the process list with its supervision state; guarded by the mutex.
  struct Proc {
    EStates state = INITIAL;
    double deadline = 0;  // system up-time at which the state times out; 0: none
    int commandIndex = 0; // the next command to launch
    boost::shared_ptr<ProcConfig> procConfig;
    ProcInfoPtr procInfo; // the command now running; empty when none runs
    // Copies of the record's fields, which only the process manager's thread may read
    // unguarded: the command handed over at the launch request, the process id at the
    // launch report. The id is also the command's process group and is kept after its
    // end, so that what the command left running can still be stopped.
    std::string command;
    int pid = -1;
  };
  using ProcPtr = boost::shared_ptr<Proc>;
  using ProcVector = std::vector<ProcPtr>;

  Monitor();
  virtual ~Monitor();

  // Parses the command line, loads the settings and, for the server action, supervises
  // until the process is killed. Errors are exceptions.
  int Run(int argc, char **argv);
  // std::invalid_argument for an unknown option, a missing argument, a second
  // configuration option or action, and a left-over argument.
  // --help throws TarvoFramework::UsageExit with status 0 and the usage; a refused command
  // line sets CommandLineRefused before it throws.
  void SetSwitches(int argc, char **argv);
  // What the program is, its command line and where its settings come from.
  static std::string Usage();
  bool CommandLineRefused() const { return commandLineRefused; }
  // Loads the settings and the process list and creates the log.
  void Config();
  // The settings file a --config argument names: the file itself, the settings file in
  // that directory (std::invalid_argument when it holds none), or for a path that does
  // not exist the default file.
  std::string DemystifyConfigFile(const std::string &name) const;
  // "PelmMonitor-config.xml" in the working directory, else beside the executable, else
  // the bare name.
  std::string GetDefaultConfigFile() const;
  // StartSupervision, StartProcesses, then waits for SIGTERM or SIGINT and stops every
  // process it started.
  void RunServerConfiguration();
  // The control socket and the process manager with the supervision's slots.
  void StartSupervision();
  // Builds the process table and runs the first start pass.
  void StartProcesses();
  // Stops the control socket and the process manager; starts or stops no process.
  void ServerShutdown();
  // Starts nothing more and stops every process of the list with its group, tier by tier from
  // the highest, a tier once every higher one has ended: signal 15, then 9 to what of the
  // tier is left after the kill time (counted from its kill command's start). The whole stop
  // is bounded by two kill times: what is left then, of any tier, gets signal 9 at once.
  void StopAllProcesses();

  static std::string ToString(EStates state);
  // The one way in which a state changes: logs "<name>: <OLD> -> <NEW>" (with " <t>s" for
  // a time-out) and sets the deadline. Without force, the present state is left alone.
  bool SetState(const ProcPtr &proc, EStates state, double timeoutSec, bool force);
  // Builds the table from the process list. std::runtime_error for a duplicate name or a
  // negative tier.
  void InitProcMap();
  // One start pass (the tier rule).
  void ResumeProcessesReadyToRun();
  // Launches the entry's next command.
  void StartProcess(const ProcPtr &proc);

  // The process manager's slots, on its thread.
  void OnPManReport(ProcManager &manager, ProcInfoPtr procInfo, ProcManager::PMReport report);
  void OnPManComputeTime(ProcManager &manager, int &timeLimitMs);
  // Acts on every passed deadline; returns the milliseconds to the next one, or -1.
  int HandleTimeoutsComputeNextTime();
  // The SIGKILL due for an entry whose polite kill ran out: run without the mutex.
  struct DueKill {
    ProcPtr proc;
    std::string pids;
    int group;
  };
  // Acts on the entry's passed deadline; a kill it only prepares, with the entry's deadline
  // cleared while the kill runs.
  std::optional<DueKill> HandleTimeout(const ProcPtr &proc);
  void WorkStates();
  // The respawn rule: once nothing is being killed, every ended entry waits to start.
  void PostExecutionProcessesToStartup();
  // Stops every running process of the strictly higher tiers with one kill command.
  void KillTierDependents(int tier);
  // The pid of the child it marked for killing, 0 when it was not running.
  int Kill(const ProcPtr &proc, const TarvoFramework::ProcessTree &tree, std::ostringstream &pids);
  // Runs the kill command with "-<signal>" and the ids of the text, without a shell, through
  // the command runner within the kill time. When the command fails or does not end in that
  // time, the monitor signals the process groups of its own children it names in ownGroups
  // itself, so that a broken or hung kill command never leaves a tier running.
  void DoKill(const std::string &pids, int signal, const std::vector<int> &ownGroups);
  ProcPtr FindProc(const ProcInfoPtr &procInfo);
  bool AppendProcessInfo(const ProcPtr &proc, const TarvoFramework::ProcessTree &tree,
                         std::ostringstream &pids);

  void OnIPCRequest(IPCConnect &connection, const std::string &request, std::string &response);
  // One line per entry: tier, name, state, time left, pid and command.
  void ShowAll(std::ostream &out);

  int GetAction() const { return action; }
  const std::string &GetActionArgument() const { return actionArgument; }
  const std::string &GetConfigFile() const { return configFile; }
  const MonitorConfig &GetConfig() const { return config; }
  boost::shared_ptr<TarvoFramework::Logger> GetLogger() const { return logger; }

protected:
  // The process table that a kill command is built from; tests replace it.
  virtual TarvoFramework::ProcessTree TakeProcessSnapshot();

private:
  using Lock = boost::unique_lock<boost::recursive_mutex>;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // Logs the exception being handled at LT_ERROR; call only inside a catch block.
  void LogCaught(const std::string &where);
  // TakeProcessSnapshot, or an empty table when it fails: the kill command then still
  // names every supervised child, only not what the child started.
  TarvoFramework::ProcessTree ProcessSnapshot();
  // The report's part of OnPManReport; false when WorkStates need not follow.
  bool ActOnReport(const ProcInfoPtr &procInfo, ProcManager::PMReport report);
  void JudgeEntry(const ProcPtr &proc);
  // Signals what remains in the process group of the entry's last command, if anything.
  void StopLeftovers(const ProcPtr &proc, int signal);
  bool AllEnded(const ProcVector &procs);
  // Sends the signal to the entries' processes and groups (signal 15 spares those being
  // killed already, and marks the others as being killed); true once all have ended, false
  // when the time passed first.
  bool StopTier(const ProcVector &procs, int signal, std::chrono::steady_clock::time_point until);
  // How long processes killed once the stop's bound has passed have to be reaped.
  static constexpr std::chrono::seconds reapAfterBound{1};
  // "<tier> <name>[<STATE>] <commandIndex> '<command>'"
  std::string DescribeReport(const ProcPtr &proc, const ProcInfoPtr &procInfo) const;

  boost::recursive_mutex mutex;
  bool stopping = false; // set by StopAllProcesses: no more starts
  MonitorConfig config;
  boost::shared_ptr<TarvoFramework::Logger> logger;
  std::map<std::string, ProcPtr> procsByName;
  std::map<int, boost::shared_ptr<ProcVector>> procsByTier;
  ProcManager procManager;
  TarvoFramework::SignalConnection computeTimeConnection;
  TarvoFramework::SignalConnection reportsConnection;
  boost::shared_ptr<IPCConnect> ipc;
  TarvoFramework::SignalConnection ipcRequestConnection;
  std::string programPath;
  int action = NO_ACTION;
  bool commandLineRefused = false;
  std::string actionArgument;
  std::string configFile;
  bool configFileGiven = false;
};

} // namespace PelmMonitor
} // namespace Brinewright
