// Specstash: spectrum collection and archiving for the wave-sensor program.
#include "Program.h"

int main(int argc, char **argv) {
  return Program::main(argc, argv);
}
