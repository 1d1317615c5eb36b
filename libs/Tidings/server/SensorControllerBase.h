#pragma once

#include "Tidings/server/SensorControllerBaseParsingContext.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {
namespace Tidings {

// What commands and parsers see of a controller: the default output
// formatter and the two parse operations. Never deleted through this
// interface, hence no virtual destructor here.
template <class CommandBase, class CommandID> class SensorControllerBase {
public:
  typedef SensorControllerBaseParsingContext<SensorControllerBase, CommandID> ParsingContext;

  virtual std::string GetDefaultOutputFormatter() const = 0;
  // The whole request text: one line or several.
  virtual boost::shared_ptr<CommandBase> ParseCommandBuffer(ParsingContext &context) = 0;
  // One command line; internal only tells the trace which path called.
  virtual boost::shared_ptr<CommandBase> ParseCommand(ParsingContext &context, bool internal) = 0;

protected:
  ~SensorControllerBase() = default;
};

} // namespace Tidings
} // namespace Brinewright
