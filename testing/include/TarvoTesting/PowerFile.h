#pragma once

#include <fstream>
#include <string>
#include <utility>

namespace Brinewright::Testing {

// The power switch of an instrument under test: shell verbs for a program's power-on and
// power-off settings that note each switching in a file, and the switchings noted so far.
class PowerFile {
public:
  explicit PowerFile(std::string path) : path_(std::move(path)) {}

  std::string OnVerb() const { return "echo on >> '" + path_ + "'"; }
  std::string OffVerb() const { return "echo off >> '" + path_ + "'"; }

  // Each switching, "on" or "off", followed by a blank; empty before the first.
  std::string Switched() const {
    std::ifstream in(path_);
    std::string all, line;
    while (std::getline(in, line))
      all += line + " ";
    return all;
  }

private:
  std::string path_;
};

} // namespace Brinewright::Testing
