#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// What a file set needs to know: where its work file and archives lie, how they are named,
// when the work file rolls, how many bytes may wait in its queue, whether archives are
// compressed and when they are deleted.
class IFileSetSettings {
public:
  enum ECompressionType {
    CT_NONE = 0,  // archives stay as written
    CT_BZIP2 = 1, // compressed with bzip2, suffix ".bz2"
    CT_GZIP = 2   // compressed with gzip, suffix ".gz"
  };
  enum EPurgeStrategy {
    PS_NONE = 0,  // never delete archives for their number
    PS_OLDEST = 1 // delete the oldest archives when there are too many
  };

  virtual ~IFileSetSettings() = default;

  virtual ECompressionType GetArchiveCompressionType() const = 0;
  virtual void SetArchiveCompressionType(ECompressionType type) = 0;
  virtual const std::string &GetArchiveDirectory() const = 0;
  virtual void SetArchiveDirectory(const std::string &directory) = 0;
  virtual const std::string &GetExtension() const = 0;
  virtual void SetExtension(const std::string &extension) = 0;
  virtual bool GetKeepWritesTogether() const = 0;
  virtual void SetKeepWritesTogether(bool keep) = 0;
  virtual std::uint32_t GetMaxBytesQueued() const = 0;
  virtual void SetMaxBytesQueued(std::uint32_t bytes) = 0;
  virtual std::uint32_t GetMaxFileSize() const = 0;
  virtual void SetMaxFileSize(std::uint32_t bytes) = 0;
  virtual std::uint32_t GetMaxFiles() const = 0;
  virtual void SetMaxFiles(std::uint32_t count) = 0;
  virtual boost::posix_time::time_duration GetMaxRetainTime() const = 0;
  virtual void SetMaxRetainTime(boost::posix_time::time_duration span) = 0;
  virtual const std::string &GetPrefix() const = 0;
  virtual void SetPrefix(const std::string &prefix) = 0;
  virtual EPurgeStrategy GetPurgeStrategy() const = 0;
  virtual void SetPurgeStrategy(EPurgeStrategy strategy) = 0;
  virtual const std::string &GetWorkingDirectory() const = 0;
  virtual void SetWorkingDirectory(const std::string &directory) = 0;

  // The texts of the enumerations, as settings files hold them. ToString throws
  // std::invalid_argument for a value outside the enumeration; FromString compares without
  // regard to case and throws std::invalid_argument when nothing matches.
  static const std::string &CompressionTypeToString(ECompressionType type);
  static const std::string &PurgeStrategyToString(EPurgeStrategy strategy);
  static ECompressionType CompressionTypeFromString(const std::string &text);
  static EPurgeStrategy PurgeStrategyFromString(const std::string &text);
};

} // namespace TarvoFramework
} // namespace Brinewright
