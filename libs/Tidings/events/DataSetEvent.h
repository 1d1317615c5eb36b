#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Tidings {

// An optionally named block of content from a program, stamped with its
// producer's telemetry items. The content travels in the event as bytes or as
// the path of a local file with a flag saying whether the receiver owns it.
// Receivers store it with the helpers below; names that come with the event
// never lead outside the directory a receiver stores into.
class DataSetEvent : public TelemetryEventBase {
public:
  static const std::string dataSetNameTag;
  static const std::string contentTag;
  static const std::string contentFileNameTag;
  static const std::string receiverOwnsContentTag;

  using TelemetryEventBase::TelemetryEventBase;
  DataSetEvent(const DataSetEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then the name and the content file, or the
  // content bytes (shortened when long).
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  bool HasDataSetName() const;
  std::string GetDataSetName() const;
  void SetDataSetName(const std::string &name);
  void ClearDataSetName();

  // Each setter keeps exactly one content form: bytes, or file name and flag.
  void SetContent(const TarvoFramework::ByteArray &content);
  void SetContent(const std::string &fileName, bool receiverOwnsContent);
  bool HasNonFileContent() const;
  // Both the file name and the flag are present.
  bool HasContentFileName() const;
  // Getters throw PropertyNotFound when absent.
  std::string GetContentFileName() const;
  bool ReceiverOwnsFile() const;
  void GetNonFileContent(TarvoFramework::ByteArray &content) const;

  // std::runtime_error naming the content when the length cannot be read.
  std::uint32_t GetContentLength() const;
  // Up to count bytes from offset: in-memory content gives what there is, file
  // content must hold all of them. On failure the array is left empty.
  void GetContent(TarvoFramework::ByteArray &bytes, std::uint32_t offset,
                  std::uint32_t count) const;
  // Writes the content to target, under a write lock, replacing what target
  // held. The source file is removed afterwards only when removeSource is set,
  // the receiver owns it and it is a regular file.
  void SaveContentToFile(const std::string &target, bool removeSource) const;

  // directory + "/" + the content file's own name; empty without file content.
  std::string GetOriginalFileName(const std::string &directory) const;
  // A path for the content directly in directory: the data-set name or the
  // content file's stem (else a name made of time, address and position), cut
  // to maxLength characters (0: no limit), with the file's extension or, when
  // determineExtension is set, one chosen by content. In an existing directory
  // the first of 101 candidates that does not exist (NAME, NAME(0) or
  // NAME~01 ...); std::runtime_error when all exist.
  std::string SuggestSaveFileName(const std::string &directory, bool determineExtension,
                                  std::uint32_t maxLength) const;
};

} // namespace Tidings
} // namespace Brinewright
