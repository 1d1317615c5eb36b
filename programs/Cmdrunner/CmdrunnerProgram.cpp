#include "CmdrunnerProgram.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/cmdtext/FindFileWithExecutable.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/ShellQuote.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace Brinewright {
namespace Cmdrunner {

using boost::algorithm::iequals;
using boost::algorithm::istarts_with;
using TarvoFramework::IObjectBroker;
using TarvoFramework::Logger;

namespace {

const char *const configFileOption = "--config-file";
const char *const addressOption = "--address=";
// The ORB takes the call time limit as an unsigned 32-bit count of milliseconds.
constexpr double longestCallTimeoutSeconds = 4294967.0;
const char *const registrarName = "Registrar";

// What to check when a call on a server finds nobody there: the server that the progress
// text names ("executing command on X") does not answer; empty for other steps.
std::string NoAnswerHint(CORBA::Exception &e, const std::string &progress) {
  if (!CORBA::TRANSIENT::_downcast(&e) && !CORBA::COMM_FAILURE::_downcast(&e))
    return "";
  for (const char *step : {"executing command on ", "executing ping on "}) {
    if (progress.rfind(step, 0) == 0) {
      const std::string server = progress.substr(std::string(step).size());
      return ": " + server + " does not answer (is it running?)";
    }
  }
  return "";
}

typedef POA_Brinewright::Tarvo::IEventReceiver_tie<Tidings::EventTransceiver> ReceiverServant;

bool IsAdvertised(const IObjectBroker::ServerSet &servers, const std::string &name) {
  return servers.count(IObjectBroker::BindingName{{name, ""}}) > 0;
}

} // namespace

CmdrunnerProgram::CmdrunnerProgram(int argc, char **argv)
    : programPath(argc > 0 ? argv[0] : "Cmdrunner"), args(argv, argv + argc),
      trailingNewline(::isatty(STDOUT_FILENO) == 1) {
  if (args.empty())
    args.push_back(programPath);
}

CmdrunnerProgram::~CmdrunnerProgram() {
  completeConnection.reset();
  registrarClient.reset();
  if (broker && brokerInitialized && !broker->IsShutDown())
    broker->Shutdown(true);
  self = CORBA::Object::_nil();
  servant.reset();
  transceiver.reset();
}

void CmdrunnerProgram::ShowUsage(std::ostream &stream) const {
  const std::string start = programPath + " ...ORB-parameter-list...";
  stream << "Usage: (1) " << start
         << " [--calltimeout=sss] --address=nnn|[--timeout=ttt] --remote=nnn|server-name "
            "[input-command]\n"
         << "       (2) " << start << " --list\n"
         << "       (3) " << start << " --ping server-name  or  --ping --address=nnn\n"
         << "       (4) " << start
         << " --pingwait server-name max-time  or  --pingwait --address=nnn max-time\n"
         << "Anywhere: --config-file file (default Cmdrunner-config.xml, an empty one gets the "
            "defaults), LogType=LT_NONE..LT_DEBUG (the log on standard output), --nonl (no "
            "newline after the result)\n"
         << "\n"
         << "The typical ORB parameter list is:  -ORBInitRef NameService=corbaname::localhost\n";
}

// Start-up ---------------------------------------------------------------------------

// The first word that is not an ORB option, the settings file or one of the options taken
// anywhere; empty when there is none.
std::string CmdrunnerProgram::FirstWord() const {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string &word = args[i];
    // An ORB option takes the next word as its value unless it holds it.
    if (istarts_with(word, "-ORB") || iequals(word, configFileOption)) {
      if (word.find('=') == std::string::npos)
        ++i;
      continue;
    }
    if (istarts_with(word, "LogType=") || iequals(word, "--nonl") ||
        istarts_with(word, CallTimeoutOption))
      continue;
    return word;
  }
  return "";
}

bool CmdrunnerProgram::AsksForHelp() const {
  const std::string word = FirstWord();
  return iequals(word, "--help") || iequals(word, "-h");
}

int CmdrunnerProgram::Misuse(const std::string &message, int status) const {
  std::cerr << message << "\n\n";
  ShowUsage(std::cerr);
  return status;
}

int CmdrunnerProgram::Run() {
  if (AsksForHelp()) {
    ShowUsage(std::cout);
    return 0;
  }
  try {
    LoadSettings();
    // Nothing to run needs no naming service: the ORB would only refuse for the want of one.
    if (FirstWord().empty())
      return Misuse("No server name was specified", 1);
    std::ostringstream id;
    id << settings.serverBaseName << "-" << ::getpid() << "-"
       << TarvoFramework::GetSystemUpTimeSeconds();
    requesterID = id.str();
    InitObjectBroker();
    progress = "parsing log type";
    ParseOptions();
    progress = "initializing";
    // Listing and pinging talk to the naming service and the server only, so that they
    // work while the event manager is away (and can wait for it).
    if (!IsDiagnostic())
      StartEventReceiver();
    // Start-up is over: a later failure must not be blamed on it.
    progress.clear();
  } catch (...) {
    return ReportException();
  }

  commandThread = std::thread([this] { Run2(); });
  try {
    broker->ListenForRequests();
  } catch (...) {
    // A command that ends at once may have shut the broker down before it ran.
    if (!statusRecorded) {
      const int status = ReportException();
      QueueShutdown(status);
      exitStatus = status;
    }
  }
  const int status = exitStatus;
  if (statusRecorded) {
    // The command thread queued the shutdown and is ending.
    commandThread.join();
    return status;
  }
  // The broker was stopped from outside while the command was still running (a remote
  // command holds its registration, a local one waits up to its limit): nothing may outlive
  // this object, so the process ends here with what it has written.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

void CmdrunnerProgram::LoadSettings() {
  std::string fileName = "Cmdrunner-config.xml";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!iequals(args[i], configFileOption))
      continue;
    if (i + 1 == args.size())
      throw std::runtime_error(std::string("No filename appeared after ") + configFileOption);
    fileName = args[i + 1];
    args.erase(args.begin() + i, args.begin() + i + 2);
    break;
  }
  progress = "loading the settings";
  const std::string path = TarvoFramework::FindFileWithExecutable(fileName, programPath, false);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    const bool bare = std::filesystem::path(fileName).filename() == fileName;
    throw std::runtime_error("No settings file '" + fileName + "'" +
                             (bare ? " in the working directory or beside the program" : "") +
                             ": name it with " + configFileOption +
                             " <file>; an empty file gets the defaults written");
  }
  settings.Load(path);
  progress.clear();
}

void CmdrunnerProgram::InitObjectBroker() {
  progress = "initializing object broker";
  broker = std::make_unique<TarvoFramework::ObjectBroker>(true);
  for (const std::string &arg : args)
    orbArgStorage.emplace_back(arg.c_str(), arg.c_str() + arg.size() + 1);
  for (std::vector<char> &arg : orbArgStorage)
    orbArgs.push_back(arg.data());
  orbArgs.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char **argv = orbArgs.data();
  broker->Initialize(argc, argv);
  brokerInitialized = true;
  SetArgs(argc, argv);
  progress.clear();
}

void CmdrunnerProgram::SetArgs(int argc, char **argv) {
  args.assign(argv, argv + argc);
}

unsigned long CmdrunnerProgram::CallTimeoutMs(double seconds, const std::string &source) {
  if (!(seconds > 0 && seconds <= longestCallTimeoutSeconds))
    throw std::invalid_argument(source + " takes seconds above 0 and up to " +
                                std::to_string(static_cast<long>(longestCallTimeoutSeconds)));
  return static_cast<unsigned long>(std::ceil(seconds * 1000.0));
}

void CmdrunnerProgram::ParseOptions() {
  Logger::LogType level = Logger::LT_NONE;
  callTimeoutMs =
      CallTimeoutMs(settings.commandCallTimeoutSeconds, "The setting commandCallTimeoutSeconds");
  for (std::size_t i = 1; i < args.size();) {
    if (istarts_with(args[i], CallTimeoutOption)) {
      progress = "parsing the call time limit";
      callTimeoutMs = CallTimeoutMs(
          boost::lexical_cast<double>(args[i].substr(std::string(CallTimeoutOption).size())),
          CallTimeoutOption);
      args.erase(args.begin() + i);
    } else if (istarts_with(args[i], "LogType=")) {
      Logger::FromString(args[i].substr(8), level);
      args.erase(args.begin() + i);
    } else if (iequals(args[i], "--nonl")) {
      trailingNewline = false;
      args.erase(args.begin() + i);
    } else {
      ++i;
    }
  }
  logger = std::make_unique<TarvoFramework::StdOutLogger>(settings.serverBaseName.c_str(),
                                                          STDOUT_FILENO, level);
}

bool CmdrunnerProgram::IsDiagnostic() const {
  return (args.size() == 2 && iequals(args[1], "--list")) ||
         (args.size() == 3 && iequals(args[1], "--ping")) ||
         (args.size() == 4 && iequals(args[1], "--pingwait"));
}

void CmdrunnerProgram::StartEventReceiver() {
  const Tidings::EventSettings &complete = settings.commandCompleteEvent;
  // A filter of the file that leaves out the completion would make every asynchronous
  // command wait for its limit and fail although it succeeded.
  if (settings.etSettings.EventFilterEnabled()) {
    settings.etSettings.EnableEventName(complete.GetName(), true);
    settings.etSettings.EnableEventType(complete.GetType(), true);
  }
  transceiver = std::make_unique<Tidings::EventTransceiver>(settings.etSettings, *broker, *logger);
  servant = std::make_unique<ReceiverServant>(*transceiver);
  self = broker->ActivateInstance(servant.get());

  transceiver->RegisterEventClassFactory(
      complete.GetType(),
      boost::make_shared<
          Tidings::EventTransceiver::TEventClassFactory<Tidings::SendCommandCompleteEvent>>(),
      false);
  completeConnection = TarvoFramework::GenericSubscribe(
      transceiver->SignalForEventName(complete.GetName()),
      [this](Tidings::EventTransceiver &source, const Tidings::IEventBase &event) {
        CommandCompleteHandler(source, event);
      });
  transceiver->Initialize(self.in());

  if (settings.transmitRemoteCommandEvent.Empty() || settings.semaphoreFileName.empty())
    return;
  try {
    registrarClient =
        boost::make_shared<Tidings::RegistrarClient>(settings.rcSettings, *broker, *transceiver);
  } catch (const std::exception &e) {
    // Only a remote command needs the client; it reports the failure.
    Logger::Locked(*logger)->Write(
        Logger::LT_WARNING, ("Registrar client not created: " + std::string(e.what())).c_str());
  }
}

void CmdrunnerProgram::QueueShutdown(int status) {
  if (!brokerInitialized || broker->IsShutDown() || broker->IsShutdownQueued())
    return;
  exitStatus = status;
  statusRecorded = true;
  broker->QueueShutdown();
}

int CmdrunnerProgram::ReportException() {
  int status = 5;
  try {
    throw;
  } catch (const IObjectBroker::NamingServiceUnreachable &e) {
    std::cerr << "Caught CORBA exception " << e.cause << " while " << progress
              << ": the naming service at " << e.location
              << " did not answer: is omniNames running there?" << std::endl;
    status = 4;
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception " << TarvoFramework::DecodeCORBAException(e) << " while "
              << progress << NoAnswerHint(e, progress) << std::endl;
    status = 4;
  } catch (const std::exception &e) {
    std::cerr << "Caught exception " << Tidings::RunTimeTypeName(typeid(e)) << " '" << e.what()
              << "' while " << progress << std::endl;
  } catch (...) {
    std::cerr << "Caught exception of an unknown type while " << progress << std::endl;
  }
  if (!brokerInitialized) {
    std::cerr << std::endl;
    ShowUsage(std::cerr);
  }
  return status;
}

// The command thread ------------------------------------------------------------------

void CmdrunnerProgram::Run2() {
  int status;
  try {
    status = RunCommandLine();
  } catch (...) {
    status = ReportException();
  }
  QueueShutdown(status);
}

int CmdrunnerProgram::RunCommandLine() {
  if (args.size() == 2 && iequals(args[1], "--list"))
    return ListServers();
  if (args.size() == 3 && iequals(args[1], "--ping"))
    return Ping(args[2]);
  if (args.size() == 4 && iequals(args[1], "--pingwait")) {
    progress = "converting timeout parameter";
    const double seconds = boost::lexical_cast<double>(args[3]);
    progress.clear();
    return PingWait(args[2], seconds);
  }

  if (args.size() < 2)
    return Misuse("No server name was specified", 1);
  // A form with the wrong count of words would otherwise take its option for a server name.
  for (const auto &form :
       {std::make_pair("--list", "--list takes nothing after it"),
        std::make_pair("--ping", "--ping takes one server name: --ping server-name"),
        std::make_pair("--pingwait", "--pingwait takes a server name and a time in seconds: "
                                     "--pingwait server-name max-time")})
    if (iequals(args[1], form.first)) {
      progress = "reading the command line";
      throw std::invalid_argument(form.second);
    }
  double timeout = 60.0;
  bool timeoutGiven = false;
  if (istarts_with(args[1], "--timeout=")) {
    timeout = boost::lexical_cast<double>(args[1].substr(10));
    timeoutGiven = true;
    args.erase(args.begin() + 1);
  }
  if (args.size() < 2)
    return Misuse("No server name was specified", 1);
  if (args.size() > 3) {
    // A command of several words given unquoted arrives as several arguments.
    std::string words;
    for (std::size_t i = 2; i < args.size(); ++i)
      words += (i > 2 ? " " : "") + args[i];
    return Misuse("Too many options were specified: give the command as one argument, in "
                  "quotes: " +
                      args[1] + " " + TarvoFramework::ShellQuote(words),
                  2);
  }
  const std::string text = args.size() == 3 ? args[2] : Collect(stdin);
  return ExecuteCommand(args[1], text, timeout, timeoutGiven, true);
}

// Names, listing and pinging -----------------------------------------------------------

unsigned long CmdrunnerProgram::ConvertAddress(const std::string &text) {
  if (text.empty())
    return 0;
  const bool hex = istarts_with(text, "0x");
  const std::string digits = hex ? text.substr(2) : text;
  const char *allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // strtoul alone would take signs, blanks and an overflow.
  errno = 0;
  char *end = nullptr;
  const unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
  if (digits.find_first_not_of(allowed) != std::string::npos || *end != '\0' || errno == ERANGE)
    throw std::invalid_argument("Invalid address conversion for " + text);
  return value;
}

std::string CmdrunnerProgram::ValidateTranslateServerName(const std::string &server) {
  IObjectBroker::ServerSet servers;
  broker->GetServers(servers);
  if (IsAdvertised(servers, server))
    return server;
  if (!istarts_with(server, addressOption))
    throw std::invalid_argument(server +
                                " is not an advertised service name: --list shows the names");
  const unsigned long address =
      ConvertAddress(boost::algorithm::trim_copy(server.substr(std::string(addressOption).size())));

  const std::string registrar = std::string("Registrar service (") + registrarName + ")";
  if (!IsAdvertised(servers, registrarName))
    throw std::runtime_error(registrar +
                             " is not advertised, so address lookups cannot be performed");
  Tarvo::IRegistrar_var reference;
  try {
    reference =
        broker->GetNamedInstance<Tarvo::IRegistrar_var, Tarvo::IRegistrar>(registrarName, "");
  } catch (const std::exception &) {
    throw std::runtime_error(registrar +
                             " could not be accessed, so address lookups cannot be performed");
  } catch (const CORBA::Exception &) {
    throw std::runtime_error(registrar +
                             " could not be accessed, so address lookups cannot be performed");
  }
  Tarvo::PayloadDescriptionList_var descriptions = reference->payloadDescriptions();
  for (CORBA::ULong i = 0; i < descriptions->length(); ++i) {
    const Tarvo::PayloadDescription &entry = descriptions[i];
    if (entry.boardID * 256ul + entry.taskID != address)
      continue;
    const std::string name(entry.readableName.in());
    if (!IsAdvertised(servers, name))
      throw std::invalid_argument(server + " equates to " + name +
                                  ", but no such service is advertised");
    return name;
  }
  throw std::invalid_argument("No match for " + server + " (" + std::to_string(address) +
                              ") in services registered with Registrar");
}

int CmdrunnerProgram::ListServers() {
  IObjectBroker::ServerSet servers;
  broker->GetServers(servers);
  std::string listing;
  for (const IObjectBroker::BindingName &name : servers) {
    if (!listing.empty())
      listing += "\n";
    for (std::size_t i = 0; i < name.size(); ++i)
      listing += (i ? " " : "") + name[i].first + "/" + name[i].second;
  }
  std::cout << listing << std::flush;
  return 0;
}

double CmdrunnerProgram::GetCurrentTime() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0) {
    const int error = errno;
    throw std::runtime_error("gettimeofday returned error #" + std::to_string(error) + " '" +
                             TarvoFramework::GetErrorDescription(error) + "'");
  }
  return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

int CmdrunnerProgram::Ping(const std::string &server) {
  progress = "validating/translating server name";
  const std::string name = ValidateTranslateServerName(server);
  progress = "getting pingable instance for " + name;
  Tarvo::IPingable_var target =
      broker->GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>(name.c_str(), "");
  progress = "executing ping on " + name;
  const double t0 = GetCurrentTime();
  const double p = target->Ping();
  const double t1 = GetCurrentTime();
  std::ostringstream line;
  line << std::setprecision(15) << p << " (time delta=";
  if (p != 0)
    line << p - t0 << "+" << t1 - p << "=";
  line << t1 - t0 << ")\n";
  std::cout << line.str() << std::flush;
  progress.clear();
  return 0;
}

int CmdrunnerProgram::PingWait(const std::string &server, double seconds) {
  const double t0 = GetCurrentTime();
  // The name is looked up again at each try: a program that is starting, or that the
  // monitor restarts, is advertised only once it serves.
  std::string name = server;
  for (;;) {
    const double left = seconds - (GetCurrentTime() - t0);
    try {
      name = ValidateTranslateServerName(server);
      Tarvo::IPingable_var target =
          broker->GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>(name.c_str(), "");
      // A frozen server holds a call until the ORB's own time-out: the wait keeps its time.
      broker->BoundCall(target.in(),
                        std::chrono::milliseconds(static_cast<long long>(std::ceil(
                            std::min(std::max(left, 0.2), longestCallTimeoutSeconds) * 1000.0))));
      target->Ping();
      std::cout << name << (name != server ? " (" + server + ")" : "") << " is up" << std::endl;
      return 0;
    } catch (const CORBA::Exception &) {
    } catch (const std::exception &) {
    }
    if (GetCurrentTime() - t0 >= seconds)
      break;
    // allowed-wait: a client tool; --pingwait polls a server that has no stop to end it
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::cout << "Timeout on ping request to " << name << std::endl;
  return 1;
}

} // namespace Cmdrunner
} // namespace Brinewright
