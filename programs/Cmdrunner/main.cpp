// Cmdrunner: runs one text command on a server of the system from a shell, lists the
// advertised servers or pings one. The ORB takes its own options from the command line.
#include "CmdrunnerProgram.h"

int main(int argc, char **argv) {
  return Brinewright::Cmdrunner::CmdrunnerProgram(argc, argv).Run();
}
