// image_read.cc: the file taken into memory, its format found from its
// first bytes, and the decoder of that format; formats kohalf does not read
// are named from their signatures so the message says what to do.
#include "tools/kohalf/image_read.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "tools/kohalf/decoders.h"
#include "tools/kohalf/png_io.h"

namespace kohalf_tools {
namespace {

bool StartsWith(const uint8_t *data, size_t size, std::string_view prefix, size_t at = 0) {
  return size >= at + prefix.size() && std::memcmp(data + at, prefix.data(), prefix.size()) == 0;
}

enum class Format { kPng, kJpeg, kTiff, kPnm, kWebp, kOther };

Format FormatOf(const uint8_t *data, size_t size) {
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n")) return Format::kPng;
  if (StartsWith(data, size, "\xff\xd8\xff")) return Format::kJpeg;
  if (StartsWith(data, size, std::string_view("II*\0", 4)) || StartsWith(data, size, std::string_view("MM\0*", 4))) {
    return Format::kTiff;
  }
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return Format::kPnm;
  if (StartsWith(data, size, "RIFF") && StartsWith(data, size, "WEBP", 8)) return Format::kWebp;
  return Format::kOther;
}

// What a file kohalf does not read is, from its signature; null when it is
// none of the kinds known here.
const char *KnownOtherKind(const uint8_t *data, size_t size) {
  if (StartsWith(data, size, "GIF87a") || StartsWith(data, size, "GIF89a")) return "GIF images are";
  if (StartsWith(data, size, "ftyp", 4) && size >= 12) {
    const std::string_view brand(reinterpret_cast<const char *>(data) + 8, 4);
    if (brand == "avif" || brand == "avis") return "AVIF images are";
    if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
        brand == "heis" || brand == "mif1" || brand == "msf1") {
      return "HEIF images are";
    }
  }
  if (StartsWith(data, size, std::string_view("\0\0\0\x0cjP  \r\n\x87\n", 12)) ||
      StartsWith(data, size, "\xff\x4f\xff\x51")) {
    return "JPEG 2000 images are";
  }
  if (StartsWith(data, size, std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12)) || StartsWith(data, size, "\xff\x0a")) {
    return "JPEG XL images are";
  }
  if (StartsWith(data, size, "8BPS")) return "Photoshop (PSD) images are";
  if (StartsWith(data, size, "%PDF-")) return "PDF documents are";
  if (StartsWith(data, size, "%!PS")) return "PostScript documents are";
  if (StartsWith(data, size, "BM") && size >= 14) return "BMP images are";
  // SVG: text that opens with a tag and has an <svg element near its start.
  size_t at = StartsWith(data, size, "\xef\xbb\xbf") ? 3 : 0;
  while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) ++at;
  if (at < size && data[at] == '<') {
    const std::string_view head(reinterpret_cast<const char *>(data), size < 4096 ? size : 4096);
    if (head.find("<svg") != std::string_view::npos) return "SVG drawings are";
  }
  return nullptr;
}

bool ReadAll(std::FILE *file, const std::string &name, uint64_t limit, std::vector<uint8_t> *bytes,
             std::string *error) {
  struct stat info{};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) {
    *error = name + ": the file of " + FormatSize(static_cast<uint64_t>(info.st_size)) + " is over the " +
             FormatSize(limit) + " memory limit (--limit-memory)";
    return false;
  }
  try {
    // A regular file is read straight into a buffer of its size (one byte
    // more, to see it has not grown), with no copies as the buffer grows;
    // other input, or a file that grows, goes on in chunks.
    size_t have = 0;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
      bytes->resize(static_cast<size_t>(info.st_size) + 1);
      have = std::fread(bytes->data(), 1, bytes->size(), file);
      bytes->resize(have);
      if (have > limit) {
        *error = name + ": the input is over the " + FormatSize(limit) + " memory limit (--limit-memory)";
        return false;
      }
    }
    if (have == 0 || have > static_cast<uint64_t>(info.st_size)) {
      uint8_t chunk[65536];
      for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) break;
        if (bytes->size() + got > limit) {
          *error = name + ": the input is over the " + FormatSize(limit) + " memory limit (--limit-memory)";
          return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
      }
    }
  } catch (const std::bad_alloc &) {
    *error = name + ": out of memory while reading";
    return false;
  }
  if (std::ferror(file)) {
    *error = name + ": cannot read: " + std::strerror(errno);
    return false;
  }
  return true;
}

// A regular file of `size` bytes (more than none) mapped read only, or null
// when it cannot be. Its pages are read as the decoder and the print job
// reach them, with no copy into a buffer of the tool's own; the pointer
// unmaps it once the last holder lets go.
std::shared_ptr<const uint8_t> MapFile(std::FILE *file, size_t size) {
  void *base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
  if (base == MAP_FAILED) return nullptr;
  try {
    return std::shared_ptr<const uint8_t>(static_cast<const uint8_t *>(base),
                                          [size](const uint8_t *p) { munmap(const_cast<uint8_t *>(p), size); });
  } catch (const std::bad_alloc &) {
    munmap(base, size);
    return nullptr;
  }
}

uint32_t Get(const uint8_t *p, int bytes, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * (big ? bytes - 1 - i : i));
  return v;
}

}  // namespace

bool AllocatePixels(std::vector<uint8_t> *pixels, size_t bytes) {
  try {
    pixels->assign(bytes, 0);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

int ExifOrientation(const uint8_t *data, size_t size) {
  if (size < 8) return 1;
  bool big;
  if (data[0] == 'I' && data[1] == 'I') big = false;
  else if (data[0] == 'M' && data[1] == 'M') big = true;
  else return 1;
  if (Get(data + 2, 2, big) != 42) return 1;
  const uint32_t ifd = Get(data + 4, 4, big);
  if (ifd < 8 || ifd > size - 2) return 1;
  const uint32_t count = Get(data + ifd, 2, big);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = ifd + 2 + uint64_t{12} * i;
    if (entry + 12 > size) return 1;
    const uint8_t *e = data + entry;
    if (Get(e, 2, big) != 0x0112) continue;
    // SHORT, one value, kept in the entry itself.
    if (Get(e + 2, 2, big) != 3 || Get(e + 4, 4, big) < 1) return 1;
    const uint32_t v = Get(e + 8, 2, big);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

namespace {

bool Decode(const uint8_t *data, size_t size, const std::string &name, const ImageBudget &budget,
            const std::shared_ptr<const uint8_t> &file, const DecodeWatch *watch, SourceImage *image,
            std::string *error) {
  if (size == 0) {
    *error = name + ": the file is empty";
    return false;
  }
  SourceImage result;
  std::string detail;
  bool ok = false;
  switch (FormatOf(data, size)) {
    case Format::kPng:
      // Watched, straight into *image: a watcher may read the rows it was
      // told of until the caller lets go of the image, even after a failure.
      ok = DecodePng(data, size, budget, watch != nullptr ? image : &result, &detail, watch);
      if (ok && watch != nullptr) return true;
      break;
    case Format::kJpeg: ok = DecodeJpeg(data, size, budget, &result, &detail); break;
    case Format::kTiff: ok = DecodeTiff(data, size, budget, &result, &detail); break;
    case Format::kPnm: ok = DecodePnm(data, size, budget, &result, &detail, file); break;
    case Format::kWebp: ok = DecodeWebp(data, size, budget, &result, &detail); break;
    case Format::kOther:
      if (const char *kind = KnownOtherKind(data, size)) {
        *error = name + ": " + kind + " not read; convert it to PNG or JPEG first";
      } else {
        *error = name + ": not an image kohalf reads (PNG, JPEG, TIFF, PNM/PAM, WebP)";
      }
      return false;
  }
  if (!ok) {
    // One line, whatever a library put in its message.
    for (char &c : detail) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    while (!detail.empty() && (detail.back() == ' ' || detail.back() == '.')) detail.pop_back();
    *error = name + ": " + detail;
    return false;
  }
  *image = std::move(result);
  return true;
}

}  // namespace

bool DecodeSourceImage(const uint8_t *data, size_t size, const std::string &name, const ImageBudget &budget,
                       SourceImage *image, std::string *error) {
  return Decode(data, size, name, budget, nullptr, nullptr, image, error);
}

bool ReadSourceImage(const std::string &path, const ImageBudget &budget, SourceImage *image,
                     std::string *error, bool inPlace, const DecodeWatch *watch) {
  const bool standardInput = path == kStandardInput;
  const std::string name = standardInput ? "standard input" : path;
  std::FILE *file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info{};
  if (!standardInput && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > budget.limits.memory) {
      std::fclose(file);
      *error = name + ": the file of " + FormatSize(size) + " is over the " + FormatSize(budget.limits.memory) +
               " memory limit (--limit-memory)";
      return false;
    }
    const std::shared_ptr<const uint8_t> mapped = MapFile(file, static_cast<size_t>(size));
    if (mapped != nullptr) {
      std::fclose(file);  // the mapping stays
      return Decode(mapped.get(), static_cast<size_t>(size), name, budget, inPlace ? mapped : nullptr, watch, image,
                    error);
    }
  }
  std::vector<uint8_t> bytes;
  const bool read = ReadAll(file, name, budget.limits.memory, &bytes, error);
  if (!standardInput) std::fclose(file);
  return read && Decode(bytes.data(), bytes.size(), name, budget, nullptr, watch, image, error);
}

}  // namespace kohalf_tools
