#include "TarvoFramework/cmdtext/CmdOutputFormatterCF.h"

#include "TarvoFramework/cmdtext/BasicCmdOutputFormatter.h"
#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"

#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

CmdOutputFormatterCF::CmdOutputFormatterCF() {
  RegisterType<BasicCmdOutputFormatter>("basic");
  RegisterType<XmlCmdOutputFormatter>("xml");
}

void CmdOutputFormatterCF::Register(const std::string &name,
                                    const boost::shared_ptr<IFactory> &factory) {
  if (name.empty())
    throw std::invalid_argument(
        "Cannot register a command output facotry with an empty descriptor");
  std::lock_guard<std::recursive_mutex> guard(lock);
  factories[name] = factory;
}

void CmdOutputFormatterCF::SplitDescriptor(const std::string &descriptor, std::string &name,
                                           std::string &argument) {
  name.clear();
  argument.clear();
  const auto colon = descriptor.find(':');
  if (colon == std::string::npos) {
    name = descriptor;
    return;
  }
  name = descriptor.substr(0, colon);
  argument = descriptor.substr(colon + 1);
}

boost::shared_ptr<CmdOutputFormatterCF::IFactory>
CmdOutputFormatterCF::LookupFactory(const std::string &name) const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const auto found = factories.find(name);
  if (found == factories.end())
    throw std::invalid_argument("No match for '" + name +
                                "' in command output formatter class factory");
  return found->second;
}

boost::shared_ptr<CmdOutputFormatterBase>
CmdOutputFormatterCF::Create(const std::string &descriptor) const {
  std::string name, argument;
  SplitDescriptor(descriptor, name, argument);
  return LookupFactory(name)->Create(argument);
}

} // namespace TarvoFramework
} // namespace Brinewright
