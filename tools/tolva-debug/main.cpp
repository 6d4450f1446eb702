// tolva-debug: runs one engine stage on a file and prints the result as JSON.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tolva-debug <stage> FILE\n");
    return 2;
  }
  std::fprintf(stderr, "unknown stage: %s\n", argv[1]);
  return 2;
}
