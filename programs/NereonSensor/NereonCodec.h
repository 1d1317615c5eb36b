#pragma once

#include "NereonSample.h"

#include <string>

namespace Brinewright {
namespace Nereon {

// The "$PDTWL" sentences of the wave sensor: framing of what the program
// sends, the high-frequency motion line and the configuration report. Pure:
// text in, values out.

// The text handed over runs from "$" to "*"; the line sent adds the
// checksum of what lies between them and CR LF.
std::string FrameSentence(const std::string &textToStar);

// Parses one received line (without CR and LF) into the sample. False
// rejects the line; the fields stored before the failing one stay set.
bool ParseMOTLine(const std::string &line, NereonSample &sample);

// The sensor's four configuration values.
struct NereonConfiguration {
  int lfsp = 0;
  int lflp = 0;
  int hflp = 0;
  int saresist = 0;
};

// Reads the single digits at their fixed places after the first "CFG,".
// std::invalid_argument when the text holds no "CFG,", ends early or holds
// something other than a digit at one of the places.
NereonConfiguration ReadConfigurationReport(const std::string &text);

} // namespace Nereon
} // namespace Brinewright
