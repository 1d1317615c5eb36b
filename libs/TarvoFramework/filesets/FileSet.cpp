#include "TarvoFramework/filesets/FileSet.h"
#include "TarvoFramework/stop/OwnerWait.h"

#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace fs = boost::filesystem;

namespace {

const char *const alreadyInitializedText = "This FileSet instance has already been initialized";
const char *const notInitializedText = "This FileSet instance has not been initialized";
const char *const badBlobText = "User blob is not initialized properly";

// Milliseconds the writer waits for the next item: short while a work file is open, so
// that it is closed soon after the last write; long while idle, to run maintenance.
const int openFileTimeoutMs = 100;
const int idleTimeoutMs = 60000;
// Seconds between maintenance runs from the writing path.
const long maintenanceIntervalSeconds = 60;
// A directory setting made absolute against the current directory; empty means the
// current directory.
fs::path AbsoluteDirectory(const std::string &directory) {
  return directory.empty() ? fs::current_path() : fs::absolute(directory);
}

// The extension as it ends file names: with a "." in front when it lacks one.
std::string Suffix(const std::string &extension) {
  if (extension.empty() || extension[0] == '.')
    return extension;
  return "." + extension;
}

bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Exists(const std::string &path) {
  boost::system::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Runs "program path" without a shell, so that the path reaches the program as one
// argument whatever it holds. True when the program ran and exited with status 0.
bool RunCompressor(const char *program, const std::string &path) {
  // A relative name that starts with "-" must not be read as an option.
  const std::string argument = path.compare(0, 1, "-") == 0 ? "./" + path : path;
  // An archive of a few megabytes: a compressor that has not ended in ten minutes is stuck.
  return ProcessRunner().Run({program, argument}, std::chrono::minutes(10)).Succeeded();
}

// Runs one job of a worker thread. An exception escaping a worker thread would end the
// program; a failing subscriber must not take the program's data files down with it, so
// the cause goes to standard error and the thread carries on with the next item.
template <class Job> void RunOnWorker(const char *what, Job job) {
  try {
    job();
  } catch (const std::exception &error) {
    std::cerr << "FileSet " << what << ": " << error.what() << std::endl;
  }
}

} // namespace

FileSet::FileSet() : FileSet(FileSetSettings()) {}

FileSet::FileSet(const FileSetSettings &settings) : settings(settings) {
  workFile.SetHeaderSource([this](const std::string &path) { return NewFileHeader(path); });
}

FileSet::~FileSet() {
  {
    Lock lock = LockSelf();
    initialized = false;
  }
  // The workers run members of this object: stop them while every member is still here.
  // The writer first, as it may hand archives to the compressor.
  writerWorker.Shutdown();
  compressionWorker.Shutdown();
}

void FileSet::Init() {
  Lock lock = LockSelf();
  ThrowIfInitialized();
  try {
    PopulateFileEntryList();
    MaintainFileEntries();
    if (settings.GetArchiveCompressionType() != IFileSetSettings::CT_NONE) {
      compressionConnection = compressionWorker.SubscribeWorkItemProcessed(
          [this](QueueWorker<std::string> &, const std::string &path) {
            RunOnWorker("compression", [&] { ProcessCompression(path); });
          });
      compressionWorker.Initialize();
    }
    writerItemConnection = writerWorker.SubscribeWorkItemProcessed(
        [this](QueueWorker<QWDataItemPtr> &, const QWDataItemPtr &item) {
          RunOnWorker("writer", [&] { ProcessWrites(item); });
        });
    writerTimeoutConnection = writerWorker.SubscribeReadTimeout(
        [this](QueueWorkerBase &) { RunOnWorker("writer", [&] { ReadTimeout(); }); });
    writerWorker.Initialize();
  } catch (...) {
    // Whatever failed, no thread may keep running; the cause passes on unchanged.
    lock.unlock();
    writerWorker.Shutdown();
    compressionWorker.Shutdown();
    lock.lock();
    ClearState();
    throw;
  }
  initialized = true;
}

bool FileSet::Initialized() const {
  Lock lock = LockSelf();
  return initialized;
}

void FileSet::Shutdown() {
  // What is queued is written before the files close: the stop does not cut this wait, its
  // deadline does (then the writer's own shutdown writes what is left).
  AcquireUntilOwnerStops(StopWait::Process(), drainSemaphore);
  Lock lock = LockSelf();
  if (!initialized) {
    drainSemaphore.SetCount(1);
    return;
  }
  // A subscriber failing in the last roll must not leave the threads running: finish the
  // shutdown and then pass its exception on.
  std::exception_ptr rollError;
  try {
    RollFiles(lock);
  } catch (...) {
    rollError = std::current_exception();
  }
  initialized = false;
  ReportWriteOutcome(lock);
  if (lock.owns_lock())
    lock.unlock();
  writerWorker.Shutdown();
  compressionWorker.Shutdown();
  lock.lock();
  ClearState();
  if (rollError)
    std::rethrow_exception(rollError);
}

void FileSet::Write(const ByteArray &bytes) {
  WriteBytes(bytes.data(), bytes.size());
}

void FileSet::Write(const std::string &text) {
  WriteBytes(text.data(), text.size());
}

void FileSet::WriteLine(const std::string &text) {
  Write(text + "\n");
}

void FileSet::WriteBytes(const void *data, std::size_t size) {
  {
    Lock lock = LockSelf();
    ThrowIfNotInitialized();
    if (size == 0)
      return;
    if (settings.GetMaxBytesQueued() == 0) {
      ProcessWrites2(lock, static_cast<const unsigned char *>(data), size);
      ReportWriteOutcome(lock);
      return;
    }
  }
  auto item = boost::make_shared<QWDataItem>();
  item->data.assign(data, size);
  QueueWrite(item);
}

void FileSet::Write(const boost::shared_ptr<IUserBlob> &blob) {
  Lock lock = LockSelf();
  ThrowIfNotInitialized();
  if (!blob)
    throw std::invalid_argument(badBlobText);
  const boost::shared_ptr<ByteArray> bytes = blob->GetData();
  if (!bytes)
    throw std::invalid_argument(badBlobText);
  if (bytes->empty())
    return;
  if (settings.GetMaxBytesQueued() == 0) {
    ProcessWrites2(lock, bytes->data(), bytes->size());
    blob->OnWritten(GetWorkfilePath());
    ReportWriteOutcome(lock);
    return;
  }
  lock.unlock();
  auto item = boost::make_shared<QWDataItem>();
  item->blob = blob;
  QueueWrite(item);
}

// The bytes an item stands for: its own, or what its blob gives now (none for a blob that
// gives nothing).
const ByteArray *FileSet::ItemBytes(const QWDataItemPtr &item,
                                    boost::shared_ptr<ByteArray> &blobBytes) {
  if (!item->blob)
    return &item->data;
  blobBytes = item->blob->GetData();
  return blobBytes.get();
}

void FileSet::QueueWrite(const QWDataItemPtr &item) {
  // A write waits for room in the queue through the stop; only its deadline ends that.
  if (!AcquireUntilOwnerStops(StopWait::Process(), writeGate))
    throw NotInitialized(std::string(notInitializedText) + " (the stop's deadline passed)");
  Lock lock = LockSelf();
  if (!initialized) {
    writeGate.Post();
    throw NotInitialized(notInitializedText);
  }
  try {
    boost::shared_ptr<ByteArray> blobBytes;
    const ByteArray *bytes = ItemBytes(item, blobBytes);
    item->countedBytes = bytes ? static_cast<std::uint32_t>(bytes->size()) : 0;
    // Only counted bytes are ever given back, so only they may hold Shutdown.
    if (queuedBytes == 0 && item->countedBytes > 0)
      drainSemaphore.SetCount(0);
    // The writer thread cannot take the item before this lock is released.
    writerWorker.EnqueueWorkItem(item, true);
    queuedBytes += item->countedBytes;
  } catch (...) {
    writeGate.Post();
    throw;
  }
  if (queuedBytes < settings.GetMaxBytesQueued())
    writeGate.Post();
}

void FileSet::ProcessWrites(const QWDataItemPtr &item) {
  Lock lock = LockSelf();
  if (item->countedBytes > 0) {
    const std::uint32_t before = queuedBytes;
    queuedBytes -= std::min(queuedBytes, item->countedBytes);
    if (queuedBytes == 0)
      drainSemaphore.Post();
    const std::uint32_t limit = settings.GetMaxBytesQueued();
    if (before >= limit && queuedBytes < limit)
      writeGate.Post();
  }
  boost::shared_ptr<ByteArray> blobBytes;
  const ByteArray *bytes = ItemBytes(item, blobBytes);
  const std::size_t size = bytes ? bytes->size() : 0;
  ProcessWrites2(lock, size ? bytes->data() : nullptr, size);
  if (item->blob)
    item->blob->OnWritten(GetWorkfilePath());
  ReportWriteOutcome(lock);
}

void FileSet::ProcessWrites2(Lock &lock, const unsigned char *data, std::size_t size) {
  if (size == 0) {
    PeriodicMaintain();
    return;
  }
  bool open = OpenWorkFile();
  if (!open) {
    RollFiles(lock);
    open = OpenWorkFile();
  }
  if (open) {
    const std::uint64_t limit = settings.GetMaxFileSize();
    const std::uint64_t at = workFile.Size();
    const bool full = at >= limit;
    const bool wouldSplit = settings.GetKeepWritesTogether() && at != 0 && at + size >= limit;
    if (full || wouldSplit) {
      RollFiles(lock);
      open = OpenWorkFile();
    }
  }
  if (!open) {
    NoteBlockLost(openFailure); // dropped; the next write tries again
  } else if (workFile.Append(data, size)) {
    if (workFile.TakeRemoved())
      pendingReports.emplace_back(Logger::LT_WARNING,
                                  "FileSet " + workFile.Path() +
                                      ": the work file was removed; writing to a new one");
    NoteBlockWritten();
  } else {
    // A work file that is gone with its directory is told by the loss itself.
    workFile.TakeRemoved();
    NoteBlockLost(workFile.Failure());
  }
  writerWorker.SetTimeout(workFile.IsOpen() ? openFileTimeoutMs : idleTimeoutMs);
  PeriodicMaintain();
}

void FileSet::NoteBlockWritten() {
  std::uint64_t lost = 0;
  if (writeEpisode.Written(lost))
    pendingReports.emplace_back(Logger::LT_NOTICE, "FileSet " + GetWorkfilePath() +
                                                       ": writing again after " +
                                                       std::to_string(lost) + " lost block(s)");
  writeFailing = false;
}

void FileSet::NoteBlockLost(const std::string &cause) {
  if (writeEpisode.Lost())
    pendingReports.emplace_back(
        Logger::LT_ERROR, "FileSet " + GetWorkfilePath() + ": a block could not be written (" +
                              cause + "); blocks are dropped until one can be written again");
  lostBlocks = writeEpisode.TotalLost();
  writeFailing = true;
}

std::string FileSet::NewFileHeader(const std::string &path) {
  ByteArray header;
  try {
    Lock firing(firingMutex);
    newFileSignal(*this, path, header);
  } catch (const std::exception &error) {
    // A failing subscriber costs the header, not the data.
    pendingReports.emplace_back(Logger::LT_ERROR, "FileSet " + path +
                                                      ": a NewFile subscriber failed (" +
                                                      error.what() + "); the file has no header");
    return std::string();
  }
  return std::string(reinterpret_cast<const char *>(header.data()), header.size());
}

void FileSet::ReportWriteOutcome(Lock &lock) {
  if (pendingReports.empty())
    return;
  std::vector<std::pair<Logger::LogType, std::string>> reports;
  reports.swap(pendingReports);
  Logger *target = logger;
  // Unlocked: a logger whose own file set is written by another thread might wait for it.
  lock.unlock();
  for (const auto &report : reports) {
    if (target) {
      Logger::Locked log(*target);
      log->Write(report.first, report.second.c_str());
    } else {
      std::cerr << report.second << std::endl;
    }
  }
}

void FileSet::SetLogger(Logger &newLogger) {
  Lock lock = LockSelf();
  logger = &newLogger;
}

bool FileSet::OpenWorkFile() {
  if (workFile.IsOpen())
    return true;
  const std::string path = GetWorkfilePath();
  if (path.empty()) {
    openFailure = "the settings give no work-file name";
    return false;
  }
  if (workFile.Path() != path)
    workFile.SetPath(path);
  if (!workFile.Open()) {
    openFailure = workFile.Failure();
    return false;
  }
  if (settings.GetPurgeStrategy() == IFileSetSettings::PS_NONE &&
      archives.size() >= settings.GetMaxFiles() && workFile.Size() >= settings.GetMaxFileSize()) {
    workFile.Close();
    openFailure = "the work file is full and the purge strategy deletes no archive";
    return false;
  }
  return true;
}

void FileSet::RollFiles(Lock &lock) {
  workFile.Close();
  const std::string workPath = GetWorkfilePath();
  if (workPath.empty())
    return;
  boost::system::error_code error;
  if (!fs::is_regular_file(workPath, error))
    return;

  std::string archivePath = ArchivePath();
  {
    Lock firing(firingMutex);
    fileVolumeCompleteSignal(*this, workPath, archivePath);
  }
  archivePath = UnusedArchivePath(archivePath);
  // A work file that cannot be moved stays where it is, whole, and takes the next writes;
  // the next roll tries again.
  if (!MoveWorkFile(workPath, archivePath))
    return;
  workFile.SetPath(workPath); // the next work file is a new one, not a replacement
  {
    Lock firing(firingMutex);
    fileRenameSignal(*this, workPath, archivePath);
  }

  if (settings.GetArchiveCompressionType() == IFileSetSettings::CT_NONE) {
    PostCompression(archivePath);
    return;
  }
  lock.unlock();
  const bool slot = AcquireUntilOwnerStops(StopWait::Process(), compressionSlots);
  lock.lock();
  if (!slot) {
    PostCompression(archivePath); // past the stop's deadline: listed as it is
    return;
  }
  if (!compressionWorker.EnqueueWorkItem(archivePath, false)) {
    // No compressor running: the archive is listed as it is.
    compressionSlots.Post();
    PostCompression(archivePath);
  }
}

bool FileSet::MoveWorkFile(const std::string &workPath, const std::string &archivePath) {
  if (std::rename(workPath.c_str(), archivePath.c_str()) == 0)
    return true;
  if (errno != EXDEV)
    return false;
  // std::filesystem rather than boost here: boost's copy fails across file systems on
  // kernels whose copy_file_range refuses that.
  std::error_code error;
  std::filesystem::copy_file(workPath, archivePath, std::filesystem::copy_options::none, error);
  if (error) {
    if (error != std::errc::file_exists)
      std::filesystem::remove(archivePath, error); // a partial copy
    return false;
  }
  if (!std::filesystem::remove(workPath, error) || error) {
    // Keep one copy of the data: the work file, which the next roll moves again.
    std::filesystem::remove(archivePath, error);
    return false;
  }
  return true;
}

// Archive names carry the time to the second in some callers' names, so two rolls can ask
// for the same name. An existing archive, compressed or not, is never replaced: the new
// one gets "-N" before its extension, which keeps the prefix, the time fields and the
// extension where the start-up scan and the callers' name parsers look for them.
std::string FileSet::UnusedArchivePath(const std::string &archivePath) const {
  auto taken = [](const std::string &path) {
    return Exists(path) || Exists(path + ".bz2") || Exists(path + ".gz");
  };
  if (!taken(archivePath))
    return archivePath;
  const fs::path path(archivePath);
  const std::string name = path.filename().string();
  const std::string suffix = Suffix(settings.GetExtension());
  std::string stem = name;
  std::string tail;
  if (!suffix.empty() && name.size() > suffix.size() && EndsWith(name, suffix)) {
    stem = name.substr(0, name.size() - suffix.size());
    tail = suffix;
  }
  for (unsigned n = 1;; ++n) {
    const std::string candidate =
        (path.parent_path() / (stem + "-" + std::to_string(n) + tail)).string();
    if (!taken(candidate))
      return candidate;
  }
}

std::string FileSet::ArchivePath() const {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  const std::time_t seconds = now.tv_sec;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d-%06ld", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long>(now.tv_usec));
  const std::string name = settings.GetPrefix() + "-" + stamp + Suffix(settings.GetExtension());
  const std::string &directory = settings.GetArchiveDirectory().empty()
                                     ? settings.GetWorkingDirectory()
                                     : settings.GetArchiveDirectory();
  return (AbsoluteDirectory(directory) / name).string();
}

void FileSet::ReadTimeout() {
  Lock lock = LockSelf();
  workFile.Close();
  writerWorker.SetTimeout(idleTimeoutMs);
  PeriodicMaintain();
  ReportWriteOutcome(lock);
}

void FileSet::ClearState() {
  archives.clear();
  queuedBytes = 0;
  lastMaintenance = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  writerItemConnection.reset();
  writerTimeoutConnection.reset();
  compressionConnection.reset();
  writeGate.SetCount(1);
  drainSemaphore.SetCount(1);
  compressionSlots.SetCount(4);
  workFile.Close();
}

void FileSet::ThrowIfInitialized() const {
  if (initialized)
    throw AlreadyInitialized(alreadyInitializedText);
}

void FileSet::ThrowIfNotInitialized() const {
  if (!initialized)
    throw NotInitialized(notInitializedText);
}

SignalConnection FileSet::SubscribeNewFileSignal(const NewFileSignal::slot_type &slot) {
  Lock firing(firingMutex);
  return GenericSubscribe(newFileSignal, slot);
}

SignalConnection
FileSet::SubscribeFileVolumeCompleteSignal(const FileVolumeCompleteSignal::slot_type &slot) {
  Lock firing(firingMutex);
  return GenericSubscribe(fileVolumeCompleteSignal, slot);
}

SignalConnection FileSet::SubscribeFileRenameSignal(const FileRenameSignal::slot_type &slot) {
  Lock firing(firingMutex);
  return GenericSubscribe(fileRenameSignal, slot);
}

SignalConnection FileSet::SubscribeFileEraseSignal(const FileEraseSignal::slot_type &slot) {
  Lock firing(firingMutex);
  return GenericSubscribe(fileEraseSignal, slot);
}

ILockableConcept &FileSet::GetFiringMutex() {
  return firingMutex;
}

std::string FileSet::GetWorkfilePath() const {
  const std::string &prefix = settings.GetPrefix();
  const std::string &extension = settings.GetExtension();
  std::string name = prefix;
  if (!prefix.empty() && !extension.empty() && extension[0] != '.')
    name += ".";
  name += extension;
  if (name.empty())
    return std::string();
  return (AbsoluteDirectory(settings.GetWorkingDirectory()) / name).string();
}

void FileSet::WriteSettings(const FileSetSettings &newSettings) {
  Lock lock = LockSelf();
  ThrowIfInitialized();
  settings = newSettings;
}

// ---- Archives, maintenance and compression ----

boost::shared_ptr<FileSet::FileEntryList> FileSet::GetFileList() const {
  Lock lock = LockSelf();
  ThrowIfNotInitialized();
  auto copies = boost::make_shared<FileEntryList>();
  for (const FileEntryPtr &entry : archives)
    copies->push_back(boost::make_shared<FileEntry>(*entry));
  return copies;
}

FileSet::FileEntryPtr FileSet::GetFileEntry(const std::string &path) {
  const fs::path absolute = fs::absolute(path);
  auto entry = boost::make_shared<FileEntry>();
  entry->directory = absolute.parent_path().string();
  entry->name = absolute.filename().string();
  entry->size = static_cast<std::uint32_t>(fs::file_size(absolute));
  entry->lastWriteTime = fs::last_write_time(absolute);
  return entry;
}

std::string FileSet::QuoteName(const std::string &text, char quote) {
  const char other = quote == '\'' ? '"' : '\'';
  const std::string replacement{quote, other, quote, other, quote};
  std::string result(1, quote);
  for (char c : text) {
    if (c == quote)
      result += replacement;
    else
      result += c;
  }
  result += quote;
  return result;
}

void FileSet::PopulateFileEntryList() {
  archives.clear();
  boost::system::error_code error;
  fs::path directory;
  for (const std::string *candidate :
       {&settings.GetArchiveDirectory(), &settings.GetWorkingDirectory()}) {
    if (candidate == &settings.GetArchiveDirectory() && candidate->empty())
      continue;
    const fs::path path = AbsoluteDirectory(*candidate);
    if (fs::is_directory(path, error)) {
      directory = path;
      break;
    }
  }
  if (directory.empty())
    return;

  const std::string namePrefix = settings.GetPrefix() + "-";
  const std::string suffix = Suffix(settings.GetExtension());
  auto selected = [&](const std::string &name) {
    if (name.compare(0, namePrefix.size(), namePrefix) != 0)
      return false;
    return suffix.empty() || EndsWith(name, suffix) || EndsWith(name, suffix + ".bz2") ||
           EndsWith(name, suffix + ".gz");
  };

  std::map<std::pair<long, std::string>, FileEntryPtr, FileEntryOrderKeyTypeComparator> found;
  fs::directory_iterator it(directory, error);
  const fs::directory_iterator end;
  for (; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    boost::system::error_code statusError;
    if (!selected(name) || !fs::is_regular_file(it->path(), statusError))
      continue;
    try {
      const FileEntryPtr entry = GetFileEntry(it->path().string());
      found[{static_cast<long>(entry->lastWriteTime), entry->name}] = entry;
    } catch (const fs::filesystem_error &) {
      // Gone or unreadable since it was listed: not an archive of this set any more.
    }
  }
  for (const auto &keyAndEntry : found)
    archives.push_back(keyAndEntry.second);
}

void FileSet::MaintainFileEntries() {
  const std::time_t now = std::time(nullptr);
  lastMaintenance = boost::posix_time::from_time_t(now);

  const boost::posix_time::time_duration retain = settings.GetMaxRetainTime();
  bool byAge = false;
  long long limitSeconds = 0;
  if (retain.is_neg_infinity()) {
    byAge = true;
    limitSeconds = -1; // every file from before now
  } else if (!retain.is_special()) {
    limitSeconds = retain.total_seconds(); // whole seconds, cut towards zero
    byAge = limitSeconds != 0;
  }
  if (byAge) {
    for (auto it = archives.begin(); it != archives.end();) {
      const long long age = static_cast<long long>(now) - (*it)->lastWriteTime;
      if (age > 0 && age > limitSeconds) {
        const std::string path = (fs::path((*it)->directory) / (*it)->name).string();
        it = archives.erase(it);
        EraseFile(path);
      } else {
        ++it;
      }
    }
  }

  if (settings.GetPurgeStrategy() == IFileSetSettings::PS_OLDEST) {
    while (!archives.empty() && archives.size() >= settings.GetMaxFiles()) {
      const FileEntryPtr oldest = archives.front();
      archives.pop_front();
      EraseFile((fs::path(oldest->directory) / oldest->name).string());
    }
  }
}

void FileSet::PeriodicMaintain() {
  if (lastMaintenance.is_not_a_date_time()) {
    MaintainFileEntries();
    return;
  }
  const std::time_t now = std::time(nullptr);
  const std::time_t last = boost::posix_time::to_time_t(lastMaintenance);
  if (now > last + maintenanceIntervalSeconds)
    MaintainFileEntries();
}

void FileSet::EraseFile(const std::string &path) {
  boost::system::error_code ignored;
  fs::remove(path, ignored);
  Lock firing(firingMutex);
  fileEraseSignal(*this, path);
}

void FileSet::PostCompression(const std::string &archivePath) {
  FileEntryPtr entry;
  try {
    entry = GetFileEntry(archivePath);
  } catch (const fs::filesystem_error &) {
    return; // gone (a subscriber may have moved it): nothing to list
  }
  archives.push_back(entry);
  MaintainFileEntries();
}

void FileSet::ProcessCompression(std::string archivePath) {
  Lock lock = LockSelf();
  compressionSlots.Post();
  const bool bzip2 = settings.GetArchiveCompressionType() == IFileSetSettings::CT_BZIP2;
  const char *program = bzip2 ? "bzip2" : "gzip";
  const char *suffix = bzip2 ? ".bz2" : ".gz";
  lock.unlock();
  const bool compressed = RunCompressor(program, archivePath);
  lock.lock();
  if (compressed) {
    const std::string compressedPath = archivePath + suffix;
    fileRenameSignal(*this, archivePath, compressedPath);
    archivePath = compressedPath;
  }
  PostCompression(archivePath);
}

} // namespace TarvoFramework
} // namespace Brinewright
