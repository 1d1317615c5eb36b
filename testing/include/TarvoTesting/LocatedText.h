#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace Brinewright::Testing {

// Whether text is exactly "<path>(<line>) <message>", the form of the libraries' error texts,
// where path names the source file fileName relative to the source root, wherever the tree
// lies. Only the file's own name is compared, so that moving a folder breaks no test.
inline ::testing::AssertionResult IsLocated(const std::string &text, const std::string &fileName,
                                            const std::string &message) {
  const auto fail = [&] {
    return ::testing::AssertionFailure() << "text '" << text << "' is not '<relative path>/"
                                         << fileName << "(<line>) " << message << "'";
  };
  const std::string::size_type name = text.find("/" + fileName + "(");
  if (name == std::string::npos || name == 0 || text[0] == '/' ||
      text.find_first_of(" (", 0) <= name)
    return fail();
  std::string::size_type at = name + fileName.size() + 2;
  const std::string::size_type digits = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
    ++at;
  if (at == digits || text.compare(at, std::string::npos, ") " + message) != 0)
    return fail();
  return ::testing::AssertionSuccess();
}

} // namespace Brinewright::Testing
