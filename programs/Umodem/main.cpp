// Umodem: the micro-modem program. A server of ISensorWithEvents under the name from
// "Umodem-config.xml" in the working directory, or, with a mode word first, a bench tool.
#include "Program.h"

int main(int argc, char **argv) {
  Program program(argc, argv);
  return program.Run();
}
