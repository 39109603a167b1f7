// png_io.cc: PNG input and output with libpng's error handling kept inside
// this file (libpng reports errors by longjmp; every libpng call here runs
// in a function whose frame holds no object with a destructor).
#include "tools/kohalf/png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>

namespace kohalf_tools {
namespace {

struct PngError {
  char message[256];
  bool fromSystem;  // message holds the system's reason, kept over libpng's own
};

void OnError(png_structp png, png_const_charp message) {
  auto *error = static_cast<PngError *>(png_get_error_ptr(png));
  if (!error->fromSystem) std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

// The file writes of libpng, which would report a full disk as a bare
// "Write Error": the reason is kept ("No space left on device").
void FailedWrite(png_structp png, const char *doing) {
  auto *error = static_cast<PngError *>(png_get_error_ptr(png));
  const int code = errno;
  std::snprintf(error->message, sizeof error->message, "cannot %s: %s", doing,
                code != 0 ? std::strerror(code) : "the write failed");
  error->fromSystem = true;
  png_error(png, error->message);
}
void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto *file = static_cast<std::FILE *>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, file) != length) FailedWrite(png, "write");
}
void FlushData(png_structp png) {
  auto *file = static_cast<std::FILE *>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(file) != 0) FailedWrite(png, "write");
}
void OnWarning(png_structp, png_const_charp) {}

const char *ColorTypeName(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return "gray";
    case PNG_COLOR_TYPE_RGB: return "RGB";
    case PNG_COLOR_TYPE_PALETTE: return "palette";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "gray with alpha";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGB with alpha";
    default: return "unknown";
  }
}

// Reads the file into a plain buffer; returns a message or null. The image
// buffer is sized before any row is read so libpng writes into fixed memory.
// The signature has been read already; `fileBytes` is the size of a regular
// file, or 0 for a stream (a pipe or FIFO) whose size is not known.
const char *ReadInto(std::FILE *file, uint64_t fileBytes, PngError *err, int *width, int *height,
                     int *channels, std::vector<uint8_t> *pixels, char *detail, size_t detailSize,
                     bool oneBit, const ImageBudget &budget) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, err, OnError, OnWarning);
  if (png == nullptr) return "cannot start the PNG reader";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "cannot start the PNG reader";
  }
  std::vector<png_bytep> *rows = new std::vector<png_bytep>();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return err->message;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  // Text and profile chunks ahead of the image are bounded too.
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 1000);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  if (oneBit && depth == 1 && colorType == PNG_COLOR_TYPE_GRAY) {
    png_set_expand_gray_1_2_4_to_8(png);
  } else if (oneBit) {
    std::snprintf(detail, detailSize, "not a 1-bit gray PNG (%d-bit %s)", depth, ColorTypeName(colorType));
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return detail;
  } else if (depth != 8 || (colorType != PNG_COLOR_TYPE_GRAY && colorType != PNG_COLOR_TYPE_RGB)) {
    std::snprintf(detail, detailSize,
                  "unsupported PNG (%d-bit %s); 8-bit RGB or gray PNG images are read", depth,
                  ColorTypeName(colorType));
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return detail;
  }
  if (w > 65535 || h > 65535) {
    std::snprintf(detail, detailSize, "image of %ux%u pixels is too large (at most 65535 a side)",
                  static_cast<unsigned>(w), static_cast<unsigned>(h));
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return detail;
  }
  // Deflate packs at most 1032 bytes into one, so a file too short for the
  // rows its header declares is refused before a buffer is sized for them.
  const uint64_t rowBits = static_cast<uint64_t>(w) * (colorType == PNG_COLOR_TYPE_RGB ? 3 : 1) * depth;
  const uint64_t rowBytes = 1 + (rowBits + 7) / 8;
  if (fileBytes != 0 && static_cast<uint64_t>(h) * rowBytes > (fileBytes + 1) * 1032) {
    std::snprintf(detail, detailSize, "file of %llu bytes cannot hold the %ux%u image its header declares",
                  static_cast<unsigned long long>(fileBytes), static_cast<unsigned>(w), static_cast<unsigned>(h));
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return detail;
  }
  if (!CheckImageBudget(w, h, colorType == PNG_COLOR_TYPE_RGB ? 3 : 1, budget, detail, detailSize)) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return detail;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  try {
    pixels->assign(static_cast<size_t>(w) * h * *channels, 0);
    rows->resize(h);
  } catch (const std::bad_alloc &) {
    std::snprintf(detail, detailSize, "image of %ux%u pixels does not fit in memory", static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return detail;
  }
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = pixels->data() + static_cast<size_t>(y) * w * *channels;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete rows;
  return nullptr;
}

// Packed dot rows: the row bytes inverted (a set PNG bit is white).
struct PackedRows {
  const uint8_t *rows;
  // Distance from one row to the next; WriteFrom takes the first (width + 7) / 8 bytes of it.
  int rowBytes;
};

const char *WriteFrom(std::FILE *file, PngError *err, const Image &image, bool oneBit,
                      std::vector<uint8_t> *packed, const PackedRows *source = nullptr) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, OnError, OnWarning);
  if (png == nullptr) return "cannot start the PNG writer";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "cannot start the PNG writer";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return err->message;
  }
  png_set_write_fn(png, file, WriteData, FlushData);
  if (source != nullptr) {
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), oneBit ? 1 : 8,
               image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t packedRow = (static_cast<size_t>(image.width) + 7) / 8;
  for (int y = 0; y < image.height; ++y) {
    if (source != nullptr) {
      const uint8_t *in = source->rows + static_cast<size_t>(y) * source->rowBytes;
      uint8_t *out = packed->data();
      for (size_t b = 0; b < packedRow; ++b) out[b] = static_cast<uint8_t>(~in[b]);
      png_write_row(png, out);
      continue;
    }
    const uint8_t *row = image.Row(y);
    if (oneBit) {
      // Gray 1-bit: a set bit is white, so a dot (non-zero) is a clear bit.
      uint8_t *out = packed->data();
      std::memset(out, 0, packedRow);
      for (int x = 0; x < image.width; ++x) {
        if (row[x] == 0) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      png_write_row(png, out);
    } else {
      png_write_row(png, row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return nullptr;
}

// Writers run on the plane threads of print, where an exception would end
// the program: running out of memory is a failed write like any other.
bool OutOfMemory(const std::string &path, std::string *error) {
  *error = path + ": out of memory while writing";
  return false;
}

bool Write(const std::string &path, const Image &image, bool oneBit, std::string *error) try {
  return WriteFileAtomically(
      path,
      [&](std::FILE *file, std::string *message) {
        PngError err{};
        std::vector<uint8_t> packed((static_cast<size_t>(image.width) + 7) / 8);
        const char *failure = WriteFrom(file, &err, image, oneBit, &packed);
        if (failure != nullptr) *message = path + ": " + failure;
        return failure == nullptr;
      },
      error);
} catch (const std::bad_alloc &) {
  return OutOfMemory(path, error);
}

}  // namespace

namespace {

bool ReadOpen(std::FILE *file, const std::string &name, Image *image, std::string *error, bool oneBit,
              const ImageBudget &budget) {
  // Read as a stream: a pipe or FIFO cannot seek, so nothing here does.
  uint8_t signature[8] = {};
  const size_t got = std::fread(signature, 1, 8, file);
  if (got != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    *error = name + ": not a PNG image";
    return false;
  }
  struct stat info{};
  const uint64_t fileBytes =
      fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  PngError err{};
  char detail[200];
  Image result;
  const char *failure = ReadInto(file, fileBytes, &err, &result.width, &result.height, &result.channels,
                                 &result.pixels, detail, sizeof detail, oneBit, budget);
  if (failure != nullptr) {
    *error = name + ": " + failure;
    return false;
  }
  *image = std::move(result);
  return true;
}

bool Read(const std::string &path, Image *image, std::string *error, bool oneBit, const ImageBudget &budget) {
  if (path == kStandardInput) return ReadOpen(stdin, "standard input", image, error, oneBit, budget);
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  const bool ok = ReadOpen(file, path, image, error, oneBit, budget);
  std::fclose(file);
  return ok;
}

}  // namespace

bool ReadPng(const std::string &path, Image *image, std::string *error, const ImageBudget &budget) {
  return Read(path, image, error, false, budget);
}

bool ReadBitPng(const std::string &path, Image *image, std::string *error, const ImageBudget &budget) {
  return Read(path, image, error, true, budget);
}

bool ReadPngStream(std::FILE *file, const std::string &name, Image *image, std::string *error,
                   const ImageBudget &budget) {
  return ReadOpen(file, name, image, error, false, budget);
}

bool ReadBitPngStream(std::FILE *file, const std::string &name, Image *image, std::string *error,
                      const ImageBudget &budget) {
  return ReadOpen(file, name, image, error, true, budget);
}

bool WritePng(const std::string &path, const Image &image, std::string *error) {
  return Write(path, image, false, error);
}

bool WriteBitPng(const std::string &path, const Image &dots, std::string *error) {
  return Write(path, dots, true, error);
}

bool WritePackedBitPng(const std::string &path, const uint8_t *rows, int width, int height,
                       int rowBytes, std::string *error) try {
  Image shape;  // only its size and channel count are read
  shape.width = width;
  shape.height = height;
  shape.channels = 1;
  const PackedRows source{rows, rowBytes};
  return WriteFileAtomically(
      path,
      [&](std::FILE *file, std::string *message) {
        PngError err{};
        std::vector<uint8_t> packed(static_cast<size_t>(rowBytes));
        const char *failure = WriteFrom(file, &err, shape, true, &packed, &source);
        if (failure != nullptr) *message = path + ": " + failure;
        return failure == nullptr;
      },
      error);
} catch (const std::bad_alloc &) {
  return OutOfMemory(path, error);
}

}  // namespace kohalf_tools
