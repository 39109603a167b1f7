// decode_webp.cc: WebP through libwebp, lossy and lossless, with or without
// alpha; the ICC profile from the ICCP chunk and the orientation from the
// EXIF chunk, through the demuxer.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "tools/kohalf/decoders.h"

namespace kohalf_tools {

// Turns a still WebP held in memory into 8-bit RGB or RGBA samples in *image. The header is read
// first, so animations and sizes over the budget are turned away before the pixel buffer is
// allocated. Metadata comes last and is optional: the decode succeeds without it.
bool DecodeWebp(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
                std::string *detail) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  if (status != VP8_STATUS_OK) {
    *detail = status == VP8_STATUS_NOT_ENOUGH_DATA ? "damaged WebP: the file ends early"
                                                   : "damaged WebP: the header cannot be read";
    return false;
  }
  if (features.has_animation) {
    *detail = "animated WebP images are not read; convert one frame to PNG first";
    return false;
  }
  const int channels = features.has_alpha ? 4 : 3;
  char message[200];
  if (!CheckImageBudget(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), channels,
                        budget, message, sizeof message)) {
    *detail = message;
    return false;
  }
  // Rows carry no padding: 10 RGBA pixels give a stride of 40, and 5 such rows take 200 bytes.
  const size_t stride = static_cast<size_t>(features.width) * channels;
  const size_t bytes = stride * features.height;
  if (!AllocatePixels(&image->pixels, bytes)) {
    *detail = "image does not fit in memory";
    return false;
  }
  // The same alpha flag sized the buffer, so the four-byte decoder may run only when channels is
  // 4.
  const uint8_t *done = features.has_alpha
                            ? WebPDecodeRGBAInto(data, size, image->pixels.data(), bytes, static_cast<int>(stride))
                            : WebPDecodeRGBInto(data, size, image->pixels.data(), bytes, static_cast<int>(stride));
  if (done == nullptr) {
    *detail = "damaged WebP: the image data cannot be decoded";
    return false;
  }
  image->format = "WebP";
  image->width = features.width;
  image->height = features.height;
  image->space = SourceSpace::kRgb;
  image->hasAlpha = features.has_alpha != 0;
  const WebPData whole{data, size};
  // A null demuxer is not an error: the pixels are already decoded, and the profile and
  // orientation just stay untouched.
  if (WebPDemuxer *demux = WebPDemux(&whole)) {
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
      image->iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    // The EXIF chunk holds the TIFF header and directory, after an "Exif"
    // marker as in JPEG when some writers made it.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
      const uint8_t *exif = chunk.chunk.bytes;
      size_t exifSize = chunk.chunk.size;
      // The length test keeps memcmp inside the chunk. Dropping the marker turns a 26-byte chunk
      // into the 20 bytes from the byte-order mark on, where ExifOrientation starts.
      if (exifSize >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0) {
        exif += 6;
        exifSize -= 6;
      }
      image->orientation = ExifOrientation(exif, exifSize);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
  }
  return true;
}

}  // namespace kohalf_tools
