#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/ShellQuote.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <sys/wait.h>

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
  const std::string command =
      "md5sum -c -- " + QuotedFileName(fileName + ".md5") + " 2>&1 >/dev/null";
  if (CommandSucceeded(std::system(command.c_str())))
    return true;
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

} // namespace TarvoFramework
} // namespace Brinewright
