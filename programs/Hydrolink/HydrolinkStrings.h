#pragma once

namespace Brinewright {
namespace Hydrolink {

// The words of the acoustic modem program's text commands, shared by the controller and
// every command class.
struct HydrolinkStrings {
  static constexpr const char *categoryBAM = "BAM";
  static constexpr const char *categoryBENTHOS = "BENTHOS";
  static constexpr const char *cmdBREAK = "BREAK";
  static constexpr const char *cmdCMD = "CMD";
  static constexpr const char *cmdCONNECT = "CONNECT";
  static constexpr const char *cmdCONNECTON = "CONNECTON";
  static constexpr const char *cmdCONNECTSTATUS = "CONNECTSTATUS";
  static constexpr const char *cmdDISCONNECT = "DISCONNECT";
  static constexpr const char *cmdDISCONNECTOFF = "DISCONNECTOFF";
  // Named here for the every-minute ranging pass; no command parser takes it as a verb.
  static constexpr const char *cmdEVERYMINUTE = "EVERYMINUTE";
  static constexpr const char *cmdOFF = "OFF";
  static constexpr const char *cmdON = "ON";
  static constexpr const char *cmdREADDATALOGGER = "READDATALOGGER";
  static constexpr const char *cmdREADRANGE = "READRANGE";
  static constexpr const char *cmdSETPRIV = "SETPRIV";
  static constexpr const char *cmdSTART_RANGING = "START-RANGING";
  static constexpr const char *cmdSTOP_RANGING = "STOP-RANGING";
  static constexpr const char *optionContinueOnNoResponse = "--no-response-continue";
  static constexpr const char *optionPriv = "--priv=";
};

} // namespace Hydrolink
} // namespace Brinewright
