/*
 * Holds a named data set whose content is either bytes inside the event or the name of a file, and
 * measures, reads, saves and describes both forms. The SetContent overloads clear the tags of the
 * other form, and the reading methods choose their path by the tags that are present. Failures
 * while measuring, reading or saving are rethrown as std::runtime_error with the operation and the
 * file or size added. SuggestSaveFileName turns the event's own data into a path that
 * SaveContentToFile can take as its target.
 */
#include "Tidings/events/DataSetEvent.h"

#include "Tidings/events/AutoCloseFd.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/files/DetermineFileExtension.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::ByteArray;

const std::string DataSetEvent::dataSetNameTag = "DataSetEvent_DataSetName";
const std::string DataSetEvent::contentTag = "DataSetEvent_Content";
const std::string DataSetEvent::contentFileNameTag = "DataSetEvent_ContentFileName";
const std::string DataSetEvent::receiverOwnsContentTag = "DataSetEvent_ReceiverOwnsContent";

namespace {

// Stands in error texts for a file name or size that had not been obtained when the failure came.
const std::string notFound = "(not found)";
const std::size_t copyBlockSize = 4096;
// Highest number tried by SuggestSaveFileName, counted from 0, so up to 101 names are tested.
const int lastCandidate = 100;

// Since e is a reference to a polymorphic type, typeid gives the class actually thrown, and the
// text keeps it. Callers themselves see just std::runtime_error, so they can't catch the first
// type.
[[noreturn]] void Rethrow(const std::exception &e, const std::string &context) {
  throw std::runtime_error("Caught " + RunTimeTypeName(typeid(e)) + " '" + e.what() + "'" +
                           context);
}

[[noreturn]] void Rethrow(CORBA::Exception &e, const std::string &context) {
  throw std::runtime_error("Caught " + TarvoFramework::DecodeCORBAException(e) + context);
}

std::string ErrnoText(int error) {
  return "errno=" + std::to_string(error) + " " + TarvoFramework::GetErrorDescription(error);
}

// The text after the last "/": a name from an event names one entry of the
// directory it is stored in, never a path. NUL bytes cannot name anything.
std::string LastComponent(std::string name) {
  // Replaced before the name reaches C calls, which would end the string at the first NUL.
  for (char &c : name)
    if (c == '\0')
      c = '_';
  // "a/b.txt" gives "b.txt", and "a/" gives an empty string, which callers must handle.
  const std::string::size_type slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool IsDotOrDotDot(const std::string &name) {
  return name == "." || name == "..";
}

// White space of the C locale at both ends.
std::string Trimmed(const std::string &text) {
  const char *const space = " \t\n\v\f\r";
  const std::string::size_type first = text.find_first_not_of(space);
  if (first == std::string::npos)
    return std::string();
  // For "  ab " first is 2 and the last other character is at 3, so 3 - 2 + 1 = 2 characters are
  // taken.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string Join(const std::string &directory, const std::string &name) {
  if (directory.empty())
    return name;
  // Avoids a doubled slash: "out/" and "a" give "out/a", as do "out" and "a". An empty directory
  // gives the bare name above, not one in the root.
  if (directory.back() == '/' || name.compare(0, 1, "/") == 0)
    return directory + name;
  return directory + "/" + name;
}

// Any kind of file, a dangling link included, takes the name.
bool Exists(const std::string &path) {
  return boost::filesystem::symlink_status(path).type() != boost::filesystem::file_not_found;
}

bool IsDirectory(const std::string &path) {
  // With an error code the test does not throw; a path that is missing or can't be examined counts
  // as no directory.
  boost::system::error_code error;
  return boost::filesystem::is_directory(path, error);
}

// Compares device and inode, so two spellings of a path, a hard link or a symbolic link to the
// open file are recognised. A target that does not exist yet makes stat fail and gives false,
// which lets the copy go on.
bool SameFile(int descriptor, const std::string &path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(descriptor, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool IsRegularFile(const std::string &path) {
  // lstat looks at the link itself, so a symbolic link to a regular file gives false.
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// "47.60621S" for -47.60621.
std::string Coordinate(double degrees, const char *positive, const char *negative) {
  std::ostringstream text;
  // Eight significant digits, not decimals: -122.332071 becomes "122.33207" plus the negative
  // letter. Zero takes the positive letter.
  text.precision(8);
  text << std::fabs(degrees) << (degrees < 0 ? negative : positive);
  return text.str();
}

} // namespace

boost::shared_ptr<IEventBase> DataSetEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

// ---- Name -------------------------------------------------------------------

bool DataSetEvent::HasDataSetName() const {
  return ContainsProperty(dataSetNameTag);
}

std::string DataSetEvent::GetDataSetName() const {
  return GetProperty(dataSetNameTag).GetString();
}

void DataSetEvent::SetDataSetName(const std::string &name) {
  EventPropertyValue value(objectBroker);
  value.SetString(name);
  SetProperty(dataSetNameTag, value);
}

void DataSetEvent::ClearDataSetName() {
  ClearPropertyIfPresent(dataSetNameTag);
}

// ---- Content ----------------------------------------------------------------

void DataSetEvent::SetContent(const ByteArray &content) {
  // The new value is built before the file tags are cleared, so a failure while building it leaves
  // the event as it was.
  EventPropertyValue value(objectBroker);
  value.SetByteArray(content);
  ClearPropertyIfPresent(contentFileNameTag);
  ClearPropertyIfPresent(receiverOwnsContentTag);
  SetProperty(contentTag, value);
}

void DataSetEvent::SetContent(const std::string &fileName, bool receiverOwnsContent) {
  ClearPropertyIfPresent(contentTag);
  EventPropertyValue value(objectBroker);
  value.SetString(fileName);
  SetProperty(contentFileNameTag, value);
  value.SetBoolean(receiverOwnsContent);
  SetProperty(receiverOwnsContentTag, value);
}

bool DataSetEvent::HasNonFileContent() const {
  return ContainsProperty(contentTag);
}

bool DataSetEvent::HasContentFileName() const {
  // Both tags are needed here, while GetContentLength, SaveContentToFile and Describe go by the
  // name tag alone.
  return ContainsProperty(contentFileNameTag) && ContainsProperty(receiverOwnsContentTag);
}

std::string DataSetEvent::GetContentFileName() const {
  return GetProperty(contentFileNameTag).GetString();
}

bool DataSetEvent::ReceiverOwnsFile() const {
  return GetProperty(receiverOwnsContentTag).GetBoolean();
}

void DataSetEvent::GetNonFileContent(ByteArray &content) const {
  // Copies the whole array into the caller's buffer, so even a small read through GetContent costs
  // a full copy. Without the content tag, GetProperty throws.
  content = *GetProperty(contentTag).GetByteArray();
}

std::uint32_t DataSetEvent::GetContentLength() const {
  if (ContainsProperty(contentFileNameTag)) {
    // Declared outside the try block so that the handlers can name the file once it is known.
    std::string name = notFound;
    try {
      name = GetContentFileName();
      std::ifstream file(name, std::ios::in | std::ios::binary);
      if (!file)
        throw std::runtime_error("open failed " + ErrnoText(errno));
      // The length comes from the position at the end of the file; no content is read.
      file.seekg(0, std::ios::end);
      const std::streamoff length = file.tellg();
      if (!file || length < 0)
        throw std::runtime_error("seek to the end failed");
      // The result has 32 bits: a file of 4294967295 bytes still fits, and one byte more throws
      // instead of wrapping to 0.
      if (length > static_cast<std::streamoff>(std::numeric_limits<std::uint32_t>::max()))
        throw std::runtime_error("file of " + std::to_string(length) + " bytes is too long");
      return static_cast<std::uint32_t>(length);
    } catch (const std::exception &e) {
      Rethrow(e, " while attempting to determine the length of event content file " + name);
    } catch (CORBA::Exception &e) {
      Rethrow(e, " while attempting to determine the length of event content file " + name);
    }
  }
  try {
    ByteArray content;
    GetNonFileContent(content);
    return static_cast<std::uint32_t>(content.size());
  } catch (const std::exception &e) {
    Rethrow(e, " while attempting to determine the length of event content");
  } catch (CORBA::Exception &e) {
    Rethrow(e, " while attempting to determine the length of event content");
  }
}

// The two forms treat the end differently. With 10 bytes of content, offset 8 and count 5, a file
// throws because 5 bytes were asked for and 2 read, while content in the event gives the 2 bytes
// that exist.
void DataSetEvent::GetContent(ByteArray &bytes, std::uint32_t offset, std::uint32_t count) const {
  const std::string reading = " while attempting to read " + std::to_string(count) +
                              " bytes at offset " + std::to_string(offset);
  if (HasContentFileName()) {
    std::string name = notFound;
    try {
      bytes.resize(count);
      // An empty request succeeds without the file being opened or even existing.
      if (count == 0)
        return;
      name = GetContentFileName();
      std::ifstream file(name, std::ios::in | std::ios::binary);
      if (!file)
        throw std::runtime_error("open failed " + ErrnoText(errno));
      file.seekg(offset);
      file.read(reinterpret_cast<char *>(bytes.data()), count);
      // Bytes that are not there must not read as zeros.
      if (file.gcount() != static_cast<std::streamsize>(count))
        throw std::runtime_error("read " + std::to_string(file.gcount()) + " of " +
                                 std::to_string(count) + " bytes");
    } catch (const std::exception &e) {
      // The buffer was already resized and perhaps partly filled; emptying it keeps a caller that
      // catches the error from using those bytes.
      bytes.clear();
      Rethrow(e, reading + " in file " + name);
    } catch (CORBA::Exception &e) {
      bytes.clear();
      Rethrow(e, reading + " in file " + name);
    }
    return;
  }
  std::string size = notFound;
  try {
    ByteArray content;
    GetNonFileContent(content);
    size = std::to_string(content.size());
    // An offset equal to the size is allowed and gives an empty result. This test also keeps the
    // subtraction below from wrapping around.
    if (offset > content.size())
      throw std::runtime_error("starting point " + std::to_string(offset) +
                               " begins after the end of the content");
    const std::size_t available = content.size() - offset;
    // Compares with what is left instead of adding offset and count, a sum that could overflow 32
    // bits.
    const std::size_t taken = count < available ? count : available;
    bytes.assign(content.begin() + offset, content.begin() + offset + taken);
  } catch (const std::exception &e) {
    bytes.clear();
    Rethrow(e, reading + " in event content field of " + size + " bytes");
  } catch (CORBA::Exception &e) {
    bytes.clear();
    Rethrow(e, reading + " in event content field of " + size + " bytes");
  }
}

void DataSetEvent::SaveContentToFile(const std::string &target, bool removeSource) const {
  if (!ContainsProperty(contentFileNameTag)) {
    const std::string saving = " while attempting to save event content to " + target;
    try {
      ByteArray content;
      GetNonFileContent(content);
      AutoCloseFd out(target);
      out.OpenForWrite();
      // Empty content still creates or empties the target, but skips the write, as data() of an
      // empty array may be null.
      if (!content.empty())
        out.Write(content.data(), content.size());
      // Closed by hand, since the destructor would hide a failed close and the save would seem to
      // have worked.
      out.Close();
    } catch (const std::exception &e) {
      Rethrow(e, saving);
    } catch (CORBA::Exception &e) {
      Rethrow(e, saving);
    }
    return;
  }
  std::string source = notFound;
  try {
    source = GetContentFileName();
    AutoCloseFd in(source);
    // The source must be open before the comparison below, which works on its descriptor.
    in.OpenForRead();
    // Opening the target for write empties it: a copy onto itself would lose the content.
    if (SameFile(in.GetDescriptor(), target))
      throw std::runtime_error("the source and the target are the same file");
    AutoCloseFd out(target);
    out.OpenForWrite();
    char block[copyBlockSize];
    // Copies in blocks until Read returns 0: a file of 10000 bytes can go as 4096, 4096 and 1808.
    // An empty source leaves an empty target.
    for (std::size_t got; (got = in.Read(block, sizeof block)) != 0;)
      out.Write(block, got);
    // Both closes come before the removal, because a throw from either one skips it and the source
    // stays.
    in.Close();
    out.Close();
    // Only a file the receiver owns is the receiver's to remove, and never what
    // a link points to.
    if (removeSource && ContainsProperty(receiverOwnsContentTag) && ReceiverOwnsFile() &&
        IsRegularFile(source))
      ::unlink(source.c_str()); // a source left behind loses nothing
  } catch (const std::exception &e) {
    Rethrow(e, " while attempting to copy event content file " + source + " to " + target);
  } catch (CORBA::Exception &e) {
    Rethrow(e, " while attempting to copy event content file " + source + " to " + target);
  }
}

// ---- File names -------------------------------------------------------------

std::string DataSetEvent::GetOriginalFileName(const std::string &directory) const {
  if (!HasContentFileName())
    return std::string();
  const std::string fileName = GetContentFileName();
  const std::string name = LastComponent(fileName);
  // A content file name such as "a/" or "a/.." ends here, as it would point to a directory and not
  // to a file in it.
  if (name.empty() || IsDotOrDotDot(name))
    throw std::invalid_argument("GetOriginalFileName: content file name '" + fileName +
                                "' names no file");
  return directory + "/" + name;
}

// Works in a fixed order: choose a base name, cut it to maxLength, settle the extension, then look
// for a free name. Only the path is returned; no file is created or reserved.
std::string DataSetEvent::SuggestSaveFileName(const std::string &directory, bool determineExtension,
                                              std::uint32_t maxLength) const {
  // A data-set name is taken whole; only a content file's name gives an extension.
  // Neither may bring a directory with it.
  std::string base;
  std::string extension;
  if (HasDataSetName()) {
    // The name "report.txt" stays the base as it is with no extension split off, so a determined
    // extension is added after ".txt".
    base = LastComponent(GetDataSetName());
  } else if (HasContentFileName()) {
    // "scan.tar.gz" gives the base "scan.tar" and the extension ".gz".
    const boost::filesystem::path path(LastComponent(GetContentFileName()));
    base = path.stem().string();
    extension = path.extension().string();
  }
  base = Trimmed(base);

  // Also reached when the name was nothing but white space or ended in a slash. The substitute
  // starts with the time, and address and location follow when the event has them.
  if (base.empty() || IsDotOrDotDot(base)) {
    timeval time{};
    // Without a generation time the current time is used, so later calls for the same event can
    // give another name.
    if (HasGenerationTime())
      time = GetGenerationTime();
    else
      ::gettimeofday(&time, nullptr);
    base = TarvoFramework::ultos(static_cast<unsigned long>(time.tv_sec), 36);
    if (HasGeneratorAddress()) {
      unsigned char boardID = 0;
      unsigned char taskID = 0;
      GetGeneratorAddress(boardID, taskID);
      base += "_" + TarvoFramework::HexText(boardID, 2) + TarvoFramework::HexText(taskID, 2);
    }
    if (HasGenerationLocation()) {
      double latitude = 0;
      double longitude = 0;
      GetGenerationLocation(latitude, longitude);
      // Latitude 47.60621 and longitude -122.33207 add "_47.60621N_122.33207W".
      base += "_" + Coordinate(latitude, "N", "S") + "_" + Coordinate(longitude, "E", "W");
    }
  }

  // The limit counts the bytes of the base, not the extension: with 8, "measurement" and ".txt"
  // give "measurem.txt". Zero means no limit.
  if (maxLength != 0 && base.size() > maxLength)
    base.resize(maxLength);
  if (IsDotOrDotDot(base)) // what a cut can leave of a name such as "..x"
    base.assign(base.size(), '_');

  // The determined extension replaces one taken from the file name. For an event with neither a
  // content file nor stored bytes, GetNonFileContent throws here.
  if (determineExtension) {
    if (HasContentFileName()) {
      extension = TarvoFramework::DetermineFileExtension(GetContentFileName());
    } else {
      ByteArray content;
      GetNonFileContent(content);
      extension = TarvoFramework::DetermineFileExtension(content);
    }
  }

  // With no directory to search, the plain name is returned without a test for existing files.
  if (!IsDirectory(directory))
    return Join(directory, base + extension);
  for (int k = 0; k <= lastCandidate; ++k) {
    std::string candidate;
    if (k == 0) {
      candidate = base + extension;
    } else {
      const std::string numbered = base + "(" + std::to_string(k - 1) + ")";
      // With a limit of 8, base "scan" gives "scan(0)" for k = 1, as 7 characters fit. Base
      // "measurem" would need 11, so its first 5 characters are kept and "~01" makes "measu~01". A
      // limit of 0 goes straight to the second form: "scan~01".
      if (maxLength != 0 && numbered.size() <= maxLength)
        candidate = numbered + extension;
      else
        candidate = (maxLength < 3 ? base : base.substr(0, maxLength - 3)) + "~" +
                    (k < 10 ? "0" : "") + std::to_string(k) + extension;
    }
    const std::string path = Join(directory, candidate);
    if (!Exists(path))
      return path;
  }
  throw std::runtime_error("SuggestSaveFileName: every candidate for '" + base + extension +
                           "' already exists in " + directory);
}

// ---- Description ------------------------------------------------------------

std::ostream &DataSetEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HasDataSetName())
    stream << " dataSetName='" << GetDataSetName() << "'";
  // The file name is tested first, so an event that holds both forms shows the file. Missing tags
  // are reported in the text instead of throwing, which keeps incomplete events printable.
  if (ContainsProperty(contentFileNameTag)) {
    stream << " contentFileName='" << GetContentFileName() << "'";
    if (ContainsProperty(receiverOwnsContentTag))
      stream << " receiverOwnsContent=" << TarvoFramework::BooleanToString(ReceiverOwnsFile());
    else
      stream << " **does not contain " << receiverOwnsContentTag << " tag**";
  } else if (HasNonFileContent()) {
    ByteArray content;
    GetNonFileContent(content);
    std::ostringstream text;
    text << content;
    std::string shown = text.str();
    // 28 + 5 + 27 = 60, so a longer text is cut to exactly 60 characters that show its start and
    // end; one of 59 is shown whole.
    if (shown.size() >= 60)
      shown = shown.substr(0, 28) + " ... " + shown.substr(shown.size() - 27);
    stream << " content=" << shown;
  } else {
    stream << " **contains neither " << contentTag << " nor " << contentFileNameTag << " **";
  }
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
