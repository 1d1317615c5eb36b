#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// File-name extensions chosen by content: upper case with a leading dot; ".BIN" means
// "unknown".
extern const std::string defaultExtension; // ".BIN"
extern const std::string bzip2Ext;         // ".BZ2"
extern const std::string gzipExt;          // ".GZ"
extern const std::string tarExt;           // ".TAR"
extern const std::string tarBZ2Ext;        // ".TBZ"
extern const std::string tarGZExt;         // ".TGZ"
extern const std::string tarLZMAExt;       // ".TXZ"
extern const std::string lzmaExt;          // ".XZ"

// The extension of a file by what `file` says of it; a file that `file` calls "data" is
// tried as an LZMA stream, and an unknown file that is plain text gets ".TXT".
std::string DetermineFileExtension(const std::string &fileName);
// The same for a block of data, through a temporary file.
std::string DetermineFileExtension(const ByteArray &data);
// The extension that a `file` description names (whole words, any letter case).
std::string DetermineFileExtensionFromFileCommandResult(const std::string &description);

namespace DetermineFileExtensionDetail {
// What `file -z` (with mimeType: `file -i`) says of the file, without the leading
// "name:"; empty when the command cannot be started.
std::string RunFileCommand(const std::string &fileName, bool mimeType);
} // namespace DetermineFileExtensionDetail

// At least one byte, and every byte printable or white space in the POSIX locale. A file
// that cannot be read is not plain text.
bool IsASCIIFormat(const std::string &fileName);
bool IsASCIIFormat(const ByteArray &data);

// Integrity and format checks by the platform's gzip, bzip2, lzma and tar; false when the
// check fails or cannot run.
bool IsValidGZip(const std::string &fileName);
bool IsValidBZip2(const std::string &fileName);
bool IsValidLZMA(const std::string &fileName);
bool IsTarFormat(const std::string &fileName);
bool IsValidGZip(const ByteArray &data);
bool IsValidBZip2(const ByteArray &data);
bool IsValidLZMA(const ByteArray &data);
bool IsTarFormat(const ByteArray &data);

// Appends the decompressed content of the LZMA file source to destination (callers give a
// new, empty file); true when lzma succeeded.
bool DecompressLZMA(const std::string &source, const std::string &destination);

// Whether any token equals word, without regard to letter case.
bool ScanForToken(const std::vector<std::string> &tokens, const std::string &word);

} // namespace TarvoFramework
} // namespace Brinewright
