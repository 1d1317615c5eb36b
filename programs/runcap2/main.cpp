// runcap2: runcap2 --timeout=SECONDS [--signal=N] [--debug] command [argument ...]
#include "RuncapProgram.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <iostream>
#include <typeinfo>

int main(int argc, char **argv) {
  const std::string self = argc > 0 ? argv[0] : "runcap2";
  try {
    runcap2::RuncapProgram program(argc, argv);
    program.SetOptions(program.GetArguments());
    return program.RunProgram();
  } catch (const std::exception &e) {
    std::cerr << "\n"
              << self << " caught unhandled exception "
              << Brinewright::TarvoFramework::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
  } catch (...) {
    std::cerr << "\n" << self << " caught unhandled generic exception" << std::endl;
  }
  return 1;
}
