#pragma once

#include "Tidings/server/SensorControllerLoadFileParsingContext.h"

#include <string>

namespace Brinewright {
namespace Tidings {

// What travels with one command text while it is parsed: the controller that
// parses it, the text, the identity of the request and the command files
// already open for it. Parsers read the fields directly; each line of a
// multi-line request is parsed with a copy.
template <class ControllerBase, class CommandID>
class SensorControllerBaseParsingContext : public SensorControllerLoadFileParsingContext {
public:
  SensorControllerBaseParsingContext(ControllerBase &controller, const std::string &commandText,
                                     const CommandID &commandID)
      : controller(controller), commandText(commandText), commandID(commandID) {}
  SensorControllerBaseParsingContext(const SensorControllerBaseParsingContext &) = default;

  ControllerBase &controller;
  std::string commandText;
  CommandID commandID;
};

} // namespace Tidings
} // namespace Brinewright
