/*
 * Decides for each sample whether it is exported, and remembers the export file's name.
 * IsTimeToExport checks the budget first and then applies the one rule in force; changing the rule
 * leaves the budget and its counter as they are. One mutex guards these fields and is not
 * recursive, so file tests and log calls are made without holding it.
 */
#include "ChlorosenseSelectExport.h"

#include "TarvoFramework/files/RecordFile.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <cmath>
#include <cstdint>
#include <fstream>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

ChlorosenseSelectExport::UpTime ChlorosenseSelectExport::DefaultUpTime() {
  return [] { return TarvoFramework::GetSystemUpTimeSeconds(); };
}

// Starts with the sample rule from the settings, since time and distance begin at 0. The clock is
// read through this->upTime because the parameter of that name has already been moved from.
ChlorosenseSelectExport::ChlorosenseSelectExport(const ChlorosenseControllerSettings &settings,
                                                 Logger &logger, UpTime upTime)
    : settings(settings), logger(logger), upTime(std::move(upTime)),
      exportBudget(settings.GetExportCount()), selectSamples(settings.GetExportSamples()),
      lastExportUptime(static_cast<int>(this->upTime())) {
  CreateFile(settings.GetExportFileName());
}

bool ChlorosenseSelectExport::IsTimeToExport(double latitude, double longitude) {
  std::lock_guard<std::mutex> guard(mutex);
  // With a budget of 3 the counter passes at 0, 1 and 2 and is refused at 3. A negative budget
  // skips the comparison.
  if (exportBudget == 0 || (exportBudget > 0 && exportCounter >= exportBudget))
    return false;
  if (selectTime >= 1) {
    const float now = upTime();
    if (now - static_cast<float>(lastExportUptime) < static_cast<float>(selectTime))
      return false;
    // The fraction is dropped: an export at 105.7 is stored as 105, so with a 10 second rule the
    // next is due from 115.0.
    lastExportUptime = static_cast<int>(now);
    ++exportCounter;
    return true;
  }
  if (selectDistance > 0.0) {
    // Whole metres are compared: 9.8 counts as 9 and does not meet a distance of 9.5, while 10.2
    // counts as 10 and does.
    const double moved = std::fabs(std::trunc(
        Distance2(lastExportLatitude, lastExportLongitude, latitude, longitude, nullptr)));
    if (moved < selectDistance)
      return false;
    // The reference point moves only on an export, so short steps add up until the sample is far
    // enough from the last exported one.
    lastExportLatitude = latitude;
    lastExportLongitude = longitude;
    ++exportCounter;
    return true;
  }
  if (selectSamples > 0) {
    // With a rule of 3 and a counter at 0, two samples are passed over and the third is exported.
    if (++sampleCounter != selectSamples)
      return false;
    sampleCounter = 0;
    ++exportCounter;
    return true;
  }
  return false;
}

// The budget counts from this call: after five exports, a count of 2 allows two more. The rule
// itself is kept.
void ChlorosenseSelectExport::SetExportCount(long count) {
  std::lock_guard<std::mutex> guard(mutex);
  exportBudget = count;
  sampleCounter = 0;
  exportCounter = 0;
}

void ChlorosenseSelectExport::StopExporting() {
  std::lock_guard<std::mutex> guard(mutex);
  // The counter is left alone, so the number of exports made can still be read afterwards.
  exportBudget = 0;
}

// A value of 0 clears all three rules, and nothing is exported until one is set again.
void ChlorosenseSelectExport::SetSelectTime(int seconds) {
  if (seconds < 0)
    return;
  std::lock_guard<std::mutex> guard(mutex);
  selectTime = seconds;
  selectDistance = 0.0;
  selectSamples = 0;
}

void ChlorosenseSelectExport::SetSelectDistance(double metres) {
  // Written as a negation so that NaN, for which every comparison is false, is turned away too.
  if (!(metres >= 0.0))
    return;
  std::lock_guard<std::mutex> guard(mutex);
  selectDistance = metres;
  selectTime = 0;
  selectSamples = 0;
}

void ChlorosenseSelectExport::SetSelectSamples(int count) {
  if (count < 0)
    return;
  std::lock_guard<std::mutex> guard(mutex);
  selectSamples = count;
  selectTime = 0;
  selectDistance = 0.0;
}

int ChlorosenseSelectExport::GetExportCounter() const {
  std::lock_guard<std::mutex> guard(mutex);
  return exportCounter;
}

std::string ChlorosenseSelectExport::GetExportFileName() const {
  std::lock_guard<std::mutex> guard(mutex);
  return exportFileName;
}

bool ChlorosenseSelectExport::CanAppend(const std::string &fileName) const {
  // The RecordFile lasts for this statement only; the class keeps a name, not an open file.
  return TarvoFramework::RecordFile(fileName).Open();
}

int ChlorosenseSelectExport::CreateFile(const std::string &fileName) {
  try {
    if (!fileName.empty() && CanAppend(fileName)) {
      std::lock_guard<std::mutex> guard(mutex);
      exportFileName = fileName;
      return 0;
    }
    if (fileName.empty()) {
      Log(Logger::LT_WARNING, "SetExportOutput is missing file name");
      Log(Logger::LT_WARNING, "Reuse file " + GetExportFileName());
      return 0;
    }
    // A second try, for a file system that was busy a moment ago.
    if (!CanAppend(fileName))
      return -1;
    std::lock_guard<std::mutex> guard(mutex);
    exportFileName = fileName;
    return 0;
  } catch (const std::exception &e) {
    // The typeid of a reference to a polymorphic object gives its actual type, so the log names
    // the derived exception.
    Log(Logger::LT_ERROR,
        "CreateFile caught " + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  } catch (...) {
    Log(Logger::LT_ERROR, "CreateFile caught a generic exception");
  }
  return -1;
}

void ChlorosenseSelectExport::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

} // namespace Chlorosense
} // namespace Brinewright
