// The line handler, the sample events and the exports of the optical sensor program.
#include "OpticsLib/EcoSensorProg.h"

#include "OpticsLib/EcoTokens.h"
#include "OpticsLib/SampleColumns.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/geography/Geodetic.h"
#include "TarvoFramework/settings/ReplacementFile.h"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <sstream>

namespace Brinewright {
namespace EcoSensorLib {

using TarvoFramework::Logger;
using Worker = EcoCommandWorker;

namespace {

// The closing line of a reply block, which ProcessReplyLine gathers from a line starting with
// "Ser" onwards. The match is case-sensitive and looks at the prefix alone, so "done 3" closes a
// block and "Done" does not.
bool EndsReply(const std::string &line) {
  return StartsWith(line, "Pkt") || StartsWith(line, "done");
}

// Keeps the configured total within 0 to 9, because GetSampleEventColumnType throws for a column
// outside 1 to 9. A setting of 12 counts as 9; one of -3 counts as 0, and then the loops over the
// columns do nothing.
int TotalColumns(const EcoSensorSettings &settings) {
  const int total = settings.GetSampleEventTotalColumns();
  return total < 0 ? 0 : total > 9 ? 9 : total;
}

} // namespace

// Lines --------------------------------------------------------------------------------------

void EcoSensorProg::EcoHandleListenerEvent(EcoSensorEventSource &, const std::string &line) {
  ProcessSample(line);
}

// Sorts a line by its form, and the order of the tests decides: a reply line is taken as such
// before the sample prefix is tried, and what is neither passes as upload data only while
// ECO_GETUGL is the current command. Each branch returns, so a line is handled once.
void EcoSensorProg::ProcessSample(const std::string &line) {
  if (line.empty()) {
    logger.Write(Logger::LT_ERROR, "ProcessSample(): received an empty sample");
    return;
  }
  if (EcoSensorEventSource::IsReplyLine(line)) {
    ProcessReplyLine(line);
    return;
  }
  if (StartsWith(line, settings.GetSampleStart())) {
    worker.SetDeviceState(Worker::RUN);
    {
      // The flag is cleared for each sample line, so ExportSample decides anew and one export does
      // not let the following samples through as well.
      std::lock_guard<std::mutex> guard(exportMutex);
      sensorExport.SetExportFlag(false);
    }
    // Only the start command is answered by a sample line, and only by the
    // first: any other command waits for the sensor's own reply.
    const bool acknowledges = worker.GetCurrent().type == Worker::ECO_START && sampleCount++ == 0;
    // The stamped copy is for the log and the samples file. ExportSample and the completion get
    // the raw line.
    const std::string stamped = AddGPSInfo(line);
    logger.Write(Logger::LT_INFO, stamped.c_str());
    const std::string fileName = GetSamplesFileName();
    std::string failure;
    const bool written = WriteSamplesToFile(stamped, fileName, failure) == 0;
    TellFileWrite(samplesEpisode, "samples", fileName, written, failure, line);
    // The sample is published whatever happened to the file.
    if (!ExportSample(line))
      return;
    // ExportSample returns false only after it has sent a NACK itself, and the return above then
    // keeps the command from getting a second completion. Otherwise the first sample after a start
    // gives one: NACK if the samples file refused the line, ACK if it took it.
    if (acknowledges && !written)
      ReportWriteFailure(line, fileName);
    else if (acknowledges)
      ResultWrapper(worker.GetCurrent().command + "\t" + line, "ACK");
    return;
  }
  // A copy, so that the type tested here and the source and skipPause read in ProcessUploadLine
  // belong to the same command.
  const CurrentElement current = worker.GetCurrent();
  if (current.type != Worker::ECO_GETUGL) {
    logger.Write(Logger::LT_ERROR, (line + InvalidSampleError::Message()).c_str());
    return;
  }
  ProcessUploadLine(line, current);
}

// Gathers the lines of a reply and completes the current command once, on the closing line.
// replyMutex is held in two short stretches, around the line buffer and around the loss flag, and
// not during the file write or the completion.
void EcoSensorProg::ProcessReplyLine(const std::string &line) {
  std::string block;
  {
    std::lock_guard<std::mutex> guard(replyMutex);
    // A new block discards what an unfinished one left behind, its loss flag included, so that old
    // lines do not turn up in the next answer.
    if (StartsWith(line, "Ser")) {
      replyLines.clear();
      replyDrops.End(logger);
      replyLinesLost = false;
    }
    // When the buffer is full the oldest line goes, so the latest lines, the closing one among
    // them, are still in the answer.
    if (replyDrops.Full(replyLines.size())) {
      replyLines.pop_front();
      replyDrops.Dropped(logger);
    }
    replyLines.push_back(line);
    // Each line gets a leading tab because the block is appended straight to the command text:
    // "Ser 7" and "done" become "\tSer 7\tdone".
    if (EndsReply(line)) {
      for (const std::string &kept : replyLines)
        block += "\t" + kept;
      replyDrops.End(logger);
    }
  }
  const std::string stamped = AddGPSInfo(line);
  logger.Write(Logger::LT_INFO, stamped.c_str());
  const std::string fileName = GetSamplesFileName();
  // A line that cannot be written is kept in the block; the command gets one
  // completion, at the block's end, that says so.
  const bool written = WriteSamplesToFile(stamped, fileName) == 0;
  if (!written)
    Log(Logger::LT_ERROR, stamped + WriteFileError::Message() + " to '" + fileName + "'");
  // One failed write anywhere in the block turns its completion into a NACK. The flag is read into
  // anyLost before the closing line resets it, so the next block starts without this one's loss.
  bool anyLost = false;
  {
    std::lock_guard<std::mutex> guard(replyMutex);
    replyLinesLost = replyLinesLost || !written;
    anyLost = replyLinesLost;
    if (EndsReply(line))
      replyLinesLost = false;
  }
  if (!EndsReply(line))
    return;
  // The device state changes before the completion goes out, so whoever acts on the answer finds
  // the device stopped.
  worker.SetDeviceState(Worker::STOP);
  if (anyLost)
    ResultWrapper(worker.GetCurrent().command + WriteFileError::Message() + block + " to " +
                      fileName,
                  "NACK");
  else
    ResultWrapper(worker.GetCurrent().command + block, "ACK");
}

// Appends an upload line to the export file first and then to the samples file. The first failure
// sends a NACK and ends the work on this line, so a refusal by the export file leaves the samples
// file without it.
void EcoSensorProg::ProcessUploadLine(const std::string &line, const CurrentElement &current) {
  const std::string stamped = AddGPSInfo(line);
  Log(Logger::LT_INFO, stamped);
  for (const std::string &fileName : {GetExport().GetExportFileName(), GetSamplesFileName()}) {
    if (WriteSamplesToFile(stamped, fileName) != 0) {
      ReportWriteFailure(stamped, fileName);
      return;
    }
  }
  if (!StartsWith(line, "01n"))
    return;
  // The increment stands first in the condition, so each line starting with "01n" is counted
  // whoever issued the command. The ACK goes out on the first of them, and only for a requester's
  // command with skipPause at zero.
  if (sampleCount++ == 0 && current.source == Worker::SOURCE_REQUESTER && current.skipPause == 0)
    ResultWrapper(current.command, "ACK");
}

// Shared by the sample, upload and export paths. It completes the current command with a NACK, so
// a caller must not send a completion of its own afterwards.
void EcoSensorProg::ReportWriteFailure(const std::string &text, const std::string &fileName) {
  ResultWrapper(worker.GetCurrent().command + WriteFileError::Message() + text + " to " + fileName,
                "NACK");
}

// Sample events -------------------------------------------------------------------------------

void EcoSensorProg::PopulateSampleEvent(SensorSampleEvent &event, const std::string &line) {
  event.SetEventName(settings.GetEcoSensorEventName());
  event.SetEventType(Tidings::EventType(settings.GetEcoSensorEventType()));
  // Without a registrar client the event carries board address 0.
  event.SetGeneratorAddress(
      static_cast<unsigned short>(registrarClient ? registrarClient->GetMyBoardAddress() : 0));
  const int total = TotalColumns(settings);
  // One copy of the selection serves the whole loop, so a column command arriving meanwhile cannot
  // mix two selections in one event.
  const SensorExport selection = GetExport();
  // Columns outside the export selection are not converted at all.
  std::vector<std::string> types;
  // An unselected column gets an empty type but keeps its place in the list, because
  // ParseSampleColumns pairs tokens and types by position. With three columns and 1 and 3
  // selected, the middle entry is empty: the second token is skipped and the third is still column
  // 3.
  for (int column = 1; column <= total; ++column)
    types.push_back(selection.RevertSearch(total, column)
                        ? settings.GetSampleEventColumnType(column)
                        : std::string());
  // A token that does not fit its type throws out of this method, and ExportSample then drops the
  // event. The visit passes each value in its own type, which picks the matching SetColumn.
  for (const SampleColumn &column : ParseSampleColumns(line, types))
    std::visit([&](const auto &value) { event.SetColumn(std::to_string(column.number), value); },
               column.value);
  if (logger.LogEnabled(Logger::LT_DEBUG)) {
    std::ostringstream text;
    text << "PopulateSampleEvent(): sampleEvent = ";
    event.Describe(text);
    Log(Logger::LT_DEBUG, text.str());
  }
}

// Failures end here in the log. ExportSample therefore goes on to count the sample and write it to
// the export file even when the event could not be transmitted.
void EcoSensorProg::ForwardEvent(SensorSampleEvent &event) {
  try {
    TransmitEvent(event);
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "Caught " + TarvoFramework::DecodeCORBAException(e) +
                              " while attempting to transmit SensorSampleEvent");
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        std::string("Caught ") + e.what() + " while attempting to transmit SensorSampleEvent");
  }
}

// Appends the selected columns to text in the order of the selection, not of the sample line:
// slots 3, 1, -1 give column 3, a tab and column 1.
void EcoSensorProg::RetrieveSampleEvent(const SensorSampleEvent &event, std::string &text) {
  if (logger.LogEnabled(Logger::LT_DEBUG)) {
    std::ostringstream line;
    line << "RetrieveSampleEvent(): sampleEvent = ";
    event.Describe(line);
    Log(Logger::LT_DEBUG, line.str());
  }
  const int total = TotalColumns(settings);
  const SensorExport selection = GetExport();
  for (int position = 1; position <= total; ++position) {
    // Slots count from 0 and columns from 1. The first slot without a valid column ends the list,
    // whatever the later slots hold.
    const int column = selection.GetExportColumn(position - 1);
    if (column <= 0 || column > total)
      break;
    const std::string &type = settings.GetSampleEventColumnType(column);
    const std::string key = std::to_string(column);
    // A line shorter than its columns leaves the last ones unset: they export as empty.
    const bool present = event.ContainsProperty(event.GetColumnTag(key));
    // The getter has to match the column's configured type. Doubles go through lexical_cast, which
    // keeps enough digits to read the same value back, where std::to_string would stop at six
    // decimals.
    if (type == "TypeString")
      text += present ? event.GetStringColumn(key) : "";
    else if (type == "TypeUInt16")
      text += present ? std::to_string(event.GetUInt16Column(key)) : "";
    else if (type == "TypeDouble")
      text += present ? boost::lexical_cast<std::string>(event.GetDoubleColumn(key)) : "";
    else
      continue;
    // The tab depends on the next slot and not on this value, so an unset column still holds its
    // place: slots 3, 1 with column 3 unset give a tab followed by column 1.
    if (selection.GetExportColumn(position) > 0)
      text += "\t";
  }
}

// The export rule ------------------------------------------------------------------------------

bool EcoSensorProg::ExportSample(const std::string &line) {
  {
    // The first rule that is set decides alone: samples, then interval, then distance. The lock
    // covers the decision and is released before the event is transmitted and the file written, so
    // slow output does not hold up GPS fixes or commands. The method returns false only when the
    // export file could not be written.
    std::lock_guard<std::mutex> guard(exportMutex);
    SensorExport &state = sensorExport;
    if (state.GetSamples() >= 1) {
      // With samples at 3 the counter runs 1, 2, 3; the third sample sets the flag and the counter
      // returns to 0, so every third sample qualifies.
      state.SetSampleCounter(state.GetSampleCounter() + 1);
      Log(Logger::LT_INFO, "samplesCounter = " + std::to_string(state.GetSampleCounter()));
      if (state.GetSampleCounter() == state.GetSamples()) {
        state.SetSampleCounter(0);
        state.SetExportFlag(true);
      }
    } else if (state.GetInterval() > 0) {
      const float upTime = static_cast<float>(TarvoFramework::GetSystemUpTimeSecondsDouble());
      const float delta = upTime - state.GetExportTimer();
      std::ostringstream text;
      text << "Time delta = " << delta;
      Log(Logger::LT_INFO, text.str());
      // A timer of 0 means that no interval has started, so the first sample qualifies at once.
      // With an interval of 10 and the timer at 100, a sample at 109 is passed over and one at 110
      // qualifies and restarts the timer.
      if (state.GetExportTimer() == 0.0f || delta >= static_cast<float>(state.GetInterval())) {
        state.SetExportTimer(upTime);
        state.SetExportFlag(true);
      }
    } else if (state.GetDistance() > 0.0 && state.GetDistanceExportFlag()) {
      // The flag comes from ProcessGPS and stays up until an export has been written, so the
      // distance may be reached well before the next sample arrives.
      state.SetExportFlag(true);
    }
    if (!state.GetExportFlag() || state.GetCount() <= 0 ||
        state.GetExportCounter() >= state.GetCount())
      return true;
  }

  SensorSampleEvent event(objectBroker, static_cast<std::uint16_t>(TotalColumns(settings)));
  try {
    PopulateSampleEvent(event, line);
  } catch (const std::exception &e) {
    // A line the sensor garbled is kept in the samples file but never published.
    Log(Logger::LT_ERROR, line + InvalidSampleError::Message() + ": " + e.what());
    // True lets ProcessSample complete the command as usual. The export counter has not moved, so
    // a garbled line uses up none of the requested exports.
    return true;
  }
  ForwardEvent(event);
  std::string exportFileName;
  {
    // The counter moves before the file is written, so an export counts towards the limit even if
    // the file refuses it.
    std::lock_guard<std::mutex> guard(exportMutex);
    sensorExport.SetExportCounter(sensorExport.GetExportCounter() + 1);
    Log(Logger::LT_INFO, "export counter = " + std::to_string(sensorExport.GetExportCounter()));
    Log(Logger::LT_INFO, "export count = " + std::to_string(sensorExport.GetCount()));
    exportFileName = sensorExport.GetExportFileName();
  }
  std::string text;
  RetrieveSampleEvent(event, text);
  text = AddGPSInfo(text);
  std::string failure;
  const bool written = WriteSamplesToFile(text, exportFileName, failure) == 0;
  TellFileWrite(exportEpisode, "export", exportFileName, written, failure, text);
  if (!written) {
    ReportWriteFailure(text, exportFileName);
    return false;
  }
  // Reached only after a successful write. A failed one leaves the distance flag up, so under the
  // distance rule the next sample tries again without further travel.
  std::lock_guard<std::mutex> guard(exportMutex);
  sensorExport.SetDistanceExportFlag(false);
  return true;
}

// Measures from the reference fix, not from the previous fix, and raises the flag that
// ExportSample reads for the distance rule.
void EcoSensorProg::ProcessGPS(long utc, double latitude, double longitude) {
  std::lock_guard<std::mutex> guard(exportMutex);
  // The first fix only sets the reference: nothing has been travelled yet.
  if (!referenceFix.HasFix()) {
    referenceFix.UpdateGPS(utc, latitude, longitude);
    return;
  }
  // Distance1 is given whole units of 1/600000 degree: 0.5 degrees becomes 300000, and any
  // fraction of a unit is cut off towards zero.
  const auto units = [](double degrees) { return static_cast<long>(degrees * 600000.0); };
  const double travelled = std::fabs(TarvoFramework::Geodetic::Distance1(
      units(referenceFix.GetLatitude()), units(referenceFix.GetLongitude()), units(latitude),
      units(longitude), nullptr));
  if (logger.LogEnabled(Logger::LT_DEBUG)) {
    std::ostringstream text;
    text << "==>> Debug new distance = " << travelled;
    Log(Logger::LT_DEBUG, text.str());
  }
  const double distance = sensorExport.GetDistance();
  // The reference moves only when the distance is exceeded, so short steps add up. With a distance
  // of 100, a fix 60 away changes nothing and a later one 110 away from the same reference raises
  // the flag and becomes the new reference.
  if (distance > 0.0 && distance < travelled) {
    sensorExport.SetDistanceExportFlag(true);
    referenceFix.UpdateGPS(utc, latitude, longitude);
  }
}

// Files --------------------------------------------------------------------------------------

int EcoSensorProg::WriteSamplesToFile(const std::string &text, const std::string &fileName) {
  std::string failure;
  return WriteSamplesToFile(text, fileName, failure);
}

// Each line whole or not at all: a full disk that takes part of one is cut back, so that the
// next line never follows a fragment.
int EcoSensorProg::WriteSamplesToFile(const std::string &text, const std::string &fileName,
                                      std::string &failure) {
  // Returns 0 or -1 and turns an exception into -1 with its text in failure, so callers need to
  // check only the result.
  try {
    return TarvoFramework::RecordFile::AppendTo(fileName, text + '\n', failure) ? 0 : -1;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("WriteSamplesToFile exception: ") + e.what());
    failure = e.what();
    return -1;
  }
}

// Logs the start and the end of a run of failed writes instead of every lost line. The episode
// says whether this result is news; if not, text stays empty and nothing is logged. The message is
// built under the lock, as the episode is shared state, and logged after its release.
void EcoSensorProg::TellFileWrite(TarvoFramework::WriteEpisode &episode, const char *which,
                                  const std::string &fileName, bool written,
                                  const std::string &failure, const std::string &line) {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(fileEpisodeMutex);
    std::uint64_t lost = 0;
    if (!written && episode.Lost())
      text = std::string("The ") + which + " file '" + fileName + "' cannot be written (" +
             failure + "): its lines are lost until it can (first lost: " + line + ")";
    else if (written && episode.Written(lost))
      text = std::string("The ") + which + " file '" + fileName + "' is written again after " +
             std::to_string(lost) + " lost line(s)";
  }
  if (!text.empty())
    Log(written ? Logger::LT_NOTICE : Logger::LT_ERROR, text);
}

// Returns 0 on success and -1 on failure. The current name is replaced only once the new file has
// opened, so after a failure samples continue to go to the old file.
int EcoSensorProg::CreateSamplesFile(const std::string &requested) {
  try {
    std::string fileName = requested;
    if (fileName.empty()) {
      Log(Logger::LT_WARNING, "CreateSamplesFile: Missing output file name");
      fileName = settings.GetOutFileName();
      Log(Logger::LT_WARNING, "CreateSamplesFile: Use " + fileName);
    }
    // The file object lives only for this test. Later lines are appended by name through
    // WriteSamplesToFile.
    if (TarvoFramework::RecordFile file(fileName); !file.Open()) {
      Log(Logger::LT_ERROR,
          "CreateSamplesFile(): failed to create " + fileName + " (" + file.Failure() + ")");
      return -1;
    }
    {
      std::lock_guard<std::mutex> guard(exportMutex);
      samplesFileName = fileName;
    }
    // The record holds the name of the current samples file. Failing to update it is only a
    // warning, because the new file is already in use by then, and the method still returns 0.
    const std::string &recordFileName = settings.GetRecordFileName();
    if (!recordFileName.empty()) {
      // Replaced whole: a torn record would lose the samples file at the next start.
      try {
        TarvoFramework::ReplacementFile::Replace(recordFileName, fileName);
      } catch (const std::exception &e) {
        Log(Logger::LT_WARNING, "CreateSamplesFile(): the record file " + recordFileName +
                                    " keeps its old name: " + e.what());
      }
    }
    Log(Logger::LT_INFO, "set samplesFile = " + fileName);
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("CreateSamplesFile() exception: ") + e.what());
    return -1;
  }
}

// Works as CreateSamplesFile does, but an empty name is refused, as there is no default to fall
// back on.
int EcoSensorProg::CreateExportFile(const std::string &fileName) {
  if (fileName.empty()) {
    Log(Logger::LT_ERROR, "CreateExportFile: Missing output file name");
    return -1;
  }
  try {
    if (TarvoFramework::RecordFile file(fileName); !file.Open()) {
      Log(Logger::LT_ERROR, "unable to set exportFile " + fileName + " (" + file.Failure() + ")");
      return -1;
    }
    {
      std::lock_guard<std::mutex> guard(exportMutex);
      sensorExport.SetExportFileName(fileName);
    }
    Log(Logger::LT_INFO, "set exportFile = " + fileName);
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("CreateExportFile exception: ") + e.what());
    return -1;
  }
}

// Worker operations of the selection and the exports ----------------------------------------

void EcoSensorProg::Select(long interval, double distance, int samples) {
  {
    // All three rules change under one lock, so ExportSample cannot see half of a new selection.
    // The sample counter restarts: with samples at 3, the third sample from now qualifies.
    std::lock_guard<std::mutex> guard(exportMutex);
    sensorExport.SetInterval(interval);
    sensorExport.SetSamples(samples);
    sensorExport.SetDistance(distance);
    sensorExport.SetSampleCounter(0);
  }
  if (interval >= 1) {
    Log(Logger::LT_INFO, "interval = " + std::to_string(interval));
  } else if (distance > 0.0) {
    std::ostringstream text;
    text << "distance = " << distance;
    Log(Logger::LT_INFO, text.str());
  } else if (samples > 0) {
    Log(Logger::LT_INFO, "samples = " + std::to_string(samples));
  }
  ResultWrapper(worker.GetCurrent().command, "ACK");
}

void EcoSensorProg::Output(const std::string &fileName) {
  const std::string command = worker.GetCurrent().command;
  if (worker.GetDeviceState() == Worker::SLEEP) {
    ResultWrapper(command + " cannot be done during SLEEP", "NACK");
    return;
  }
  ResultWrapper(command, CreateSamplesFile(fileName) == 0 ? "ACK" : "NACK");
}

void EcoSensorProg::ExportFile(const std::string &fileName, const std::string &command) {
  if (CreateExportFile(fileName) != 0)
    ResultWrapper(command + WriteFileError::Message(), "NACK");
  else
    ResultWrapper(command, "ACK");
}

// Starts a new allowance of exports: a count of 5 allows five more from now, and 0 or less stops
// them, since ExportSample requires a positive count.
void EcoSensorProg::ExportCounts(int count, const std::string &command) {
  {
    std::lock_guard<std::mutex> guard(exportMutex);
    sensorExport.SetCount(count);
    sensorExport.SetExportCounter(0);
  }
  ResultWrapper(command, "ACK");
}

void EcoSensorProg::ExportColumn(const std::string &columns, const std::string &command) {
  const int total = TotalColumns(settings);
  std::string list = columns;
  // GetNextInt removes the token it reads, hence the working copy. A missing or unreadable first
  // token gives -1 and is refused together with numbers above the total.
  const int first = GetNextInt(list, -1);
  if (first < 0 || first > total) {
    ResultWrapper(command + InvalidCommandOptionError::Message(), "NACK");
    return;
  }
  std::string result = command;
  std::string acknowledgement = "ACK";
  {
    std::lock_guard<std::mutex> guard(exportMutex);
    // A leading 0 selects all columns in their natural order: with a total of 4 the slots become
    // 1, 2, 3, 4.
    if (first == 0) {
      for (int slot = 0; slot < total; ++slot)
        sensorExport.SetExportColumn(slot, slot + 1);
    } else {
      sensorExport.SetExportColumn(0, first);
      for (int slot = 1; slot < total; ++slot) {
        const int column = GetNextInt(list, -1);
        // Once the list has run out, the remaining slots get -1, the mark at which
        // RetrieveSampleEvent stops: "3 1" with a total of 4 gives 3, 1, -1, -1.
        if (column == -1) {
          sensorExport.SetExportColumn(slot, -1);
        } else if (column >= 1 && column <= total) {
          sensorExport.SetExportColumn(slot, column);
        } else {
          result += InvalidCommandOptionError::Message();
          acknowledgement = "NACK";
          break;
        }
      }
    }
  }
  // Tokens left over mean more columns than slots, or something after a leading 0: "1 2 3" with a
  // total of 2 is refused.
  if (acknowledgement == "ACK" && AnyMoreToken(list)) {
    result += InvalidCommandOptionError::Message();
    acknowledgement = "NACK";
  }
  ResultWrapper(result, acknowledgement);
}

void EcoSensorProg::ExportTelemetry(int count, const std::string &command) {
  telemetryMaxSamples = count;
  ResultWrapper(command, "ACK");
}

void EcoSensorProg::ExportVerbose(const std::string &command) {
  ResultWrapper(command, "ACK");
}

// exportMutex guards the samples file name, the export state and the reference fix. This getter
// and the two below return copies that can be used without the lock. They must not be called while
// it is held, since std::mutex is not recursive.
std::string EcoSensorProg::GetSamplesFileName() const {
  std::lock_guard<std::mutex> guard(exportMutex);
  return samplesFileName;
}

SensorExport EcoSensorProg::GetExport() const {
  std::lock_guard<std::mutex> guard(exportMutex);
  return sensorExport;
}

GPSSample EcoSensorProg::GetReferenceFix() const {
  std::lock_guard<std::mutex> guard(exportMutex);
  return referenceFix;
}

} // namespace EcoSensorLib
} // namespace Brinewright
