#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <filesystem>
#include <openssl/evp.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// The side file holds what md5sum writes and "md5sum -c" reads, computed here in process: a
// settings save or load starts no program. Files written by md5sum itself load as before.
constexpr std::size_t md5HexDigits = 32;

struct DigestContextFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

class InputFile {
public:
  explicit InputFile(const std::string &path) {
    do
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
  }
  ~InputFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  int Get() const { return fd_; }

private:
  int fd_ = -1;
};

// The file's MD5 in lower-case hexadecimal digits, or the empty text when it cannot be read
// (missing, a directory, a read error).
std::string FileMd5(const std::string &path) {
  const InputFile file(path);
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (file.Get() < 0 || !context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
    return "";
  std::array<unsigned char, 65536> block;
  for (;;) {
    const ssize_t got = ::read(file.Get(), block.data(), block.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return "";
    if (got == 0)
      break;
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got)) != 1)
      return "";
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1 || size * 2 != md5HexDigits)
    return "";
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0x0F];
  }
  return text;
}

// md5sum's line for the file: a name holding a backslash, a newline or a carriage return is
// written escaped, and the line then starts with a backslash.
std::string CheckLine(const std::string &digest, const std::string &fileName) {
  std::string name;
  bool escaped = false;
  for (const char c : fileName) {
    switch (c) {
    case '\\':
      name += "\\\\";
      escaped = true;
      break;
    case '\n':
      name += "\\n";
      escaped = true;
      break;
    case '\r':
      name += "\\r";
      escaped = true;
      break;
    default:
      name += c;
    }
  }
  return (escaped ? "\\" : "") + digest + "  " + name + "\n";
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsMd5Hex(const std::string &text) {
  return text.size() == md5HexDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// Undoes md5sum's escapes; only "\\", "\n" and "\r" are valid, and no NUL.
bool Unescape(std::string &name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\0')
      return false;
    if (name[i] != '\\') {
      plain += name[i];
      continue;
    }
    if (++i == name.size())
      return false;
    switch (name[i]) {
    case 'n':
      plain += '\n';
      break;
    case 'r':
      plain += '\r';
      break;
    case '\\':
      plain += '\\';
      break;
    default:
      return false;
    }
  }
  name = plain;
  return true;
}

struct CheckEntry {
  std::string digest;
  std::string name;
};

// "MD5 (name) = digest": the name runs to the last closing parenthesis.
bool SplitTaggedLine(const std::string &rest, bool escaped, CheckEntry &entry) {
  const std::size_t close = rest.rfind(')');
  if (close == std::string::npos)
    return false;
  entry.name = rest.substr(0, close);
  if (escaped && !Unescape(entry.name))
    return false;
  std::size_t i = close + 1;
  while (i < rest.size() && IsBlank(rest[i]))
    ++i;
  if (i == rest.size() || rest[i] != '=')
    return false;
  ++i;
  while (i < rest.size() && IsBlank(rest[i]))
    ++i;
  entry.digest = rest.substr(i);
  return IsMd5Hex(entry.digest);
}

// Reads one line of a side file as "md5sum -c" does: "digest  name", "digest *name" (binary
// mode, the same on this system), "digest name" as BSD's reversed form, or the tagged form;
// a leading backslash marks an escaped name. reversedForm carries across the lines of one file
// (-1 until the first line decides) because md5sum refuses to mix the two plain forms.
bool SplitCheckLine(const std::string &line, int &reversedForm, CheckEntry &entry) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i]))
    ++i;
  bool escaped = false;
  if (i < line.size() && line[i] == '\\') {
    ++i;
    escaped = true;
  }
  if (line.compare(i, 3, "MD5") == 0) {
    i += 3;
    if (i < line.size() && line[i] == ' ')
      ++i;
    if (i == line.size() || line[i] != '(')
      return false;
    return SplitTaggedLine(line.substr(i + 1), escaped, entry);
  }
  // The digest, a blank and a name of at least one character.
  if (line.size() - i < md5HexDigits + 2 + (line[i] == '\\' ? 1 : 0))
    return false;
  entry.digest = line.substr(i, md5HexDigits);
  i += md5HexDigits;
  if (!IsBlank(line[i]) || !IsMd5Hex(entry.digest))
    return false;
  ++i;
  if (line.size() - i == 1 || (line[i] != ' ' && line[i] != '*')) {
    if (reversedForm == 0)
      return false;
    reversedForm = 1;
  } else if (reversedForm != 1) {
    reversedForm = 0;
    ++i; // the mode character
  }
  // Everything to the end of the line is the name, blanks included.
  entry.name = line.substr(i);
  return !escaped || Unescape(entry.name);
}

bool SameDigest(const std::string &expected, const std::string &actual) {
  return std::equal(
      expected.begin(), expected.end(), actual.begin(), actual.end(),
      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// What "md5sum -c" decides for the side file: every well-formed line names a file (relative
// to the working directory, as md5sum opens it) that matches its digest, at least one does,
// and lines it cannot read are passed over. "-" would be md5sum's standard input: no file
// of ours, so it fails.
bool SideFileMatches(const std::string &sideFile) {
  std::ifstream stream(sideFile, std::ios::binary);
  if (!stream.is_open())
    return false;
  int reversedForm = -1;
  bool matched = false;
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line[0] == '#')
      continue;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    CheckEntry entry;
    if (line.empty() || !SplitCheckLine(line, reversedForm, entry))
      continue;
    // md5sum opens the name as a C string.
    const std::string name = entry.name.c_str();
    if (name == "-")
      return false;
    const std::string actual = FileMd5(name);
    if (actual.empty() || !SameDigest(entry.digest, actual))
      return false;
    matched = true;
  }
  return matched && !stream.bad();
}

} // namespace

bool CreateBoostXmlMD5(const std::string &fileName, bool throwOnFailure) {
  // The side file is replaced whole, so a power cut cannot leave a torn side file that would
  // fail every later check.
  const std::string digest = FileMd5(fileName);
  bool written = false;
  if (!digest.empty()) {
    try {
      ReplacementFile::Replace(fileName + ".md5", CheckLine(digest, fileName));
      written = true;
    } catch (const std::runtime_error &) {
      if (throwOnFailure) // the cause stays nested
        std::throw_with_nested(std::runtime_error("MD5 could not be created for " + fileName));
      return false;
    }
  }
  if (!written && throwOnFailure)
    throw std::runtime_error("MD5 could not be created for " + fileName);
  return written;
}

bool CheckBoostXmlMD5(const std::string &fileName, bool throwOnFailure) {
  if (SideFileMatches(fileName + ".md5"))
    return true;
  if (throwOnFailure)
    throw std::runtime_error("MD5 check of " + fileName + " failed");
  return false;
}

bool IsFirstStart(const std::string &stateFile) {
  std::error_code error;
  return !std::filesystem::exists(stateFile, error) && !error &&
         !std::filesystem::exists(stateFile + ".md5", error) && !error;
}

std::string FirstStartText(const std::string &stateFile) {
  return "No '" + stateFile + "' yet (a first start): the defaults are used";
}

std::string ReadStreamToString(std::istream &stream, bool rewind, bool rethrow) {
  try {
    stream.clear();
    if (rewind)
      stream.seekg(0, std::ios::beg);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  } catch (const std::exception &) {
    if (rethrow)
      throw;
    return "";
  }
}

std::string ReadEntireFileToString(const std::string &fileName, bool rethrow) {
  try {
    std::ifstream stream(fileName, std::ios::binary);
    if (!stream.is_open())
      return "";
    return ReadStreamToString(stream, false, true);
  } catch (const std::exception &) {
    if (rethrow)
      throw;
    return "";
  }
}

namespace BoostXmlDetail {

namespace {

// Boost names every element of a collection "item"; their number varies with the content.
const std::string CollectionItem = "item";

std::vector<pugi::xml_node> ChildElements(const pugi::xml_node &node) {
  std::vector<pugi::xml_node> children;
  for (const pugi::xml_node &child : node.children())
    if (child.type() == pugi::node_element)
      children.push_back(child);
  return children;
}

struct LayoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ChildPath(const std::string &path, const std::string &name) {
  return path.empty() ? name : path + "/" + name;
}

// The reference's elements that the file does not hold, each placed after the nearest one
// before it that the file does hold, as whoever adds it back needs.
void NoteMissing(const std::vector<pugi::xml_node> &present,
                 const std::vector<pugi::xml_node> &expected, const std::string &path,
                 const std::string &archivePath, const std::string &parent,
                 LayoutFindings &findings) {
  std::string before;
  for (const pugi::xml_node &element : expected) {
    const std::string name = element.name();
    const bool held =
        std::any_of(present.begin(), present.end(),
                    [&name](const pugi::xml_node &node) { return name == node.name(); });
    if (held) {
      before = name;
      continue;
    }
    if (name == CollectionItem) // an empty collection holds none
      continue;
    findings.missing.emplace(
        ChildPath(archivePath, name),
        "element <" + name + "> in " + path + " is missing (" +
            (before.empty() ? "at the start of <" + parent + ">" : "after <" + before + ">") +
            "): add it there");
  }
}

// Each element of the file that the reference holds must come after the ones before it
// in the reference's order; its children are checked in the same way. path names the
// elements for the reader (from the document's root), archivePath as the archive does (from
// "rootlevel").
void CheckChildren(const pugi::xml_node &file, const pugi::xml_node &reference,
                   const std::string &path, const std::string &archivePath,
                   LayoutFindings &findings) {
  const std::vector<pugi::xml_node> expected = ChildElements(reference);
  const std::vector<pugi::xml_node> present = ChildElements(file);
  std::size_t next = 0;
  std::string previous;
  for (const pugi::xml_node &element : present) {
    const std::string name = element.name();
    const auto byName = [&name](const pugi::xml_node &node) { return name == node.name(); };
    const auto found = std::find_if(expected.begin() + next, expected.end(), byName);
    if (found == expected.end()) {
      if (std::any_of(expected.begin(), expected.begin() + next, byName))
        throw LayoutError("element <" + name + "> in " + path + " stands after <" + previous +
                          ">, where it does not belong");
      // A collection's items vary in number: a reference without any tells nothing of them.
      if (findings.unknown.empty() && name != CollectionItem) {
        findings.unknown = "element <" + name + "> in " + path +
                           (previous.empty() ? "" : ", after <" + previous + ">,") +
                           " is not a setting this program knows: check its spelling";
        findings.unknownParent = archivePath;
      }
      continue; // not read by the current version: the archive decides
    }
    CheckChildren(element, *found, path + "/" + name, ChildPath(archivePath, name), findings);
    next = static_cast<std::size_t>(found - expected.begin()) + (name == CollectionItem ? 0 : 1);
    previous = name;
  }
  NoteMissing(present, expected, path, archivePath, reference.name(), findings);
}

// pugixml places a parse error by its byte offset; an editor goes by line and column.
std::string TextPosition(const std::string &text, std::ptrdiff_t offset) {
  const std::string before = text.substr(
      0, std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), text.size()));
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column =
      lineStart == std::string::npos ? before.size() + 1 : before.size() - lineStart;
  const auto lines = std::count(before.begin(), before.end(), '\n');
  return "offset " + std::to_string(offset) + " (line " + std::to_string(lines + 1) + ", column " +
         std::to_string(column) + ")";
}

void ParseXml(pugi::xml_document &document, const std::string &text, const std::string &what) {
  const pugi::xml_parse_result result = document.load_string(text.c_str());
  if (!result)
    throw LayoutError(what + " is not XML: " + result.description() + " at " +
                      TextPosition(text, result.offset));
}

} // namespace

std::string LayoutFindings::FailureText(const std::string &elementPath, bool tagMismatch) const {
  // The archive may fail inside what it took for the missing element (the next element's
  // children), so the nearest missing element on the path is the cause.
  for (std::string path = elementPath; !path.empty();) {
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const auto found = missing.find(path);
    if (found == missing.end()) {
      path = parent;
      continue;
    }
    // An unknown element beside the missing one is most likely it, misspelt.
    if (!unknown.empty() && unknownParent == parent)
      return unknown + "; " + found->second;
    return found->second;
  }
  return tagMismatch ? unknown : "";
}

LayoutFindings CheckLayout(const std::string &fileName, const std::string &typeName,
                           const std::string &fileText, const std::string &reference) {
  try {
    pugi::xml_document file;
    ParseXml(file, fileText, "the file");
    pugi::xml_document expected;
    ParseXml(expected, reference, "the rendering of the defaults");
    const pugi::xml_node root = file.document_element();
    LayoutFindings findings;
    CheckChildren(root, expected.document_element(), root.name(), "", findings);
    return findings;
  } catch (const LayoutError &error) {
    throw std::runtime_error("Load<" + typeName + "> could not read '" + fileName +
                             "': " + error.what());
  }
}

namespace {

// The text of the element at the path ("rootlevel/a/b"), taking the first element of each
// name; the empty text when there is none.
std::string ElementText(const std::string &fileText, const std::string &elementPath) {
  pugi::xml_document document;
  if (elementPath.empty() || !document.load_string(fileText.c_str()))
    return "";
  pugi::xml_node node = document.document_element(); // boost's own, above "rootlevel"
  std::size_t start = 0;
  while (node && start <= elementPath.size()) {
    const std::size_t end = std::min(elementPath.find('/', start), elementPath.size());
    node = node.child(elementPath.substr(start, end - start).c_str());
    start = end + 1;
  }
  return node ? node.text().get() : "";
}

} // namespace

std::string ArchiveErrorText(const boost::archive::archive_exception &error,
                             const std::string &fileText, const std::string &elementPath) {
  const std::string element = elementPath.empty() ? "" : "element " + elementPath + ": ";
  switch (error.code) {
  case boost::archive::archive_exception::input_stream_error: {
    if (elementPath.empty())
      return "an element or value could not be read";
    // A collection's items share one name: only a unique path finds the value.
    const bool unique = elementPath.find("/item") == std::string::npos;
    const std::string value = unique ? ElementText(fileText, elementPath) : "";
    return element + (value.empty() ? "the element or its value could not be read"
                                    : "the value \"" + value + "\" could not be read");
  }
  default:
    return element + error.what();
  }
}

} // namespace BoostXmlDetail

} // namespace TarvoFramework
} // namespace Brinewright
