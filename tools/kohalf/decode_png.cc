// decode_png.cc: PNG of every color type and bit depth through libpng's
// transformations: palette and 1, 2, 4-bit gray expanded to 8 bits, tRNS
// made alpha, 16-bit samples scaled to 8 with rounding, interlaced images
// put together. libpng reports errors by longjmp: the function that calls
// it holds no object with a destructor in its frame.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/kohalf/decoders.h"

namespace kohalf_tools {
namespace {

struct PngSource {
  const uint8_t *data;
  size_t size;
  size_t at;
  char message[256];
  char profileWarning[160];  // libpng's word on an iCCP chunk it dropped
};

void OnError(png_structp png, png_const_charp message) {
  auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "damaged PNG: %s", message);
  png_longjmp(png, 1);
}
// libpng drops a profile it finds unusable with a warning; kept here, so
// that image is refused rather than printed as sRGB.
void OnWarning(png_structp png, png_const_charp message) {
  auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
  if (source->profileWarning[0] == '\0' && std::strncmp(message, "iCCP", 4) == 0) {
    std::snprintf(source->profileWarning, sizeof source->profileWarning, "%s", message);
  }
}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

// Whether the chunk `type` comes ahead of the image data. libpng fills in
// gAMA and cHRM from an sRGB chunk too; a file's own chunks are told from
// that here.
bool HasChunkBeforeData(const uint8_t *data, size_t size, const char *type) {
  size_t at = 8;
  while (at + 8 <= size) {
    const uint32_t length = static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    const uint8_t *name = data + at + 4;
    if (std::memcmp(name, "IDAT", 4) == 0) return false;
    if (std::memcmp(name, type, 4) == 0) return true;
    if (length > size - at - 8) return false;
    at += uint64_t{length} + 12;
  }
  return false;
}

// Whether the file holds a chunk of this type anywhere.
bool HasChunk(const uint8_t *data, size_t size, const char *type) {
  size_t at = 8;
  while (at + 8 <= size) {
    const uint32_t length =
        static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    if (std::memcmp(data + at + 4, type, 4) == 0) return true;
    if (length > size - at - 8) return false;
    at += uint64_t{length} + 12;
  }
  return false;
}

// Returns a message or null; `rows` is allocated by the caller.
const char *Decode(PngSource *source, const ImageBudget &budget, const DecodeWatch *watch, SourceImage *image,
                   png_bytep **rows, char *detail, size_t detailSize) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, OnError, OnWarning);
  if (png == nullptr) return "cannot start the PNG reader";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "cannot start the PNG reader";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return source->message;
  }
  png_set_read_fn(png, source, ReadBytes);
  // Text and profile chunks ahead of the image are bounded too.
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 1000);
  // A damaged CRC in an ancillary chunk is damage too, not a warning.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  if (source->profileWarning[0] != '\0' && png_get_valid(png, info, PNG_INFO_iCCP) == 0) {
    std::snprintf(detail, detailSize, "bad embedded color profile: %s", source->profileWarning);
    png_destroy_read_struct(&png, &info, nullptr);
    return detail;
  }
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  if (w > 65535 || h > 65535) {
    std::snprintf(detail, detailSize, "image of %ux%u pixels is too large (at most 65535 a side)",
                  static_cast<unsigned>(w), static_cast<unsigned>(h));
    png_destroy_read_struct(&png, &info, nullptr);
    return detail;
  }
  // Deflate packs at most 1032 bytes into one, so a file too short for the
  // rows its header declares is refused before a buffer is sized for them.
  const uint64_t rowBits = static_cast<uint64_t>(w) * png_get_channels(png, info) * depth;
  if (static_cast<uint64_t>(h) * (1 + (rowBits + 7) / 8) > (uint64_t{source->size} + 1) * 1032) {
    std::snprintf(detail, detailSize, "damaged PNG: a file of %zu bytes cannot hold the %ux%u image its header declares",
                  source->size, static_cast<unsigned>(w), static_cast<unsigned>(h));
    png_destroy_read_struct(&png, &info, nullptr);
    return detail;
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (!CheckImageBudget(w, h, channels, budget, detail, detailSize)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return detail;
  }
  image->format = "PNG";
  image->width = static_cast<int>(w);
  image->height = static_cast<int>(h);
  image->space = channels >= 3 ? SourceSpace::kRgb : SourceSpace::kGray;
  image->hasAlpha = channels == 2 || channels == 4;
  png_charp profileName = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileSize = 0;
  if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileSize) != 0 && profile != nullptr) {
    image->iccProfile.assign(profile, profile + profileSize);
  }
  PngColorChunks &chunks = image->png;
  int intent = 0;
  if (png_get_sRGB(png, info, &intent) != 0) {
    chunks.srgb = true;
    chunks.srgbIntent = intent;
  }
  if (HasChunkBeforeData(source->data, source->size, "gAMA") && png_get_gAMA(png, info, &chunks.gamma) != 0) {
    chunks.hasGamma = true;
  }
  if (HasChunkBeforeData(source->data, source->size, "cHRM") &&
      png_get_cHRM(png, info, &chunks.white[0], &chunks.white[1], &chunks.red[0], &chunks.red[1],
                   &chunks.green[0], &chunks.green[1], &chunks.blue[0], &chunks.blue[1]) != 0) {
    chunks.hasChromaticities = true;
  }
  const size_t rowBytes = static_cast<size_t>(w) * channels;
  if (!AllocatePixels(&image->pixels, rowBytes * h) || (*rows = new (std::nothrow) png_bytep[h]) == nullptr) {
    std::snprintf(detail, detailSize, "image of %ux%u pixels does not fit in memory", static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    png_destroy_read_struct(&png, &info, nullptr);
    return detail;
  }
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = image->pixels.data() + y * rowBytes;
  if (watch != nullptr && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
      !HasChunk(source->data, source->size, "eXIf")) {
    // Row by row, the watcher told of every batch.
    constexpr png_uint_32 kBatch = 16;
    if (watch->sized) watch->sized(*image);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, (*rows)[y], nullptr);
      if (watch->rows && ((y + 1) % kBatch == 0 || y + 1 == h)) watch->rows(static_cast<int>(y + 1));
    }
  } else {
    png_read_image(png, *rows);
  }
  // eXIf may follow the image data.
  png_read_end(png, info);
#ifdef PNG_eXIf_SUPPORTED
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(png, info, &exifSize, &exif) != 0 && exif != nullptr) {
    image->orientation = ExifOrientation(exif, exifSize);
  }
#endif
  png_destroy_read_struct(&png, &info, nullptr);
  return nullptr;
}

}  // namespace

bool DecodePng(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
               std::string *detail, const DecodeWatch *watch) {
  PngSource source{data, size, 0, {}, {}};
  char message[200];
  png_bytep *rows = nullptr;
  const char *failure = Decode(&source, budget, watch, image, &rows, message, sizeof message);
  delete[] rows;
  if (failure != nullptr) *detail = failure;
  return failure == nullptr;
}

}  // namespace kohalf_tools
