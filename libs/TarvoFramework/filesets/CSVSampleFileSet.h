#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/TimeRange.h"
#include "TarvoFramework/filesets/CSVSample.h"
#include "TarvoFramework/filesets/FileSet.h"
#include "TarvoFramework/filesets/FileSetSettings.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// An instrument's samples as CSV text in a rolling file set, read back by record type,
// column and time range. Each line is one record whose first field names its type. Every
// new file starts with the header record (column names) of each registered type, so that
// each file reads on its own; each completed file is archived under the time range of its
// records (PREFIX-YYYYMMDDHHMMSS-YYYYMMDDHHMMSS.EXT, UTC) in the file set's archive
// directory, which lets a query skip whole archives.
//
// The lockable base is for owners that serialise their own use of the object.
class CSVSampleFileSet : public LockableConceptMutex, private boost::noncopyable {
public:
  static const std::string dateHeader;         // "Date"
  static const std::string timeHeader;         // "Time"
  static const std::string millisecondsHeader; // "Millisec"
  static const std::string latitudeHeader;     // "Latitude"
  static const std::string longitudeHeader;    // "Longitude"

  // One header record as read back from a file.
  struct FileRecordTypeInfo {
    std::string typeName;
    std::vector<std::string> fieldNames;              // the columns after the type name
    std::map<std::string, unsigned int> fieldIndexes; // column name to record position
  };
  using FileRecordTypeInfoPtr = boost::shared_ptr<FileRecordTypeInfo>;

  class FileRecordTypeToInfoMap : public std::map<std::string, FileRecordTypeInfoPtr> {
  public:
    // Reads the header block; the stream is left at the first data record.
    void GetFromStream(std::istream &in);
  };

  explicit CSVSampleFileSet(const FileSetSettings &settings);
  // Shuts the file set down if that was not done.
  ~CSVSampleFileSet() override;

  // Creates and starts the file set. A failed start is not thrown: the object then has no
  // file set, IsInitialized says so and writes and queries throw FileSet::NotInitialized
  // naming the cause. Does nothing while a file set runs; after Shutdown it starts a new
  // one.
  void Initialize();
  // Writes what is queued, archives the work file and releases the file set.
  void Shutdown();
  bool IsInitialized() const;
  // Where the file sets it starts report the records they cannot write
  // (FileSet::SetLogger); it must outlive this object.
  void SetLogger(Logger &logger);
  // Whether the running file set writes (false without one), and the blocks it dropped.
  bool IsWriting() const;
  std::uint64_t GetLostBlockCount() const;

  // The type's header: the type name, the five standard columns when standardColumns is
  // set, then the columns. It goes into the next new file.
  void RegisterSampleHeaders(const std::string &typeName, const CSVSample &columns,
                             bool standardColumns);

  // Queues one record: type, UTC date, time and milliseconds, latitude, longitude, fields.
  // FileSet::NotInitialized without a running file set.
  void WriteSample(const std::string &typeName, const timeval &time, double latitude,
                   double longitude, const CSVSample &fields);
  // Queues the record as it is; its first field should be a registered type.
  void WriteSample(const CSVSample &record);

  // Writes the stored records of the types (all when empty) whose time lies in the range:
  // the chosen columns (all when empty) after the type name, preceded once by the header
  // lines of the first file that yields a record. Archives first, oldest first, then the
  // work file; everything is read from private copies. FileSet::NotInitialized without a
  // running file set.
  void FilterSamples(const std::set<std::string> &columnNames,
                     const std::set<std::string> &typeNames, const TimeRange &range,
                     std::ostream &out);
  // One type (every type when empty), all columns.
  void FilterSamples(const std::string &typeName, const TimeRange &range, std::ostream &out);

  // File set signal handlers (on the file set's writer thread).
  void OnNewFile(FileSet &fileSet, const std::string &workPath, ByteArray &header);
  void OnFileVolumeComplete(FileSet &fileSet, const std::string &workPath,
                            std::string &archivePath);

  // The span of the readable record times in the file (read through a private copy,
  // decompressed when compressed); invalid when there is none.
  TimeRange GetTimeRangeFromFileContent(const std::string &fileName) const;
  // The span encoded in an archive name of this set; invalid for any other name.
  TimeRange GetTimeRangeFromFileName(const std::string &fileName) const;
  // The filter over one plain-text file; true when it wrote a record.
  bool FilterSamplesPlainTextFile(const std::set<std::string> &columnNames,
                                  const std::set<std::string> &typeNames, const TimeRange &range,
                                  const std::string &plainTextFile, std::ostream &out,
                                  bool writeHeaders) const;
  // The record's time from its Date, Time and Millisec columns, or TimeRange::BadValue.
  static timeval GetTimeFromSample(const CSVSample &record, const FileRecordTypeToInfoMap &types);

private:
  using HeaderPtr = boost::shared_ptr<std::vector<std::string>>;
  using Lock = std::lock_guard<std::mutex>;

  // The running file set; FileSet::NotInitialized naming the operation otherwise.
  boost::shared_ptr<FileSet> RunningFileSet(const char *operation) const;

  const FileSetSettings settings;

  mutable std::mutex stateMutex; // guards fileSet, the connections and startError
  boost::shared_ptr<FileSet> fileSet;
  SignalConnection volumeCompleteConnection;
  SignalConnection newFileConnection;
  std::string startError; // why the last start failed
  Logger *logger = nullptr;

  std::map<std::string, HeaderPtr> recordHeaders;
  LockableConceptMutex headerMutex; // guards recordHeaders
};

} // namespace TarvoFramework
} // namespace Brinewright
