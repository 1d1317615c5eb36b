#pragma once

#include "InertialLib/InertialBenchModes.h"

#include <string>

// The four things the inertial program can be, chosen by its first argument: the bench run
// "TEST1", the recorder "ENCODER", the converter "DECODER" (libInertialLib's, with this
// program's defaults), and otherwise the server.

namespace Brinewright {
namespace Inertial {

using Inertial3DXGXXLib::ArgumentList;
using Inertial3DXGXXLib::BenchSensor;
using Inertial3DXGXXLib::Decoder;
using Inertial3DXGXXLib::IsMessageSpecification;

// The program's own message specification for the server, "TEST1" and "ENCODER": AHRS every
// 100 ms with the orientation matrix, unlike the library's 250 ms default.
extern const char *const ProgramMessageSpecification;

// The inertial program's bench defaults: its process name, port and message specification.
const Inertial3DXGXXLib::BenchDefaults &BenchDefaults();

// The first message specification after the program name, taken out; else the default one.
std::string TakeMessageSpecification(ArgumentList &arguments);

struct BenchArguments : Inertial3DXGXXLib::BenchArguments {
  explicit BenchArguments(ArgumentList arguments)
      : Inertial3DXGXXLib::BenchArguments(std::move(arguments), BenchDefaults()) {}
};

class TestCase1 : public Inertial3DXGXXLib::TestCase1 {
public:
  explicit TestCase1(ArgumentList arguments)
      : Inertial3DXGXXLib::TestCase1(std::move(arguments), BenchDefaults()) {}
};

class Encoder : public Inertial3DXGXXLib::Encoder {
public:
  explicit Encoder(ArgumentList arguments)
      : Inertial3DXGXXLib::Encoder(std::move(arguments), BenchDefaults()) {}
};

// The server: serves the program object under its settings' name until the broker shuts
// down, and leaves the exit status.
class CORBAServer {
public:
  explicit CORBAServer(ArgumentList arguments);
  int ExitStatus() const { return exitStatus; }

private:
  int exitStatus = 0;
};

} // namespace Inertial
} // namespace Brinewright
