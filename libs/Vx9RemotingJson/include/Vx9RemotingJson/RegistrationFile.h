#pragma once

#include <string>

namespace Brinewright::Vx9RemotingLib {

// The registration document of a program, relative to the working
// directory: "<readableName>.json" when it exists, else "reg.json" when that
// exists, else "<readableName>.json" (where a new document is written).
std::string RegistrationFileName(const std::string &readableName);

// The whole text of the program's registration document; "{}" when there is
// none or it cannot be read.
std::string ReadRegistrationFile(const std::string &readableName);

// Replaces the content of the program's registration document (or creates
// "<readableName>.json") through a temporary file and a rename, so that a
// crash leaves either the old or the new document, never a torn one.
// Raises std::runtime_error naming the file on failure.
void WriteRegistrationFile(const std::string &readableName, const std::string &text);

} // namespace Brinewright::Vx9RemotingLib
