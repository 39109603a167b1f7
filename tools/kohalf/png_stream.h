// png_stream.h: a PNG written row by row to a file, for outputs too large
// to hold whole (dot planes) or made while a page streams (the proof).
#ifndef KOHALF_TOOLS_KOHALF_PNG_STREAM_H_
#define KOHALF_TOOLS_KOHALF_PNG_STREAM_H_

#include <cstdint>
#include <memory>
#include <string>

namespace kohalf_tools {

struct PngStreamShape {
  int width = 0, height = 0;
  int bitDepth = 8;                      // 1 (gray only) or 8
  int channels = 1;                      // 1 gray, 3 RGB
  int resolutionX = 0, resolutionY = 0;  // dots per inch for pHYs; 0: no pHYs
  // Deflate settings: zlib's level and strategy (Z_DEFAULT_STRATEGY,
  // Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE) and the PNG row filter (a
  // PNG_FILTER_* bit or PNG_ALL_FILTERS).
  int level = 1;
  int strategy = 0;
  int filter = 0x08;  // PNG_FILTER_NONE
};

class PngStreamWriter {
 public:
  // Creates `path` (replacing what is there) and writes the header. Null
  // with a message naming the file and the reason.
  static std::unique_ptr<PngStreamWriter> Open(const std::string &path, const PngStreamShape &shape,
                                               std::string *error);
  ~PngStreamWriter();  // closes the file, complete or not
  PngStreamWriter(const PngStreamWriter &) = delete;
  PngStreamWriter &operator=(const PngStreamWriter &) = delete;

  // The deflate strategy from here on; only before the first row.
  void SetStrategy(int strategy);
  // One row in the PNG's own layout (for 1-bit, a set bit is white).
  bool WriteRow(const uint8_t *row, std::string *error);
  // After the last row: the end of the image written, flushed and synced.
  bool Finish(std::string *error);

  struct State;

 private:
  explicit PngStreamWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Dots per inch in the dots per metre that pHYs records, rounded.
inline uint32_t DotsPerMetre(int dotsPerInch) {
  return static_cast<uint32_t>((static_cast<uint64_t>(dotsPerInch) * 10000 + 127) / 254);
}

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PNG_STREAM_H_
