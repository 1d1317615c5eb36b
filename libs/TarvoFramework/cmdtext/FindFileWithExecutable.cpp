#include "TarvoFramework/cmdtext/FindFileWithExecutable.h"
#include "TarvoFramework/process/ProcessRunner.h"

#include "TarvoFramework/values/ShellQuote.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const std::string &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string Trim(const std::string &text) {
  const char *space = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

std::string FindFileWithExecutable(const std::string &fileName, const std::string &executable,
                                   bool throwOnError) {
  if (IsRegularFile(fileName))
    return fileName;
  if (fs::path(fileName).filename().string() != fileName)
    return fileName;

  auto fail = [&](const std::string &message) {
    if (throwOnError)
      throw std::runtime_error(message);
    return fileName;
  };

  const std::string command = "which " + ShellQuote(executable);
  ProcessRunner::Options options;
  options.bound = std::chrono::seconds(30); // a look along the search path
  options.captureOutput = true;
  options.mergeStandardError = false;
  ProcessRunner::Result result = ProcessRunner().RunShell(command, options);
  if (result.ending == ProcessRunner::Ending::NotStarted)
    return fail("Cannot execute command '" + command + "' to determine the location of '" +
                executable + "'");
  std::string output = std::move(result.output);

  output = Trim(output);
  if (output.empty())
    return fail("No response from command '" + command + "'");

  std::error_code ec;
  if (!fs::exists(output, ec))
    return fail("Response from command '" + command + "' (" + output + ") does not exist");

  std::string joined = fs::path(output).parent_path().string();
  if (!joined.empty() && joined.back() != '/')
    joined += '/';
  joined += fileName;
  if (IsRegularFile(joined))
    return joined;
  return fail("Resulting file named '" + joined + "' does not exist");
}

} // namespace TarvoFramework
} // namespace Brinewright
