// halftone_check.cc: whether a 1-bit picture is a halftone of a gray one:
// over every 64 x 64 block, the fraction of black dots against the block's
// mean darkness (1 - value / maxval). A plain threshold or a quantizer that
// picks its own two levels moves whole blocks to black or white and fails.
//
// Usage: halftone_check [--tolerance T] REFERENCE.pgm DOTS.pbm|DOTS.png
// Prints the largest difference of any block and exits 0 when it is within
// the tolerance (0.08), 1 when not, 2 when a file cannot be read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/kohalf/plane_files.h"

namespace {

// A binary PGM (P5, maxval up to 65535), as darkness 0..1 a pixel.
bool ReadPgm(const std::string &path, int *width, int *height, std::vector<double> *darkness) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  auto number = [&](long *value) {
    while (at < data.size() && (std::isspace(data[at]) || data[at] == '#')) {
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    if (at >= data.size() || !std::isdigit(data[at])) return false;
    *value = 0;
    while (at < data.size() && std::isdigit(data[at])) *value = *value * 10 + (data[at++] - '0');
    return true;
  };
  long w = 0, h = 0, max = 0;
  if (data.size() < 2 || data[0] != 'P' || data[1] != '5') return false;
  at = 2;
  if (!number(&w) || !number(&h) || !number(&max) || w <= 0 || h <= 0 || max <= 0 || max > 65535) return false;
  ++at;
  const size_t bytes = static_cast<size_t>(w) * h * (max > 255 ? 2 : 1);
  if (data.size() - at < bytes) return false;
  darkness->resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < darkness->size(); ++i) {
    const long v = max > 255 ? data[at + 2 * i] << 8 | data[at + 2 * i + 1] : data[at + i];
    (*darkness)[i] = 1.0 - static_cast<double>(v) / max;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  double tolerance = 0.08;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--tolerance") {
    tolerance = std::atof(argv[2]);
    first = 3;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: halftone_check [--tolerance T] REFERENCE.pgm DOTS.pbm|DOTS.png\n");
    return 2;
  }
  int w = 0, h = 0, dw = 0, dh = 0;
  std::vector<double> darkness;
  std::vector<uint8_t> dots;
  std::string error;
  if (!ReadPgm(argv[first], &w, &h, &darkness)) {
    std::fprintf(stderr, "%s: not a binary PGM\n", argv[first]);
    return 2;
  }
  if (!kohalf_tools::ReadPlaneFile(argv[first + 1], &dw, &dh, &dots, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (dw != w || dh != h) {
    std::fprintf(stderr, "%s is %dx%d, %s %dx%d\n", argv[first + 1], dw, dh, argv[first], w, h);
    return 2;
  }
  constexpr int kBlock = 64;
  double worst = 0;
  for (int by = 0; by < h; by += kBlock) {
    for (int bx = 0; bx < w; bx += kBlock) {
      double dark = 0, ink = 0;
      const int y1 = std::min(h, by + kBlock), x1 = std::min(w, bx + kBlock);
      for (int y = by; y < y1; ++y) {
        for (int x = bx; x < x1; ++x) {
          dark += darkness[static_cast<size_t>(y) * w + x];
          ink += dots[static_cast<size_t>(y) * w + x];
        }
      }
      const double n = static_cast<double>(y1 - by) * (x1 - bx);
      worst = std::max(worst, std::fabs(dark - ink) / n);
    }
  }
  std::printf("%.3f\n", worst);
  return worst <= tolerance ? 0 : 1;
}
