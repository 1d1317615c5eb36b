/*
 * Rolls the two spectrum files into dated archives and, in report mode, queues an archive and
 * starts the call to shore. Construction settles the start directory, which holds the settings and
 * the mode file and lends its last name component to the data directory. A roll moves data from
 * accumulate through acc-temp into acc-saved, and a copy goes on to acc-pending. The state between
 * runs lies entirely in these files and directories, so the order of moving, archiving and
 * clearing decides what survives a failure. Steps that fail throw std::runtime_error or a
 * filesystem error, which ends the operation.
 */
#include "Program.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char *const SettingsFileName = "NereonSensor-config.xml";
const char *const StateFileName = "SpectrumCollectionState.txt";
const char *const AccountHome = "/home/pelm";

// An empty directory gives "/" + name, a path at the root and not a relative one.
std::string Join(const std::string &dir, const std::string &name) {
  if (!dir.empty() && dir.back() == '/')
    return dir + name;
  return dir + "/" + name;
}

// Text made of blanks alone gives "", so callers can test a command's output with empty().
std::string Trim(const std::string &text) {
  const char *blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Upper(std::string text) {
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char above 127 may be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Runs a command line through the shell with our standard output and error; true only
// for a normal end with status 0.
bool RunShell(const std::string &command) {
  // The child writes to the same descriptor, so text still in our buffer would otherwise appear
  // after the child's output.
  std::cout.flush();
  // allowed-wait: a run-once tool without the framework; its shell commands stay in its process
  // group, which a signal to the tool's group ends with it
  const int status = std::system(command.c_str());
  // -1 means that no child could be run; a shell killed by a signal fails WIFEXITED, and its exit
  // status must not be read then.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool IsRegularFile(const fs::path &path) {
  std::error_code error;
  // The overload with an error code makes a missing or unreadable path a plain false, not an
  // exception.
  return fs::is_regular_file(path, error);
}

} // namespace

Program::Locations Program::Locations::FromEnvironment() {
  Locations locations;
  // A variable that is set but empty counts as unset, so the built-in path stays.
  if (const char *root = std::getenv("SPECSTASH_ALTERNATE_ROOT"); root && *root)
    locations.alternateStartDir = root;
  if (const char *callNow = std::getenv("SPECSTASH_CALLNOW"); callNow && *callNow)
    locations.callNow = callNow;
  return locations;
}

// The null check matters when popen fails: RunReadableCommand throws with the holder already
// built, and this destructor still runs.
Program::FILEHolderForPOPEN::~FILEHolderForPOPEN() {
  if (stream)
    ::pclose(stream);
}

// Inside the initializer, locations is the parameter; in the body it is the member, already
// filled, which VerifyCurrentDirectory needs for the alternate path.
Program::Program(Locations locations) : locations(std::move(locations)) {
  startDir = VerifyCurrentDirectory();
}

std::string Program::Quote(const std::string &word) {
  std::string quoted = "'";
  for (char c : word) {
    // A single-quoted shell word cannot contain a quote, so the word is closed, an escaped quote
    // is added and the word is reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// ---- Start directory and data directories ----

std::string Program::VerifyCurrentDirectory() {
  // The current directory wins when it holds the settings file; the alternate is looked at only
  // after that.
  const std::string current = fs::current_path().string();
  if (IsRegularFile(Join(current, SettingsFileName)))
    return current;
  const std::string &alternate = locations.alternateStartDir;
  if (IsRegularFile(Join(alternate, SettingsFileName))) {
    // The process moves as well, so that its working directory and startDir name the same place,
    // also for the commands it starts.
    fs::current_path(alternate);
    return alternate;
  }
  throw std::runtime_error(Join(current, SettingsFileName) +
                           " does not exist and no alternate is available");
}

std::string Program::GetStartDirTail() const {
  fs::path start(startDir);
  // A path with a trailing slash has no filename: "/a/b/" goes through its parent "/a/b" to give
  // "b", while "/" still gives nothing and throws.
  if (start.has_filename())
    return start.filename().string();
  const std::string tail = start.parent_path().filename().string();
  if (tail.empty())
    throw std::runtime_error("GetStartDirTail: the configuration root has no filename component");
  return tail;
}

std::string Program::GetP3MountPoint() {
  // The first read drops the heading line of df. The second splits the next line into six fields,
  // and the last variable takes all the rest, so a mount point such as "/x/data part" keeps its
  // blank. The -n leaves no newline to trim.
  const std::string mount =
      RunReadableCommand(std::string("df -v /dev/") + "mmcblk0p3" +
                         " | ( read dummyline ; read a b c d e f ; echo -n $f )");
  // The exit status of the pipeline is not seen here; an empty answer is the sign that df gave no
  // usable line.
  if (mount.empty())
    throw std::runtime_error("Failed to collection the partition 3 mount point");
  return mount;
}

std::string Program::GetDataRoot() {
  const std::string mount = GetP3MountPoint();
  // The account's home is partition 3 on boards without a separate data partition.
  return mount == AccountHome ? Join(AccountHome, "XDATA") : mount;
}

// With a start directory /home/pelm/roots/200_Tidebox and partition 3 mounted on /data, this gives
// /data/200_Tidebox. Nothing is cached: each call runs df again, and so does each of the four
// directory methods below.
std::string Program::GetMyDataDir() {
  return Join(GetDataRoot(), GetStartDirTail());
}
std::string Program::CollectionDir() {
  return Join(GetMyDataDir(), "accumulate");
}
std::string Program::TempDir() {
  return Join(GetMyDataDir(), "acc-temp");
}
std::string Program::SavedDir() {
  return Join(GetMyDataDir(), "acc-saved");
}
std::string Program::PendingDir() {
  return Join(GetMyDataDir(), "acc-pending");
}

// Returns whatever the command wrote to standard output. Its exit status is dropped when the
// holder closes the pipe, so a failed command shows up as empty or short output, which the callers
// must check.
std::string Program::RunReadableCommand(const std::string &command) {
  std::cout.flush();
  // allowed-wait: a run-once tool without the framework; its commands stay in its process group,
  // which a signal ends with it
  FILEHolderForPOPEN pipe(::popen(command.c_str(), "r"));
  if (!pipe.stream)
    throw std::runtime_error("Failed to run '" + command + "'");
  std::string output;
  // c is an int so that EOF stays distinct from a byte of value 255.
  for (int c; (c = std::fgetc(pipe.stream)) != EOF;)
    output += static_cast<char>(c);
  return output;
}

// Creates a missing file empty; an existing one keeps its contents but gets the current time,
// which matters where archives are named by file times.
void Program::TouchFile(const std::string &path) {
  if (!RunShell("touch " + Quote(path)))
    throw std::runtime_error("Failed to touch " + path);
}

void Program::RecreateCollectionFile(const std::string &dir, const std::string &name) {
  TouchFile(Join(dir, name));
}

void Program::RecursiveMkdir(const std::string &dir) {
  const std::string target = Quote(dir);
  // When the target is missing, it is made under sudo and the whole data directory is then handed
  // to the current user and group, since mkdir -p may have made parents as root too. sudo -n fails
  // instead of asking for a password. Names pass between find and xargs ended by a null byte, so
  // blanks and quotes in them do no harm. An existing directory is left as it is, ownership
  // included.
  const std::string dataDir = Quote(GetMyDataDir());
  // The directories belong to the account that runs the tool, not to root.
  const std::string script =
      "if [ ! -d " + target + " ]; then\n" +
      "  user=$(whoami) && group=$(id -gn) && sudo -n mkdir -p -- " + target + " &&\n" + "  find " +
      dataDir + " -print0 | xargs -0 sudo -n chown \"$user\" &&\n" + "  find " + dataDir +
      " -print0 | xargs -0 sudo -n chgrp \"$group\" || exit 1\n" + "fi\nexit 0\n";
  if (!RunShell(script))
    throw std::runtime_error("RecursiveMkdir failed for \"" + dir + "\"");
}

// The temporary directory is left out because a roll removes and remakes it through
// ClearAccumulationTempDir.
void Program::SetupStructure() {
  RecursiveMkdir(CollectionDir());
  RecursiveMkdir(PendingDir());
  RecursiveMkdir(SavedDir());
}

// ---- Rolling ----

void Program::ClearAccumulationTempDir() {
  RunShell("sudo -n rm -rf -- " + Quote(TempDir())); // a leftover that stays shows in the roll
  // Must follow the removal, because RecursiveMkdir does nothing for a directory that still
  // exists.
  RecursiveMkdir(TempDir());
}

bool Program::MoveCollectedFilesToTemp0(const std::string &name, const std::string &fromDir,
                                        const std::string &toDir) {
  const std::string source = Join(fromDir, name);
  std::error_code error;
  const auto status = fs::status(source, error);
  // exists is false both for an absent file and for a status that could not be read. Absence is
  // normal and returns false; other errors, such as a denied permission, throw so that data is not
  // passed over in silence.
  if (!fs::exists(status)) {
    if (error && error != std::errc::no_such_file_or_directory)
      throw fs::filesystem_error("status", source, error);
    return false;
  }
  // An empty file is what a roll leaves behind for the sensor to fill, so it counts as nothing
  // collected.
  if (fs::file_size(source) == 0)
    return false;
  if (!RunShell("mv " + Quote(source) + " " + Quote(toDir)))
    throw std::runtime_error("Failed to move spectrum file to temp directory");
  return true;
}

bool Program::MoveCollectedFilesToTemp() {
  const std::string from = CollectionDir();
  const std::string to = TempDir();
  const bool first = MoveCollectedFilesToTemp0(firstFileName, from, to);
  // Both moves run before the results are combined; calling them inside the || would skip the
  // second file whenever the first had data.
  const bool second = MoveCollectedFilesToTemp0(secondFileName, from, to);
  return first || second;
}

std::string Program::CreateTempArchiveName(const std::string &dir) {
  const std::string quoted = Quote(dir);
  // ls -t puts the newest entry first and date -r prints its modification time, in local time. A
  // newest file of 2023-11-14 22:13:20 gives SPECTRUM-20231114221320.tar.bz2. In an empty
  // directory the name after the slash is empty, so the time is that of the directory itself.
  std::string stamp = Trim(RunReadableCommand("date -r " + quoted + "/\"$(ls -t " + quoted +
                                              " | head -1)\" +%Y%m%d%H%M%S"));
  // date prints no stamp when the path cannot be read, for example when the directory is missing;
  // the current time is used then.
  if (stamp.empty())
    stamp = Trim(RunReadableCommand("date +%Y%m%d%H%M%S"));
  return "SPECTRUM-" + stamp + ".tar.bz2";
}

void Program::CompressTempFiles(const std::string &archiveName) {
  // Changing directory first stores the members as ./name without the data path. If cd fails the
  // script stops, or tar would pack whatever directory it was started in.
  const std::string command = "cd " + Quote(TempDir()) + " || exit 1\n" + "tar cvjf " +
                              Quote(Join(SavedDir(), archiveName)) + " .";
  if (!RunShell(command)) {
    // A torn or empty archive must not stay behind for a later SEND to queue.
    std::error_code error;
    // The error code is ignored so that a failed removal does not hide the compression error
    // thrown next.
    fs::remove(Join(SavedDir(), archiveName), error);
    throw std::runtime_error("Compression operation failed");
  }
}

// Files still in the temporary directory were moved there by a roll whose compression
// failed (or that was cut short): archive them before the directory is cleared.
void Program::ArchiveLeftovers() {
  const std::string temp = TempDir();
  std::error_code error;
  if (!fs::is_directory(temp, error) || fs::is_empty(temp, error))
    return;
  // The name comes from the leftover files' own times, apart from the name of the current roll. If
  // this compression fails too, the exception leaves the roll before the directory is cleared.
  CompressTempFiles(CreateTempArchiveName(temp));
}

bool Program::RollFilesToArchive(std::string &archiveName) {
  // The name must be taken before the move: afterwards the data files are gone and the touched
  // replacements carry the current time. Leftovers are archived before the clearing that would
  // delete them. Both collection files are recreated before compression, so they exist again even
  // if tar fails; the moved data then waits in the temporary directory for the next roll.
  archiveName = CreateTempArchiveName(CollectionDir());
  ArchiveLeftovers();
  ClearAccumulationTempDir();
  const bool moved = MoveCollectedFilesToTemp();
  RecreateCollectionFile(CollectionDir(), firstFileName);
  RecreateCollectionFile(CollectionDir(), secondFileName);
  if (moved) {
    CompressTempFiles(archiveName);
    // Archived: what is left in the temporary directory from now on is a leftover.
    ClearAccumulationTempDir();
  }
  return moved;
}

bool Program::RollFilesToArchive() {
  // For callers that archive without queuing, so the name is not needed.
  std::string name;
  return RollFilesToArchive(name);
}

void Program::CopyArchiveToPending(const std::string &archiveName) {
  // Without overwrite_existing the copy would throw if an archive of this name were already
  // pending.
  fs::copy_file(Join(SavedDir(), archiveName), Join(PendingDir(), archiveName),
                fs::copy_options::overwrite_existing);
}

void Program::StartReportToShore() {
  // The path is quoted as one word, so it cannot carry arguments. The archives are already in the
  // pending directory at this point and stay there if the call fails.
  if (!RunShell(Quote(locations.callNow)))
    throw std::runtime_error("CallNow failed");
}

// ---- Modes ----

std::string Program::DecodeCollectionMode(int mode, bool strict) {
  switch (mode) {
  case NoCollection:
    return "NO-COLLECTION";
  case Collect:
    return "COLLECT";
  case Report:
    return "REPORT";
  }
  // Strict is for values about to be stored; the lenient form is for display and gives, for
  // example, UNKNOWN[7]? for 7.
  if (strict)
    throw std::runtime_error("Unexpected value (" + std::to_string(mode) + ") for collection mode");
  return "UNKNOWN[" + std::to_string(mode) + "]?";
}

Program::CollectionMode Program::GetCollectionMode() const {
  std::ifstream file(Join(startDir, StateFileName));
  std::string line;
  // A missing, unreadable or empty state file means no collection, which is also the state of a
  // fresh installation.
  if (!file || !std::getline(file, line))
    return NoCollection;
  // Case is ignored but blanks are not: "collect" is accepted, while "COLLECT " with a trailing
  // blank falls through to no collection.
  const std::string upper = Upper(line);
  if (upper == "COLLECT")
    return Collect;
  if (upper == "REPORT")
    return Report;
  return NoCollection;
}

Program::CollectionMode Program::SetCollectionMode(CollectionMode mode) {
  const CollectionMode before = GetCollectionMode();
  // Callers use the returned previous mode to tell whether collection is just starting. An
  // unchanged mode prints nothing and leaves the file alone.
  if (before == mode)
    return before;
  // The strict decode here throws for an invalid mode before the statement below truncates the
  // state file.
  std::cout << "Collection mode changing from " << DecodeCollectionMode(before, false) << " to "
            << DecodeCollectionMode(mode, true) << "\n";
  std::ofstream(Join(startDir, StateFileName), std::ios::trunc)
      << DecodeCollectionMode(mode, true) << "\n";
  return before;
}

std::string Program::GetMode() const {
  const std::string text = DecodeCollectionMode(GetCollectionMode(), false);
  std::cout << "Current collection mode = " << text << "\n";
  return text;
}

void Program::RollFiles() {
  SetupStructure();
  const CollectionMode mode = GetCollectionMode();
  if (mode == NoCollection)
    return;
  std::string archiveName;
  // The roll stands first in the condition so that it runs in both modes; queuing and calling
  // follow only in report mode and only if data was moved.
  if (RollFilesToArchive(archiveName) && mode == Report) {
    CopyArchiveToPending(archiveName);
    StartReportToShore();
  }
}

void Program::ConfigureNoCollection() {
  if (GetCollectionMode() == NoCollection)
    return;
  // The roll must come before the mode change, because RollFiles returns early once the mode is no
  // collection. If it throws, the old mode stays in force.
  RollFiles();
  SetCollectionMode(NoCollection);
}

void Program::ConfigureTideboxToCollect() {
  // The element has to stand on one line with both tags. sed removes the tags and all spaces and
  // tabs, inner ones too: " Wave Sensor " becomes WaveSensor.
  const std::string serverName =
      Trim(RunReadableCommand("grep '<serverName>' " + Quote(Join(startDir, SettingsFileName)) +
                              " | sed -e 's/<\\/*serverName>//g' -e 's/[ \\t]//g'"));
  if (serverName.empty())
    throw std::runtime_error("No server name is present in the XML file");
  const std::string collection = CollectionDir();
  // Cmdrunner gets two arguments: the server name, and the whole Nereon command with its option
  // and path joined into one word.
  const auto tell = [&](const std::string &command, const std::string &file) {
    return RunShell("Cmdrunner " + Quote(serverName) + " " +
                    Quote("Nereon " + command + " " + Join(collection, file)) + " 2>&1");
  };
  if (!tell("--specout", firstFileName))
    throw std::runtime_error("Failed to set the output filename for spectrum");
  if (!tell("--spec2out", secondFileName))
    throw std::runtime_error("Failed to set the output filename for spectrum2");
}

// ---- Pending queue and sending ----

bool Program::GetDirectoryTimeMap(const std::string &dir, TimeMap &map) {
  std::error_code error;
  if (!fs::is_directory(dir, error))
    return false;
  for (const auto &entry : fs::directory_iterator(dir)) {
    struct stat info;
    const std::string path = Join(dir, entry.path().filename().string());
    // Skips subdirectories and other special entries, and files that vanished between the listing
    // and the stat.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    map.emplace(static_cast<long>(info.st_mtime), path);
  }
  return true;
}

int Program::NextPending() {
  TimeMap pending;
  // The result can be ignored: a missing directory leaves the map empty, which gives the same
  // answer as an empty queue. The return value becomes the exit status of the tool, 1 for nothing
  // pending.
  GetDirectoryTimeMap(PendingDir(), pending);
  if (pending.empty())
    return 1;
  std::cout << pending.begin()->second << "\n";
  return 0;
}

std::vector<std::string> Program::SelectWindow(const TimeMap &saved, long lower, long upper) {
  std::vector<std::string> matches;
  long before = 0;
  for (const auto &[time, path] : saved) {
    // before is the time of the preceding archive, and 0 for the first. An archive holds data
    // gathered since the one before it, so the first archive past the window may still cover its
    // end. With times 10, 20, 30, 40 and the window 15..25, 20 lies inside, 30 follows 20 and is
    // taken, and 40 follows 30, which is past 25.
    if (time >= lower && before <= upper)
      matches.push_back(path);
    before = time;
  }
  return matches;
}

void Program::SendFiles(long first, long second) {
  SetupStructure();
  // The two times may be given in either order.
  const long lower = std::min(first, second);
  const long upper = std::max(first, second);
  const std::string saved = SavedDir();
  const std::string pending = PendingDir();
  std::error_code error;
  if (!fs::is_directory(saved, error))
    throw std::runtime_error("Collection directory does not exist or error");
  if (!fs::is_directory(pending, error))
    throw std::runtime_error("Pending transmission directory does not exist or error");
  TimeMap savedMap;
  GetDirectoryTimeMap(saved, savedMap);
  const auto matches = SelectWindow(savedMap, lower, upper);
  std::vector<std::string> queued;
  for (const auto &path : matches) {
    struct stat info;
    const std::string there = Join(pending, fs::path(path).filename().string());
    // Only a name that is surely absent from the pending directory is queued; one already there,
    // or one whose state cannot be read, is left out.
    if (::stat(there.c_str(), &info) != 0 && errno == ENOENT)
      queued.push_back(path);
  }
  std::cout << queued.size() << "/" << matches.size() << " matches queued for transmit\n";
  if (queued.empty())
    return;
  // -p keeps the modification times, by which NextPending finds the oldest archive.
  std::string command = "cp -p";
  for (const auto &path : queued)
    command += " " + Quote(path);
  if (!RunShell(command + " " + Quote(pending)))
    throw std::runtime_error("Failed to copy files to pending transmit directory");
  StartReportToShore();
}

int Program::ConvertComponent(const std::string &text, const std::string &name, int minimum,
                              int maximum) {
  const std::string failure = "Failed to convert '" + text + "' to integer " + name;
  size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Catches empty text, a lone sign and any non-digit after the sign. This is needed because
  // strtol would quietly stop at the first bad character.
  if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos)
    throw std::runtime_error(failure);
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would be
  // mistaken for a new one.
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
    throw std::runtime_error(failure);
  if (value < minimum || value > maximum)
    throw std::runtime_error("'" + name + "' is out of range " + std::to_string(minimum) + ".." +
                             std::to_string(maximum));
  return static_cast<int>(value);
}

long Program::ConvertTimestamp(const std::string &text) {
  const size_t length = text.size();
  const bool valid = length == 10 || length == 12 || (length == 13 && text[10] == '.') ||
                     (length == 15 && text[12] == '.');
  if (!valid)
    throw std::runtime_error("Timestamp '" + text + "' is not in [yy]yymmddHHMM[.SS] format");
  const bool longYear = length == 12 || length == 15;
  const size_t yearDigits = longYear ? 4 : 2;
  // Offsets count from the end of the year, so one set serves both forms: in 2311142213 and in
  // 202311142213, part(0) is 11, part(2) is 14, part(4) is 22 and part(6) is 13.
  const auto part = [&](size_t offset) { return text.substr(yearDigits + offset, 2); };

  std::tm broken{};
  const int year = longYear ? ConvertComponent(text.substr(0, 4), "year", 1970, 2038)
                            : ConvertComponent(text.substr(0, 2), "year", 0, 99);
  // tm_year counts from 1900. Two digits below 70 mean the 2000s, so 23 gives 123 for 2023, and 70
  // to 99 mean 1970 to 1999.
  broken.tm_year = longYear ? year - 1900 : (year < 70 ? year + 100 : year);
  broken.tm_mon = ConvertComponent(part(0), "month", 1, 12) - 1;
  broken.tm_mday = ConvertComponent(part(2), "day", 1, 31);
  broken.tm_hour = ConvertComponent(part(4), "hour", 0, 23);
  broken.tm_min = ConvertComponent(part(6), "minute", 0, 59);
  if (length == 13 || length == 15)
    broken.tm_sec = ConvertComponent(text.substr(length - 2), "second", 0, 59);
  // The text is read as local standard time, even for dates when summer time is in force.
  broken.tm_isdst = 0;
  // mktime carries surplus days into the next month, so 30 February 2023 becomes 2 March and is
  // not refused. The range checks above do not look at the length of the month.
  const time_t seconds = std::mktime(&broken);
  if (seconds == static_cast<time_t>(-1))
    throw std::runtime_error("Time conversion failed for '" + text + "'");
  return static_cast<long>(seconds);
}
