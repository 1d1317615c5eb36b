#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <string>
#include <vector>

namespace Brinewright::Hostlink {

// How the backup archive writes each message: as the framework's byte-array text, or as
// boost's standard collection of bytes ("count", "item_version", one "item" per byte in
// decimal).
enum class MessageBackupForm { ByteArrayText, ByteItems };

// The backup file of a queue of level-2 messages bound for shore, which keeps them across
// a restart: a boost XML archive (root "rootlevel") of the messages as a vector. The
// messages may hold what only the vehicle may read, so the file is its owner's alone
// (0600); it is written whole to a temporary file renamed over the old one, so a failed
// write keeps the old backup. Both throw with a message naming the file.
void SaveMessageQueueBackup(const std::string &path,
                            const std::vector<TarvoFramework::ByteArray> &messages,
                            MessageBackupForm form);
std::vector<TarvoFramework::ByteArray> LoadMessageQueueBackup(const std::string &path,
                                                              MessageBackupForm form);
// A backup that could not be loaded, renamed to "<path>.unreadable" (or a free name beside it)
// for the operator before the next write replaces it: the new name, empty when the rename
// failed.
std::string KeepUnreadableBackupAside(const std::string &path);

} // namespace Brinewright::Hostlink
