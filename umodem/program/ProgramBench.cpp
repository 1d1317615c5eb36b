// The bench modes of Program: one or two modems driven directly, without the ORB.
#include "Program.h"

#include <stdexcept>

namespace {

[[noreturn]] void NotBuilt(const char *mode) {
  throw std::logic_error(std::string(mode) + ": this bench mode is not built yet");
}

} // namespace

int Program::DoublePortCycle() {
  NotBuilt("DoublePortCycle");
}
int Program::DoublePortCycle2() {
  NotBuilt("DoublePortCycle2");
}
int Program::DoublePortCycle3() {
  NotBuilt("DoublePortCycle3");
}
int Program::DoublePortCycle4() {
  NotBuilt("DoublePortCycle4");
}
int Program::DoublePortCycle5(bool) {
  NotBuilt("DoublePortCycle5");
}
int Program::GetParam(int, const std::string &) {
  NotBuilt("GetParam");
}
int Program::SetParam(int, const std::string &, const std::string &) {
  NotBuilt("SetParam");
}
int Program::Squeak(unsigned) {
  NotBuilt("Squeak");
}
