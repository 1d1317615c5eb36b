#pragma once

#include "FixwatchLib/NMEAParser.h"

#include <ctime>
#include <istream>
#include <string>

namespace Brinewright {
namespace Fixreplay {

// One playback of a recorded NMEA file onto a pseudo-terminal master: ZDA sentences
// pace the output and carry the current time, GGA sentences take the time of the last
// ZDA written, VTG sentences pass as recorded and all others are dropped.
class PlaybackContext {
public:
  typedef FixwatchLib::NMEAParser::Fields Fields;

  // The longest sentence the parser accepts, checksum included.
  static constexpr unsigned MaxSentenceLength = 1000;

  // Writes to masterFd, which the caller keeps open; reads the file from the stream.
  PlaybackContext(int masterFd, std::istream &file, bool intervalGiven, int interval);

  // Plays the file for ever; returns only by an exception.
  void RunFile();

  void ParsedSentenceHandler(FixwatchLib::NMEAParser &parser, const std::string &sentence,
                             const Fields &fields);

  // The file time of a ZDA sentence, read as local time as the recording's clock kept it.
  static void DecomposeTimeSentence(const Fields &fields, time_t &time);
  // "GPZDA,hhmmss.00,dd,mm,yyyy,,*CC" for the time in UTC.
  static void ComposeTimeSentence(time_t time, std::string &text);
  // The position sentence with its time field (field 1) set to the time in UTC.
  static void UpdatePositionTimeField(time_t time, const Fields &fields, std::string &text);

  int SentencesWritten() const { return written; }

private:
  void Write(const std::string &output);

  int masterFd;
  std::istream &file;
  int written = 0;
  FixwatchLib::NMEAParser parser{MaxSentenceLength};
  bool intervalGiven;
  int interval;
  time_t lastFileTime = 0;
  time_t lastOutputTime = 0;
};

// Opens a pseudo-terminal, publishes its slave at linkName and plays the file there for
// ever; returns only by an exception.
void Playback(const std::string &fileName, const std::string &linkName, bool intervalGiven,
              int interval);

} // namespace Fixreplay
} // namespace Brinewright
