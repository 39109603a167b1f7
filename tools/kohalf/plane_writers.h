// plane_writers.h: dot planes and proofs written as their rows leave the
// engine, so no writer holds a whole page.
//
// A plane writer takes packed rows (most significant bit first, a set bit a
// dot, (width + 7) / 8 bytes a row), top to bottom, and writes them to one
// file in the chosen format with the dot resolution recorded: PNG (1-bit
// gray, dots black, a pHYs chunk in dots per metre), PBM (P4) or TIFF
// (1-bit, CCITT Group 4, resolution tags). Finish flushes and syncs the
// file; a writer destroyed unfinished leaves a partial file for the caller
// to remove (the run's output set removes it).
#ifndef KOHALF_TOOLS_KOHALF_PLANE_WRITERS_H_
#define KOHALF_TOOLS_KOHALF_PLANE_WRITERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kohalf_tools {

enum class PlaneFormat { kPng, kPbm, kTiff };

// "png", "pbm", "tiff": the --format word and the file extension.
const char *PlaneFormatName(PlaneFormat format);
bool ParsePlaneFormat(const std::string &word, PlaneFormat *format);

struct PlaneFileInfo {
  int width = 0, height = 0;               // dots
  int resolutionX = 0, resolutionY = 0;    // dots per inch
};

class PlaneWriter {
 public:
  virtual ~PlaneWriter() = default;
  // `count` rows starting at `rows`, `stride` bytes apart. False with a
  // message naming the file and the system's reason.
  virtual bool WriteRows(const uint8_t *rows, size_t stride, int count, std::string *error) = 0;
  // After the last of the info's rows.
  virtual bool Finish(std::string *error) = 0;
};

// Null with a message when the file cannot be made.
std::unique_ptr<PlaneWriter> OpenPlaneWriter(PlaneFormat format, const std::string &path,
                                             const PlaneFileInfo &info, std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PLANE_WRITERS_H_
