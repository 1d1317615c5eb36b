#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/filesets/FileSetSettings.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/lock_types.hpp>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// A rolling series of data files. Writers hand over blocks of bytes; a writer thread
// appends them to the work file, whose name never changes. When the work file is full it
// is rolled: renamed into an archive named after the UTC time of the roll
// (PREFIX-YYYYMMDDhhmmss-uuuuuu.EXT), optionally compressed with bzip2 or gzip on a thread
// of its own, and listed. Archives are deleted by age and, with purge strategy OLDEST, by
// count.
//
// Locks: the set itself is the main (recursive) lock; every operation on its state takes
// it, the queued writer only while it checks and enqueues. Signals fire with the firing
// mutex held inside the main lock (the FileRename after a compression under the main lock
// only). Lock order: worker firing mutex, main lock, firing mutex. A slot runs with the
// main lock held and must not wait for another thread that needs it.
class FileSet : public LockableConceptMutex, private boost::noncopyable {
public:
  struct FileEntry {
    std::string directory;         // absolute
    std::string name;              // without directory
    std::uint32_t size = 0;        // bytes, when the entry was made
    std::time_t lastWriteTime = 0; // seconds since 1970 UTC
  };
  using FileEntryPtr = boost::shared_ptr<FileEntry>;
  using FileEntryList = std::list<FileEntryPtr>;

  // Bytes that a caller produces itself: GetData is asked for them whenever the set needs
  // them, OnWritten is told once where they went.
  class IUserBlob {
  public:
    virtual ~IUserBlob() = default;
    virtual boost::shared_ptr<ByteArray> GetData() = 0;
    virtual void OnWritten(const std::string &workFilePath) = 0;
  };

  // One item of the writer queue: its own bytes, or a blob.
  struct QWDataItem {
    ByteArray data;
    boost::shared_ptr<IUserBlob> blob;
    // What the queue counted for the item, given back when it is taken: a blob whose bytes
    // change or fail meanwhile cannot unbalance the count that writers wait on.
    std::uint32_t countedBytes = 0;
  };
  using QWDataItemPtr = boost::shared_ptr<QWDataItem>;

  // The writer worker: waits for an item at most GetTimeout milliseconds (negative: without
  // limit) before it fires its read time-out.
  class QueueWorkerWithTimeout : public QueueWorker<QWDataItemPtr> {
  public:
    QueueWorkerWithTimeout() : QueueWorker<QWDataItemPtr>(0) {}
    ~QueueWorkerWithTimeout() override { _Shutdown(nullptr); }
    int GetTimeout() const { return timeout; }
    void SetTimeout(int milliseconds) { timeout = milliseconds; }

  protected:
    int DetermineReadTimeout() override { return timeout; }

  private:
    std::atomic<int> timeout{-1};
  };

  // Orders (modification time, name) keys: by time, equal times by name.
  struct FileEntryOrderKeyTypeComparator {
    bool operator()(const std::pair<long, std::string> &a,
                    const std::pair<long, std::string> &b) const {
      if (a.first != b.first)
        return a.first < b.first;
      return a.second < b.second;
    }
  };

  class AlreadyInitialized : public std::runtime_error {
  public:
    explicit AlreadyInitialized(const std::string &message) : std::runtime_error(message) {}
  };
  class NotInitialized : public std::runtime_error {
  public:
    explicit NotInitialized(const std::string &message) : std::runtime_error(message) {}
  };

  using FileEraseSignal = boost::signals2::signal<void(FileSet &, const std::string &path)>;
  using FileRenameSignal = boost::signals2::signal<void(FileSet &, const std::string &oldPath,
                                                        const std::string &newPath)>;
  // Subscribers may change the archive path.
  using FileVolumeCompleteSignal = boost::signals2::signal<void(
      FileSet &, const std::string &workPath, std::string &archivePath)>;
  // Subscribers may fill the header, which is written first into the new work file.
  using NewFileSignal =
      boost::signals2::signal<void(FileSet &, const std::string &workPath, ByteArray &header)>;

  FileSet();
  explicit FileSet(const FileSetSettings &settings);
  // Neither rolls nor archives. A set still initialised has its queued bytes written into
  // the work file and its queued archives compressed; no thread outlives the set.
  ~FileSet() override;

  // Lists and maintains the archives found on disk, then starts the threads.
  void Init();
  bool Initialized() const;
  // Writes what is queued, rolls the work file and compresses it, and stops the threads.
  // The set cannot be initialised again.
  void Shutdown();

  // Queue the bytes (or write them at once when maxBytesQueued is 0); NotInitialized
  // unless initialised. Empty blocks do nothing.
  void Write(const ByteArray &bytes);
  void Write(const std::string &text);
  void WriteLine(const std::string &text);
  void Write(const boost::shared_ptr<IUserBlob> &blob);

  SignalConnection SubscribeNewFileSignal(const NewFileSignal::slot_type &slot);
  SignalConnection
  SubscribeFileVolumeCompleteSignal(const FileVolumeCompleteSignal::slot_type &slot);
  SignalConnection SubscribeFileRenameSignal(const FileRenameSignal::slot_type &slot);
  SignalConnection SubscribeFileEraseSignal(const FileEraseSignal::slot_type &slot);
  ILockableConcept &GetFiringMutex();

  const FileSetSettings &GetSettings() const { return settings; }
  // Empty when the settings give no work-file name.
  std::string GetWorkfilePath() const;
  // Only while not initialised; the settings then replace the set's own.
  void WriteSettings(const FileSetSettings &newSettings);

  // A block that cannot be written (no work file can be opened, or the write fails) is
  // dropped and counted; the writing goes on with the next block. A block counts as written
  // once it reached the file whole; one the disk takes only part of is cut off again. The
  // first block lost after a written one is reported at LT_ERROR to this logger (standard
  // error without one), and the first written again at LT_NOTICE with the blocks lost
  // meanwhile, so an episode costs two lines; a work file removed under the set (or its
  // directory) is told once and made again where the settings say once it can be. The
  // logger must outlive the set and must not write into it; it is called without the
  // set's lock.
  void SetLogger(Logger &logger);
  // False from a block that could not be written until one is written again.
  bool IsWriting() const { return !writeFailing; }
  // Blocks dropped since the set was made.
  std::uint64_t GetLostBlockCount() const { return lostBlocks; }

  // Copies of the archive entries, oldest first.
  boost::shared_ptr<FileEntryList> GetFileList() const;
  // The entry of one file; boost::filesystem::filesystem_error when it cannot be read.
  static FileEntryPtr GetFileEntry(const std::string &path);
  // The text between quote characters, each quote character of it written as quote, other
  // quote, quote, other quote, quote. With the single quote the result is one shell word
  // that the shell reads back unchanged; between double quotes the shell still expands
  // "$", "`" and "\\". The set itself runs its compressors without a shell.
  static std::string QuoteName(const std::string &text, char quote);

private:
  using Lock = boost::unique_lock<ILockableConcept>;

  Lock LockSelf() const { return Lock(const_cast<FileSet &>(*this)); }

  void WriteBytes(const void *data, std::size_t size);
  static const ByteArray *ItemBytes(const QWDataItemPtr &item,
                                    boost::shared_ptr<ByteArray> &blobBytes);
  void QueueWrite(const QWDataItemPtr &item);
  void ProcessWrites(const QWDataItemPtr &item);
  void ProcessWrites2(Lock &lock, const unsigned char *data, std::size_t size);
  void NoteBlockWritten();
  void NoteBlockLost(const std::string &cause);
  // The header a new work file starts with, from the NewFile subscribers.
  std::string NewFileHeader(const std::string &path);
  // Writes the report the Note functions left, after releasing the lock.
  void ReportWriteOutcome(Lock &lock);
  // True when the work file is open (opened now if need be); otherwise openFailure says why.
  bool OpenWorkFile();
  void RollFiles(Lock &lock);
  static bool MoveWorkFile(const std::string &workPath, const std::string &archivePath);
  std::string UnusedArchivePath(const std::string &archivePath) const;
  std::string ArchivePath() const;
  void ReadTimeout();
  void ClearState();
  void ThrowIfInitialized() const;
  void ThrowIfNotInitialized() const;

  void PopulateFileEntryList();
  void MaintainFileEntries();
  void PeriodicMaintain();
  void EraseFile(const std::string &path);
  void PostCompression(const std::string &archivePath);
  void ProcessCompression(std::string archivePath);

  bool initialized = false;
  FileSetSettings settings;
  Semaphore writeGate{1, false};
  Semaphore drainSemaphore{1, false};
  std::uint32_t queuedBytes = 0;
  boost::posix_time::ptime lastMaintenance;
  QueueWorkerWithTimeout writerWorker;
  SignalConnection writerItemConnection;
  SignalConnection writerTimeoutConnection;
  Semaphore compressionSlots{4, false};
  QueueWorker<std::string> compressionWorker{0};
  SignalConnection compressionConnection;
  FileEntryList archives;
  RecordFile workFile;
  std::string openFailure; // why OpenWorkFile last returned none
  Logger *logger = nullptr;
  WriteEpisode writeEpisode;
  // Its state for readers without the lock.
  std::atomic<bool> writeFailing{false};
  std::atomic<std::uint64_t> lostBlocks{0};
  // Lines for the logger, written once the lock is released.
  std::vector<std::pair<Logger::LogType, std::string>> pendingReports;
  mutable LockableConceptMutex firingMutex;
  FileEraseSignal fileEraseSignal;
  FileRenameSignal fileRenameSignal;
  FileVolumeCompleteSignal fileVolumeCompleteSignal;
  NewFileSignal newFileSignal;
};

} // namespace TarvoFramework
} // namespace Brinewright
