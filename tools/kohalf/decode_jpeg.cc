// decode_jpeg.cc: JPEG through libjpeg-turbo: baseline and progressive,
// gray, RGB, CMYK and YCCK (the inverted samples of Adobe's files put back
// to 0 = no ink), the ICC profile of the APP2 markers and the orientation
// of the EXIF block in APP1. libjpeg reports errors by longjmp: the
// function that calls it holds no object with a destructor in its frame.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it, and jerror.h the
// library version from jpeglib.h: its message codes depend on it.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "tools/kohalf/decoders.h"

namespace kohalf_tools {
namespace {

// More scans than any encoder writes: a file of thousands of tiny scans is
// a way to keep a progressive decoder busy for minutes.
constexpr int kMaxScans = 1000;

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 32];
};

void OnError(j_common_ptr cinfo) {
  auto *error = reinterpret_cast<JpegError *>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  std::snprintf(error->message, sizeof error->message, "damaged JPEG: %s", text);
  std::longjmp(error->jump, 1);
}

// Warnings of lost image data (a file that ends early, a bad entropy code)
// are damage: the picture would print with gray blocks in it. So is a
// broken sequence of ICC markers, whose profile libjpeg would drop: the
// image would print as sRGB. Bytes between markers, which many cameras
// leave, an odd progression and the like are let pass.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level != -1) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_ICC:
      OnError(cinfo);
      break;
    default:
      break;
  }
}

void OnProgress(j_common_ptr cinfo) {
  auto *decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number > kMaxScans) {
    auto *error = reinterpret_cast<JpegError *>(cinfo->err);
    std::snprintf(error->message, sizeof error->message, "damaged JPEG: more than %d scans", kMaxScans);
    std::longjmp(error->jump, 1);
  }
}

// The orientation from the first APP1 EXIF marker.
int OrientationOf(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      return ExifOrientation(m->data + 6, m->data_length - 6);
    }
  }
  return 1;
}

const char *Decode(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
                   jpeg_decompress_struct *cinfo, JpegError *error, JOCTET **profile, char *detail,
                   size_t detailSize) {
  cinfo->err = jpeg_std_error(&error->manager);
  error->manager.error_exit = OnError;
  error->manager.emit_message = OnMessage;
  if (setjmp(error->jump)) {
    jpeg_destroy_decompress(cinfo);
    return error->message;
  }
  jpeg_create_decompress(cinfo);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnProgress;
  cinfo->progress = &progress;
  // libjpeg's own working memory (a progressive file's coefficients are two
  // bytes a sample for the whole image) stays within the run's limit.
  cinfo->mem->max_memory_to_use = static_cast<long>(
      budget.limits.memory < (uint64_t{1} << 40) ? budget.limits.memory : uint64_t{1} << 40);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xffff);
  jpeg_read_header(cinfo, TRUE);
  int channels = 3;
  image->space = SourceSpace::kRgb;
  bool inverted = false;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      image->space = SourceSpace::kGray;
      channels = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      image->space = SourceSpace::kCmyk;
      channels = 4;
      inverted = cinfo->saw_Adobe_marker != 0;
      break;
    default:
      cinfo->out_color_space = JCS_RGB;
      break;
  }
  if (!CheckImageBudget(cinfo->image_width, cinfo->image_height, channels, budget, detail, detailSize)) {
    jpeg_destroy_decompress(cinfo);
    return detail;
  }
  unsigned int profileSize = 0;
  if (jpeg_read_icc_profile(cinfo, profile, &profileSize) && *profile != nullptr) {
    image->iccProfile.assign(*profile, *profile + profileSize);
  }
  image->orientation = OrientationOf(cinfo);
  jpeg_start_decompress(cinfo);
  const size_t w = cinfo->output_width, h = cinfo->output_height;
  if (cinfo->output_components != channels) {
    std::snprintf(detail, detailSize, "damaged JPEG: %d components where %d were expected",
                  cinfo->output_components, channels);
    jpeg_destroy_decompress(cinfo);
    return detail;
  }
  if (!AllocatePixels(&image->pixels, w * h * channels)) {
    std::snprintf(detail, detailSize, "image of %zux%zu pixels does not fit in memory", w, h);
    jpeg_destroy_decompress(cinfo);
    return detail;
  }
  while (cinfo->output_scanline < h) {
    JSAMPROW row = image->pixels.data() + cinfo->output_scanline * w * channels;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  if (inverted) {
    for (uint8_t &v : image->pixels) v = static_cast<uint8_t>(255 - v);
  }
  image->format = "JPEG";
  image->width = static_cast<int>(w);
  image->height = static_cast<int>(h);
  return nullptr;
}

}  // namespace

bool DecodeJpeg(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
                std::string *detail) {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  JOCTET *profile = nullptr;
  char message[200];
  const char *failure = Decode(data, size, budget, image, &cinfo, &error, &profile, message, sizeof message);
  std::free(profile);
  if (failure != nullptr) *detail = failure;
  return failure == nullptr;
}

}  // namespace kohalf_tools
