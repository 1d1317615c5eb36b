// The every-minute thread, the sea-state cycle and the data files of the
// wave-sensor controller.
#include "NereonController.h"

#include "NereonPowerManager.h"

#include "TarvoFramework/settings/ReplacementFile.h"
#include "Tidings/events/RunTimeTypeName.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace Brinewright {
namespace Nereon {

using TarvoFramework::Logger;

namespace {

// A target further than this from the clock means the clock was stepped.
const double clockStepSeconds = 70.0;

std::string Header(const std::string &comment, const std::string &columns) {
  return comment + "Date, Time, Latitude, Longitude\n" + columns + "\n";
}

} // namespace

double NereonController::GetCurrentTime(int &second) {
  timeval now{};
  if (!clock->Now(now)) {
    second = 0;
    return 0.0;
  }
  second = static_cast<int>(now.tv_sec % 60);
  return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

// Each pass either works out a wait or, once target is reached, runs the cycle. At 125.25 the
// target is 125 + 55 = 180 and the wait 54750 ms; waking at 180 or later runs ProcessSeaState and
// leaves waitMs at 0, which makes the next pass aim at the minute after. Waking early, at 179.5,
// only adds a wait of 500 ms.
void NereonController::EveryMinuteThread() {
  Log(Logger::LT_NOTICE, "Starting every-minute thread");
  {
    std::lock_guard<NereonMOTMessage> guard(*motMessage);
    motMessage->EmptyMessageQueue();
    motMessage->ClearTotalErrors();
    motMessage->ClearErrorCounter();
    motMessage->ClearLFCounter();
    motMessage->ClearHFCounter();
  }
  unsigned waitMs = 0;
  double target = 0.0;
  do {
    try {
      int second = 0;
      const double now = GetCurrentTime(second);
      // In minutes, as the interval is; the power-on delay is cut to whole minutes, so 90 seconds
      // count as 1. With 20 + 10 + 1 = 31 an interval of 30 leaves the power manager out and one
      // of 60 lets it act if it is allowed.
      const int warmUp = settings.stabilizedDuration + settings.collectingDuration +
                         static_cast<int>(settings.powerOnDelaySeconds / 60);
      if (GetSeaStateInterval() > warmUp && powerManagerAllowed) {
        const int minute = static_cast<int>(static_cast<long>(now) / 60 % 60);
        NereonPowerManager(logger, settings, *this, minute).Action();
      }
      // A target is at most 60 seconds ahead when set. After the clock is put back an hour it
      // would lie some 3600 seconds ahead and the thread would sleep through them; past 70 seconds
      // either way it aims at the next minute again.
      if (waitMs == 0 || std::fabs(target - now) > clockStepSeconds)
        target = std::floor(now) + (60 - second);
      if (target > now) {
        waitMs = static_cast<unsigned>(std::ceil((target - now) * 1000.0));
        if (waitMs != 0 && Debugging())
          Log(Logger::LT_DEBUG,
              "Every-minute thread sleeping for " + std::to_string(waitMs) + " ms");
      } else {
        waitMs = 0;
        std::lock_guard<std::recursive_mutex> cycle(seaStateMutex);
        ProcessSeaState();
      }
    } catch (const std::exception &e) {
      // With 0 the next pass sets a new target, so a cycle that failed is not repeated at once but
      // given up until a later minute.
      waitMs = 0;
      Log(Logger::LT_ERROR, "Every-minute thread caught " + Tidings::RunTimeTypeName(typeid(e)) +
                                " '" + e.what() + "'");
    } catch (...) {
      waitMs = 0;
      Log(Logger::LT_ERROR, "Every-minute thread caught a generic exception");
    }
  } while (!clock->WaitForStop(stopSemaphore, waitMs));
  Log(Logger::LT_NOTICE, "Exiting every-minute thread");
}

// Runs one whole round: takes the segments, computes, clears the buffer, then writes and signals
// the results. The motMessage lock is held from the fetch to the end, so the signals are raised
// with it taken.
void NereonController::ProcessSeaState() {
  int second = 0;
  const long now = static_cast<long>(GetCurrentTime(second));
  const int minute = static_cast<int>(now / 60 % 60);
  const int interval = GetSeaStateInterval();
  // The schedule follows the minute of the hour, not the time since the last round: 20 runs at 0,
  // 20 and 40, while 25 runs at 0, 25 and 50 and again 10 minutes later. The interval is a
  // divisor, so it must not be 0.
  if (interval == 60 ? minute != 0 : minute % interval != 0)
    return;

  std::lock_guard<NereonMOTMessage> guard(*motMessage);
  int spectra = 0;
  int samplesPerSpectrum = 0;
  const NereonSampleBuffer::SampleList samples = sampleBuffer.GetSamples(
      static_cast<int>(settings.numSpectra), static_cast<int>(settings.samplesPerSpectrum),
      &spectra, &samplesPerSpectrum);
  const bool computed = spectra != 0 && samplesPerSpectrum != 0;
  const std::string size = std::to_string(spectra) + "x" + std::to_string(samplesPerSpectrum);
  if (computed) {
    Log(Logger::LT_INFO, "Processing " + size);
    motMessage->AddSamples(samples);
    motMessage->SetSpectrumStats(spectra, samplesPerSpectrum);
    motMessage->CalcSeaState();
    Log(Logger::LT_DEBUG, "Processed " + size);
  } else {
    Log(Logger::LT_ERROR, "Could not collect minimum number of consecutive samples.");
  }
  // Read before ClearAll, which drops the series starts that the gaps are counted from.
  const int gaps = sampleBuffer.GetNumSampleGaps();
  // Cleared also when nothing was computed, so a short interval's samples do not add to the next
  // one's.
  sampleBuffer.ClearAll();

  const double hs = computed ? motMessage->GetHS() : 0.0;
  const double tz = computed ? motMessage->GetTZ() : 0.0;
  const double tp = computed ? motMessage->GetTP() : 0.0;
  const double dirp = computed ? motMessage->GetDirp() : 0.0;
  if (Debugging()) {
    const time_t seconds = now;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::ostringstream at;
    at << "CalcSeaState at " << local.tm_year + 1900 << "/" << local.tm_mon + 1 << "/"
       << local.tm_mday << " " << local.tm_hour << ":" << local.tm_min << ":" << local.tm_sec;
    Log(Logger::LT_INFO, at.str());
    Log(Logger::LT_DEBUG, "Next telemetry in " + std::to_string(interval) + " minutes");
    const std::pair<const char *, double> values[] = {
        {"wave height (hs) ", hs},
        {"average wave period (tz) ", tz},
        {"dominant wave period (tp) ", tp},
        {"wave direction from (dirp 0=north, 90=east) ", dirp}};
    for (const auto &value : values) {
      std::ostringstream line;
      line << std::scientific << value.first << value.second;
      Log(Logger::LT_DEBUG, line.str());
    }
  }

  std::ostringstream processed;
  // Starts with a comma because WriteFile puts the record prefix in front for kind 1.
  processed << ", " << hs << ", " << tz << ", " << tp << ", " << dirp << ", " << spectra << ", "
            << samplesPerSpectrum << ", " << gaps << "\n";
  WriteFile(1, processed.str(), GetProcessedOutputFileName());
  const unsigned gapsOut = static_cast<unsigned>(gaps);
  telemSignal(*this, motMessage->GetHS(), motMessage->GetTZ(), motMessage->GetTP(),
              motMessage->GetDirp(), static_cast<unsigned>(spectra),
              static_cast<unsigned>(samplesPerSpectrum), gapsOut);
  WriteResults(spectra, samplesPerSpectrum, gaps);
  motMessage->EmptyMessageQueue();
}

// Called with motMessage locked; writes two sets of columns from the same analysis, each to its
// own file and then as a signal. It runs for a round without a computation too, and the summary
// then shows 0 spectra.
void NereonController::WriteResults(int spectra, int samplesPerSpectrum, int gaps) {
  std::ostringstream summary;
  summary << "\t(Nummber of Spectra = " << spectra
          << ", Samples Per Spectrum = " << samplesPerSpectrum << ", Sample Gaps = " << gaps
          << ")\n";

  const Vector &psd = motMessage->GetPowerSpectralDensity();
  const Vector &dir = motMessage->GetDirection();
  const Vector &spread = motMessage->GetSpread();
  const Vector &ell = motMessage->GetEllipticity();
  const Vector &mom2r = motMessage->GetMOM2R();
  const Vector &mom2i = motMessage->GetMOM2I();
  std::ostringstream spectrum;
  spectrum << summary.str();
  // psd sets the row count; at() throws when another column is shorter, and the exception then
  // ends the cycle in EveryMinuteThread before this record is written.
  for (std::size_t i = 0; i < psd.size(); ++i)
    spectrum << psd.at(i) << ", " << dir.at(i) << ", " << spread.at(i) << ", " << ell.at(i) << ", "
             << mom2r.at(i) << ", " << mom2i.at(i) << "\n";
  spectrum << "\n";
  WriteFile(1, spectrum.str(), GetSpectrumFileName());
  datawellSpectrumSignal(*this, psd, dir, spread, ell, mom2r, mom2i,
                         static_cast<unsigned>(spectra));

  const Vector &alpha1 = motMessage->GetAlpha1();
  const Vector &r1 = motMessage->GetR1();
  const Vector &alpha2 = motMessage->GetAlpha2();
  const Vector &r2 = motMessage->GetR2();
  std::ostringstream spectrum2;
  spectrum2 << summary.str();
  for (std::size_t i = 0; i < r1.size(); ++i)
    spectrum2 << alpha1.at(i) << ", " << r1.at(i) << ", " << alpha2.at(i) << ", " << r2.at(i)
              << "\n";
  spectrum2 << "\n";
  WriteFile(1, spectrum2.str(), GetSpectrum2FileName());
  ndbcSpectrumSignal(*this, alpha1, r1, alpha2, r2, static_cast<unsigned>(spectra),
                     static_cast<unsigned>(samplesPerSpectrum));
}

// Data files -------------------------------------------------------------------

std::string NereonController::RecordPrefix() {
  Guard guard(controllerMutex);
  std::ostringstream prefix;
  // The date and time are those of the last GPS fix, not of the clock. setprecision counts
  // significant digits here: 9 with two digits of latitude and 10 with three of longitude leave
  // seven decimals in both.
  prefix << std::setfill('0') << std::setw(4) << lastFix.GetYear() << "/" << std::setw(2)
         << lastFix.GetMonth() << "/" << lastFix.GetDay() << " " << std::setw(2)
         << lastFix.GetHour() << ":" << std::setw(2) << lastFix.GetMinute() << ":" << std::setw(2)
         << lastFix.GetSecond() << " " << std::setprecision(9) << lastFix.GetLatitude() << ", "
         << std::setprecision(10) << lastFix.GetLongitude();
  return prefix.str();
}

// Kind 1 puts the GPS time and position in front of the text; the headers use 0 and go out as they
// are. A failed write is logged and still returns 0, while -1 stands for an exception.
int NereonController::WriteFile(int kind, const std::string &text, const std::string &fileName) {
  if (fileName.empty())
    return 0; // no such file configured
  try {
    // Whole or not at all: a record that a full disk cuts short leaves nothing behind.
    std::string failure;
    const bool written = TarvoFramework::RecordFile::AppendTo(
        fileName, kind == 1 ? RecordPrefix() + text : text, failure);
    // A loss is told once per episode, and its end with the count.
    std::lock_guard<std::mutex> guard(unwritableMutex);
    // operator[] makes an entry for a file not yet in the map; the erase below takes it out again
    // unless the file is failing, so only failing files stay. episode refers into the map and must
    // not be used after that erase.
    TarvoFramework::WriteEpisode &episode = unwritableFiles[fileName];
    std::uint64_t lost = 0;
    if (!written && episode.Lost())
      Log(Logger::LT_ERROR, "WriteFile: cannot write '" + fileName + "' (" + failure + ")");
    else if (written && episode.Written(lost))
      Log(Logger::LT_NOTICE, "WriteFile: '" + fileName + "' is written again after " +
                                 std::to_string(lost) + " lost record(s)");
    if (!episode.Failing())
      unwritableFiles.erase(fileName);
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("WriteFile exception: ") + e.what());
    return -1;
  }
}

// Writes a header only where the file cannot be opened for reading, so an existing file is
// continued without a second one. The header is chosen by comparing the name with the controller's
// current names, the first match winning when two are equal.
void NereonController::FileHeaderComment(const std::string &fileName) {
  if (std::ifstream(fileName))
    return;
  const std::string comment = GetCommentCharacters();
  std::string header;
  if (fileName == GetOutputFileName())
    header = Header(comment, "$PDTWL,MOT,HF/LF,date,time, vertical, north, west,flag*chksum"
                             "Num Spectra, Samples Per Spectrum, Sample Gaps");
  else if (fileName == GetProcessedOutputFileName())
    header = Header(comment, "hs(m), tz(s), tp(s), dir (deg 0=north, 90=east)");
  else if (fileName == GetSpectrumFileName())
    header = Header(comment, "PSD, DIR, SPREAD, ELL, MOM2R, MOM2I");
  else if (fileName == GetSpectrum2FileName())
    header = Header(comment, "ALPHA1, R1, ALPHA2, R2");
  WriteFile(0, header, fileName);
}

int NereonController::CreateFile(const std::string &fileName) {
  std::string name = fileName;
  try {
    if (name.empty()) {
      Log(Logger::LT_WARNING, "CreateFile: Missing output file name");
      name = settings.outFileName;
      Log(Logger::LT_WARNING, "CreateFile: Use " + name);
    }
    TarvoFramework::RecordFile file(name);
    if (!file.Open()) {
      Log(Logger::LT_ERROR, "CreateFile(): failed to create " + name + " (" + file.Failure() + ")");
      return -1;
    }
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("CreateFile() exception: ") + e.what());
    return -1;
  }
}

void NereonController::SetFileName(std::string &member, const char *label,
                                   const std::string &name) {
  {
    Guard guard(controllerMutex);
    // Set before FileHeaderComment, which finds the right header by comparing with this member.
    // The lock ends with the block, so the file work starts without it.
    member = name;
  }
  Log(Logger::LT_INFO, label + name);
  FileHeaderComment(name);
}

void NereonController::SetOutputFileName(const std::string &name) {
  SetFileName(outputFileName, "outputFileName = ", name);
  // Comes after the header, so that output is switched on for a file that has been given one.
  SetOutputStatus(true);
}

void NereonController::SetProcessedOutputFileName(const std::string &name) {
  SetFileName(processedFileName, "processedOutputFileName = ", name);
}

void NereonController::SetSpectrumFileName(const std::string &name) {
  SetFileName(spectrumFileName, "spectrumFileName = ", name);
}

void NereonController::SetSpectrum2FileName(const std::string &name) {
  SetFileName(spectrum2FileName, "spectrum2FileName = ", name);
}

bool NereonController::SaveOutputRecord(const std::string &fileName) {
  if (Save2Record(fileName, settings.recordFileName) == 0)
    return true;
  Guard guard(controllerMutex);
  outputFileName = fileName;
  return false;
}

int NereonController::Save2Record(const std::string &fileName, const std::string &recordFile) {
  try {
    // A file that will not open or an empty record name ends here with 0, and the last record
    // stays as it is.
    if (!TarvoFramework::RecordFile(fileName).Open() || recordFile.empty())
      return 0;
    // Written beside it and renamed over it: a full disk or a kill at any moment leaves the
    // last whole name, never an empty record that would send the next start elsewhere.
    TarvoFramework::ReplacementFile::Replace(recordFile, GetOutputFileName());
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("Save2Record() exception: ") + e.what());
    return -1;
  }
}

} // namespace Nereon
} // namespace Brinewright
