// fuzz_seeds.cc: writes seed inputs for every fuzz target into
// DIR/<target>/, built from well-formed resources and call sequences, so a
// fuzzing run starts from inputs that reach deep into each parser.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Creates the target's directory first, since opening the stream would not; an existing seed of
// the same index is overwritten.
void Write(const std::filesystem::path &dir, const std::string &target, int index, const Bytes &bytes) {
  std::filesystem::create_directories(dir / target);
  // Binary mode keeps 0x0A bytes from being expanded on Windows, which would put chunk lengths out
  // of step with their contents.
  std::ofstream out(dir / target / ("seed-" + std::to_string(index)), std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters without a terminating zero.
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Two size bytes, then width * height cells. A side of 256 does not fit a byte and is stored as
// 255. With seed 1, cell 3 is (291 + 31) % 256 = 66.
Bytes Matrix(int width, int height, int seed) {
  Bytes m = {static_cast<uint8_t>(width == 256 ? 255 : width), static_cast<uint8_t>(height == 256 ? 255 : height)};
  for (int i = 0; i < width * height; ++i) m.push_back(static_cast<uint8_t>((i * 97 + seed * 31) % 256));
  return m;
}

void MatrixSeeds(const std::filesystem::path &dir) {
  const char *lines[] = {"5 2 301 302 303 0 ", "5 3 301 302 303 0 ", "5 6 0 302 303 -1 ",
                         "5 0 0 302 303 3 ", "5 5 301 302 303 0 ", "5 9 0 0 303 0 "};
  // Runs on across both loops, so six lines times two colorInput values give seed-0 to seed-11.
  int index = 0;
  for (const char *line : lines) {
    for (int colorInput = 0; colorInput < 2; ++colorInput) {
      Bytes seed = {3, static_cast<uint8_t>(colorInput), 0, 5};
      kohalf_fuzz::AppendChunk(seed, Text(std::string("KEY KERNEL COVER DITHER THRESH OFFSET \r\n") + line +
                                           "\r\nEND \r\n"));
      for (int m = 0; m < 3; ++m) kohalf_fuzz::AppendChunk(seed, Matrix(16, 8 + m, m));
      for (int b = 0; b < 32; ++b) seed.push_back(static_cast<uint8_t>(b * 13));
      Write(dir, "matrix_resources_fuzzer", index++, seed);
    }
  }
}

void KodrvSeeds(const std::filesystem::path &dir) {
  // form, no pokes, then (op, setting index, value) steps over every setting.
  for (int form = 0; form < 2; ++form) {
    // The target takes an even first byte as the new form, so form 0 selects it.
    Bytes seed = {static_cast<uint8_t>(form), 0};
    // Indexes the target's kSettings: 0 to 8 reach 10 through 80 and 200.
    for (uint8_t setting = 0; setting < 9; ++setting) {
      for (uint8_t op = 0; op < 4; ++op) {
        // Read from its op byte, a step with op 0 or 1 and a number setting uses all six bytes,
        // the last four being a little-endian 1.
        seed.insert(seed.end(), {op, setting, 1, 0, 0, 0});
      }
    }
    Write(dir, "kodrv_settings_fuzzer", form, seed);
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Checked before argv[1] is used; a wrong count writes no seeds.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  MatrixSeeds(dir);
  KodrvSeeds(dir);
  return 0;
}
