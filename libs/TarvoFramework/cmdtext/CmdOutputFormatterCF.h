#pragma once

#include "TarvoFramework/cmdtext/CmdOutputFormatterBase.h"

#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <mutex>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Makes command output formatters from descriptors "name" or "name:argument". Knows "basic"
// and "xml" from the start; names are compared with their case.
class CmdOutputFormatterCF : private boost::noncopyable {
public:
  class IFactory {
  public:
    virtual ~IFactory() {}
    virtual boost::shared_ptr<CmdOutputFormatterBase> Create(const std::string &argument) = 0;
  };

  template <class Formatter> class TFactory : public IFactory {
  public:
    boost::shared_ptr<CmdOutputFormatterBase> Create(const std::string &argument) override {
      return boost::make_shared<Formatter>(argument);
    }
  };

  CmdOutputFormatterCF();
  virtual ~CmdOutputFormatterCF() {}

  // Replaces an earlier factory of the same name.
  void Register(const std::string &name, const boost::shared_ptr<IFactory> &factory);
  template <class Formatter> void RegisterType(const std::string &name) {
    Register(name, boost::make_shared<TFactory<Formatter>>());
  }

  // The name is the text before the first colon, the argument all after it.
  static void SplitDescriptor(const std::string &descriptor, std::string &name,
                              std::string &argument);
  boost::shared_ptr<IFactory> LookupFactory(const std::string &name) const;
  boost::shared_ptr<CmdOutputFormatterBase> Create(const std::string &descriptor) const;

private:
  mutable std::recursive_mutex lock;
  std::map<std::string, boost::shared_ptr<IFactory>> factories;
};

} // namespace TarvoFramework
} // namespace Brinewright
