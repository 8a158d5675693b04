// Writes the compiled description of our store in the peer benchmark as four
// resource files, for the build to pack into the program:
// peers_desc <folder>.
#include "bench/peers_description.h"

int main(int argc, char** argv) {
  return descbuild::GeneratorMain(argc, argv, zvbench::RecordsDescription(), "peers");
}
