// tarrow-sim -can-dir DIR [-wait-scale N] ARGS...: tarrow on the virtual CAN bus whose hubs
// listen in DIR, for end-to-end tests on a PC. Everything after the directory (and the scale)
// is tarrow's own command line. `-wait-scale N` stretches each poll of a quiet bus N times, so
// a simulated board that a loaded machine holds back still answers within tarrow's waits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/VirtualCanOps.h"
#include "tools/flasher/TarrowMain.h"

int main(int argc, char** argv) {
  int first = 3;
  int waitScale = 1;
  if (argc >= 5 && std::strcmp(argv[3], "-wait-scale") == 0) {
    char* end = nullptr;
    const long scale = std::strtol(argv[4], &end, 10);
    waitScale = *argv[4] != '\0' && *end == '\0' && scale >= 1 && scale <= 100000 ? static_cast<int>(scale) : 0;
    first = 5;
  }
  if (argc < 3 || std::strcmp(argv[1], "-can-dir") != 0 || waitScale == 0) {
    std::fprintf(stderr, "usage: tarrow-sim -can-dir DIR [-wait-scale N] [tarrow arguments]\n");
    return 2;
  }
  static platform::VirtualCanOps sockets(argv[2], waitScale);
  std::vector<const char*> args{argv[0]};
  for (int i = first; i < argc; ++i) args.push_back(argv[i]);
  std::exit(flasher::RunTarrow(static_cast<int>(args.size()), args.data(), sockets));
}
