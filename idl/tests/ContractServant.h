#pragma once

#include "all.hh"

#include <mutex>

namespace Brinewright::Tarvo::IdlTesting {

// One plain class with every operation of the module, so that the tie
// template of any interface can stand over it. What it answers is fixed so
// that a client in another process can check what crossed the wire:
// - Register keeps the description; payloadDescriptions and description
//   return what was registered.
// - CreateFile keeps the entry; directory, GetDirectory and directoryEntry
//   return it.
// - SetCustomFilter keeps the filter; SendCommand "last-filter" returns it.
// - The setters of autoRecoverInterval and sensorSampleInterval and PowerOff
//   keep one unsigned short; all four unsigned-short getters return it.
// - SendCommandWorkaround returns the SendCommandWorkaroundData that its
//   command any holds as exceptionInfo, and the command as result.
// - Exceptions: SendCommand raises BadParameter("command", ...) for a command
//   that is not a string, WillCompleteAsynchronously for "asynchronous" and
//   the unlisted NotRegistered for "unlisted", and echoes any other text;
//   Unregister raises NotRegistered, StartEstablishComm
//   UnavailableInPowerOffState, CheckIntegrity and ReadBlock MD5CheckFailed
//   (listed only for CheckIntegrity), DisableComm the unlisted NotReady.
class ContractServant {
public:
  ContractServant();

  // IPingable
  CORBA::Double Ping() { return 1.5; }

  // CosNotifyComm::StructuredPushConsumer, through IEventReceiver
  void push_structured_event(const CosNotification::StructuredEvent &) {}
  void disconnect_structured_push_consumer() {}
  void offer_change(const CosNotification::EventTypeSeq &, const CosNotification::EventTypeSeq &) {}

  // IEventManager
  void AddSubscriber(const char *) {}
  void AddSubscriber2(const char *, const char *) {}
  void DeleteSubscriber(const char *) {}
  void SetCustomFilter(const char *subscriberIOR, const EventManagerCustomFilter &filter);

  // ILogger
  CORBA::Boolean Log(CORBA::ULongLong, CORBA::Long, const char *, const char *,
                     const CORBA::Any &) {
    return true;
  }
  CORBA::ULong logEnableMask() { return 0; }

  // IPayloadDevice
  EnumerationData *GetEnumerationData() { return new EnumerationData; }
  void PowerOff(PowerOffTimeType offDelay) { SetU16(offDelay); }
  void PowerOn() {}
  BoardIDType boardID() { return 0; }
  PayloadDescription *description();
  EPayloadEnableState enableState() { return EPES_ENABLED; }
  PowerOffTimeType requestOffTime() { return U16(); }
  PowerOnTimeType requestOnTime() { return U16(); }
  ComponentVersion *softwareVersion();
  TaskIDType taskID() { return 0; }

  // ISCFile
  void CheckIntegrity();
  void Delete(CORBA::Boolean) {}
  void Flush() {}
  ByteArrayType *ReadBlock(FilePosType, CORBA::ULong);
  void WriteBlock(FilePosType, const ByteArrayType &) {}
  SCDirectoryEntry *directoryEntry();

  // IStorageController
  ISCFile_ptr CreateFile(const SCDirectoryEntry &entry, CORBA::Boolean, CORBA::Boolean,
                         CORBA::Boolean);
  SCDirectoryList *GetDirectory(const ParentLocationType &, CORBA::Boolean) { return directory(); }
  ISCFile_ptr GetFileByName(const char *, CORBA::Boolean) { return ISCFile::_nil(); }
  ISCFile_ptr GetFileByRemoteFileID(RemoteFileIDType) { return ISCFile::_nil(); }
  SCDirectoryList *directory();

  // ICommDevice
  void DisableComm();
  void StartEstablishComm();
  ECommunicationState commState() { return ECS_START; }
  CORBA::UShort autoRecoverInterval() { return U16(); }
  void autoRecoverInterval(CORBA::UShort value) { SetU16(value); }

  // IRegistrar
  void Register(const PayloadDescription &payload, CORBA::Boolean overwrite);
  void Unregister(const char *ior);
  BoardIDType defaultBoardID() { return 255; }
  PayloadDescriptionList *payloadDescriptions();

  // ICommandable
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result);
  void SendCommandWorkaround(const CORBA::Any &command, const char *requester,
                             const char *transactionID, CORBA::Any_OUT_arg result,
                             SendCommandWorkaroundData_out exceptionInfo);

  // ISensor
  SensorSample *SampleNow(const CORBA::Any &) { return new SensorSample; }
  void SetSamplePending(const CORBA::Any &) {}
  ComponentVersion *hardwareVersion() { return softwareVersion(); }
  SensorSampleIntervalType sensorSampleInterval() { return U16(); }
  void sensorSampleInterval(SensorSampleIntervalType value) { SetU16(value); }
  CORBA::Boolean samplePending() { return false; }

  // IDemoSensor
  void NoteGPSSample(CORBA::Long, CORBA::Boolean, CORBA::Double, CORBA::Double) {}

private:
  CORBA::UShort U16();
  void SetU16(CORBA::UShort value);

  // Requests arrive on several ORB threads at once.
  std::mutex mutex_;
  CORBA::UShort u16_ = 0;
  PayloadDescriptionList registered_;
  SCDirectoryEntry entry_;
  EventManagerCustomFilter filter_;
};

} // namespace Brinewright::Tarvo::IdlTesting
