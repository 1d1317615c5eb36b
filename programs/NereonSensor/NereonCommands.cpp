/*
 * Recognises "Nereon" command lines, builds a command object for the matching verb and carries it
 * out against the controller. As a rule a static Parse returns nullptr for a line that is not its
 * own and throws for one that is but has wrong parameters. One-line commands do their work inside
 * ExecuteGuarded, which turns a failure into a stored response, a NAK and a NotReady exception.
 * Callers meet the worker through two latches, started and completed, and through the state kept
 * under stateMutex. Run files feed their lines back through the controller's ParseCommand, so
 * commands can nest.
 */
#include "NereonCommands.h"

#include "NereonExceptions.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/stop/StopWait.h"
#include "Tidings/events/RunTimeTypeName.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Brinewright {
namespace Nereon {

using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;

namespace {

const char *const keyword = "Nereon";

bool Is(const std::string &token, const char *word) {
  return boost::iequals(token, word);
}

// Token 0 is the keyword and token 1 one of the verbs.
bool IsVerb(const CmdLineParser &line, std::initializer_list<const char *> verbs) {
  // The count is tested first, because tokens 0 and 1 are read next. Case does not matter: "nereon
  // --VERSION" matches.
  if (line.Count() < 2 || !Is(line[0], keyword))
    return false;
  for (const char *verb : verbs)
    if (Is(line[1], verb))
      return true;
  return false;
}

// Doubles as a marker: handlers that see a message starting with this text pass it on unchanged,
// so the innermost file and line stay named.
const char *const runFileError = "Run file ";

std::string RunFileLineError(const std::string &fileName, std::size_t number) {
  return runFileError + fileName + " line " + std::to_string(number) + " could not be parsed";
}

[[noreturn]] void WrongParameter(const CmdLineParser &line) {
  throw Exceptions::ParamError(line.GetOriginalCmdLine() + Exceptions::paramError);
}

// The path of the data file token 2 names: a plain name goes beside the configured file of
// that kind, a path (the spectrum tool's collection file) is taken as given; never the
// settings or record file.
std::string CallerDataFile(const NereonParseContext &context, const std::string &configured) {
  try {
    return TarvoFramework::CallerDataPath(
        TarvoFramework::DirectoryOf(configured), context.line[2],
        {nereonSettingsFileName, context.settings.recordFileName});
  } catch (const std::invalid_argument &e) {
    throw Exceptions::ParamError(context.line.GetOriginalCmdLine() + Exceptions::paramError + ": " +
                                 e.what());
  }
}

// The configured file of an output verb's kind.
const std::string &ConfiguredFile(const NereonControllerSettings &settings,
                                  const std::string &verb) {
  if (Is(verb, "--procout"))
    return settings.processedDataFileName;
  if (Is(verb, "--specout"))
    return settings.spectrumFileName;
  if (Is(verb, "--spec2out"))
    return settings.spectrum2FileName;
  // Reached by "--output" and its short form "-o".
  return settings.outFileName;
}

// A whole decimal integer; false for anything else.
bool ReadInteger(const std::string &text, int &value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would make a
  // good number look bad.
  errno = 0;
  const long read = std::strtol(text.c_str(), &end, 10);
  // "12x" stops at the 'x' and is refused. 3000000000 can fit a long but exceeds INT_MAX, hence
  // the separate bounds.
  if (*end != '\0' || errno != 0 || read < INT_MIN || read > INT_MAX)
    return false;
  value = static_cast<int>(read);
  return true;
}

std::string TypeName(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e));
}

// The run files being expanded on this thread, so that a file that runs
// itself, directly or through others, is refused rather than expanded forever.
thread_local std::vector<std::string> runFilesOpen;

// Waits for the answer through the program's stop: true
// when it came within the time, false when the time passed or the stop began.
bool AnsweredWithin(TarvoFramework::Semaphore &answered, unsigned milliseconds) {
  using TarvoFramework::StopWait;
  const StopWait &stop = StopWait::Process();
  const auto until = StopWait::Until(std::chrono::milliseconds(milliseconds));
  return stop.Acquire(answered, until);
}

} // namespace

// ConcreteNereonCommand -------------------------------------------------------

ConcreteNereonCommand::ConcreteNereonCommand(
    Logger &logger, const NereonControllerSettings &settings, NereonControllerInterface &controller,
    const std::string &requester, const std::string &transactionID, const std::string &response)
    : controller(controller), logger(logger), settings(settings), requester(requester),
      transactionID(transactionID), response(response) {}

namespace {

// Passes a latch; the stop ends the wait as a failure, never as a result.
void Await(TarvoFramework::Semaphore &latch) {
  using TarvoFramework::StopWait;
  if (!StopWait::Process().Acquire(latch, StopWait::Clock::time_point::max()))
    throw Exceptions::NotReady("The program is stopping: the command did not complete");
  // Gives back the count just taken, so the latch stays open for later waiters; without it a
  // second ActionWait would block.
  latch.Post();
}

} // namespace

void ConcreteNereonCommand::ActionStart() {
  Await(started);
  DoThrow();
}

bool ConcreteNereonCommand::ActionWait(std::string &result) {
  Await(completed);
  // A recorded failure is raised before the result is read, so the caller's string is left
  // untouched when the command failed.
  DoThrow();
  result = GetResult();
  return true;
}

void ConcreteNereonCommand::Execute() {
  // Records instead of throwing; the failure surfaces when DoThrow runs for a waiting caller. The
  // concrete commands override this method.
  SetException(Exceptions::NotReadyType,
               "The execution class is invalidly constructed with a no-op Execute method");
}

std::string ConcreteNereonCommand::GetResult() {
  std::lock_guard<std::mutex> guard(stateMutex);
  return failureText;
}

void ConcreteNereonCommand::SignalComplete() {
  // A command that ends without having signalled its start must still free a caller blocked in
  // ActionStart.
  started.Post();
  completed.Post();
}

void ConcreteNereonCommand::AsynchComplete() {
  // GetResponse locks, copies and unlocks, so stateMutex is free again while the controller runs.
  controller.AsynchComplete(GetResponse(), requester, transactionID);
}

std::string ConcreteNereonCommand::GetResponse() {
  std::lock_guard<std::mutex> guard(stateMutex);
  return response;
}

void ConcreteNereonCommand::SetException(int kind, const std::string &text) {
  // Kind and text change under one lock, so DoThrow cannot pair a new kind with an older text.
  std::lock_guard<std::mutex> guard(stateMutex);
  failureKind = kind;
  failureText = text;
}

void ConcreteNereonCommand::SetResponse(const std::string &text) {
  std::lock_guard<std::mutex> guard(stateMutex);
  response = text;
}

void ConcreteNereonCommand::DoThrow() {
  int kind;
  std::string text;
  {
    // Copies under the lock and throws after releasing it, so the exception is raised with the
    // mutex free.
    std::lock_guard<std::mutex> guard(stateMutex);
    kind = failureKind;
    text = failureText;
  }
  Exceptions::ThrowRecorded(kind, text);
}

// Runs the work of a one-line command and reports its failure in two forms. The response holds the
// message, with the command line in front unless messageAlone is set; the exception names the
// line, the type and the message. What the handlers throw is NotReady whatever the cause. Nothing
// is recorded through SetException here; MultipleLinesCommand, for one, does that for the commands
// it runs.
void ConcreteNereonCommand::ExecuteGuarded(const std::string &commandLine, bool messageAlone,
                                           const std::function<void()> &work) {
  try {
    SignalStarted();
    work();
  } catch (const std::exception &e) {
    SetResponse(messageAlone ? std::string(e.what()) : commandLine + e.what());
    NAKResponse("");
    throw Exceptions::NotReady(commandLine + ": caught exception " + TypeName(e) + " '" + e.what() +
                               "'");
  } catch (...) {
    SetResponse(commandLine + Exceptions::unknownError);
    NAKResponse("");
    throw Exceptions::NotReady(commandLine + ": caught unknown exception");
  }
}

// One-line commands ---------------------------------------------------------------

NereonVerbCommand::NereonVerbCommand(const NereonParseContext &context)
    : ConcreteNereonCommand(context.logger, context.settings, context.controller, context.requester,
                            context.transactionID),
      commandLine(context.line.GetOriginalCmdLine()) {}

std::string NereonVerbCommand::GetResult() {
  // DoThrow and GetResponse each take stateMutex for themselves; holding it around both would
  // deadlock, as std::mutex is not recursive.
  DoThrow();
  return GetResponse();
}

// Sensor requests ---------------------------------------------------------------

NereonRequestCommand::NereonRequestCommand(const NereonParseContext &context,
                                           const std::string &sentence, const std::string &expected)
    : NereonVerbCommand(context), sentence(sentence), expected(expected) {}

// False means another verb. The right verb with extra tokens raises, so "Nereon --reset now" is a
// parameter error and not an unmatched line.
bool NereonRequestCommand::IsBareVerb(const NereonParseContext &context, const char *verb) {
  if (!IsVerb(context.line, {verb}))
    return false;
  if (context.line.Count() != 2)
    WrongParameter(context.line);
  return true;
}

void NereonRequestCommand::Execute() {
  ExecuteGuarded(commandLine, false, [this] {
    // Subscribes before the first transmission, so that a quick answer is not missed. The handler
    // captures this, so the subscription must not outlive the command; the connection is local for
    // that reason.
    NereonControllerInterface::Connection connection = controller.SubscribeReceivedDataSignal(
        [this](NereonControllerInterface &source, const std::string &received) {
          CommandComplete(source, received);
        });
    // Clears posts from matching lines heard before anything was sent; otherwise the first wait
    // would pass at once.
    answered.SetCount(0);
    // A negative timeout becomes 0 before the conversion to unsigned, which would make it huge.
    // The time applies per attempt: 5 seconds and 3 tries wait up to 15 seconds in all.
    const unsigned waitMs =
        static_cast<unsigned>(std::max(0, settings.responseTimeoutSeconds)) * 1000u;
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    // The semaphore is not cleared between attempts, so a late reply to the first transmission
    // satisfies the second wait. With zero tries nothing is sent and the command ends as timed
    // out.
    for (int attempt = 0; attempt < settings.noResponseTries && !stop.Requested(); ++attempt) {
      controller.TransmitData(sentence);
      if (AnsweredWithin(answered, waitMs))
        return;
    }
    // Drop the answer handler before the error path writes the response.
    connection.reset();
    // AnsweredWithin returns false both for a timeout and for a stop, so the stop is asked for
    // again to tell them apart. The message below starts with a space because ExecuteGuarded puts
    // the command line straight in front of it.
    if (stop.Requested())
      throw Exceptions::NotReady(" was cut short: the program is stopping");
    throw Exceptions::TimedOut(Exceptions::timedOutError);
  });
}

void NereonRequestCommand::CommandComplete(NereonControllerInterface &,
                                           const std::string &received) {
  // A received line without the expected text, wherever in the line that would stand, is passed
  // over and the wait goes on.
  if (received.find(expected) == std::string::npos)
    return;
  SetResponse(commandLine + ",\t" + received);
  ACKResponse("");
  // Posted last, so that the response is already stored and acknowledged when Execute wakes and
  // returns.
  answered.Post();
}

NereonCommandPtr NereonVersionCommand::Parse(const NereonParseContext &context) {
  if (!IsBareVerb(context, "--version"))
    return nullptr;
  return std::make_shared<NereonVersionCommand>(context, "$PDTWL,VER*", "$PDTWL,VER");
}

NereonCommandPtr NereonGetconfigCommand::Parse(const NereonParseContext &context) {
  if (!IsBareVerb(context, "--getconfig"))
    return nullptr;
  return std::make_shared<NereonGetconfigCommand>(context, "$PDTWL,CFG*", "$PDTWL,CFG");
}

NereonCommandPtr NereonResetCommand::Parse(const NereonParseContext &context) {
  if (!IsBareVerb(context, "--reset"))
    return nullptr;
  // The awaited sentence differs from the request here, whereas the version and configuration
  // requests wait for a line that repeats their own start.
  return std::make_shared<NereonResetCommand>(context, "$PDTWL,RST*", "$PDTWL,WAR,RESET");
}

// Takes up to four values in the order LFSP, LFLP, HFLP, SAResist; a "*" or a missing tail leaves
// the controller's value alone. "Nereon --setconfig 2 * 3" sets LFSP to 2 and HFLP to 3, while
// LFLP and SAResist go out as the controller holds them.
NereonCommandPtr NereonSetconfigCommand::Parse(const NereonParseContext &context) {
  const CmdLineParser &line = context.line;
  if (!IsVerb(line, {"--setconfig"}) || line.Count() < 3)
    return nullptr;
  if (line.Count() > 6)
    WrongParameter(line);
  NereonControllerInterface &controller = context.controller;
  struct Value {
    int low, high;
    void (NereonControllerInterface::*set)(std::int32_t);
  };
  // Each range stays within one digit, which ReadConfigurationReport needs for its fixed offsets,
  // and the rows stand in the order in which it reads them.
  const Value values[] = {{1, 2, &NereonControllerInterface::SetLFSP},
                          {1, 3, &NereonControllerInterface::SetLFLP},
                          {1, 3, &NereonControllerInterface::SetHFLP},
                          {0, 1, &NereonControllerInterface::SetSAResist}};
  try {
    for (unsigned i = 2; i < line.Count(); ++i) {
      if (line[i] == "*")
        continue;
      // Token 2 is the first value. The limit of six tokens keeps the index inside the table:
      // token 5 uses row 3, the last.
      const Value &value = values[i - 2];
      int number = 0;
      if (!ReadInteger(line[i], number) || number < value.low || number > value.high)
        WrongParameter(line);
      (controller.*value.set)(number);
    }
  } catch (const std::exception &) {
    WrongParameter(line);
  }
  // Built from the getters after the setters have run, so that skipped values are included. The
  // text runs from '$' to '*', the form FrameSentence requires.
  const std::string sentence = "$PDTWL,CFG," + std::to_string(controller.GetLFSP()) + "," +
                               std::to_string(controller.GetLFLP()) + "," +
                               std::to_string(controller.GetHFLP()) + "," +
                               std::to_string(controller.GetSAResist()) + "*";
  return std::make_shared<NereonSetconfigCommand>(context, sentence, "$PDTWL,CFG");
}

// Debug ----------------------------------------------------------------------------

NereonDebugCommand::NereonDebugCommand(const NereonParseContext &context, const std::string &level)
    : NereonVerbCommand(context), level(level) {}

NereonCommandPtr NereonDebugCommand::Parse(const NereonParseContext &context) {
  const CmdLineParser &line = context.line;
  if (!IsVerb(line, {"--debug"}))
    return nullptr;
  // The level is compared as text, so "01" is refused. Without a level the command uses "1".
  if (line.Count() > 3 || (line.Count() == 3 && line[2] != "0" && line[2] != "1"))
    WrongParameter(line);
  return std::make_shared<NereonDebugCommand>(context, line.Count() == 3 ? line[2] : "1");
}

void NereonDebugCommand::Execute() {
  ExecuteGuarded(commandLine, false, [this] {
    // No answer is awaited: the command succeeds once TransmitData has returned.
    controller.TransmitData("$PDTWL,DBG," + level + "*");
    SetResponse(commandLine);
    ACKResponse("");
  });
}

// Power ----------------------------------------------------------------------------

NereonPowerCommand::NereonPowerCommand(const NereonParseContext &context, bool on)
    : NereonVerbCommand(context), on(on) {}

NereonCommandPtr NereonPowerCommand::Parse(const NereonParseContext &context) {
  const CmdLineParser &line = context.line;
  // A further token makes the line not match at all, so the result is nullptr and not a parameter
  // error.
  if (line.Count() != 2 || !IsVerb(line, {"--on", "--off"}))
    return nullptr;
  return std::make_shared<NereonPowerCommand>(context, Is(line[1], "--on"));
}

void NereonPowerCommand::Execute() {
  ExecuteGuarded(commandLine, false, [this] {
    controller.PowerManagerAllowance(on);
    const int status = on ? controller.PowerOn() : controller.PowerOff();
    CommandComplete(controller, commandLine, status);
  });
}

void NereonPowerCommand::CommandComplete(NereonControllerInterface &, const std::string &text,
                                         int status) {
  SetResponse(text);
  // A nonzero status is told by the NAK alone: nothing is thrown, and the response is the same
  // text either way.
  if (status != 0)
    NAKResponse("");
  else
    ACKResponse("");
}

// Output ---------------------------------------------------------------------------

NereonOutputCommand::NereonOutputCommand(const NereonParseContext &context, const std::string &verb,
                                         bool status, const std::string &fileName)
    : NereonVerbCommand(context), verb(verb), status(status), fileName(fileName) {}

NereonCommandPtr NereonOutputCommand::Parse(const NereonParseContext &context) {
  const CmdLineParser &line = context.line;
  if (!IsVerb(line,
              {"--start", "--stop", "--output", "-o", "--procout", "--specout", "--spec2out"}))
    return nullptr;
  // --start and --stop take no argument and the file verbs exactly one; another count is a
  // parameter error. The values read from the controller below fill in whichever of status and
  // name the verb does not set.
  const bool startStop = Is(line[1], "--start") || Is(line[1], "--stop");
  bool status = context.controller.GetOutputStatus();
  std::string fileName = context.controller.GetOutputFileName();
  if (line.Count() == 2 && startStop)
    status = Is(line[1], "--start");
  else if (line.Count() == 3 && !startStop)
    fileName = CallerDataFile(context, ConfiguredFile(context.settings, line[1]));
  else
    WrongParameter(line);
  std::string verb = line[1];
  // Apply tests for the long form only; without this, "-o" would fall through to its last branch
  // and be handled as a status change.
  if (Is(verb, "-o"))
    verb = "--output";
  return std::make_shared<NereonOutputCommand>(context, verb, status, fileName);
}

void NereonOutputCommand::Apply() {
  if (Is(verb, "--output")) {
    // A new name is set first and recorded second, so a name whose setting throws is not recorded.
    // Naming the file already in use turns output on instead.
    if (fileName != controller.GetOutputFileName()) {
      controller.SetOutputFileName(fileName);
      controller.SaveOutputRecord(fileName);
    } else {
      controller.SetOutputStatus(true);
    }
  } else if (Is(verb, "--procout")) {
    if (fileName != controller.GetProcessedOutputFileName())
      controller.SetProcessedOutputFileName(fileName);
  } else if (Is(verb, "--specout")) {
    if (fileName != controller.GetSpectrumFileName())
      controller.SetSpectrumFileName(fileName);
  } else if (Is(verb, "--spec2out")) {
    if (fileName != controller.GetSpectrum2FileName())
      controller.SetSpectrum2FileName(fileName);
  } else if (status != controller.GetOutputStatus()) {
    // Only --start and --stop come this far, and the controller is called just when the status
    // really changes.
    controller.SetOutputStatus(status);
  }
  SetResponse(commandLine);
  ACKResponse("");
}

void NereonOutputCommand::Execute() {
  ExecuteGuarded(commandLine, true, [this] { Apply(); });
}

// Report rate ----------------------------------------------------------------------

NereonReportrateCommand::NereonReportrateCommand(const NereonParseContext &context, int interval)
    : NereonVerbCommand(context), interval(interval) {}

NereonCommandPtr NereonReportrateCommand::Parse(const NereonParseContext &context) {
  const CmdLineParser &line = context.line;
  if (!IsVerb(line, {"--reportrate"}))
    return nullptr;
  int interval = 0;
  // The count is tested first, since token 2 exists only from three tokens on.
  if (line.Count() < 3 || !ReadInteger(line[2], interval))
    WrongParameter(line);
  return std::make_shared<NereonReportrateCommand>(context, interval);
}

void NereonReportrateCommand::Execute() {
  ExecuteGuarded(commandLine, false, [this] {
    if (interval != controller.GetSeaStateInterval())
      controller.SetSeaStateInterval(interval);
    SetResponse(commandLine);
    ACKResponse("");
  });
}

// GPS ------------------------------------------------------------------------------

NereonGPSCommand::NereonGPSCommand(const NereonParseContext &context, const std::string &verb,
                                   bool status, const std::string &fileName)
    : NereonVerbCommand(context), verb(verb), status(status), fileName(fileName) {}

NereonCommandPtr NereonGPSCommand::Parse(const NereonParseContext &context) {
  const CmdLineParser &line = context.line;
  if (!IsVerb(line, {"--gpsstart", "--gpsstop", "--gpsoutput"}))
    return nullptr;
  // The file verb and the two switches exclude each other: a name after --gpsstart, or --gpsoutput
  // without one, is a parameter error.
  const bool output = Is(line[1], "--gpsoutput");
  bool status = context.controller.GetGPSOutputStatus();
  std::string fileName = context.controller.GetGPSFileName();
  if (line.Count() == 2 && !output)
    status = Is(line[1], "--gpsstart");
  else if (line.Count() == 3 && output)
    fileName = CallerDataFile(context, context.settings.gpsFileName);
  else
    WrongParameter(line);
  return std::make_shared<NereonGPSCommand>(context, line[1], status, fileName);
}

void NereonGPSCommand::Apply() {
  logger.Write(Logger::LT_INFO, ("gpsFile = " + fileName).c_str());
  if (Is(verb, "--gpsoutput")) {
    if (fileName != controller.GetGPSFileName()) {
      // Opening for reading and writing together neither creates nor empties a file. An existing
      // one keeps its data; a missing one fails to open and goes to CreateFile.
      const bool usable = std::fstream(fileName, std::ios::in | std::ios::out).is_open();
      if (!usable && controller.CreateFile(fileName) != 0)
        throw Exceptions::ParamError(commandLine + Exceptions::paramError);
      // Reached after the file has opened or been created, so a name that fails both leaves the
      // old file in use.
      controller.SetGPSFileName(fileName);
    }
  } else if (status != controller.GetGPSOutputStatus()) {
    controller.SetGPSOutputStatus(status);
  }
  SetResponse(commandLine);
  ACKResponse("");
}

void NereonGPSCommand::Execute() {
  // The parameter error thrown in Apply is built with the command line in it, so messageAlone
  // keeps the response from repeating it.
  ExecuteGuarded(commandLine, true, [this] { Apply(); });
}

// Several lines --------------------------------------------------------------------

MultipleLinesCommand::MultipleLinesCommand(Logger &logger, const NereonControllerSettings &settings,
                                           NereonControllerInterface &controller,
                                           std::shared_ptr<CommandList> commands,
                                           const std::string &requester,
                                           const std::string &transactionID)
    : ConcreteNereonCommand(logger, settings, controller, requester, transactionID),
      commands(std::move(commands)) {}

// Parses all lines before it returns a command, so one bad line keeps the whole text from being
// executed.
NereonCommandPtr
MultipleLinesCommand::Parse(Logger &logger, const NereonControllerSettings &settings,
                            NereonControllerInterface &controller,
                            const std::vector<std::string> &lines, const std::string &requester,
                            const std::string &transactionID, const std::string *fileName) {
  if (logger.LogEnabled(Logger::LT_DEBUG)) {
    std::ostringstream text;
    text << "(MultipleLinesCommand::Parse) " << lines.size() << " commands";
    if (fileName)
      text << " from " << *fileName;
    else
      for (const std::string &line : lines)
        text << " '" << line << "'";
    logger.Write(Logger::LT_DEBUG, text.str().c_str());
  }
  const std::string comment = controller.GetCommentCharacters();
  auto commands = std::make_shared<CommandList>();
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const std::string line = boost::algorithm::trim_copy(lines[number - 1]);
    if (line.empty() || (!comment.empty() && comment.find(line[0]) != std::string::npos))
      continue;
    try {
      commands->push_back(controller.ParseCommand(line, requester, transactionID, true));
    } catch (const Tarvo::BadParameter &e) {
      TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>(e.parameterName.in(),
                                                                e.message.in());
    } catch (const std::exception &e) {
      // A message that already names a run file comes from a nested --run; wrapping it would hide
      // the inner file and line. Text that came from no file has a null fileName and gets no line
      // number.
      if (fileName && !boost::starts_with(e.what(), runFileError))
        throw std::invalid_argument(RunFileLineError(*fileName, number));
      // Other types go on unchanged; invalid_argument and types derived from it go on as a plain
      // invalid_argument with the same text.
      if (!dynamic_cast<const std::invalid_argument *>(&e))
        throw;
      throw std::invalid_argument(e.what());
    }
  }
  // Text made of blank and comment lines alone ends here.
  if (commands->empty())
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", "No commands were given");
  return std::make_shared<MultipleLinesCommand>(logger, settings, controller, commands, requester,
                                                transactionID);
}

// Runs the commands in order on the calling thread. A command's failure is recorded and not thrown
// from here, unlike in ExecuteGuarded; GetResult raises it later.
void MultipleLinesCommand::Execute() {
  SignalStarted();
  std::ostringstream results;
  int number = 0;
  bool failed = false;
  // The first line that fails ends the run; its failure is the whole text so far.
  auto fail = [&](int kind, const std::string &text) {
    // The failing command's text joins the earlier results before the whole is recorded, so the
    // caller sees how far the run got.
    AppendResults(results, text, number);
    SetException(kind, results.str());
    failed = true;
  };
  for (auto command = commands->begin(); command != commands->end() && !failed; ++command) {
    // Counts commands, not source lines: lines skipped in parsing take no number, so "(2)" marks
    // the second command run.
    ++number;
    try {
      (*command)->Execute();
      (*command)->SignalComplete();
      // GetResult belongs inside the try, because a nested MultipleLinesCommand only records its
      // failure in Execute and raises it here. Its lines gain a second number: "(1) x" from
      // command 2 becomes "(2) (1) x".
      AppendResults(results, (*command)->GetResult(), number);
    } catch (const Exceptions::Aborted &e) {
      fail(Exceptions::AbortedType, e.what());
    } catch (const Exceptions::CommFailure &e) {
      fail(Exceptions::CommFailureType, e.what());
    } catch (const Exceptions::NotReady &e) {
      fail(Exceptions::NotReadyType, e.what());
    } catch (const Exceptions::UnavailableInPowerOffState &e) {
      fail(Exceptions::UnavailableInPowerOffStateType, e.what());
    } catch (const std::exception &e) {
      fail(Exceptions::NotReadyType, "caught exception " + TypeName(e) + " '" + e.what() + "'");
    } catch (...) {
      fail(Exceptions::NotReadyType, "caught unknown exception");
    }
  }
  if (!failed)
    SetException(Exceptions::None, "");
  // Written without stateMutex, so a reader on another thread must have passed the completed latch
  // first, as ActionWait does.
  combinedResult = results.str();
  SetResponse(combinedResult);
  // Comes after SetResponse, so the response stays empty and only the result becomes "OK".
  if (!failed && combinedResult.empty())
    combinedResult = "OK";
}

std::string MultipleLinesCommand::GetResult() {
  DoThrow();
  return combinedResult;
}

// Puts the number in front of each non-empty line and drops empty ones, treating CR and LF alike.
// "a\r\n\r\nb" with number 3 becomes "(3) a\n(3) b\n"; an empty text adds nothing.
void MultipleLinesCommand::AppendResults(std::ostream &out, const std::string &text, int number) {
  bool open = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (open)
        out << '\n';
      open = false;
      continue;
    }
    if (!open)
      out << "(" << number << ") ";
    open = true;
    out << c;
  }
  if (open)
    out << '\n';
}

// Run files --------------------------------------------------------------------------

NereonCommandPtr NereonRunCommand::Parse(const NereonParseContext &context) {
  const CmdLineParser &line = context.line;
  if (!IsVerb(line, {"--run", "-r"}))
    return nullptr;
  std::string fileName;
  if (line.Count() == 2) {
    // Without a name the controller's current script file is used; the branch below sets it when a
    // name is given.
    fileName = context.controller.GetCurrentScriptFile();
  } else if (line.Count() == 3) {
    if (line[2].empty())
      return nullptr;
    // A caller names a plain file in the directory of the configured script file.
    if (!TarvoFramework::PlainFileNameFault(line[2]).empty())
      WrongParameter(line);
    fileName = TarvoFramework::CallerFilePath(
        TarvoFramework::DirectoryOf(context.settings.defaultScriptFile), line[2]);
    context.controller.SetCurrentScriptFile(fileName);
  } else {
    WrongParameter(line);
  }
  if (fileName.empty())
    return nullptr;
  std::ifstream file(fileName);
  if (!file)
    return nullptr;
  std::error_code error;
  // Compared in canonical form, so that two spellings of one path count as the same file. If a
  // runs b and b runs a, the list holds a and b when a turns up again and is refused.
  const std::string identity = std::filesystem::weakly_canonical(fileName, error).string();
  for (const std::string &open : runFilesOpen)
    if (open == identity)
      WrongParameter(line);

  std::vector<std::string> lines;
  std::string fileLine;
  while (std::getline(file, fileLine)) {
    if (file.eof())
      break; // a last line without its LF is not used
    lines.push_back(fileLine);
  }
  runFilesOpen.push_back(identity);
  // Removes the entry on return and on an exception alike, so a script may run the same file twice
  // in a row but not inside itself. Nested lines must be parsed on this thread, as the list is
  // thread_local.
  struct Leave {
    std::vector<std::string> &open;
    ~Leave() { open.pop_back(); }
  } leave{runFilesOpen};
  return ParseRunFile(context, fileName, lines);
}

// As a text of several lines, or as its one line when the others are blank; a line that
// does not parse is named by its number.
NereonCommandPtr NereonRunCommand::ParseRunFile(const NereonParseContext &context,
                                                const std::string &fileName,
                                                const std::vector<std::string> &lines) {
  // Only blank lines are left out; a comment line counts. A comment and one command therefore go
  // through MultipleLinesCommand, and the result is numbered.
  std::vector<std::size_t> used;
  for (std::size_t index = 0; index < lines.size(); ++index)
    if (!boost::algorithm::trim_copy(lines[index]).empty())
      used.push_back(index);
  if (used.empty())
    return context.controller.ParseCommand("", context.requester, context.transactionID, false);
  // The full list is handed on, blank lines included, so that line numbers in errors match the
  // file.
  if (used.size() > 1)
    return MultipleLinesCommand::Parse(context.logger, context.settings, context.controller, lines,
                                       context.requester, context.transactionID, &fileName);
  try {
    // Parsed directly, so the result of a single command carries no "(1)" in front.
    return context.controller.ParseCommand(boost::algorithm::trim_copy(lines[used.front()]),
                                           context.requester, context.transactionID, false);
  } catch (const std::exception &e) {
    if (boost::starts_with(e.what(), runFileError))
      throw;
    // The stored index counts from 0 and the message from 1.
    throw std::invalid_argument(RunFileLineError(fileName, used.front() + 1));
  }
}

} // namespace Nereon
} // namespace Brinewright
