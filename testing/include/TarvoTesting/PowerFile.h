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
  // A power-on that notes its switching and then does not end while the program that runs it
  // lives (at most a minute): the program stops with its power-on under way.
  std::string HeldOnVerb() const {
    return OnVerb() +
           "; for i in $(seq 600); do kill -0 $PPID 2>/dev/null || break; sleep 0.1; done";
  }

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
