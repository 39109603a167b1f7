// image.cc: image helpers and the atomic file writer.
#include "tools/kohalf/image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kohalf_tools {

Image Image::Make(int width, int height, int channels, uint8_t fill) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.assign(static_cast<size_t>(width) * height * channels, fill);
  return image;
}

Image ToRgb(const Image &image) {
  if (image.channels == 3) return image;
  Image rgb = Image::Make(image.width, image.height, 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    for (int c = 0; c < 3; ++c) rgb.pixels[3 * i + c] = image.pixels[i];
  }
  return rgb;
}

int CountColors(const Image &rgb, int limit) {
  // One bit per 24-bit color: 2 MB, cleared once, and one test per pixel.
  std::vector<uint64_t> seen(size_t{1} << 18, 0);
  int count = 0;
  const uint8_t *p = rgb.pixels.data();
  for (size_t i = 0; i + 2 < rgb.pixels.size() && count < limit; i += 3) {
    const uint32_t color = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
    uint64_t &word = seen[color >> 6];
    const uint64_t bit = uint64_t{1} << (color & 63);
    if ((word & bit) == 0) {
      word |= bit;
      ++count;
    }
  }
  return count;
}

bool WriteFileAtomically(const std::string &path,
                         const std::function<bool(std::FILE *, std::string *)> &write,
                         std::string *error) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = path + ": cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  temp = name.data();
  // mkstemp makes the file private; a result gets the permissions any new
  // file would get.
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  (void)fchmod(fd, 0666 & ~mask);
  std::FILE *file = fdopen(fd, "wb");
  if (file == nullptr) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool ok = write(file, error);
  if (ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
    *error = path + ": cannot write: " + std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    *error = path + ": cannot write: " + std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot replace: " + std::strerror(errno);
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace kohalf_tools
