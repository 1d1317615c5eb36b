#pragma once

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/ReportedFileNames.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// Fill the board's file records from the state of one stored file. FileState is the
// payload services' StorageController::FileState; it is read through
//   GetReportedFileName(), GetFileSize(), GetCreationTime(), GetModifiedTime(),
//   GetFileChecked(), GetReadOnly(), GetCRC(), GetMD5(), GetCalculatedCRC(),
//   GetCalculatedMD5()
// and its nested FileCheckValuesNotEstablished error. Digests offer GetBytes() with 16
// bytes.
namespace Brinewright::Hostlink {

namespace Detail {

template <class Bytes> void CopyDigest(const Bytes &bytes, uint8_t (&out)[FCCMessage::md5Size]) {
  auto it = std::begin(bytes);
  for (unsigned i = 0; i < FCCMessage::md5Size; ++i, ++it)
    out[i] = static_cast<uint8_t>(*it);
}

inline void ZeroDigest(uint8_t (&out)[FCCMessage::md5Size]) {
  std::fill(std::begin(out), std::end(out), 0);
}

} // namespace Detail

// Name, size and attributes (1 when read-only, else 1 once the content has been checked);
// the caller sets the file ID of the list records.
template <class FileState, class Record>
void GetHostFormattedFileDetails_WithoutFileID(const FileState &state, Record &record) {
  record.reportedName = FCCMessage::Unstringize(state.GetReportedFileName());
  record.fileSize = state.GetFileSize();
  record.fileAttributes = state.GetReadOnly() ? 1 : (state.GetFileChecked() ? 1 : 0);
}

// Creation and modification date-times and the reference CRC and MD5 (zero when not
// established).
template <class FileState, class Record>
void GetHostFormattedAdditionalDetails(const FileState &state, Record &record) {
  FCCMessage::Convert(state.GetCreationTime(), record.creationTime);
  FCCMessage::Convert(state.GetModifiedTime(), record.modificationTime);
  try {
    record.contentCRC = state.GetCRC().GetValue();
  } catch (const typename FileState::FileCheckValuesNotEstablished &) {
    record.contentCRC = CRC16::defaultInitialValue;
  }
  try {
    Detail::CopyDigest(state.GetMD5().GetBytes(), record.contentMD5);
  } catch (const typename FileState::FileCheckValuesNotEstablished &) {
    Detail::ZeroDigest(record.contentMD5);
  }
}

// The CRC and MD5 calculated when the file was last checked, or zero when it has not been.
template <class FileState>
void GetHostFormattedCalculations(const FileState &state, FCCMessage::NewFileAvailable &record) {
  if (state.GetFileChecked()) {
    record.calculatedCRC = state.GetCalculatedCRC().GetValue();
    Detail::CopyDigest(state.GetCalculatedMD5().GetBytes(), record.calculatedMD5);
  } else {
    record.calculatedCRC = 0;
    Detail::ZeroDigest(record.calculatedMD5);
  }
}

} // namespace Brinewright::Hostlink
