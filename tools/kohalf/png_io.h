// png_io.h: reading and writing PNG files through libpng.
#ifndef KOHALF_TOOLS_KOHALF_PNG_IO_H_
#define KOHALF_TOOLS_KOHALF_PNG_IO_H_

#include <cstdio>
#include <string>

#include "tools/kohalf/image.h"
#include "tools/kohalf/limits.h"

namespace kohalf_tools {

// The input name that means standard input.
inline constexpr char kStandardInput[] = "-";

// Reads an 8-bit gray or RGB PNG, from a file, a pipe or FIFO (read as a
// stream, never seeked) or standard input (`-`). Anything else (palette,
// alpha, 16-bit, not a PNG, truncated) fails with a message that names the
// file, and so does an image past `budget`, refused from its header before
// any memory is taken for its pixels.
bool ReadPng(const std::string &path, Image *image, std::string *error, const ImageBudget &budget = {});

// Reads a 1-bit gray PNG such as a dot plane, one byte per pixel: 0 where
// the pixel is black (a dot), 255 where it is white.
bool ReadBitPng(const std::string &path, Image *image, std::string *error, const ImageBudget &budget = {});

// ReadPng and ReadBitPng from an open stream; messages name it `name`.
bool ReadPngStream(std::FILE *file, const std::string &name, Image *image, std::string *error,
                   const ImageBudget &budget = {});
bool ReadBitPngStream(std::FILE *file, const std::string &name, Image *image, std::string *error,
                      const ImageBudget &budget = {});

// Writes `image` (1 or 3 channels, 8 bits) atomically.
bool WritePng(const std::string &path, const Image &image, std::string *error);

// Writes a 1-bit gray PNG from one byte per pixel (non-zero: a dot, drawn
// black), atomically.
bool WriteBitPng(const std::string &path, const Image &dots, std::string *error);

// Writes a 1-bit gray PNG straight from packed dot rows (most significant
// bit first, a set bit a dot, drawn black; `rowBytes` apart), atomically.
// Fast compression: planes are large and mostly either empty or noise.
bool WritePackedBitPng(const std::string &path, const uint8_t *rows, int width, int height,
                       int rowBytes, std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PNG_IO_H_
