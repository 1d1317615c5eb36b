#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// What a server program says of itself when asked with --help, or when its command line holds
// an argument it does not know: a server started by mistake must end before it takes the name
// of the one that runs.
struct ServerUsage {
  ServerUsage(std::string program, std::string what, std::string settingsFile,
              std::string otherForms = "", std::vector<std::string> flags = {})
      : program(std::move(program)), what(std::move(what)), settingsFile(std::move(settingsFile)),
        otherForms(std::move(otherForms)), flags(std::move(flags)) {}

  std::string program;            // the executable's name
  std::string what;               // what the program is, one phrase
  std::string settingsFile;       // its settings file in the working directory
  std::string otherForms;         // further command lines it takes (its bench modes), or ""
  std::vector<std::string> flags; // arguments of its own a server takes (any letter case)

  // "Usage: <program> [ORB options]", what it is, its settings file and its ORB options.
  std::string Text() const;
};

// A server that is to end instead of serving: status 0 after --help, 2 after an argument it
// does not know. The text is what it prints: the usage, after the fault.
class UsageExit : public std::runtime_error {
public:
  UsageExit(int status, const std::string &text) : std::runtime_error(text), status(status) {}
  int Status() const { return status; }

private:
  int status;
};

// The program's own arguments as the ORB left them (argv[0] the program): only --help (or
// -h) and the usage's flags are known to a server. Throws UsageExit when the program must not
// serve.
void CheckServerArguments(int argc, char **argv, const ServerUsage &usage);

// Prints the exit's text, on standard output for status 0 and on standard error otherwise,
// and returns its status.
int ReportUsageExit(const UsageExit &exit);

} // namespace TarvoFramework
} // namespace Brinewright
