/*
 * Provides the store tests with a controller on a fresh temporary directory and with helpers that
 * turn plain strings into byte arrays and reference sums. NewState derives size, CRC and MD5 from
 * the expected content, and Store then writes that same content, so its check passes. A test that
 * wants a failing check changes the stored file afterwards.
 */
#pragma once

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/store/MD5.h"
#include "HostlinkLib/store/StorageController.h"
#include "HostlinkLib/store/StorageControllerFileState.h"

#include "TarvoFramework/values/ByteArray.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace Brinewright::Hostlink::Tests {

inline TarvoFramework::ByteArray Bytes(const std::string &text) {
  return TarvoFramework::ByteArray(text.data(), text.size());
}

inline std::string Text(const TarvoFramework::ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline MD5::Entity DigestOf(const std::string &content) {
  MD5 md5;
  // The length is passed as an int, so the content has to stay below 2 GiB.
  md5.Append(content.data(), static_cast<int>(content.size()));
  return md5.Final(true);
}

inline CRC16 CrcOf(const std::string &content) {
  return CRC16(content.data(), static_cast<uint32_t>(content.size()));
}

// A store in a temporary directory: "files" for the stored files, "state.xml" for the list.
class StorageTest : public Testing::TempDirTest {
protected:
  using FileState = StorageController::FileState;

  void SetUp() override {
    // VerifyConfig refuses a storage directory that does not exist, so it is made before the
    // controller is built from the configuration.
    std::filesystem::create_directory(tmp.File("files"));
    config.SetStateFileName(tmp.File("state.xml"));
    config.SetStorageDirectoryName(tmp.File("files"));
    controller = std::make_unique<StorageController>(config, logger);
  }

  std::string Files() const { return config.GetStorageDirectoryName(); }
  std::string StoredPath(const std::string &actualName) const { return Files() + "/" + actualName; }

  // The state of a new file whose reference values are those of content.
  FileState NewState(const std::string &reportedName, uint32_t fileID, const std::string &content,
                     bool readOnly = false, bool overwrite = false) {
    // A fixed time keeps the states the same from run to run.
    const boost::posix_time::ptime time(boost::gregorian::date(2014, 3, 5),
                                        boost::posix_time::hours(17));
    // The state refers to the controller, so SetUp must have run before this is called.
    return FileState(*controller, reportedName, fileID, static_cast<uint32_t>(content.size()), time,
                     time, readOnly, CrcOf(content), DigestOf(content), overwrite);
  }

  // Created, written in one block and checked.
  void Store(const std::string &reportedName, uint32_t fileID, const std::string &content,
             bool readOnly = false) {
    // Without overwriting, a name or ID already in use throws here and nothing is written.
    controller->CreateFile(NewState(reportedName, fileID, content, readOnly), false);
    controller->WriteFile(fileID, reportedName, 0, Bytes(content));
    controller->CheckFile(fileID, reportedName, false);
  }

  // Declared before the controller, and therefore destroyed after it, since the controller is
  // constructed with this logger.
  Testing::RecordingLogger logger;
  StorageController::Config config;
  std::unique_ptr<StorageController> controller;
};

} // namespace Brinewright::Hostlink::Tests
