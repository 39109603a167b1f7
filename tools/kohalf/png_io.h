// png_io.h: reading and writing PNG files through libpng.
#ifndef KOHALF_TOOLS_KOHALF_PNG_IO_H_
#define KOHALF_TOOLS_KOHALF_PNG_IO_H_

#include <string>

#include "tools/kohalf/image.h"

namespace kohalf_tools {

// Reads an 8-bit gray or RGB PNG. Anything else (palette, alpha, 16-bit,
// not a PNG, truncated) fails with a message that names the file.
bool ReadPng(const std::string &path, Image *image, std::string *error);

// Reads a 1-bit gray PNG such as a dot plane, one byte per pixel: 0 where
// the pixel is black (a dot), 255 where it is white.
bool ReadBitPng(const std::string &path, Image *image, std::string *error);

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
