// The GPS wave program: with the first argument "TEST1", "ENCODER", "DECODEWAVES" or
// "DECODER" (any letter case) one of the bench and decoding modes, otherwise the server of
// ISensorWithEvents under the name from "Swellfix-config.xml" in the working directory.
#include "SwellfixModes.h"

#include "Tidings/RunTimeTypeName.h"

#include <boost/algorithm/string/predicate.hpp>

#include <iostream>

using namespace Brinewright::Swellfix;
using Brinewright::Inertial3DXGXXLib::BenchArguments;

namespace {

bool ModeIs(const ArgumentList &arguments, const char *mode) {
  return arguments.size() >= 2 && boost::algorithm::iequals(arguments[1], mode);
}

ArgumentList AfterMode(const ArgumentList &arguments) {
  return ArgumentList(arguments.begin() + 2, arguments.end());
}

} // namespace

int main(int argc, char **argv) {
  const ArgumentList arguments(argv, argv + argc);
  try {
    if (ModeIs(arguments, "TEST1")) {
      Brinewright::Inertial3DXGXXLib::TestCase1 run(AfterMode(arguments), BenchDefaults());
      return 0;
    }
    if (ModeIs(arguments, "ENCODER")) {
      Brinewright::Inertial3DXGXXLib::Encoder run(AfterMode(arguments), BenchDefaults());
      return 0;
    }
    if (ModeIs(arguments, "DECODEWAVES")) {
      DecodeWaves run(AfterMode(arguments));
      return 0;
    }
    if (ModeIs(arguments, "DECODER")) {
      Brinewright::Inertial3DXGXXLib::Decoder run(AfterMode(arguments));
      return 0;
    }
    return CORBAServer(arguments).ExitStatus();
  } catch (const BenchArguments::RunLengthNotANumber &e) {
    std::cout << e.what() << std::endl;
    return 1;
  } catch (const std::exception &e) {
    std::cerr << std::endl
              << argv[0] << ": caught " << Brinewright::Tidings::RunTimeTypeName(typeid(e)) << " '"
              << e.what() << "'" << std::endl;
    return 1;
  }
}
