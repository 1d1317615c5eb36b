// The board-link program and its frame decode tool.
#include "Program.h"

int main(int argc, char **argv) {
  return Program::main(argc, argv);
}
