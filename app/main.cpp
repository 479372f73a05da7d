#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("hvconv %s\n", HV_VERSION);
      return 0;
    }
  }
  std::fprintf(stderr, "hvconv: the conversion is not built yet\n");
  return 255;
}
