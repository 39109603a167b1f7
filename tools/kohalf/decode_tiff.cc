// decode_tiff.cc: TIFF through libtiff, from memory (libtiff seeks, so a
// pipe is read whole first). The first image of the file: 8- and 16-bit
// gray (black or white at zero), RGB, palette and CMYK, in strips or tiles,
// contiguous or in separate planes, any compression libtiff reads, an
// alpha sample (associated alpha divided out); other kinds (YCbCr, CIE Lab,
// 1, 2 and 4-bit samples) through libtiff's RGBA reader, gray staying gray. libtiff's errors
// and warnings go to this reader's handlers, never to standard error.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/kohalf/decoders.h"

namespace kohalf_tools {
namespace {

// The handle libtiff passes back to the procedures below. It borrows the bytes, and `at` may lie
// past the end after a seek.
struct MemoryFile {
  const uint8_t *data;
  toff_t size;
  toff_t at;
};

// Gives fewer bytes than asked near the end and 0 at or past it, which libtiff sees as a short
// read. The comparison of `at` with `size` comes before the subtraction because the offsets are
// unsigned and would wrap.
tmsize_t ReadProc(thandle_t handle, void *out, tmsize_t count) {
  auto *file = static_cast<MemoryFile *>(handle);
  if (count < 0) return -1;
  const toff_t left = file->at < file->size ? file->size - file->at : 0;
  const toff_t n = std::min<toff_t>(left, static_cast<toff_t>(count));
  if (n > 0) std::memcpy(out, file->data + file->at, n);
  file->at += n;
  return static_cast<tmsize_t>(n);
}
// The file is opened for reading, so any write is answered with failure.
tmsize_t WriteProc(thandle_t, void *, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto *file = static_cast<MemoryFile *>(handle);
  toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->size : 0;
  // A sum that would wrap around 64 bits is refused and the position stays as it was. A position
  // beyond the end is accepted; ReadProc then returns nothing.
  if (offset > ~toff_t{0} - base) return static_cast<toff_t>(-1);
  file->at = base + offset;
  return file->at;
}
// Nothing to release: the bytes belong to the caller of DecodeTiff.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile *>(handle)->size; }
// Reports that no mapping is available, so libtiff fetches its data through ReadProc.
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

// The first error libtiff reports.
struct TiffMessages {
  std::string error;
};

int OnError(TIFF *, void *user, const char *module, const char *format, va_list args) {
  auto *messages = static_cast<TiffMessages *>(user);
  // Later errors are dropped, so the message shown to the user is the one that came first.
  if (messages->error.empty()) {
    char text[300];
    std::vsnprintf(text, sizeof text, format, args);
    messages->error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  }
  // A nonzero result tells libtiff the message has been handled, which keeps it from also calling
  // its global handler.
  return 1;
}
int OnWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// What Decode learns from the tags, and all that the reading functions need to know of the pixel
// format. `samples` counts every stored sample of a pixel, including extra ones that are neither
// color nor alpha. `colors` is 0 for kinds that the direct path cannot take.
struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  int colors = 0;      // color samples a pixel: 1, 3 or 4
  int alpha = -1;      // index of the alpha sample, -1 when none
  bool associated = false;
};

// Prefers libtiff's own first error and uses `fallback` when it reported none.
std::string Damaged(const TiffMessages &messages, const char *fallback) {
  return "damaged TIFF: " + (messages.error.empty() ? std::string(fallback) : messages.error);
}

// Takes one decoded block (a strip's row or a tile) of plane `plane` into
// `samples`, the image's samples at 8 bits, interleaved.
void Store(const Layout &l, const uint8_t *block, uint32_t x0, uint32_t y0, uint32_t blockWidth, uint32_t blockRows,
           int plane, std::vector<uint8_t> *samples) {
  // In separate planes a block carries one sample a pixel, and `plane` says which.
  const int perPixel = l.planar == PLANARCONFIG_CONTIG ? l.samples : 1;
  // Tiles at the right and bottom edges reach past the image, and the padding is cut off here: at
  // x0 = 96 in an image 100 wide, 4 columns of a 16-wide tile are kept. x0 and y0 must lie inside
  // the image, or the unsigned subtraction would wrap.
  const uint32_t columns = std::min(blockWidth, l.width - x0);
  const uint32_t rows = std::min(blockRows, l.height - y0);
  // The step between rows uses the full block width, not the clipped one, since the padding is
  // present in the block.
  const size_t blockRowSamples = static_cast<size_t>(blockWidth) * perPixel;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < columns; ++x) {
      for (int s = 0; s < perPixel; ++s) {
        const size_t from = y * blockRowSamples + static_cast<size_t>(x) * perPixel + s;
        uint8_t v;
        if (l.bits == 16) {
          uint16_t wide;
          // Copied by memcpy because the byte buffer promises no alignment for 16-bit access.
          // libtiff has already put the samples in the machine's byte order.
          std::memcpy(&wide, block + 2 * from, 2);
          v = ScaleTo8(wide, 65535);
        } else {
          v = block[from];
        }
        // Separate planes are interleaved here: in an RGB image plane 2 fills the third sample of
        // each pixel. A contiguous image with a single sample also has perPixel 1, and its plane
        // is 0.
        const size_t to = ((static_cast<size_t>(y0) + y) * l.width + x0 + x) * l.samples + (perPixel == 1 ? plane : s);
        (*samples)[to] = v;
      }
    }
  }
}

// Fills `samples`, which the caller has sized to width * height * l.samples, one tile or row at a
// time. Separate planes take one full pass over the image each.
bool ReadSamples(TIFF *tif, const Layout &l, const TiffMessages &messages, std::vector<uint8_t> *samples,
                 std::string *detail) {
  const int planes = l.planar == PLANARCONFIG_CONTIG ? 1 : l.samples;
  std::vector<uint8_t> block;
  if (TIFFIsTiled(tif)) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    // Tiles are multiples of 16 and need not be larger than the image.
    if (tileWidth == 0 || tileHeight == 0 || tileWidth > std::max<uint32_t>(l.width, 16) + 15 ||
        tileHeight > std::max<uint32_t>(l.height, 16) + 15) {
      *detail = "damaged TIFF: tiles of " + std::to_string(tileWidth) + "x" + std::to_string(tileHeight) +
                " for an image of " + std::to_string(l.width) + "x" + std::to_string(l.height);
      return false;
    }
    const tmsize_t tileBytes = TIFFTileSize(tif);
    // Store indexes the block by the layout's figures, not by libtiff's, so a buffer smaller than
    // these imply would be read past its end.
    const size_t needed = static_cast<size_t>(tileWidth) * tileHeight * (l.planar == PLANARCONFIG_CONTIG ? l.samples : 1) *
                          (l.bits / 8);
    if (tileBytes <= 0 || static_cast<size_t>(tileBytes) < needed) {
      *detail = Damaged(messages, "bad tile size");
      return false;
    }
    if (!AllocatePixels(&block, static_cast<size_t>(tileBytes))) {
      *detail = "out of memory";
      return false;
    }
    for (int p = 0; p < planes; ++p) {
      for (uint32_t y = 0; y < l.height; y += tileHeight) {
        for (uint32_t x = 0; x < l.width; x += tileWidth) {
          if (TIFFReadTile(tif, block.data(), x, y, 0, static_cast<uint16_t>(p)) < 0) {
            *detail = Damaged(messages, "a tile cannot be read");
            return false;
          }
          Store(l, block.data(), x, y, tileWidth, tileHeight, p, samples);
        }
      }
    }
    return true;
  }
  // For separate planes libtiff gives the size of one plane's row, which is why `needed` counts
  // one sample a pixel in that case.
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  const size_t needed = static_cast<size_t>(l.width) * (l.planar == PLANARCONFIG_CONTIG ? l.samples : 1) * (l.bits / 8);
  if (lineBytes <= 0 || static_cast<size_t>(lineBytes) < needed || !AllocatePixels(&block, static_cast<size_t>(lineBytes))) {
    *detail = Damaged(messages, "bad row size");
    return false;
  }
  for (int p = 0; p < planes; ++p) {
    // Rows are asked for in rising order within a plane, because libtiff decodes compressed strips
    // sequentially and many schemes cannot step back at will.
    for (uint32_t y = 0; y < l.height; ++y) {
      if (TIFFReadScanline(tif, block.data(), y, static_cast<uint16_t>(p)) < 0) {
        *detail = Damaged(messages, "a row cannot be read");
        return false;
      }
      Store(l, block.data(), 0, y, l.width, 1, p, samples);
    }
  }
  return true;
}

// The samples of `l` into the image's pixels: colors, then alpha.
bool Finish(TIFF *tif, const Layout &l, std::vector<uint8_t> &&samples, SourceImage *image, std::string *detail) {
  const size_t pixels = static_cast<size_t>(l.width) * l.height;
  const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
  const int colors = palette ? 3 : l.colors;
  const int out = colors + (l.alpha >= 0 ? 1 : 0);
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (palette && !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    *detail = "damaged TIFF: a palette image without its color map";
    return false;
  }
  std::vector<uint8_t> result;
  // When a pixel has as many samples going out as coming in, the buffer is reused and no second
  // one is allocated. A palette cannot share it even when the counts agree, because its pixels are
  // indices.
  const bool inPlace = out == l.samples && !palette;
  if (inPlace) {
    result = std::move(samples);
  } else if (!AllocatePixels(&result, pixels * out)) {
    *detail = "out of memory";
    return false;
  }
  const size_t entries = size_t{1} << l.bits;
  for (size_t i = 0; i < pixels; ++i) {
    // After the move above `samples` no longer holds the data, so the in-place case has to read
    // from `result`.
    const uint8_t *in = inPlace ? &result[i * out] : &samples[i * l.samples];
    // Room for the largest pixel, four inks and alpha. Building it here first lets the in-place
    // case overwrite its own input.
    uint8_t pixel[5];
    if (palette) {
      const size_t index = std::min<size_t>(in[0], entries - 1);
      // Color map entries are 16 bits wide whatever the depth of the index.
      pixel[0] = ScaleTo8(red[index], 65535);
      pixel[1] = ScaleTo8(green[index], 65535);
      pixel[2] = ScaleTo8(blue[index], 65535);
    } else {
      for (int c = 0; c < colors; ++c) pixel[c] = in[c];
      // Zero means white in this kind, so the value is turned around to have 0 as black.
      if (l.photometric == PHOTOMETRIC_MINISWHITE) pixel[0] = static_cast<uint8_t>(255 - pixel[0]);
    }
    if (l.alpha >= 0) {
      const uint8_t a = in[l.alpha];
      pixel[colors] = a;
      if (l.associated && !palette) {
        for (int c = 0; c < colors; ++c) {
          // Division with rounding: color 64 under alpha 128 gives (16320 + 64) / 128 = 128. A
          // color larger than its alpha would pass 255 and is held there, and alpha 0 gives 0
          // instead of a division by zero.
          pixel[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<int>(255, (pixel[c] * 255 + a / 2) / a));
        }
      }
    }
    std::memcpy(&result[i * out], pixel, out);
  }
  image->pixels = std::move(result);
  image->space = colors == 1 ? SourceSpace::kGray : colors == 3 ? SourceSpace::kRgb : SourceSpace::kCmyk;
  image->hasAlpha = l.alpha >= 0;
  return true;
}

// Any other kind, through libtiff's RGBA reader. Asked for the file's own
// orientation, it flips nothing and gives the rows as stored; the
// orientation is applied later, as for every other image.
bool ReadRgba(TIFF *tif, const Layout &l, const ImageBudget &budget, const TiffMessages &messages,
              SourceImage *image, std::string *detail) {
  // TIFFRGBAImageOK writes its reason into a buffer that libtiff expects to be 1024 bytes long.
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif, why)) {
    *detail = std::string("unsupported TIFF: ") + why;
    return false;
  }
  char message[200];
  // Four channels are counted even for gray, since the raster below takes 4 bytes a pixel before
  // it is packed.
  if (!CheckImageBudget(l.width, l.height, 4, budget, message, sizeof message)) {
    *detail = message;
    return false;
  }
  const size_t pixels = static_cast<size_t>(l.width) * l.height;
  std::vector<uint8_t> raster;
  if (!AllocatePixels(&raster, pixels * 4)) {
    *detail = "out of memory";
    return false;
  }
  // The last argument, 0, asks libtiff to carry on after an error, so the result alone does not
  // show damage; the collected messages are checked too.
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, reinterpret_cast<uint32_t *>(raster.data()),
                                 image->orientation, 0) ||
      !messages.error.empty()) {
    *detail = Damaged(messages, "the image cannot be read");
    return false;
  }
  const bool alpha = l.alpha >= 0;
  // Gray of 1, 2 or 4 bits stays gray: the reader gives it as equal red,
  // green and blue, and the first of them is kept.
  const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
  // Here `l.alpha` matters just for its sign: the reader delivers alpha in a fixed place, whatever
  // its index in the file.
  const int colors = gray ? 1 : 3, out = colors + (alpha ? 1 : 0);
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t abgr;
    std::memcpy(&abgr, &raster[i * 4], 4);
    uint8_t pixel[4] = {static_cast<uint8_t>(TIFFGetR(abgr)), static_cast<uint8_t>(TIFFGetG(abgr)),
                        static_cast<uint8_t>(TIFFGetB(abgr)), static_cast<uint8_t>(TIFFGetA(abgr))};
    // The reader premultiplies associated alpha; divided out here.
    if (alpha && l.associated) {
      for (int c = 0; c < 3; ++c) {
        pixel[c] = pixel[3] == 0 ? 0 : static_cast<uint8_t>(std::min<int>(255, (pixel[c] * 255 + pixel[3] / 2) / pixel[3]));
      }
    }
    // Moves alpha next to the colors that are kept. For gray it replaces green, which equals red;
    // without alpha this byte is not copied out.
    pixel[colors] = pixel[3];
    // Packs the raster within its own buffer. The write position i * out does not pass the read
    // position i * 4, so no unread pixel is touched: gray pixel 10 is read at byte 40 and written
    // at byte 10.
    std::memcpy(&raster[i * out], pixel, out);
  }
  raster.resize(pixels * out);
  image->pixels = std::move(raster);
  image->space = gray ? SourceSpace::kGray : SourceSpace::kRgb;
  image->hasAlpha = alpha;
  return true;
}

// Reads the tags, then chooses between the direct path (ReadSamples, then Finish) and ReadRgba.
// The side limit and the budget are checked before any pixel buffer is sized. `messages` is filled
// by the error handler while libtiff runs, so it can change between calls here.
bool Decode(TIFF *tif, const ImageBudget &budget, const TiffMessages &messages, SourceImage *image,
            std::string *detail) {
  Layout l;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) ||
      l.width == 0 || l.height == 0) {
    *detail = Damaged(messages, "no image size");
    return false;
  }
  // The defaulted getters supply the TIFF default when a tag is absent, such as one sample of 1
  // bit. Size and photometric are read with the plain getter so that their absence is an error.
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) {
    *detail = Damaged(messages, "no photometric interpretation");
    return false;
  }
  uint16_t extraCount = 0;
  uint16_t *extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  // Set before the pixels are read because ReadRgba hands this value to libtiff. Values outside 1
  // to 8 count as upright.
  image->orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  uint32_t profileSize = 0;
  void *profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile != nullptr) {
    const auto *bytes = static_cast<const uint8_t *>(profile);
    // Copied, because the profile's memory belongs to libtiff and goes away when the file is
    // closed.
    image->iccProfile.assign(bytes, bytes + profileSize);
  }
  image->format = "TIFF";
  image->width = static_cast<int>(l.width);
  image->height = static_cast<int>(l.height);
  if (l.width > 65535 || l.height > 65535) {
    *detail = "image of " + std::to_string(l.width) + "x" + std::to_string(l.height) +
              " pixels is too large (at most 65535 a side)";
    return false;
  }
  uint16_t inkSet = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: l.colors = 1; break;
    // One stored sample, the index; Finish turns it into three colors.
    case PHOTOMETRIC_PALETTE: l.colors = 1; break;
    case PHOTOMETRIC_RGB: l.colors = 3; break;
    case PHOTOMETRIC_SEPARATED: l.colors = inkSet == INKSET_CMYK ? 4 : 0; break;
    default: l.colors = 0; break;
  }
  if (extraCount > 0 && extra != nullptr &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    // Alpha is taken from the first extra sample, which follows the colors directly: index 3 for
    // RGB, 4 for CMYK. With `colors` 0 the 3 merely marks that alpha is present, for ReadRgba.
    l.alpha = l.colors > 0 ? l.colors : 3;
    l.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  // The direct path needs whole-byte unsigned samples and enough of them for the colors and alpha:
  // RGB with alpha must store at least 4. A 16-bit palette goes to the RGBA reader instead.
  const bool direct = l.colors > 0 && (l.bits == 8 || (l.bits == 16 && l.photometric != PHOTOMETRIC_PALETTE)) &&
                      l.format == SAMPLEFORMAT_UINT && l.samples >= l.colors + (l.alpha >= 0 ? 1 : 0) &&
                      l.samples <= 16;
  if (!direct) {
    // CMYK that fails any of the direct conditions is refused here rather than converted to RGB by
    // the RGBA reader.
    if (l.photometric == PHOTOMETRIC_SEPARATED) {
      *detail = "unsupported TIFF: separated into inks other than CMYK, or " + std::to_string(l.bits) +
                "-bit CMYK (8 and 16-bit CMYK are read)";
      return false;
    }
    return ReadRgba(tif, l, budget, messages, image, detail);
  }
  const int out = (l.photometric == PHOTOMETRIC_PALETTE ? 3 : l.colors) + (l.alpha >= 0 ? 1 : 0);
  char message[200];
  // Charged for the wider of the stored and the final pixel: a palette image stores 1 sample but
  // ends with 3, while RGB with two extra samples stores 5 and ends with 3 or 4.
  if (!CheckImageBudget(l.width, l.height, std::max<int>(out, l.samples), budget, message, sizeof message)) {
    *detail = message;
    return false;
  }
  std::vector<uint8_t> samples;
  if (!AllocatePixels(&samples, static_cast<size_t>(l.width) * l.height * l.samples)) {
    *detail = "image of " + std::to_string(l.width) + "x" + std::to_string(l.height) +
              " pixels does not fit in memory";
    return false;
  }
  if (!ReadSamples(tif, l, messages, &samples, detail)) return false;
  // libtiff can report an error and still return success from a read, so any recorded error
  // refuses the image.
  if (!messages.error.empty()) {
    *detail = Damaged(messages, "");
    return false;
  }
  return Finish(tif, l, std::move(samples), image, detail);
}

}  // namespace

bool DecodeTiff(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
                std::string *detail) {
  // `file` and `messages` are reached by libtiff through raw pointers, so both must outlive the
  // TIFF handle, which is closed before this function returns.
  MemoryFile file{data, size, 0};
  TiffMessages messages;
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    *detail = "cannot start the TIFF reader";
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
  // No single buffer of libtiff's past the run's memory limit.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(std::min<uint64_t>(budget.limits.memory, uint64_t{1} << 40)));
  // Mode "r" reads and "m" turns off memory mapping, in keeping with MapProc.
  TIFF *tif = TIFFClientOpenExt("TIFF", "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  // The handle keeps its own copy of the settings, so the options can go at once, whether or not
  // the open succeeded.
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) {
    *detail = Damaged(messages, "the header cannot be read");
    return false;
  }
  const bool ok = Decode(tif, budget, messages, image, detail);
  // Everything the image keeps has been copied out by now; the color map and profile pointers end
  // with this call.
  TIFFClose(tif);
  return ok;
}

}  // namespace kohalf_tools
