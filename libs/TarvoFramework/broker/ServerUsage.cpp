/*
 * Builds a server's usage text, checks the arguments left after the ORB took its own, and prints
 * the outcome. A refusal travels as a UsageExit exception from CheckServerArguments to
 * ReportUsageExit, whose return value serves as the exit status.
 */
#include "TarvoFramework/broker/ServerUsage.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <iostream>

namespace Brinewright {
namespace TarvoFramework {

std::string ServerUsage::Text() const {
  std::string text = "Usage: " + program;
  for (const std::string &flag : flags)
    text += " [" + flag + "]";
  text += " [ORB options]\n";
  if (!otherForms.empty())
    text += "       " + otherForms + "\n";
  text += program + ": " + what + ", a server of the payload; settings from \"" + settingsFile +
          "\" in the working directory.\n"
          "ORB options: -ORBInitRef NameService=corbaloc::<host>:<port>/NameService names the "
          "naming service; any other -ORB<option> <value> is omniORB's (for example "
          "-ORBclientCallTimeOutPeriod <ms>).\n";
  return text;
}

void CheckServerArguments(int argc, char **argv, const ServerUsage &usage) {
  // Help is looked for in a pass of its own, so it wins wherever it stands: "--bogus --help" ends
  // with status 0, not 2.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i] ? argv[i] : "";
    if (argument == "--help" || argument == "-h")
      throw UsageExit(0, usage.Text());
  }
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i] ? argv[i] : "";
    // Flags match in any letter case, but the help words above match exactly, so "--HELP" is an
    // unknown argument unless the usage lists it as a flag.
    if (std::none_of(usage.flags.begin(), usage.flags.end(), [&](const std::string &flag) {
          return boost::algorithm::iequals(flag, argument);
        }))
      throw UsageExit(2,
                      usage.program + ": unknown argument \"" + argument + "\"\n" + usage.Text());
  }
}

int ReportUsageExit(const UsageExit &exit) {
  (exit.Status() == 0 ? std::cout : std::cerr) << exit.what() << std::flush;
  return exit.Status();
}

} // namespace TarvoFramework
} // namespace Brinewright
