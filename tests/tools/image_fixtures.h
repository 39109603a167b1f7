// image_fixtures.h: small image files of every format kohalf reads, written
// at run time through the same libraries the readers use (PNM by hand), for
// the reader's tests and the fuzzer's seeds. Each writer returns the file's
// bytes, empty when the library refused.
#ifndef KOHALF_TESTS_TOOLS_IMAGE_FIXTURES_H_
#define KOHALF_TESTS_TOOLS_IMAGE_FIXTURES_H_

#include <png.h>
#include <stdlib.h>
#include <unistd.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kohalf_fixtures {

using Bytes = std::vector<uint8_t>;

// A pattern of `samples` interleaved samples a pixel, different in every
// sample of a small image.
inline Bytes Pattern(int width, int height, int samples, int seed = 0) {
  Bytes out(static_cast<size_t>(width) * height * samples);
  // The value wraps at 256. With three samples and seed 0 the first pixel is 0, 37, 74 and the
  // second starts at 3 * 37 + 11 = 122; a seed shifts the whole pattern by 101 a step.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 37 + seed * 101 + (i / samples) * 11);
  return out;
}

// A smooth picture for the lossy formats: gradients, no edges.
inline Bytes Smooth(int width, int height, int samples) {
  Bytes out(static_cast<size_t>(width) * height * samples);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < samples; ++c) {
        // Integer steps: each channel starts 30 higher, x adds less than 80 and y less than 60.
        // The last sample of a 7 x 5 RGB picture is 60 + 60 + 68 + 48 = 236, which still fits a
        // byte.
        out[(static_cast<size_t>(y) * width + x) * samples + c] =
            static_cast<uint8_t>(60 + c * 30 + x * 80 / width + y * 60 / height);
      }
    }
  }
  return out;
}

// An ICC profile as readers see it: a v4 display-class RGB header, no tags,
// `size` bytes long (past 65519, a JPEG spreads it over two markers).
inline Bytes Profile(size_t size = 200, const char *space = "RGB ") {
  // Header fields not set below stay zero. The fixed writes reach byte 79, so `size` must be at
  // least 80.
  Bytes p(size, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // ICC numbers are big-endian: the highest byte goes first.
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put32(0, static_cast<uint32_t>(size));
  put32(8, 0x04300000);
  std::memcpy(&p[12], "mntr", 4);
  // Exactly four bytes are copied, so a shorter space name needs its padding, as in "RGB ".
  std::memcpy(&p[16], space, 4);
  std::memcpy(&p[20], "XYZ ", 4);
  std::memcpy(&p[36], "acsp", 4);
  // Fixed point with 16 fraction bits: 0xF6D6 / 65536 = 0.9642, then 1.0 and 0.8249 for Y and Z.
  put32(68, 0x0000F6D6);  // D50
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  // Bytes 128 to 131 stay zero and are the tag count, so this filler belongs to no tag.
  for (size_t i = 132; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7);
  return p;
}

// A TIFF-structured EXIF block whose first directory holds Orientation.
inline Bytes ExifBlock(int orientation, bool bigEndian) {
  Bytes e;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // The value 42 in two bytes becomes 00 2A in big-endian order and 2A 00 in little-endian
      // order.
      e.push_back(static_cast<uint8_t>(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    }
  };
  e.push_back(bigEndian ? 'M' : 'I');
  e.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  // The first directory starts at offset 8, right behind this header.
  put(8, 4);
  put(2, 2);  // two entries: a resolution unit first, then the orientation
  // An entry is tag, type 3 (a 16-bit number), count 1 and a four-byte value field. A short value
  // sits at the front of that field in either byte order, so the two padding bytes come after it.
  put(0x0128, 2), put(3, 2), put(1, 4), put(2, 2), put(0, 2);
  put(0x0112, 2), put(3, 2), put(1, 4), put(static_cast<uint32_t>(orientation), 2), put(0, 2);
  // Offset 0 ends the chain of directories. The block is 8 + 2 + 2 * 12 + 4 = 38 bytes long.
  put(0, 4);
  return e;
}

// --- PNG --------------------------------------------------------------------

struct PngSpec {
  int width = 7, height = 5;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  Bytes rows{};                    // packed rows as PNG stores them (16-bit big-endian)
  std::vector<png_color> palette{};
  Bytes trnsAlpha{};               // palette alpha
  // Zero is a valid gray value (black), so -1 means no chunk.
  int trnsGray = -1;             // gray tRNS value
  Bytes icc{};
  bool srgb = false;
  double gamma = 0;              // gAMA when not 0
  bool chrm = false;
  Bytes exif{};
};

namespace detail {
// libpng hands over the file in pieces; each is appended to the vector that WritePngInto
// registered as the I/O pointer.
inline void PngToVector(png_structp png, png_bytep data, png_size_t size) {
  auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
// The vector needs no flushing, but the function must exist: given a null one, libpng falls back
// to its own, which treats the I/O pointer as a FILE.
inline void PngFlush(png_structp) {}
// Returns false when libpng reports an error, and `out` may then hold part of a file. The vectors
// belong to WritePng because an error jumps out with longjmp, which must not skip a destructor.
inline bool WritePngInto(const PngSpec &s, Bytes *out, png_bytep *rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng's default error handler jumps back here. `png` and `info` are not changed after this
  // point, so both still have their values for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngToVector, PngFlush);
  // The header comes before the other settings because libpng checks the palette against its color
  // type and depth. The calls down to png_write_info only fill in `info`; that call writes the
  // chunks.
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trnsAlpha.empty()) {
    png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
  }
  if (s.trnsGray >= 0) {
    png_color_16 gray{};
    gray.gray = static_cast<png_uint_16>(s.trnsGray);
    png_set_tRNS(png, info, nullptr, 0, &gray);
  }
  if (!s.icc.empty()) png_set_iCCP(png, info, "test", 0, s.icc.data(), static_cast<png_uint_32>(s.icc.size()));
  if (s.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (s.gamma != 0) png_set_gAMA(png, info, s.gamma);
  // White point, red, green and blue as x, y pairs: the sRGB primaries with a D65 white.
  if (s.chrm) png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
  if (!s.exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(s.exif.size()), const_cast<png_bytep>(s.exif.data()));
  png_write_info(png, info);
  // Takes whole rows for interlaced images too and makes the Adam7 passes itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace detail

inline Bytes WritePng(const PngSpec &s) {
  // The row length follows from the data, whatever the depth: 105 bytes in 5 rows give 21 a row.
  // `rows` must hold exactly `height` equal rows, and `height` must not be 0.
  const size_t rowBytes = s.rows.size() / s.height;
  std::vector<png_bytep> rows(s.height);
  for (int y = 0; y < s.height; ++y) rows[y] = const_cast<png_bytep>(s.rows.data()) + y * rowBytes;
  Bytes out;
  if (!detail::WritePngInto(s, &out, rows.data())) out.clear();
  return out;
}

// --- JPEG -------------------------------------------------------------------

struct JpegSpec {
  int width = 7, height = 5;
  J_COLOR_SPACE space = JCS_RGB;  // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK (stored Adobe-style)
  bool progressive = false;
  bool ycck = false;              // CMYK stored as YCCK
  int quality = 95;
  Bytes samples{};                  // width x height x components
  Bytes exif{};                     // the TIFF block, "Exif\0\0" put in front here
  Bytes icc{};
  Bytes app2{};                   // one APP2 marker's contents as they are
};

namespace detail {
// `manager` must stay the first member: libjpeg only keeps a pointer to it, and JpegFailExit casts
// that pointer back to the whole struct.
struct JpegFail {
  jpeg_error_mgr manager;
  jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default one ends the process. This one
// jumps back into WriteJpegInto.
inline void JpegFailExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFail *>(cinfo->err)->jump, 1); }
inline bool WriteJpegInto(const JpegSpec &s, jpeg_compress_struct *cinfo, JpegFail *fail, unsigned char **buffer,
                          unsigned long *size) {
  // The error handler is in place before jpeg_create_compress, since creating the object can
  // already fail through it.
  cinfo->err = jpeg_std_error(&fail->manager);
  fail->manager.error_exit = JpegFailExit;
  if (setjmp(fail->jump)) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, buffer, size);
  cinfo->image_width = s.width;
  cinfo->image_height = s.height;
  cinfo->input_components = s.space == JCS_GRAYSCALE ? 1 : s.space == JCS_CMYK ? 4 : 3;
  cinfo->in_color_space = s.space;
  // The defaults depend on in_color_space, so that is set first. They also choose the stored color
  // space, so the YCCK override has to follow them.
  jpeg_set_defaults(cinfo);
  if (s.ycck) jpeg_set_colorspace(cinfo, JCS_YCCK);
  jpeg_set_quality(cinfo, s.quality, TRUE);
  // No chroma subsampling: the test pictures are 7 pixels wide.
  for (int c = 0; c < cinfo->num_components; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
  if (s.progressive) jpeg_simple_progression(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  // Extra markers are only accepted between jpeg_start_compress and the first scanline.
  if (!s.exif.empty()) {
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), s.exif.begin(), s.exif.end());
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  if (!s.icc.empty()) jpeg_write_icc_profile(cinfo, s.icc.data(), static_cast<unsigned>(s.icc.size()));
  if (!s.app2.empty()) jpeg_write_marker(cinfo, JPEG_APP0 + 2, s.app2.data(), static_cast<unsigned>(s.app2.size()));
  const int stride = s.width * cinfo->input_components;
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the next row.
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(s.samples.data()) + cinfo->next_scanline * stride;
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}
}  // namespace detail

inline Bytes WriteJpeg(const JpegSpec &s) {
  jpeg_compress_struct cinfo{};
  detail::JpegFail fail{};
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  Bytes out;
  // Buffer and size are final only after jpeg_finish_compress, so they are copied on success
  // alone; a failure leaves `out` empty.
  if (detail::WriteJpegInto(s, &cinfo, &fail, &buffer, &size)) out.assign(buffer, buffer + size);
  // jpeg_mem_dest allocates with malloc and leaves the freeing to its caller.
  std::free(buffer);
  return out;
}

// --- TIFF -------------------------------------------------------------------

struct TiffSpec {
  int width = 7, height = 5;
  int samples = 3, bits = 8;
  int photometric = PHOTOMETRIC_RGB;
  int extra = -1;               // EXTRASAMPLE_* of one extra sample, -1 none
  bool separate = false;        // PLANARCONFIG_SEPARATE
  int tile = 0;                 // tile side (16, 32...), 0 strips
  int compression = COMPRESSION_NONE;
  // Valid TIFF orientations run from 1 to 8, which leaves 0 free to mean none.
  int orientation = 0;          // written when not 0
  Bytes data{};                   // samples interleaved, 16-bit ones native-endian; 1, 2 and
                                  // 4-bit ones a byte each (packed when written; strips only)
  std::vector<uint16_t> colormap{};  // 3 x 2^bits entries for a palette
  Bytes icc{};
};

inline Bytes ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes WriteTiff(const TiffSpec &s) {
  // mkstemp writes the final name over the X's, so this must be a writable array.
  char path[] = "/tmp/kohalf-fixture-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  // Only the reserved name is needed: TIFFOpen opens the file again by path.
  close(fd);
  // This setting is global: libtiff warnings stay off for the rest of the process.
  TIFFSetWarningHandler(nullptr);
  TIFF *tif = TIFFOpen(path, "w");
  Bytes out;
  if (tif != nullptr) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // The JPEG tags exist only once the compression is set. With JPEGCOLORMODE_RGB the caller
    // supplies RGB samples and libtiff converts them to YCbCr.
    if (s.compression == COMPRESSION_JPEG && s.photometric == PHOTOMETRIC_YCBCR) {
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
      TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    // `samples` already counts the extra one: RGB with alpha is samples = 4 with one extra sample.
    if (s.extra >= 0) {
      const uint16_t kind = static_cast<uint16_t>(s.extra);
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (s.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    if (!s.colormap.empty()) {
      // All reds come first, then all greens, then all blues. A 4-bit palette has 48 entries, so n
      // = 16; libtiff reads 2^bits from each pointer.
      const size_t n = s.colormap.size() / 3;
      TIFFSetField(tif, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n, s.colormap.data() + 2 * n);
    }
    if (!s.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(s.icc.size()), s.icc.data());
    // Becomes 0 below 8 bits, which is why the packed branch does not use sampleAt.
    const int bytes = s.bits / 8;
    const int planes = s.separate ? s.samples : 1;
    const int perPixel = s.separate ? 1 : s.samples;
    // Copies one sample out of the interleaved data. For separate planes the plane number picks
    // the sample, otherwise `k` does: 16-bit RGB, x = 2, y = 0, plane 1 starts at byte (2 * 3 + 1)
    // * 2 = 14.
    auto sampleAt = [&](int x, int y, int plane, int k, uint8_t *to) {
      const size_t from = ((static_cast<size_t>(y) * s.width + x) * s.samples + (s.separate ? plane : k)) * bytes;
      std::memcpy(to, s.data.data() + from, bytes);
    };
    bool ok = true;
    if (s.tile > 0) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
      Bytes tile(static_cast<size_t>(TIFFTileSize(tif)));
      for (int p = 0; p < planes; ++p) {
        for (int ty = 0; ty < s.height; ty += s.tile) {
          for (int tx = 0; tx < s.width; tx += s.tile) {
            // Tiles at the right and bottom edges are filled only in part; clearing keeps the
            // previous tile's samples out of the padding.
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = ty; y < std::min(ty + s.tile, s.height); ++y) {
              for (int x = tx; x < std::min(tx + s.tile, s.width); ++x) {
                for (int k = 0; k < perPixel; ++k) {
                  // Rows inside the buffer are a full tile apart, even where the image ends
                  // earlier.
                  sampleAt(x, y, p, k, &tile[(((y - ty) * s.tile + (x - tx)) * perPixel + k) * bytes]);
                }
              }
            }
            // After one failed write `ok` stays false and the remaining writes are skipped.
            ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) >= 0;
          }
        }
      }
    } else if (s.bits < 8) {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
      const int values = s.width * s.samples;
      // Rounded up, since each row starts on a new byte: seven 4-bit samples take 28 bits, so 4
      // bytes.
      Bytes line((static_cast<size_t>(values) * s.bits + 7) / 8);
      for (int y = 0; y < s.height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (int i = 0; i < values; ++i) {
          const int bit = i * s.bits;  // the first sample in the top bits
          // With 2-bit samples, i = 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. The
          // bits are OR-ed in, so the line must be cleared first and each sample must fit its
          // depth.
          line[bit / 8] |= static_cast<uint8_t>(s.data[static_cast<size_t>(y) * values + i] << (8 - s.bits - bit % 8));
        }
        ok = ok && TIFFWriteScanline(tif, line.data(), y, 0) >= 0;
      }
    } else {
      // JPEG codes blocks of 8 rows, so its strips need a multiple of 8; otherwise 2 rows a strip
      // split a 5-row image into three strips.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 8 : 2);
      Bytes line(static_cast<size_t>(s.width) * perPixel * bytes);
      for (int p = 0; p < planes; ++p) {
        for (int y = 0; y < s.height; ++y) {
          for (int x = 0; x < s.width; ++x) {
            for (int k = 0; k < perPixel; ++k) sampleAt(x, y, p, k, &line[(x * perPixel + k) * bytes]);
          }
          ok = ok && TIFFWriteScanline(tif, line.data(), y, static_cast<uint16_t>(p)) >= 0;
        }
      }
    }
    // Closing writes the directory, so the file can be read back only after this.
    TIFFClose(tif);
    if (ok) out = ReadWhole(path);
  }
  std::remove(path);
  return out;
}

// --- WebP -------------------------------------------------------------------

// Lossless unless `quality` is given; 3 or 4 samples a pixel; an ICCP and
// an EXIF chunk when given.
inline Bytes WriteWebp(int width, int height, int samples, const Bytes &pixels, int quality = -1,
                       const Bytes &icc = {}, const Bytes &exif = {}) {
  uint8_t *encoded = nullptr;
  size_t size = 0;
  const int stride = width * samples;
  if (quality < 0) {
    // The simple lossless call may change the color of fully transparent pixels, so only pixels
    // with some alpha are sure to come back exactly.
    size = samples == 4 ? WebPEncodeLosslessRGBA(pixels.data(), width, height, stride, &encoded)
                        : WebPEncodeLosslessRGB(pixels.data(), width, height, stride, &encoded);
  } else {
    size = samples == 4 ? WebPEncodeRGBA(pixels.data(), width, height, stride, static_cast<float>(quality), &encoded)
                        : WebPEncodeRGB(pixels.data(), width, height, stride, static_cast<float>(quality), &encoded);
  }
  // The encoders return size 0 on failure, which makes `out` empty.
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  if ((icc.empty() && exif.empty()) || out.empty()) return out;
  WebPMux *mux = WebPMuxNew();
  const WebPData image{out.data(), out.size()}, profile{icc.data(), icc.size()}, metadata{exif.data(), exif.size()};
  WebPData assembled{nullptr, 0};
  Bytes result;
  // The chain stops at the first step that fails, and `result` then stays empty instead of holding
  // a file without its metadata.
  if (WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
      (icc.empty() || WebPMuxSetChunk(mux, "ICCP", &profile, 1) == WEBP_MUX_OK) &&
      (exif.empty() || WebPMuxSetChunk(mux, "EXIF", &metadata, 1) == WEBP_MUX_OK) &&
      WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) {
    result.assign(assembled.bytes, assembled.bytes + assembled.size);
  }
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return result;
}

// --- PNM --------------------------------------------------------------------

inline Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }
// A literal whole, zero bytes in it included.
template <size_t N>
Bytes Text(const char (&text)[N]) {
  // N counts the literal's closing zero, which is dropped: "a\0b" has N = 4 and gives 3 bytes. A
  // std::string made from the literal would end at the first zero.
  return Bytes(text, text + N - 1);
}

// `a` is a copy, so the caller's own bytes stay as they are and calls can be nested.
inline Bytes Concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace kohalf_fixtures

#endif  // KOHALF_TESTS_TOOLS_IMAGE_FIXTURES_H_
