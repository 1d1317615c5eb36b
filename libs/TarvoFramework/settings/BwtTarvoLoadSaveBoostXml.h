#pragma once

// Settings files: boost serialization XML archives holding one object under "rootlevel",
// with an optional md5sum check file "<file>.md5" beside them.

#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/settings/SettingsElements.h"
#include "TarvoFramework/settings/SettingsXmlArchive.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_archive_exception.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <exception>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

// Writes "<file>.md5" in md5sum's check format; false (or std::runtime_error
// "MD5 could not be created for <file>" when throwOnFailure) when the file cannot be read or
// the side file written.
bool CreateBoostXmlMD5(const std::string &fileName, bool throwOnFailure);
// Whether the file matches "<file>.md5"; a failed check returns false or throws
// std::runtime_error "MD5 check of <file> failed".
bool CheckBoostXmlMD5(const std::string &fileName, bool throwOnFailure);
// A run-time state file that is not there (nor its checksum beside it) is a program's first
// start, to be told as such, not as a file that failed its check.
bool IsFirstStart(const std::string &stateFile);
// The line that tells it: "No 'FILE' yet (a first start): the defaults are used".
std::string FirstStartText(const std::string &stateFile);
// The rest of the stream (from its start when rewind is set); on an error the empty text
// unless rethrow is set.
std::string ReadStreamToString(std::istream &stream, bool rewind, bool rethrow);
// The whole file; a file that cannot be opened reads as the empty text.
std::string ReadEntireFileToString(const std::string &fileName, bool rethrow);

namespace BoostXmlDetail {

template <class T> std::string TypeName() {
  return RunTimeTypeName(typeid(T));
}

// The complete archive text of the object, as a settings file holds it.
template <class T> std::string Render(const T &object) {
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    archive << boost::serialization::make_nvp("rootlevel", object);
  } // the archive writes its closing tags when it goes
  return stream.str();
}

// Settings classes save themselves with Save(file), or Save(file, bool) when they keep an
// MD5 side file; other serializable classes are saved directly.
template <class T, class = void> struct SavesWithMD5Flag : std::false_type {};
template <class T>
struct SavesWithMD5Flag<
    T, std::void_t<decltype(std::declval<T &>().Save(std::declval<const std::string &>(), false))>>
    : std::true_type {};
template <class T, class = void> struct SavesItself : std::false_type {};
template <class T>
struct SavesItself<
    T, std::void_t<decltype(std::declval<T &>().Save(std::declval<const std::string &>()))>>
    : std::true_type {};

} // namespace BoostXmlDetail

// Writes the object as the file's new content. The archive is rendered first and the file
// replaced as a whole, so a failing serialization or a power cut leaves the old file. A mode
// other than ReplacementFile::keepMode is the file's exact new mode.
template <class T>
void SaveBoostXml(const std::string &fileName, const T &object,
                  int mode = ReplacementFile::keepMode) {
  const std::string text = BoostXmlDetail::Render(object);
  ReplacementFile file(fileName, mode);
  if (!file.IsOpen())
    throw std::invalid_argument("Save<" + BoostXmlDetail::TypeName<T>() + "> could not open '" +
                                fileName + "' for write");
  file.Write(text);
  file.Commit();
}

namespace BoostXmlDetail {

template <class T> void SaveDefaults(const std::string &fileName) {
  T defaults;
  if constexpr (SavesWithMD5Flag<T>::value)
    defaults.Save(fileName, false); // no side file for the defaults
  else if constexpr (SavesItself<T>::value)
    defaults.Save(fileName);
  else
    SaveBoostXml(fileName, defaults);
}

// What the layout check found in a settings file that the archive may stumble on: the file's
// first element that the reference rendering does not hold (those of older versions), and
// the reference's elements that the file lacks (those a class version added, or deleted by
// hand). Neither is refused here, since an older version's file holds exactly these; when the
// archive then fails, FailureText names them rather than the element the archive expected.
struct LayoutFindings {
  std::string unknown;       // described; empty when there is none
  std::string unknownParent; // the path, as the archive gives it, of the element holding it
  // By the path the archive gives the element ("rootlevel/a/b"), its description.
  std::map<std::string, std::string> missing;

  // The cause of an archive failure while it read the element at the path (empty when the
  // findings do not explain it): the element or one around it is missing, or an unknown
  // element stands in its place. A tag mismatch elsewhere is put down to the unknown element.
  std::string FailureText(const std::string &elementPath, bool tagMismatch) const;
};

// Refuses a settings file whose elements stand in another order than the reference
// rendering's (std::runtime_error naming the file and the element), or that is not XML
// (naming the line and column). Boost's archive reads elements by position; this names the
// misplaced element.
LayoutFindings CheckLayout(const std::string &fileName, const std::string &typeName,
                           const std::string &fileText, const std::string &reference);

// The archive's reason for a failed load, naming the element it was reading (a path from
// the root element, empty when unknown) and the text the file holds there, without the stale
// errno that boost appends to stream errors.
std::string ArchiveErrorText(const boost::archive::archive_exception &error,
                             const std::string &fileText, const std::string &elementPath);

template <class T>
void LoadArchive(const std::string &fileName, const std::string &text, T &object) {
  const LayoutFindings layout = CheckLayout(fileName, TypeName<T>(), text, Render(T()));
  RecordSettingsFile(fileName, text);
  const std::string failed = "Load<" + TypeName<T>() + "> could not read '" + fileName + "': ";
  std::istringstream stream(text);
  std::string elementPath;
  try {
    SettingsXmlIArchive archive(stream);
    try {
      archive >> boost::serialization::make_nvp("rootlevel", object);
    } catch (const boost::archive::archive_exception &) {
      elementPath = archive.ElementPath();
      throw;
    } catch (const SettingsValueError &error) {
      // Thrown once the element is read: the archive stands in its parent. A value refused
      // may be that of the next element, read in place of a missing one.
      const std::string path = archive.ElementPath() + "/" + error.element;
      const std::string cause = layout.FailureText(path, false);
      throw std::runtime_error(failed +
                               (cause.empty() ? "element " + path + ": " + error.what() : cause));
    }
  } catch (const boost::archive::archive_exception &error) {
    const bool tagMismatch = dynamic_cast<const boost::archive::xml_archive_exception *>(&error);
    const std::string cause = layout.FailureText(elementPath, tagMismatch);
    throw std::runtime_error(failed +
                             (cause.empty() ? ArchiveErrorText(error, text, elementPath) : cause));
  }
}

} // namespace BoostXmlDetail

// Reads the object from the file. An empty file is first filled with the class's defaults.
// With upgrade set, a file whose text differs from the object's current rendering gets that
// rendering beside it in upgradeFileName; the file itself is left as it is.
template <class T>
void LoadBoostXml(const std::string &fileName, T &object, const std::string &upgradeFileName,
                  bool upgrade) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(fileName, error);
  if (error)
    throw std::invalid_argument("Load<" + BoostXmlDetail::TypeName<T>() +
                                "> could not read the size for '" + fileName +
                                "': " + error.message() +
                                (error == std::errc::no_such_file_or_directory
                                     ? "; an empty file of that name gets the defaults written"
                                     : ""));
  if (size == 0)
    BoostXmlDetail::SaveDefaults<T>(fileName);

  std::ifstream stream(fileName);
  if (!stream.good())
    throw std::invalid_argument("Load<" + BoostXmlDetail::TypeName<T>() + "> could not open '" +
                                fileName + "' for read");
  const std::string text = ReadStreamToString(stream, false, true);
  BoostXmlDetail::LoadArchive(fileName, text, object);
  if (size == 0 || !upgrade)
    return;

  const std::string fileText = boost::algorithm::trim_copy(text);
  // The rendering is a courtesy to whoever edits the file: no failure of it may fail the load.
  try {
    const std::string rendering = BoostXmlDetail::Render(object);
    const std::string trimmed = boost::algorithm::trim_copy(rendering);
    if (trimmed == fileText)
      return;
    try {
      if (boost::algorithm::trim_copy(ReadEntireFileToString(upgradeFileName, true)) == trimmed)
        return;
    } catch (const std::exception &) {
      // an unreadable upgrade file is simply written anew
    }
    ReplacementFile::Replace(upgradeFileName, rendering);
  } catch (const std::exception &) {
    // the object is loaded; only the courtesy copy is missing
  }
}

template <class T> void LoadBoostXml(const std::string &fileName, T &object, bool upgrade) {
  LoadBoostXml(fileName, object, fileName + ".upgraded", upgrade);
}

// Loads the object only when the file passes its MD5 check; returns whether it did.
template <class T>
bool LoadBoostXmlMD5(const std::string &fileName, T &object, bool throwOnFailure) {
  const bool ok = CheckBoostXmlMD5(fileName, throwOnFailure);
  if (ok)
    LoadBoostXml(fileName, object, true);
  return ok;
}

// SaveBoostXml, then with withMD5 the side file "<file>.md5" (a failure to write it throws).
template <class T>
void SaveBoostXmlWithMD5(const std::string &fileName, const T &object, bool withMD5) {
  SaveBoostXml(fileName, object);
  if (withMD5)
    CreateBoostXmlMD5(fileName, true);
}

// LoadBoostXml with the "<file>.upgraded" rendering; with checkMD5 the file is refused first
// with std::runtime_error "MD5 check of <file> failed" when its side file does not match.
template <class T>
void LoadBoostXmlCheckingMD5(const std::string &fileName, T &object, bool checkMD5) {
  if (checkMD5)
    CheckBoostXmlMD5(fileName, true);
  LoadBoostXml(fileName, object, true);
}

// LoadBoostXml with the "<file>.upgraded" rendering; with checkMD5 a file whose side file does
// not match is not read, and the object stays as it was without a report. Returns whether the
// file was read.
template <class T>
bool LoadBoostXmlIfMD5Matches(const std::string &fileName, T &object, bool checkMD5) {
  if (checkMD5 && !CheckBoostXmlMD5(fileName, false))
    return false;
  LoadBoostXml(fileName, object, true);
  return true;
}

// For a run-time state file with its MD5 side file: loads the object when the file passes the
// check and returns true; otherwise puts the object in its default state (its SetDefaultState)
// and returns false, or throws the check's std::runtime_error when throwOnFailure is set.
template <class T>
bool LoadBoostXmlMD5OrDefaultState(const std::string &fileName, T &object, bool throwOnFailure) {
  if (LoadBoostXmlMD5(fileName, object, throwOnFailure))
    return true;
  object.SetDefaultState();
  return false;
}

} // namespace TarvoFramework
} // namespace Brinewright
