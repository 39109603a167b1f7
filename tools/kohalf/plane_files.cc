// plane_files.cc: reading PNG and PBM dot planes.
#include "tools/kohalf/plane_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/kohalf/png_io.h"

namespace kohalf_tools {
namespace {

// The length test keeps the unsigned subtraction from wrapping. Case counts, so ".PBM" does not
// match.
bool EndsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A header number of a PBM: whitespace and '#' comments before it.
bool HeaderNumber(std::FILE *f, long *value) {
  int c = std::fgetc(f);
  while (c != EOF && (std::isspace(c) || c == '#')) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = std::fgetc(f);
    }
    c = std::fgetc(f);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  long v = 0;
  while (c != EOF && std::isdigit(c)) {
    v = v * 10 + (c - '0');
    // Stops long before `v` could overflow, yet well above 65535, so a side of 70000 still reaches
    // ReadPbm's message about the size.
    if (v > 1000000) return false;
    c = std::fgetc(f);
  }
  // One whitespace character ends the number (and, after the height, the header).
  if (c == EOF || !std::isspace(c)) return false;
  *value = v;
  return true;
}

bool ReadPbm(const std::string &path, int *width, int *height, std::vector<uint8_t> *dots, std::string *error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::FILE *f = file.get();
  char magic[2] = {};
  long w = 0, h = 0;
  if (std::fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || magic[1] != '4') {
    *error = path + ": not a binary PBM (P4) image";
    return false;
  }
  if (!HeaderNumber(f, &w) || !HeaderNumber(f, &h)) {
    *error = path + ": bad PBM header";
    return false;
  }
  if (w < 1 || h < 1 || w > 65535 || h > 65535) {
    *error = path + ": a PBM of " + std::to_string(w) + "x" + std::to_string(h) +
             " pixels (1..65535 a side are read)";
    return false;
  }
  // HeaderNumber has consumed exactly one whitespace character after the height, so this is the
  // offset of the first row. The length is measured from here and the position then restored.
  const long start = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  const long bytes = std::ftell(f) - start;
  std::fseek(f, start, SEEK_SET);
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  // The sign is tested before the cast, which would turn a failed ftell into a huge size. Checking
  // before the allocation keeps a short file from claiming memory for a large image; extra bytes
  // at the end are accepted.
  if (bytes < 0 || static_cast<size_t>(bytes) < rowBytes * h) {
    *error = path + ": file too short for the " + std::to_string(w) + "x" + std::to_string(h) +
             " image its header declares";
    return false;
  }
  std::vector<uint8_t> row(rowBytes);
  dots->assign(static_cast<size_t>(w) * h, 0);
  for (long y = 0; y < h; ++y) {
    if (std::fread(row.data(), 1, rowBytes, f) != rowBytes) {
      *error = path + ": read failed";
      return false;
    }
    // Rows are packed with the leftmost dot in the highest bit: x = 10 reads byte 1, bit 5. A
    // width of 10 takes 2 bytes, and the last 6 bits are ignored.
    uint8_t *out = dots->data() + static_cast<size_t>(y) * w;
    for (long x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace

// Only the ".pbm" ending selects the PBM reader; any other name is read as a PNG.
bool ReadPlaneFile(const std::string &path, int *width, int *height, std::vector<uint8_t> *dots,
                   std::string *error) {
  if (EndsWith(path, ".pbm")) return ReadPbm(path, width, height, dots, error);
  Image image;
  // The fallback to 8-bit images hangs on the wording of ReadBitPng's message. If that text
  // changes, gray and RGB planes are refused; other errors are passed on as they are.
  if (ReadBitPng(path, &image, error)) {
    dots->resize(image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) (*dots)[i] = image.pixels[i] == 0 ? 1 : 0;
  } else if (error->find("not a 1-bit gray PNG") != std::string::npos) {
    if (!ReadPng(path, &image, error)) return false;
    const int c = image.channels;
    dots->resize(static_cast<size_t>(image.width) * image.height);
    // Compares the channel average with 127.5 in whole numbers: gray 127 gives 254 < 255, a dot,
    // and 128 gives none. For RGB, a sum of 382 is a dot and 383 is not.
    for (size_t i = 0; i < dots->size(); ++i) {
      int sum = 0;
      for (int k = 0; k < c; ++k) sum += image.pixels[i * c + k];
      (*dots)[i] = 2 * sum < 255 * c ? 1 : 0;
    }
  } else {
    return false;
  }
  *width = image.width;
  *height = image.height;
  return true;
}

}  // namespace kohalf_tools
