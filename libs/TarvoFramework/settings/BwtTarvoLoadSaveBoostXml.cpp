#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/ShellQuote.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// The name as one shell word that the shell reads back unchanged.
std::string QuotedFileName(const std::string &name) {
  return ShellQuote(name, ShellQuoteStyle::DoubleQuotes);
}

bool CommandSucceeded(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PipeCloser {
  void operator()(FILE *pipe) const {
    if (pipe != nullptr)
      ::pclose(pipe);
  }
};

// md5sum's check line for the file, or the empty text when md5sum fails.
std::string RunMd5sum(const std::string &fileName) {
  const std::string command = "md5sum -- " + QuotedFileName(fileName) + " 2>/dev/null";
  std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
  if (!pipe)
    return "";
  std::string output;
  std::array<char, 512> buffer;
  std::size_t count;
  while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    output.append(buffer.data(), count);
  const int status = ::pclose(pipe.release());
  return CommandSucceeded(status) ? output : "";
}

} // namespace

bool CreateBoostXmlMD5(const std::string &fileName, bool throwOnFailure) {
  // The check line is taken from md5sum and the side file replaced whole, so a power cut
  // cannot leave a torn side file that would fail every later check.
  const std::string line = RunMd5sum(fileName);
  bool written = false;
  if (!line.empty()) {
    try {
      ReplacementFile::Replace(fileName + ".md5", line);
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
  // A side file not written yet (a fresh start) fails the check quietly: md5sum would
  // complain about it on the program's output.
  std::error_code error;
  if (std::filesystem::exists(fileName + ".md5", error)) {
    const std::string command =
        "md5sum -c -- " + QuotedFileName(fileName + ".md5") + " 2>&1 >/dev/null";
    if (CommandSucceeded(std::system(command.c_str())))
      return true;
  }
  if (throwOnFailure)
    throw std::runtime_error("MD5 check of " + fileName + " failed");
  return false;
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

// Each element of the file that the reference holds must come after the ones before it
// in the reference's order; its children are checked in the same way.
// The first element that the reference does not hold goes to unknown, for the archive's
// failure to name.
void CheckChildren(const pugi::xml_node &file, const pugi::xml_node &reference,
                   const std::string &path, std::string &unknown) {
  const std::vector<pugi::xml_node> expected = ChildElements(reference);
  std::size_t next = 0;
  std::string previous;
  for (const pugi::xml_node &element : ChildElements(file)) {
    const std::string name = element.name();
    const auto byName = [&name](const pugi::xml_node &node) { return name == node.name(); };
    const auto found = std::find_if(expected.begin() + next, expected.end(), byName);
    if (found == expected.end()) {
      if (std::any_of(expected.begin(), expected.begin() + next, byName))
        throw LayoutError("element <" + name + "> in " + path + " stands after <" + previous +
                          ">, where it does not belong");
      if (unknown.empty())
        unknown = "element <" + name + "> in " + path +
                  (previous.empty() ? "" : ", after <" + previous + ">,") +
                  " is not a setting this program knows: check its spelling";
      continue; // not read by the current version: the archive decides
    }
    CheckChildren(element, *found, path + "/" + name, unknown);
    next = static_cast<std::size_t>(found - expected.begin()) + (name == CollectionItem ? 0 : 1);
    previous = name;
  }
}

void ParseXml(pugi::xml_document &document, const std::string &text, const std::string &what) {
  const pugi::xml_parse_result result = document.load_string(text.c_str());
  if (!result)
    throw LayoutError(what + " is not XML: " + result.description() + " at offset " +
                      std::to_string(result.offset));
}

} // namespace

std::string CheckLayout(const std::string &fileName, const std::string &typeName,
                        const std::string &fileText, const std::string &reference) {
  try {
    pugi::xml_document file;
    ParseXml(file, fileText, "the file");
    pugi::xml_document expected;
    ParseXml(expected, reference, "the rendering of the defaults");
    const pugi::xml_node root = file.document_element();
    std::string unknown;
    CheckChildren(root, expected.document_element(), root.name(), unknown);
    return unknown;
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
