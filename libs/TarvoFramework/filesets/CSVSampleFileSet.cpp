/*
 * Turns samples into CSV lines queued on a rolling file set, and answers queries by reading the
 * files back. Two file set signals tie it together: a new file receives the registered header
 * block, and a completed file is renamed after the time span found in its records. A query uses
 * that span to choose archives, then relies on each file's own header block to locate columns and
 * times. The file set pointer is shared under stateMutex and the headers under headerMutex;
 * headers must be registered before a file is opened to appear in it.
 */
#include "TarvoFramework/filesets/CSVSampleFileSet.h"

#include "TarvoFramework/files/CommonFileUtilities.h"

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

#include <deque>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace Brinewright {
namespace TarvoFramework {

namespace fs = boost::filesystem;

namespace {

// BadValue marks a time that could not be read, so callers test for it before using the time in a
// range.
bool IsBadValue(const timeval &t) {
  return TimeRange::Compare(t, TimeRange::BadValue) == 0;
}

// Reads the next record; false when it is not ended by a line end (the end of the input, or
// a record cut off while its file was being written), which then counts for nothing.
bool ReadCompleteRecord(std::istream &in, CSVSample &record) {
  // ParseCSV consumes the line end without looking past it, so the stream is still good after a
  // complete last line. A record cut off earlier runs into the end of the input, which clears
  // good().
  record.ParseCSV(in);
  return in.good();
}

std::string CompactTime(const timeval &t) {
  const TimeRange::GetTimevalStrings text(t);
  return text.compactDate + text.compactTimeOfDay;
}

} // namespace

// These names are both written into headers and looked up when a record's time is read. Changing
// one would leave the times in existing files unreadable.
const std::string CSVSampleFileSet::dateHeader = "Date";
const std::string CSVSampleFileSet::timeHeader = "Time";
const std::string CSVSampleFileSet::millisecondsHeader = "Millisec";
const std::string CSVSampleFileSet::latitudeHeader = "Latitude";
const std::string CSVSampleFileSet::longitudeHeader = "Longitude";

// The header block has no end marker, so a repeated type name ends it. With first fields A, B, A,
// the third record is data, and the stream goes back to its start. The stream must therefore be
// seekable and stand at the beginning of the file.
void CSVSampleFileSet::FileRecordTypeToInfoMap::GetFromStream(std::istream &in) {
  clear();
  CSVSample record;
  while (in.good()) {
    // Taken before each read, because only after parsing is it known whether the record was a
    // header.
    const std::istream::pos_type position = in.tellg();
    record.ParseCSV(in);
    if (record.IsEmpty())
      continue;
    if (count(record[0]) != 0) {
      // A type seen before: the header block has ended and this is the first data record.
      in.seekg(position);
      return;
    }
    auto info = boost::make_shared<FileRecordTypeInfo>();
    info->typeName = record[0];
    // Positions count the type name as 0, so the first column is 1 and an index can be used
    // directly on a data record.
    for (std::size_t i = 1; i < record.Size(); ++i) {
      info->fieldNames.push_back(record[i]);
      info->fieldIndexes[record[i]] = static_cast<unsigned int>(i);
    }
    (*this)[info->typeName] = info;
  }
}

CSVSampleFileSet::CSVSampleFileSet(const FileSetSettings &settings) : settings(settings) {}

// Shutdown comes first, so the handlers are still connected while the last file is completed.
// Exceptions are only reported here, since one leaving a destructor would end the program.
CSVSampleFileSet::~CSVSampleFileSet() {
  try {
    Shutdown();
  } catch (const std::exception &error) {
    std::cerr << "CSVSampleFileSet: shutting the file set down failed: " << error.what()
              << std::endl;
  }
  Lock lock(stateMutex);
  volumeCompleteConnection.reset();
  newFileConnection.reset();
}

void CSVSampleFileSet::Initialize() {
  Lock lock(stateMutex);
  if (fileSet && fileSet->Initialized())
    return;
  auto created = boost::make_shared<FileSet>(settings);
  fileSet = created;
  if (logger)
    created->SetLogger(*logger);
  try {
    // Both handlers are connected before Init, so they are in place for the first file the set
    // opens. They capture this, so the connections must not outlive the object.
    volumeCompleteConnection = created->SubscribeFileVolumeCompleteSignal(
        [this](FileSet &set, const std::string &workPath, std::string &archivePath) {
          OnFileVolumeComplete(set, workPath, archivePath);
        });
    newFileConnection = created->SubscribeNewFileSignal(
        [this](FileSet &set, const std::string &workPath, ByteArray &header) {
          OnNewFile(set, workPath, header);
        });
    created->Init();
    startError.clear();
  } catch (const std::exception &error) {
    {
      // The connections are dropped under the set's firing mutex. The local pointer created keeps
      // the set, and with it the mutex, alive until the lock is released.
      boost::unique_lock<ILockableConcept> firing(created->GetFiringMutex());
      volumeCompleteConnection.reset();
      newFileConnection.reset();
    }
    fileSet.reset();
    // Kept for RunningFileSet, which adds it to the exception that later writes and queries throw.
    startError = error.what();
  }
}

void CSVSampleFileSet::Shutdown() {
  boost::shared_ptr<FileSet> stopping;
  {
    // The pointer is taken out under the lock but the set is stopped outside it, so other callers
    // are not blocked meanwhile. From the swap on they find no file set, and a second Shutdown
    // does nothing.
    Lock lock(stateMutex);
    stopping.swap(fileSet);
  }
  if (stopping)
    stopping->Shutdown();
}

bool CSVSampleFileSet::IsInitialized() const {
  Lock lock(stateMutex);
  return fileSet && fileSet->Initialized();
}

void CSVSampleFileSet::SetLogger(Logger &newLogger) {
  Lock lock(stateMutex);
  // The pointer is remembered for file sets started later; a set that already exists is given the
  // logger at once.
  logger = &newLogger;
  if (fileSet)
    fileSet->SetLogger(newLogger);
}

bool CSVSampleFileSet::IsWriting() const {
  Lock lock(stateMutex);
  return fileSet && fileSet->IsWriting();
}

std::uint64_t CSVSampleFileSet::GetLostBlockCount() const {
  Lock lock(stateMutex);
  // The count belongs to the current file set alone, so it reads 0 after Shutdown.
  return fileSet ? fileSet->GetLostBlockCount() : 0;
}

// Returns a shared pointer rather than a reference, so the caller can use the set without holding
// stateMutex, and the object survives a Shutdown running at the same time.
boost::shared_ptr<FileSet> CSVSampleFileSet::RunningFileSet(const char *operation) const {
  Lock lock(stateMutex);
  if (fileSet)
    return fileSet;
  std::string text = std::string("CSVSampleFileSet::") + operation + ": no file set is running";
  if (!startError.empty())
    text += " (start failed: " + startError + ")";
  throw FileSet::NotInitialized(text);
}

// With standard columns the order is type, Date, Time, Millisec, Latitude, Longitude, then the
// given columns from position 6. This must match the order in which the longer WriteSample builds
// its record. Registering a type again replaces its header.
void CSVSampleFileSet::RegisterSampleHeaders(const std::string &typeName, const CSVSample &columns,
                                             bool standardColumns) {
  auto header = boost::make_shared<std::vector<std::string>>();
  header->push_back(typeName);
  if (standardColumns)
    header->insert(header->end(),
                   {dateHeader, timeHeader, millisecondsHeader, latitudeHeader, longitudeHeader});
  header->insert(header->end(), columns.Container().begin(), columns.Container().end());
  boost::unique_lock<ILockableConcept> lock(headerMutex);
  recordHeaders[typeName] = header;
}

void CSVSampleFileSet::WriteSample(const std::string &typeName, const timeval &time,
                                   double latitude, double longitude, const CSVSample &fields) {
  // The six extra places are for the type, date, time, milliseconds, latitude and longitude.
  CSVSample record(0, static_cast<unsigned int>(fields.Size() + 6));
  record += typeName;
  const TimeRange::GetTimevalStrings text(time);
  record += text.date;
  record += text.timeOfDay;
  record += text.milliseconds;
  std::ostringstream number;
  // Precision counts significant digits, not decimals. Latitude 59.12345678 becomes 59.1234568,
  // and longitude 123.45678912 becomes 123.4567891: the tenth digit makes room for a third digit
  // before the point.
  number << std::setprecision(9) << latitude;
  record += number.str();
  number.str(std::string());
  number << std::setprecision(10) << longitude;
  record += number.str();
  for (const std::string &field : fields.Container())
    record += field;
  RunningFileSet("WriteSample")->Write(record.ToString());
}

void CSVSampleFileSet::WriteSample(const CSVSample &record) {
  RunningFileSet("WriteSample")->Write(record.ToString());
}

void CSVSampleFileSet::OnNewFile(FileSet &, const std::string &, ByteArray &header) {
  std::ostringstream text;
  {
    // Registration may happen on another thread while the writer opens a file, so the map is
    // locked while the lines are formatted. They come out in order of type name.
    boost::unique_lock<ILockableConcept> lock(headerMutex);
    for (const auto &entry : recordHeaders)
      CSVSample(*entry.second).FormatCSV(text);
  }
  // Without registered types the header is left as the file set passed it in.
  const std::string block = text.str();
  if (!block.empty())
    header.assign(block.data(), block.size());
}

// Changes archivePath only when the file yields a time range and its name has an extension;
// otherwise the path proposed by the file set stands.
void CSVSampleFileSet::OnFileVolumeComplete(FileSet &, const std::string &workPath,
                                            std::string &archivePath) {
  const TimeRange range = GetTimeRangeFromFileContent(workPath);
  if (!range)
    return;
  const fs::path work(workPath);
  if (!work.has_extension())
    return;
  // The archive stays in the directory the file set chose, where its start-up scan and
  // the queries look for archives.
  fs::path directory = fs::path(archivePath).parent_path();
  if (directory.empty())
    directory = work.parent_path();
  // Work file SHIP.csv with directory arch gives arch/SHIP-FIRST-LAST.csv, where FIRST and LAST
  // are compact times. GetTimeRangeFromFileName reads this form back, so the two must change
  // together, and the stem must equal the settings' prefix for queries to find the archive.
  const std::string name = work.stem().string() + "-" + CompactTime(range.GetMin()) + "-" +
                           CompactTime(range.GetMax()) + work.extension().string();
  archivePath = (directory / name).string();
}

TimeRange CSVSampleFileSet::GetTimeRangeFromFileContent(const std::string &fileName) const {
  // The range starts out invalid and becomes valid with the first readable time. Records without
  // one are passed over.
  TimeRange range(false);
  PlainTextFile file(fileName);
  if (!file.Initialize(false) || !file.stream.good())
    return range;
  FileRecordTypeToInfoMap types;
  types.GetFromStream(file.stream);
  CSVSample record;
  while (file.stream.good()) {
    if (!ReadCompleteRecord(file.stream, record))
      break;
    const timeval time = GetTimeFromSample(record, types);
    if (!IsBadValue(time))
      range.ExtendRange(time);
  }
  return range;
}

TimeRange CSVSampleFileSet::GetTimeRangeFromFileName(const std::string &fileName) const {
  const std::string name = fs::path(fileName).filename().string();
  const std::string &prefix = settings.GetPrefix();
  // The prefix is followed by a hyphen, 14 characters, a hyphen and 14 characters, 30 in all. With
  // a 4-character prefix the hyphens stand at 4 and 19, the times start at 5 and 20, and the name
  // needs at least 34 characters. The length is tested before the hyphens, so the indexing stays
  // within the name.
  const std::string::size_type at = prefix.size();
  if (name.compare(0, at, prefix) != 0 || name.size() < at + 30 || name[at] != '-' ||
      name[at + 15] != '-')
    return TimeRange(false);
  const long first = DecodeTimestamp(name, at + 1);
  const long last = DecodeTimestamp(name, at + 16);
  if (first == -1 || last == -1)
    return TimeRange(false);
  return TimeRange(first, last, true);
}

void CSVSampleFileSet::FilterSamples(const std::set<std::string> &columnNames,
                                     const std::set<std::string> &typeNames, const TimeRange &range,
                                     std::ostream &out) {
  const boost::shared_ptr<FileSet> set = RunningFileSet("FilterSamples");
  // Copy every file first, so that the whole query reads one state of the set.
  std::deque<boost::shared_ptr<TempCopiedFile>> copies;
  auto copyFile = [&copies](const std::string &path) {
    auto copy = boost::make_shared<TempCopiedFile>(path);
    if (copy->Initialize(false))
      copies.push_back(copy);
  };
  const boost::shared_ptr<FileSet::FileEntryList> archives = set->GetFileList();
  for (const FileSet::FileEntryPtr &entry : *archives) {
    const std::string path = (fs::path(entry->directory) / entry->name).string();
    const TimeRange archiveRange = GetTimeRangeFromFileName(entry->name);
    // An archive whose name carries no readable span is left out as well, since its range is
    // invalid.
    if (archiveRange && archiveRange.Intersects(range))
      copyFile(path);
  }
  const std::string workPath = set->GetWorkfilePath();
  boost::system::error_code error;
  // The error_code form returns false instead of throwing when the work file has gone since its
  // path was read.
  if (!workPath.empty() && fs::is_regular_file(workPath, error))
    copyFile(workPath);

  bool writeHeaders = true;
  while (!copies.empty()) {
    const boost::shared_ptr<TempCopiedFile> copy = copies.front();
    // Taking each copy off the queue lets it be released at the end of its turn instead of after
    // the whole query.
    copies.pop_front();
    DecompressedFile plain(copy->tempName);
    if (!plain.Initialize(false))
      continue; // a copy that cannot be decompressed holds nothing to read
    // Headers stay due until a file has written a record, so files without a match do not use them
    // up.
    if (FilterSamplesPlainTextFile(columnNames, typeNames, range, plain.plainName, out,
                                   writeHeaders))
      writeHeaders = false;
  }
}

void CSVSampleFileSet::FilterSamples(const std::string &typeName, const TimeRange &range,
                                     std::ostream &out) {
  std::set<std::string> typeNames;
  if (!typeName.empty())
    typeNames.insert(typeName);
  FilterSamples(std::set<std::string>(), typeNames, range, out);
}

bool CSVSampleFileSet::FilterSamplesPlainTextFile(const std::set<std::string> &columnNames,
                                                  const std::set<std::string> &typeNames,
                                                  const TimeRange &range,
                                                  const std::string &plainTextFile,
                                                  std::ostream &out, bool writeHeaders) const {
  std::ifstream in(plainTextFile, std::ios::in | std::ios::binary);
  if (!in.is_open())
    return false;
  FileRecordTypeToInfoMap types;
  types.GetFromStream(in);

  // Maps each wanted type to the record positions to output. A type with none of the chosen
  // columns is not entered, so its records are skipped too.
  std::map<std::string, std::vector<unsigned int>> selected;
  std::ostringstream headers;
  for (const auto &entry : types) {
    if (!typeNames.empty() && typeNames.count(entry.first) == 0)
      continue;
    const FileRecordTypeInfo &info = *entry.second;
    CSVSample header(info.typeName, 0);
    std::vector<unsigned int> positions;
    for (const std::string &column : info.fieldNames) {
      if (!columnNames.empty() && columnNames.count(column) == 0)
        continue;
      positions.push_back(info.fieldIndexes.at(column));
      header += column;
    }
    if (positions.empty())
      continue;
    selected[entry.first] = positions;
    header.FormatCSV(headers);
  }

  bool wrote = false;
  CSVSample record;
  while (in.good()) {
    if (!ReadCompleteRecord(in, record))
      break;
    if (record.IsEmpty())
      continue;
    const auto type = selected.find(record[0]);
    if (type == selected.end())
      continue;
    const timeval time = GetTimeFromSample(record, types);
    if (IsBadValue(time) || !range.InRange(time))
      continue;
    // Header lines wait for the first matching record, so a file without one writes nothing at
    // all.
    if (!wrote && writeHeaders)
      out << headers.str();
    wrote = true;
    if (columnNames.empty()) {
      record.FormatCSV(out);
      continue;
    }
    CSVSample chosen(record[0], static_cast<unsigned int>(type->second.size() + 1));
    // A record shorter than its header gets empty fields for the missing columns, which keeps the
    // output aligned with the header line.
    for (unsigned int position : type->second)
      chosen += position < record.Size() ? record[position] : std::string();
    chosen.FormatCSV(out);
  }
  return wrote;
}

timeval CSVSampleFileSet::GetTimeFromSample(const CSVSample &record,
                                            const FileRecordTypeToInfoMap &types) {
  if (record.IsEmpty())
    return TimeRange::BadValue;
  const auto type = types.find(record[0]);
  if (type == types.end() || !type->second)
    return TimeRange::BadValue;
  const auto &indexes = type->second->fieldIndexes;
  // Columns are found by name through the type's header, so they may stand at any position. A type
  // lacking one of the three has no time.
  const auto date = indexes.find(dateHeader);
  const auto timeOfDay = indexes.find(timeHeader);
  const auto milliseconds = indexes.find(millisecondsHeader);
  if (date == indexes.end() || timeOfDay == indexes.end() || milliseconds == indexes.end())
    return TimeRange::BadValue;
  if (date->second >= record.Size() || timeOfDay->second >= record.Size() ||
      milliseconds->second >= record.Size())
    return TimeRange::BadValue;
  timeval time{};
  // The milliseconds field is joined as a fraction: a time of day T with 250 is parsed as T.250.
  if (!TimeRange::FromString(record[date->second],
                             record[timeOfDay->second] + "." + record[milliseconds->second], time,
                             false))
    return TimeRange::BadValue;
  return time;
}

} // namespace TarvoFramework
} // namespace Brinewright
