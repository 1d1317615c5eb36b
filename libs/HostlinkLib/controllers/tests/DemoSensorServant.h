/*
 * Implements the sensor's IDL interface as a servant that records what it is told and lets the
 * test read it back. Calls coming in through the ORB append to two lists, and the test takes
 * copies of these; as both can happen at once on different threads, one mutex guards the two
 * lists.
 */
#pragma once

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include "all.hh"

#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {

// A demonstration sensor: notes each GPS sample as "valid|invalid <latitude> <longitude>" and
// each command as "command|requester|transactionID"; everything else is not implemented.
class DemoSensorServant : public POA_Brinewright::Tarvo::IDemoSensor {
public:
  // The position is noted for an invalid sample too, and the first argument is ignored. A valid
  // sample at 36.5, -121.75 becomes "valid 36.5 -121.75".
  void NoteGPSSample(CORBA::Long, CORBA::Boolean valid, CORBA::Double latitude,
                     CORBA::Double longitude) override {
    std::lock_guard<std::mutex> guard(mutex);
    notes.push_back(std::string(valid ? "valid " : "invalid ") + Number(latitude) + " " +
                    Number(longitude));
  }
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override {
    // Extraction leaves text pointing into storage owned by the Any, so it is copied into the note
    // within the call. If the Any holds no string, extraction returns false and "(not text)" is
    // noted instead.
    const char *text = nullptr;
    std::lock_guard<std::mutex> guard(mutex);
    commands.push_back(std::string((command >>= text) ? text : "(not text)") + "|" + requester +
                       "|" + transactionID);
    // By the CORBA rules for out values the caller takes over this Any. The answer is the same
    // whatever the command was.
    result = new CORBA::Any;
    *result <<= "stopped";
  }
  void SendCommandWorkaround(const CORBA::Any &, const char *, const char *, CORBA::Any_OUT_arg,
                             Brinewright::Tarvo::SendCommandWorkaroundData_out) override {
    throw CORBA::NO_IMPLEMENT();
  }
  CORBA::Double Ping() override { return 0; }
  Brinewright::Tarvo::EnumerationData *GetEnumerationData() override {
    throw CORBA::NO_IMPLEMENT();
  }
  void PowerOff(Brinewright::Tarvo::PowerOffTimeType) override { throw CORBA::NO_IMPLEMENT(); }
  void PowerOn() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::BoardIDType boardID() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::PayloadDescription *description() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::EPayloadEnableState enableState() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::PowerOffTimeType requestOffTime() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::PowerOnTimeType requestOnTime() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::ComponentVersion *softwareVersion() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::TaskIDType taskID() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::SensorSample *SampleNow(const CORBA::Any &) override {
    throw CORBA::NO_IMPLEMENT();
  }
  void SetSamplePending(const CORBA::Any &) override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::ComponentVersion *hardwareVersion() override { throw CORBA::NO_IMPLEMENT(); }
  Brinewright::Tarvo::SensorSampleIntervalType sensorSampleInterval() override {
    throw CORBA::NO_IMPLEMENT();
  }
  void sensorSampleInterval(Brinewright::Tarvo::SensorSampleIntervalType) override {
    throw CORBA::NO_IMPLEMENT();
  }
  CORBA::Boolean samplePending() override { throw CORBA::NO_IMPLEMENT(); }

  // A copy made under the lock, so the caller can go through it while more samples arrive.
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> guard(mutex);
    return notes;
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> guard(mutex);
    return commands;
  }

private:
  // std::to_string gives six decimals, of which the trailing zeros and then a bare point are cut:
  // 36.5 goes from "36.500000" to "36.5", and 100 from "100.000000" over "100." to "100". The
  // point stops the cut, so the zeros of 100 itself stay.
  static std::string Number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
      text.pop_back();
    return text;
  }
  std::mutex mutex;
  std::vector<std::string> notes;
  std::vector<std::string> commands;
};

} // namespace Brinewright::Hostlink
