#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace Brinewright::Hostlink::Tests {

// Whether text is exactly "<file>(<line>) <message>", the form of the library's error texts;
// the line number is the only part not compared.
inline ::testing::AssertionResult IsLocated(const std::string &text, const std::string &file,
                                            const std::string &message) {
  const auto fail = [&] {
    return ::testing::AssertionFailure()
           << "text '" << text << "' is not '" << file << "(<line>) " << message << "'";
  };
  if (text.compare(0, file.size() + 1, file + "(") != 0)
    return fail();
  std::string::size_type at = file.size() + 1;
  const std::string::size_type digits = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
    ++at;
  if (at == digits || text.compare(at, std::string::npos, ") " + message) != 0)
    return fail();
  return ::testing::AssertionSuccess();
}

} // namespace Brinewright::Hostlink::Tests
