// Writes the trolley that README.md and docs/pictures.md show:
// writesamplestep FILE.step
#include <cstdio>

#include "sample/PictureFiles.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.step\n", argv[0]);
    return 2;
  }
  matvisutest::XcafBuilder builder;
  matvisutest::BuildTrolley(builder);
  if (!builder.Write(argv[1])) {
    std::fprintf(stderr, "%s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
