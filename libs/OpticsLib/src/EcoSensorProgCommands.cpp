// The text commands of the optical sensor program: parsing into queue entries, scripts and
// the reports of executed commands.
#include "OpticsLib/EcoSensorProg.h"

#include "OpticsLib/EcoTokens.h"

#include "TarvoFramework/files/CallerFileName.h"

#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"

#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Brinewright {
namespace EcoSensorLib {

using TarvoFramework::Logger;
using TarvoFramework::ThrowCORBAException;
using TarvoFramework::ThrowCORBAException2;
using Worker = EcoCommandWorker;

namespace {

// A run line is the keyword followed by "--run" or "-r". Looking for "-r" anywhere in the
// line would take a file name such as "/data/eco-run.txt" for a script to run.
bool IsRunLine(std::string line, const std::string &keyword) {
  return NextToken(line, keyword) && (NextToken(line, "--run") || NextToken(line, "-r"));
}

// Trims white space at both ends; a text of white space alone becomes empty.
std::string Trimmed(std::string text) {
  if (LTrim(text))
    return std::string();
  RTrim(text);
  return text;
}

CORBA::Any *TextResult(TarvoFramework::IObjectBroker &broker, const std::string &text) {
  Tidings::EventPropertyValue value(broker);
  value.SetString(text);
  CORBA::Any_var any = new CORBA::Any();
  value.CopyOut(any.inout());
  return any._retn();
}

} // namespace

// SendCommand ------------------------------------------------------------------------------

void EcoSensorProg::SendCommand(const CORBA::Any &command, const char *requesterText,
                                const char *transactionText, CORBA::Any_OUT_arg result) {
  // One command is parsed at a time: the script report and the staging queue are shared.
  std::lock_guard<std::mutex> parse(parseMutex);
  {
    std::lock_guard<std::mutex> guard(scriptMutex);
    scriptResultText.clear();
    lastScriptResult = "ACK";
  }
  const char *text = nullptr;
  if (!(command >>= text)) {
    const char *const notText = "SendCommand invoked with unsupported non-string command type";
    Log(Logger::LT_ERROR, notText);
    result = TextResult(objectBroker, notText);
    return;
  }
  // After the shutdown no worker takes entries any more.
  if (shutDown || worker.IsShutDown())
    ThrowCORBAException<Tarvo::NotReady>("EcoSensorProg has shut down");
  const std::string received = text;
  const std::string requester = requesterText ? requesterText : "";
  const std::string transactionID = transactionText ? transactionText : "";
  Log(Logger::LT_INFO, "SendCommand(): command = " + received);

  std::string line = received;
  try {
    std::string refusal;
    if (line.empty()) {
      refusal = AddGPSInfo(EmptyCommandError::Message());
    } else {
      LTrim(line);
      RTrim(line);
      if (!CaseInsensitiveStartsWith(line, "SELECT") &&
          !CaseInsensitiveStartsWith(line, "EXPORT") &&
          !CaseInsensitiveStartsWith(line, MenuKeyword()))
        refusal = AddGPSInfo(received + InvalidCommandError::Message());
    }
    if (!refusal.empty()) {
      Log(Logger::LT_ERROR, refusal);
      result = TextResult(objectBroker, refusal);
      return;
    }
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, TarvoFramework::DecodeCORBAException(e));
    throw;
  } catch (const std::exception &e) {
    const std::string message =
        "Exception: " + Tidings::RunTimeTypeName(typeid(e)) + e.what() + "\n";
    Log(Logger::LT_ERROR, message);
    ThrowCORBAException2<Tarvo::BadParameter>(received, message);
  }

  std::vector<std::string> lines;
  boost::algorithm::split(lines, line, [](char c) { return c == '\r' || c == '\n'; });
  multiLine = false;
  try {
    if (lines.size() >= 2) {
      multiLine = true;
      SetLastScriptResult("ACK");
      ProcessMultipleLines(received, lines, requester, transactionID);
    } else if (IsRunLine(line, MenuKeyword())) {
      SetLastScriptResult("ACK");
      ParseRunCommand(line, requester, transactionID);
    } else {
      ProcessCommand(line, requester, transactionID, Worker::SOURCE_REQUESTER);
    }
  } catch (const Worker::ShutDown &e) {
    ThrowCORBAException<Tarvo::NotReady>(e.what());
  }
  throw Tarvo::WillCompleteAsynchronously();
}

// One command line ------------------------------------------------------------------------

void EcoSensorProg::ProcessCommand(const std::string &received, const std::string &requester,
                                   const std::string &transactionID, int source) {
  sampleCount = 0;
  if (received.empty()) {
    ThrowException(EmptyCommandError::Message(), source);
    return;
  }
  // A script line is shown once it parsed (its entries wait in the staging queue until
  // the whole script is parsed), so a refused line of a file is never echoed.
  const bool shown = source == Worker::SOURCE_SCRIPT && settings.GetVerboseLevel() > 0 &&
                     received.find("--endscript") == std::string::npos;
  std::string line = Trimmed(received);
  if (NextToken(line, "SELECT"))
    ParseSelect(line, received, requester, transactionID, source);
  else if (NextToken(line, "EXPORT"))
    ParseExport(line, received, requester, transactionID, source);
  else if (NextToken(line, MenuKeyword()))
    ParseSensorOption(line, received, requester, transactionID, source);
  else
    ThrowException(received + InvalidCommandError::Message(), source);
  if (shown)
    AppendScriptResult("\n" + received);
}

void EcoSensorProg::ParseSelect(std::string &line, const std::string &received,
                                const std::string &requester, const std::string &transactionID,
                                int source) {
  long interval = 0;
  double distance = 0.0;
  int samples = 0;
  bool valid = false;
  if (NextToken(line, "-t") || NextToken(line, "--time")) {
    interval = ParseLong(line, -1);
    valid = interval >= 0;
  } else if (NextToken(line, "-d") || NextToken(line, "--distance")) {
    distance = ParseDouble(line, -1.0);
    valid = distance >= 0.0; // also refuses NaN
  } else if (NextToken(line, "-s") || NextToken(line, "--samples")) {
    samples = ParseInt(line, -1);
    valid = samples >= 0;
  }
  if (!valid) {
    ThrowException(received + InvalidCommandOptionError::Message(), source);
    return;
  }
  auto entry = std::make_shared<QueueEntry>(Worker::ECO_SELECT, received, requester, transactionID,
                                            source, 0);
  entry->pushback(interval);
  entry->pushback(distance);
  entry->pushback(samples);
  Queue(entry, source);
}

void EcoSensorProg::ParseExport(std::string &line, const std::string &received,
                                const std::string &requester, const std::string &transactionID,
                                int source) {
  // The entry's command is what follows the option; the whole line travels as a parameter.
  std::string following;
  const auto option = [&](const char *name, const char *shortName = nullptr) {
    if (!NextToken(line, name) && !(shortName && NextToken(line, shortName)))
      return false;
    following = Trimmed(line);
    return true;
  };
  const auto queue = [&](ECO_COMMAND_T type, auto value) {
    auto entry = std::make_shared<QueueEntry>(type, following, requester, transactionID, source, 0);
    entry->pushback(value);
    entry->pushback(received);
    Queue(entry, source);
  };
  const auto refuse = [&](const char *suffix) { ThrowException(received + suffix, source); };

  if (option("--output", "-o")) {
    RemoveWS(line);
    if (line.empty())
      return refuse(MissingCommandValueError::Message());
    std::string name = line;
    if (CallerDataFile(name, received, source))
      queue(Worker::ECO_EXPORT_FILE, name);
  } else if (option("--count")) {
    const int count = GetNextInt(line, -1);
    if (count < 0)
      return refuse(InvalidCommandOptionError::Message());
    queue(Worker::ECO_EXPORT_COUNTS, count);
  } else if (option("--stop")) {
    queue(Worker::ECO_EXPORT_COUNTS, 0);
  } else if (option("--column", "-c")) {
    RemoveWS(line);
    if (line.empty())
      return refuse(MissingCommandValueError::Message());
    queue(Worker::ECO_EXPORT_COLUMN, std::string(line));
  } else if (option("--telemetry")) {
    const int count = ParseInt(line, -1);
    if (count < 0)
      return refuse(InvalidCommandOptionError::Message());
    queue(Worker::ECO_EXPORT_TELEMETRY, count);
  } else if (option("--verbose", "-v")) {
    std::string token;
    int level = 1;
    if (GetNextToken(line, token))
      level = std::max(ParseInt(token, 0), 0);
    settings.SetVerboseLevel(level);
    auto entry = std::make_shared<QueueEntry>(Worker::ECO_EXPORT_VERBOSE, following, requester,
                                              transactionID, source, 0);
    entry->pushback(received);
    Queue(entry, source);
  } else {
    refuse(InvalidCommandError::Message());
  }
}

void EcoSensorProg::ParseSensorOption(std::string &line, const std::string &received,
                                      const std::string &requester,
                                      const std::string &transactionID, int source) {
  const auto make = [&](ECO_COMMAND_T type) {
    return std::make_shared<QueueEntry>(type, received, requester, transactionID, source, 0);
  };
  const auto refuse = [&](const std::string &suffix) { ThrowException(received + suffix, source); };
  static const std::pair<const char *, ECO_COMMAND_T> plain[] = {
      {"--stop", Worker::ECO_STOP},     {"--wakeup", Worker::ECO_WAKEUP},
      {"--sleep", Worker::ECO_SLEEP},   {"--getconfig", Worker::ECO_GETCONFIG},
      {"--getugl", Worker::ECO_GETUGL}, {"--setconfig", Worker::ECO_SETCONFIG}};
  for (const auto &option : plain)
    if (NextToken(line, option.first))
      return Queue(make(option.second), source);

  std::string token;
  if (NextToken(line, "--start")) {
    if (GetNextToken(line, token)) {
      const int seconds = ParseInt(token, -1);
      if (seconds < 0)
        return refuse(InvalidCommandOptionError::Message());
      settings.SetRunDelaySeconds(seconds);
    }
    Queue(make(Worker::ECO_START), source);
  } else if (NextToken(line, "--output") || NextToken(line, "-o")) {
    std::string name = settings.GetOutFileName();
    if (GetNextToken(line, token) && !CallerDataFile(name = token, received, source))
      return;
    auto entry = make(Worker::ECO_OUTPUT);
    entry->pushback(name);
    Queue(entry, source);
  } else if (NextToken(line, "--setavg")) {
    if (!GetNextToken(line, token))
      return refuse(MissingCommandValueError::Message());
    const long value = ParseLong(token, 0);
    const int upper = settings.GetUpperAvgLimit();
    if (value < 1 || value > upper)
      return refuse(" average value should be >=1 and <=" + std::to_string(upper));
    auto entry = make(Worker::ECO_SETAVG);
    entry->pushback(value);
    Queue(entry, source);
  } else if (NextToken(line, "--setpkt")) {
    if (!GetNextToken(line, token))
      return refuse(MissingCommandValueError::Message());
    const long value = ParseLong(token, -1);
    if (value < 0 || value > 65535)
      return refuse(" packet value should be >=0 and <= 65535");
    auto entry = make(Worker::ECO_SETPKT);
    entry->pushback(value);
    Queue(entry, source);
  } else if (NextToken(line, "--endscript")) {
    // Only the end of a parsed script has a report to send.
    if (source == Worker::SOURCE_REQUESTER)
      return refuse(InvalidCommandOptionError::Message());
    Queue(make(Worker::ECO_ENDSCRIPT), source);
  } else {
    refuse(InvalidCommandError::Message());
  }
}

void EcoSensorProg::Queue(const std::shared_ptr<QueueEntry> &entry, int source) {
  // The staging queue is read only once the script is parsed: a longer script would wait
  // for ever.
  if (source == Worker::SOURCE_SCRIPT &&
      worker.StagingQueue().Size() >= EcoCommandWorker::QueueCapacity) {
    ThrowException(entry->command + " exceeds the " +
                       std::to_string(EcoCommandWorker::QueueCapacity) + " lines of a script",
                   source);
    return;
  }
  worker.WriteToQueue(static_cast<std::uint8_t>(source), entry);
}

bool EcoSensorProg::CallerDataFile(std::string &name, const std::string &received, int source) {
  try {
    name =
        TarvoFramework::CallerFilePath(TarvoFramework::DirectoryOf(settings.GetOutFileName()), name,
                                       {ecoSettingsFileName, settings.GetRecordFileName()});
    return true;
  } catch (const std::invalid_argument &e) {
    ThrowException(received + " " + e.what(), source);
    return false;
  }
}

void EcoSensorProg::ThrowException(const std::string &text, int source) {
  const bool fromFile = source == Worker::SOURCE_SCRIPT && !parsedLine.empty();
  const std::string stamped = AddGPSInfo(fromFile ? parsedLine + " could not be parsed" : text);
  if (source == Worker::SOURCE_REQUESTER)
    ThrowCORBAException2<Tarvo::BadParameter>(stamped);
  if (source == Worker::SOURCE_SCRIPT) {
    SetLastScriptResult("NACK");
    AppendScriptResult("\nNACK,\t" + stamped + "\n");
    RaiseScriptResult();
  }
  worker.ReplySemaphore().Post();
}

// Scripts -----------------------------------------------------------------------------------

void EcoSensorProg::ParseRunCommand(const std::string &received, const std::string &requester,
                                    const std::string &transactionID) {
  if (received.empty()) {
    Log(Logger::LT_ERROR, EmptyCommandError::Message());
    SetLastScriptResult("NACK");
    RaiseScriptResult();
  }
  const std::string line = Trimmed(received);
  std::string rest = line;
  if (!NextToken(rest, MenuKeyword())) {
    NACKScriptResult(line + InvalidCommandError::Message());
    RaiseScriptResult();
  }
  // An option other than a run would be accepted and never complete.
  if (!NextToken(rest, "--run") && !NextToken(rest, "-r")) {
    NACKScriptResult(line + InvalidCommandOptionError::Message());
    RaiseScriptResult();
  }
  if (AnyMoreToken(rest)) {
    // A caller names a plain file in the directory of the configured script file.
    const std::string name = Trimmed(rest);
    if (!TarvoFramework::PlainFileNameFault(name).empty()) {
      NACKScriptResult(line + InvalidCommandOptionError::Message());
      RaiseScriptResult();
    }
    scriptFileName = TarvoFramework::CallerFilePath(
        TarvoFramework::DirectoryOf(settings.GetScriptFileName()), name);
  }
  ProcessScriptFile(line, scriptFileName, requester, transactionID);
}

void EcoSensorProg::ProcessScriptFile(const std::string &line, const std::string &fileName,
                                      const std::string &requester,
                                      const std::string &transactionID) {
  const std::string heading = AddGPSInfo(line) + "\n";
  AppendScriptResult(heading);
  std::error_code error;
  const std::string identity = std::filesystem::weakly_canonical(fileName, error).string();
  if (std::find(openScripts.begin(), openScripts.end(), identity) != openScripts.end()) {
    NACKScriptResult(line + " runs a script that is already running");
    RaiseScriptResult();
  }
  // The outermost script owns the staging queue; scripts it runs add to its entries.
  const bool outermost = !multiLine && openScripts.empty();
  if (outermost)
    worker.StagingQueue().Clear();
  std::ifstream file(fileName);
  if (!file) {
    const std::string failure = heading + OpenFileError::Message() + fileName;
    Log(Logger::LT_ERROR, failure);
    ThrowCORBAException2<Tarvo::BadParameter>(failure);
  }
  openScripts.push_back(identity);
  struct Leave {
    std::vector<std::string> &open;
    std::string &line;
    const std::string outer;
    ~Leave() {
      open.pop_back();
      line = outer;
    }
  } leave{openScripts, parsedLine, parsedLine};
  std::string scriptLine;
  for (unsigned number = 1; std::getline(file, scriptLine); ++number) {
    scriptLine = Trimmed(scriptLine.substr(0, scriptLine.find(';')));
    parsedLine = "script " + fileName + " line " + std::to_string(number);
    if (!scriptLine.empty())
      ProcessScriptCommand(scriptLine, requester, transactionID);
  }
  parsedLine = leave.outer;
  if (!outermost)
    return;
  ProcessScriptCommand(MenuKeyword() + " --endscript", requester, transactionID);
  {
    std::lock_guard<std::mutex> guard(scriptMutex);
    scriptResultText.clear();
  }
  MoveStagedEntries();
}

void EcoSensorProg::ProcessScriptCommand(const std::string &received, const std::string &requester,
                                         const std::string &transactionID) {
  const std::string line = Trimmed(received);
  if (IsRunLine(line, MenuKeyword())) {
    AppendScriptResult("\n");
    ParseRunCommand(line, requester, transactionID);
    return;
  }
  if (GetLastScriptResult() != "ACK") {
    NACKScriptResult(" NACK from previous command");
    RaiseScriptResult();
  }
  ProcessCommand(line, requester, transactionID, Worker::SOURCE_SCRIPT);
}

void EcoSensorProg::ProcessMultipleLines(const std::string &command,
                                         const std::vector<std::string> &lines,
                                         const std::string &requester,
                                         const std::string &transactionID) {
  AppendScriptResult(AddGPSInfo(command) + "\n");
  worker.StagingQueue().Clear();
  for (const std::string &received : lines) {
    const std::string line = Trimmed(received);
    if (!line.empty())
      ProcessScriptCommand(line, requester, transactionID);
  }
  ProcessScriptCommand(MenuKeyword() + " --endscript", requester, transactionID);
  {
    std::lock_guard<std::mutex> guard(scriptMutex);
    scriptResultText.clear();
  }
  MoveStagedEntries();
  multiLine = false;
}

void EcoSensorProg::MoveStagedEntries() {
  std::shared_ptr<QueueEntry> entry;
  while (worker.StagingQueue().ReadTest(entry))
    worker.WriteToQueue(Worker::SOURCE_INTERNAL, entry);
}

// Reports -----------------------------------------------------------------------------------

void EcoSensorProg::ResultWrapper(const std::string &text, const std::string &acknowledgement) {
  std::string stamped = AddGPSInfo(text);
  const CurrentElement current = worker.GetCurrent();
  try {
    if (current.source == Worker::SOURCE_REQUESTER) {
      Log(Logger::LT_INFO, acknowledgement + ",\t" + stamped);
      if (settings.GetVerboseLevel() <= 0 && acknowledgement == "ACK")
        stamped.clear();
      SendCommand_Asynch(current.requester, current.transactionID, stamped, acknowledgement);
    } else if (current.source == Worker::SOURCE_SCRIPT && current.type != Worker::ECO_ENDSCRIPT) {
      if (acknowledgement == "ACK")
        ACKScriptResult(stamped);
      else
        NACKScriptResult(stamped);
    }
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "The result of " + current.command +
                              " was not delivered: " + TarvoFramework::DecodeCORBAException(e));
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "The result of " + current.command + " was not delivered: " + e.what());
  }
  // Ends the worker's wait for an answer, whatever became of the report.
  worker.ReplySemaphore().Post();
}

void EcoSensorProg::ACKScriptResult(const std::string &text) {
  AppendScriptResult(settings.GetVerboseLevel() > 0 ? "ACK, " + text + "\n" : "ACK\n");
}

void EcoSensorProg::NACKScriptResult(const std::string &text) {
  SetLastScriptResult("NACK");
  AppendScriptResult("NACK, " + text + "\n");
}

void EcoSensorProg::EndScript() {
  const CurrentElement current = worker.GetCurrent();
  if (current.source != Worker::SOURCE_SCRIPT)
    return;
  const std::string text = ScriptResultText();
  Log(Logger::LT_INFO, text);
  SendCommand_Asynch(current.requester, current.transactionID, text, GetLastScriptResult());
}

void EcoSensorProg::SendCommand_Asynch(const std::string &requester,
                                       const std::string &transactionID, const std::string &text,
                                       const std::string &acknowledgement) {
  const std::string result = text.empty() ? acknowledgement : acknowledgement + ",\t" + text;
  Tidings::SendCommandCompleteEvent event(settings.GetCommandCompleteEventSettings(), objectBroker);
  event.Complete(true);
  event.Requester(requester);
  event.TransactionID(transactionID);
  Tidings::EventPropertyValue value(objectBroker);
  value.SetString(result);
  CORBA::Any any;
  value.CopyOut(any);
  event.Result(any);
  if (logger.LogEnabled(Logger::LT_DEBUG)) {
    std::ostringstream line;
    line << "SendCommand_Asynch(): sampleEvent = ";
    event.Describe(line);
    Log(Logger::LT_DEBUG, line.str());
  }
  TransmitEvent(event);
}

void EcoSensorProg::AppendScriptResult(const std::string &text) {
  std::lock_guard<std::mutex> guard(scriptMutex);
  scriptResultText += text;
}

std::string EcoSensorProg::ScriptResultText() const {
  std::lock_guard<std::mutex> guard(scriptMutex);
  return scriptResultText;
}

void EcoSensorProg::SetLastScriptResult(const std::string &result) {
  std::lock_guard<std::mutex> guard(scriptMutex);
  lastScriptResult = result;
}

std::string EcoSensorProg::GetLastScriptResult() const {
  std::lock_guard<std::mutex> guard(scriptMutex);
  return lastScriptResult;
}

std::string EcoSensorProg::GetScriptFileName() const {
  return scriptFileName;
}

void EcoSensorProg::RaiseScriptResult() {
  ThrowCORBAException2<Tarvo::BadParameter>(ScriptResultText());
}

} // namespace EcoSensorLib
} // namespace Brinewright
