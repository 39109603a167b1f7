// decode_pnm.cc: the portable any-maps, P1 to P6, and PAM (P7) of black and
// white, gray and RGB tuples with or without alpha; samples of any maxval
// up to 65535 scaled to 8 bits with rounding. Only the first image of a
// file is read.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kohalf/decoders.h"

namespace kohalf_tools {
namespace {

// A forward cursor over bytes it does not own. The same type walks the file header, a single PAM
// header value and the ASCII samples of plain maps, and `at` stays where the last read stopped, so
// each read continues from the one before.
struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;

  bool Space(uint8_t c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  // Skips white space and comments (from # to the end of the line).
  void SkipSpace() {
    while (at < size) {
      if (data[at] == '#') {
        while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
      } else if (Space(data[at])) {
        ++at;
      } else {
        break;
      }
    }
  }
  // A decimal number up to `limit`.
  bool Number(uint32_t limit, uint32_t *value) {
    // Comments may therefore stand ahead of a number, in the header and among plain samples alike.
    // On success `at` is left on the byte after the last digit; on failure `*value` is untouched,
    // though `at` may have moved.
    SkipSpace();
    if (at >= size || data[at] < '0' || data[at] > '9') return false;
    uint64_t v = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9') {
      // The check on the next line runs after every digit, so `v` is at most `limit` before it is
      // multiplied and a long run of digits cannot overflow the 64 bits. With a limit of 255,
      // "256" fails at its third digit.
      v = v * 10 + (data[at++] - '0');
      if (v > limit) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
  }
  // One line of a PAM header, without its end.
  std::string_view Line() {
    const size_t start = at;
    while (at < size && data[at] != '\n') ++at;
    // The view points into the file's bytes without copying them, so it is valid just as long as
    // they are.
    std::string_view line(reinterpret_cast<const char *>(data) + start, at - start);
    // Steps over the newline; a last line without one leaves `at` at the end of the data.
    if (at < size) ++at;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
};

struct Header {
  uint32_t width = 0, height = 0, depth = 0, maxValue = 0;
  bool plain = false;   // ASCII samples
  bool bits = false;    // P1 and P4: 1 is black
  bool alpha = false;
  bool pam = false;
};

// Reads header lines up to ENDHDR and leaves the reader on the byte after that line, where the
// samples begin. Lines may come in any order, and a repeated WIDTH, HEIGHT, DEPTH or MAXVAL
// replaces the earlier value.
bool ReadPamHeader(Reader *r, Header *h, std::string *detail) {
  std::string tuple;
  bool hasWidth = false, hasHeight = false, hasDepth = false, hasMax = false;
  // Blank lines and comments count towards the limit too, so a file without ENDHDR is given up
  // after 1000 lines.
  for (int lines = 0; lines < 1000; ++lines) {
    if (r->at >= r->size) break;
    std::string_view line = r->Line();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t split = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, split);
    std::string_view value = split == std::string_view::npos ? std::string_view() : line.substr(split + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (key == "ENDHDR") {
      if (!hasWidth || !hasHeight || !hasDepth || !hasMax) {
        *detail = "damaged PAM: the header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
        return false;
      }
      // A tuple type is accepted together with its own depth, so past this point the depth is 1 to
      // 4 and `alpha` agrees with it. The _ALPHA lines set the flag and return true in one
      // expression.
      if (tuple == "BLACKANDWHITE" && h->depth == 1 && h->maxValue == 1) return true;
      if (tuple == "BLACKANDWHITE_ALPHA" && h->depth == 2 && h->maxValue == 1) return h->alpha = true;
      if (tuple == "GRAYSCALE" && h->depth == 1) return true;
      if (tuple == "GRAYSCALE_ALPHA" && h->depth == 2) return h->alpha = true;
      if (tuple == "RGB" && h->depth == 3) return true;
      if (tuple == "RGB_ALPHA" && h->depth == 4) return h->alpha = true;
      *detail = "unsupported PAM: TUPLTYPE '" + tuple + "' of depth " + std::to_string(h->depth) +
                " (BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms are read)";
      return false;
    }
    uint32_t *target = key == "WIDTH" ? &h->width : key == "HEIGHT" ? &h->height
                     : key == "DEPTH" ? &h->depth : key == "MAXVAL" ? &h->maxValue : nullptr;
    if (target != nullptr) {
      Reader number{reinterpret_cast<const uint8_t *>(value.data()), value.size()};
      // Zero is refused here, and so is anything left after the digits: "12x" stops the reader at
      // 2 of 3 bytes. An empty value fails inside Number.
      if (!number.Number(key == "MAXVAL" ? 65535 : 1u << 30, target) || number.at != value.size() || *target == 0) {
        *detail = "damaged PAM: bad " + std::string(key) + " '" + std::string(value) + "'";
        return false;
      }
      (key == "WIDTH" ? hasWidth : key == "HEIGHT" ? hasHeight : key == "DEPTH" ? hasDepth : hasMax) = true;
    } else if (key == "TUPLTYPE") {
      // Several TUPLTYPE lines are joined with a space, giving a name that matches none of the
      // accepted types. Each line adds at most 64 characters to the error message.
      if (!tuple.empty()) tuple += ' ';
      tuple += std::string(value.substr(0, 64));
    } else {
      *detail = "damaged PAM: unknown header line '" + std::string(key.substr(0, 32)) + "'";
      return false;
    }
  }
  *detail = "damaged PAM: the header has no ENDHDR";
  return false;
}

}  // namespace

// Expects data that begins with the two magic bytes, P and a digit from 1 to 7: the digit is read
// here with no check of size or range. When `file` is given it must own the memory `data` points
// into, because the image may keep a view of it.
bool DecodePnm(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
               std::string *detail, const std::shared_ptr<const uint8_t> &file) {
  Reader r{data, size, 2};
  Header h;
  const char kind = static_cast<char>(data[1]);
  const char *name = kind == '7' ? "PAM" : "PNM";
  const std::string damaged = std::string("damaged ") + name + ": ";
  if (kind == '7') {
    h.pam = true;
    // The line end is checked but not consumed; ReadPamHeader then sees the rest of the magic's
    // line as an empty line and skips it.
    if (r.at >= size || (data[r.at] != '\n' && data[r.at] != '\r')) {
      *detail = "not an image kohalf reads (PNG, JPEG, TIFF, PNM/PAM, WebP)";
      return false;
    }
    if (!ReadPamHeader(&r, &h, detail)) return false;
  } else {
    h.plain = kind <= '3';
    h.bits = kind == '1' || kind == '4';
    h.depth = kind == '3' || kind == '6' ? 3 : 1;
    if (r.at >= size || !r.Space(data[r.at])) {
      *detail = "not an image kohalf reads (PNG, JPEG, TIFF, PNM/PAM, WebP)";
      return false;
    }
    if (!r.Number(1u << 30, &h.width) || !r.Number(1u << 30, &h.height) || h.width == 0 || h.height == 0) {
      *detail = damaged + "bad width or height in the header";
      return false;
    }
    // Bit maps have no maxval field, so 1 is kept and the test below skips reading a number for
    // them.
    h.maxValue = 1;
    if (!h.bits && (!r.Number(65535, &h.maxValue) || h.maxValue == 0)) {
      *detail = damaged + "bad maxval in the header (1..65535)";
      return false;
    }
    // One white-space byte ends the header of a binary map.
    if (!h.plain) {
      if (r.at >= size || !r.Space(data[r.at])) {
        *detail = damaged + "no space after the header";
        return false;
      }
      // Exactly one byte is skipped: the next may be a sample whose value happens to be that of a
      // space.
      ++r.at;
    }
  }
  if (h.width > 65535 || h.height > 65535) {
    *detail = "image of " + std::to_string(h.width) + "x" + std::to_string(h.height) +
              " pixels is too large (at most 65535 a side)";
    return false;
  }
  // With sides of at most 65535 and a depth of at most 4, these products and the byte counts below
  // fit easily in 64 bits.
  const uint64_t pixels = uint64_t{h.width} * h.height;
  const uint64_t samples = pixels * h.depth;
  // Refused from its size before its pixels are allocated: a binary map
  // holds every sample, a plain one at least two bytes for each.
  const uint64_t left = size - r.at;
  // A plain sample takes a digit and a separator, the last one no separator: four P2 samples need
  // at least 7 bytes. P4 rows are padded to whole bytes, so a row 10 pixels wide takes 2. For
  // plain maps this is a lower bound, and the reading loop still checks for the end.
  const uint64_t needed = h.plain ? samples * (h.bits ? 1 : 2) - 1
                        : h.bits ? uint64_t{(h.width + 7) / 8} * h.height
                                 : samples * (h.maxValue > 255 ? 2 : 1);
  if (left < needed) {
    *detail = damaged + "the file ends early (" + std::to_string(left) + " bytes of pixels, " +
              std::to_string(needed) + " needed)";
    return false;
  }
  char message[200];
  if (!CheckImageBudget(h.width, h.height, static_cast<int>(h.depth), budget, message, sizeof message)) {
    *detail = message;
    return false;
  }
  if (!h.plain && !h.bits && h.maxValue == 255 && !h.alpha && file != nullptr) {
    // The samples as they are, read in place from the mapped file.
    image->pixels.clear();
    // The pointer aliases `file`: it addresses the first sample but shares ownership of the whole
    // mapping, which stays alive as long as the view does.
    image->view = std::shared_ptr<const uint8_t>(file, data + r.at);
  } else if (!h.plain && !h.bits && h.maxValue == 255) {
    // The samples as they are, copied in one pass (no zeroing first).
    try {
      // The length test above guarantees that all `samples` bytes are there to copy.
      image->pixels.assign(data + r.at, data + r.at + samples);
    } catch (const std::bad_alloc &) {
      *detail = "image does not fit in memory";
      return false;
    }
  } else if (!AllocatePixels(&image->pixels, samples)) {
    *detail = "image does not fit in memory";
    return false;
  }
  // `pixels` is empty when a view was made, but that case falls into the branch below that writes
  // nothing.
  uint8_t *out = image->pixels.data();
  if (h.bits && !h.plain) {
    for (uint32_t y = 0; y < h.height; ++y) {
      const uint8_t *row = data + r.at + size_t{(h.width + 7) / 8} * y;
      // The leftmost pixel is the highest bit. Pixel 10 is in byte 1, shifted down by 7 - 2 = 5. A
      // set bit is black, hence 0.
      for (uint32_t x = 0; x < h.width; ++x) *out++ = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    }
  } else if (!h.plain && h.maxValue == 255) {
    // copied above
  } else if (!h.plain) {
    // Samples scaled through a table of every value up to maxval (at most
    // 64 KiB), a sample over maxval refused.
    std::vector<uint8_t> scaled;
    if (!AllocatePixels(&scaled, size_t{h.maxValue} + 1)) {
      *detail = "image does not fit in memory";
      return false;
    }
    // PAM's BLACKANDWHITE comes through here as well, with maxval 1 and a byte for each sample; it
    // does not set `bits`, so its 1 is the light value, unlike in P1 and P4.
    for (uint32_t v = 0; v <= h.maxValue; ++v) scaled[v] = ScaleTo8(v, h.maxValue);
    const uint8_t *in = data + r.at;
    const bool wide = h.maxValue > 255;
    for (uint64_t i = 0; i < samples; ++i) {
      // Two-byte samples have the high byte first: bytes 1 and 2 make 258.
      const uint32_t v = wide ? uint32_t{in[2 * i]} << 8 | in[2 * i + 1] : in[i];
      // Must come before the lookup, since the table ends at maxval.
      if (v > h.maxValue) {
        *detail = damaged + "a sample is over the maxval " + std::to_string(h.maxValue);
        return false;
      }
      out[i] = scaled[v];
    }
  } else {
    for (uint64_t i = 0; i < samples; ++i) {
      uint32_t v = 0;
      if (h.bits) {
        // P1: the digits 0 and 1, spaces optional between them.
        r.SkipSpace();
        if (r.at >= size || (data[r.at] != '0' && data[r.at] != '1')) {
          *detail = damaged + "a pixel is not 0 or 1";
          return false;
        }
        *out++ = data[r.at++] == '1' ? 0 : 255;
        // P1 cannot go through Number, which would take "1011" as one number instead of four
        // pixels.
        continue;
      }
      if (!r.Number(h.maxValue, &v)) {
        *detail = damaged + "a sample is missing or over the maxval " + std::to_string(h.maxValue);
        return false;
      }
      *out++ = ScaleTo8(v, h.maxValue);
    }
  }
  image->format = name;
  image->width = static_cast<int>(h.width);
  image->height = static_cast<int>(h.height);
  image->space = h.depth >= 3 ? SourceSpace::kRgb : SourceSpace::kGray;
  image->hasAlpha = h.alpha;
  return true;
}

}  // namespace kohalf_tools
