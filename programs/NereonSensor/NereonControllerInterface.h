/*
 * Declares the calls a command needs as pure virtual, so that code including this header depends
 * on none of the controller's ports, threads or locks. Text goes out through TransmitData and what
 * comes back arrives through the received-data signal. A caller that expects an answer has to
 * subscribe before it transmits, or the answer may be fired before its slot is connected. Results
 * that come later go to AsynchComplete with a requester and transaction ID.
 */
#pragma once

#include "NereonCommand.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Brinewright {
namespace Nereon {

// The controller as the commands and the power schedule see it.
class NereonControllerInterface {
public:
  // Slots run one after another in the thread that fires the signal, so a slow slot holds up that
  // thread.
  typedef boost::signals2::signal<void(NereonControllerInterface &, const std::string &)>
      ReceivedDataSignal;

  virtual ~NereonControllerInterface() = default;

  virtual NereonCommandPtr ParseCommand(const std::string &text, const std::string &requester,
                                        const std::string &transactionID, bool nested) = 0;
  // The slot is disconnected when the last copy of this pointer goes, so a subscriber that drops
  // the returned value hears nothing.
  typedef std::shared_ptr<boost::signals2::scoped_connection> Connection;

  virtual Connection SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) = 0;
  virtual void TransmitData(const std::string &text) = 0;
  virtual int CreateFile(const std::string &fileName) = 0;
  virtual bool SaveOutputRecord(const std::string &fileName) = 0;
  virtual int WriteFile(int kind, const std::string &text, const std::string &fileName) = 0;
  virtual void AsynchComplete(const std::string &response, const std::string &requester,
                              const std::string &transactionID) = 0;
  virtual std::int32_t GetLFSP() const = 0;
  virtual std::int32_t GetLFLP() const = 0;
  virtual std::int32_t GetHFLP() const = 0;
  virtual std::int32_t GetSAResist() const = 0;
  virtual void SetLFSP(std::int32_t value) = 0;
  virtual void SetLFLP(std::int32_t value) = 0;
  virtual void SetHFLP(std::int32_t value) = 0;
  virtual void SetSAResist(std::int32_t value) = 0;
  virtual bool GetPowerStatus() const = 0;
  // In NereonController this only stores the flag and switches nothing; PowerOn and PowerOff do
  // the switching.
  virtual void SetPowerStatus(bool on) = 0;
  virtual int PowerOn() = 0;
  virtual int PowerOff() = 0;
  virtual bool GetOutputStatus() const = 0;
  virtual void SetOutputStatus(bool on) = 0;
  // Returned by value, so the caller's copy stays valid while another thread sets a new name.
  virtual std::string GetOutputFileName() const = 0;
  virtual void SetOutputFileName(const std::string &name) = 0;
  virtual bool GetGPSOutputStatus() const = 0;
  virtual void SetGPSOutputStatus(bool on) = 0;
  virtual std::string GetGPSFileName() const = 0;
  virtual void SetGPSFileName(const std::string &name) = 0;
  virtual std::int32_t GetSeaStateInterval() = 0;
  virtual void SetSeaStateInterval(std::int32_t minutes) = 0;
  virtual NereonCommandPtr ProcessCommand(const std::string &text, const std::string &requester,
                                          const std::string &transactionID) = 0;
  virtual std::string GetCommentCharacters() const = 0;
  virtual std::string GetCurrentScriptFile() const = 0;
  virtual void SetCurrentScriptFile(const std::string &name) = 0;
  virtual std::string GetProcessedOutputFileName() const = 0;
  virtual void SetProcessedOutputFileName(const std::string &name) = 0;
  virtual std::string GetSpectrumFileName() const = 0;
  virtual void SetSpectrumFileName(const std::string &name) = 0;
  virtual std::string GetSpectrum2FileName() const = 0;
  virtual void SetSpectrum2FileName(const std::string &name) = 0;
  virtual void PowerManagerAllowance(bool allowed) = 0;

protected:
  // Protected, so that subscribers connect through SubscribeReceivedDataSignal and cannot fire it
  // themselves.
  ReceivedDataSignal receivedDataSignal;
};

} // namespace Nereon
} // namespace Brinewright
