// print_job.cc: running one page through the module.
#include "tools/kohalf/print_job.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/kohalf/resample.h"

namespace kohalf_tools {
namespace {

std::string StatusText(const char *call, StatusCode status) {
  return std::string(call) + " returned " + std::to_string(status) + " (" +
         KohalfStatusMeaning(status) + ")";
}

// Feeds every resource an object asks for, until it asks for none (-1).
bool FeedResources(const char *family, int32_t firstId, const ResourceLookup &resources,
                   const std::function<StatusCode(const uint8_t *, uint32_t, int32_t *)> &set,
                   std::string *error) {
  int32_t id = firstId;
  for (int step = 0; id != -1; ++step) {
    if (step > 64) {
      *error = std::string(family) + " asks for resources without end";
      return false;
    }
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (!resources(id, &data, &size)) {
      *error = std::string(family) + " asks for resource " + std::to_string(id) +
               ", which the resource pack does not hold";
      return false;
    }
    const int32_t asked = id;
    const StatusCode status = set(data, size, &id);
    if (status != KOHALF_OK) {
      *error = std::string(family) + " refused resource " + std::to_string(asked) + ": " +
               StatusText("the Set resource call", status);
      return false;
    }
  }
  return true;
}

// The objects of one job, released in reverse order of creation.
struct JobObjects {
  void *cm = nullptr;
  void *halftoner = nullptr;
  ~JobObjects() {
    if (halftoner != nullptr) (void)HalftoneDeleteThk(halftoner);
    if (cm != nullptr) (void)CmDeleteThk(cm);
  }
};

bool IsMatrixEngine(const HalftoneParams &p) { return p.method == 2; }

// Bytes per source pixel of the band call, and whether the pixels are ink
// amounts from the color table rather than color components.
struct SourceLayout {
  int stride;     // bytes per pixel
  int red, green, blue;  // byte positions of the components (color input)
  bool inks;      // the band call takes ink amounts (inputFormat 4)
  bool gray;      // one level byte per pixel (colorInput 0)
};

SourceLayout LayoutFor(const HalftoneParams &p) {
  if (p.colorInput == 0) return {1, 0, 0, 0, false, true};
  if (p.inputFormat == 4) return {4, 1, 2, 3, true, false};
  if (IsMatrixEngine(p)) {
    if (p.inputFormat == 1) return {3, 0, 1, 2, false, false};
    if (p.inputFormat == 2) return {3, 2, 1, 0, false, false};
  }
  return {4, 1, 2, 3, false, false};
}

// The band call's source rows of a page: paper (white, or no ink for an
// ink image) with the image placed on it (resampled when its size on the
// page differs), in the engine's pixel layout. The image is gray, RGB or
// four ink amounts (C, M, Y, K). Ink amounts reach the band call as they
// are when `inksAsTheyAre` (RunPrintJob then gives the job inputFormat 4);
// otherwise they are first taken as the RGB they would print on their own.
struct SourceRows {
  SourceRows(const Image &image, const Placement &placement, const SourceLayout &layout, bool inksAsTheyAre, void *cm)
      : image(image), placement(placement), layout(layout), cm(cm), channels(image.channels),
        inksAsTheyAre(inksAsTheyAre),
        resample(placement.width != image.width || placement.height != image.height),
        row(static_cast<size_t>(placement.pageWidth) * channels),
        line(resample ? static_cast<size_t>(placement.width) * channels : 0) {
    if (resample) resampler = std::make_unique<Resampler>(image, placement.width, placement.height);
    if (layout.inks && !inksAsTheyAre) xrgb.resize(static_cast<size_t>(placement.pageWidth) * 4);
    if (channels == 4 && !inksAsTheyAre) rgb.resize(static_cast<size_t>(placement.pageWidth) * 3);
  }

  // Writes row y's source pixels; false (with `error`) when the color
  // translation fails.
  bool Make(int y, uint8_t *pixels) {
    const int width = placement.pageWidth;
    std::fill(row.begin(), row.end(), channels == 4 ? 0 : 255);
    const int imageRow = y - placement.y;
    const int x0 = std::max(0, placement.x);
    const int x1 = std::min(width, placement.x + placement.width);
    if (imageRow >= 0 && imageRow < placement.height && x1 > x0) {
      const uint8_t *from = image.Row(imageRow);
      if (resample) {
        resampler->Row(imageRow, line.data());
        from = line.data();
      }
      std::memcpy(&row[static_cast<size_t>(channels) * x0], from + static_cast<size_t>(channels) * (x0 - placement.x),
                  static_cast<size_t>(channels) * (x1 - x0));
    }
    const uint8_t *color = row.data();
    int step = channels;
    if (channels == 4) {
      if (inksAsTheyAre) {
        std::memcpy(pixels, row.data(), row.size());  // inks 0 to 3 in bytes 0 to 3
        return true;
      }
      // Each ink takes away its share of white, black takes away all three.
      for (int x = 0; x < width; ++x) {
        const uint8_t *v = &row[4 * x];
        for (int c = 0; c < 3; ++c) rgb[3 * x + c] = static_cast<uint8_t>(255 - std::min(255, v[c] + v[3]));
      }
      color = rgb.data();
      step = 3;
    }
    // Gray or RGB: the components of pixel x.
    const int green = step == 1 ? 0 : 1, blue = step == 1 ? 0 : 2;
    if (layout.gray) {
      for (int x = 0; x < width; ++x) {
        const uint8_t *p = &color[static_cast<size_t>(step) * x];
        pixels[x] = static_cast<uint8_t>((30 * p[0] + 59 * p[green] + 11 * p[blue]) / 100);
      }
    } else if (layout.inks) {
      for (int x = 0; x < width; ++x) {
        const uint8_t *p = &color[static_cast<size_t>(step) * x];
        xrgb[4 * x] = 0;
        xrgb[4 * x + 1] = p[0];
        xrgb[4 * x + 2] = p[green];
        xrgb[4 * x + 3] = p[blue];
      }
      // The color table's own translation, in runs whose byte positions stay
      // within 16 bits.
      for (int x = 0; x < width; x += 16384) {
        const int n = std::min(16384, width - x);
        const StatusCode status = CmTranslateColorsThk(cm, n, &xrgb[4 * x], &pixels[4 * x], 0, nullptr);
        if (status != KOHALF_OK) {
          error = StatusText("CmTranslateColorsThk", status);
          return false;
        }
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const uint8_t *p = &color[static_cast<size_t>(step) * x];
        uint8_t *out = &pixels[static_cast<size_t>(layout.stride) * x];
        if (layout.stride == 4) out[0] = 0;
        out[layout.red] = p[0];
        out[layout.green] = p[green];
        out[layout.blue] = p[blue];
      }
    }
    return true;
  }

  const Image &image;
  const Placement &placement;
  const SourceLayout layout;
  void *cm;
  const int channels;
  const bool inksAsTheyAre;
  const bool resample;
  std::unique_ptr<Resampler> resampler;
  std::vector<uint8_t> row, line, rgb, xrgb;
  std::string error;
};

// A ring of prepared rows between one producer and one consumer.
class RowRing {
 public:
  static constexpr int kRows = 32;
  explicit RowRing(size_t rowSize) : rowSize_(rowSize), storage_(rowSize * kRows) {}

  // The slot for row y once the consumer has finished row y - kRows; null
  // when the consumer stopped.
  uint8_t *SlotToFill(int y) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || y - used_ < kRows; });
    return stopped_ ? nullptr : Slot(y);
  }
  void Filled(int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_ = y + 1;
    changed_.notify_all();
  }
  // Row y once it is prepared; null when the producer failed.
  const uint8_t *SlotToUse(int y) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || filled_ > y; });
    return filled_ > y ? Slot(y) : nullptr;
  }
  void Used(int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ = y + 1;
    changed_.notify_all();
  }
  void Fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  uint8_t *Slot(int y) { return storage_.data() + static_cast<size_t>(y % kRows) * rowSize_; }
  const size_t rowSize_;
  std::vector<uint8_t> storage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int filled_ = 0, used_ = 0;
  bool failed_ = false, stopped_ = false;
};

}  // namespace

bool RunPrintJob(const Image &image, const Placement &placement, const PrintSettings &settings,
                 const ResourceLookup &resources, DotPlanes *planes, std::string *error,
                 const RowProgress &progress) {
  if (placement.pageWidth <= 0 || placement.pageWidth > 65535 || placement.pageHeight <= 0 ||
      placement.pageHeight > 65535) {
    *error = "the page is " + std::to_string(placement.pageWidth) + " by " +
             std::to_string(placement.pageHeight) + " dots; rows of 1 to 65535 dots are printable";
    return false;
  }
  if (image.channels != 1 && image.channels != 3 && image.channels != 4) {
    *error = "an image of " + std::to_string(image.channels) + " channels is not printable";
    return false;
  }
  HalftoneParams params = settings.params;
  params.maxPixels = placement.pageWidth;
  // Ink amounts go to a color job's band call as they are, the layout the
  // color table's translation (--ink-input) feeds; not to the two-level
  // kernel (method 0), which always reads color components.
  const bool inksAsTheyAre = image.channels == 4 && params.colorInput != 0 && params.method != 0;
  if (inksAsTheyAre) params.inputFormat = 4;
  JobObjects objects;

  int32_t id = -1;
  StatusCode status = CmNewThk(&settings.device, nullptr, nullptr, settings.options, &params,
                               nullptr, nullptr, &id, &objects.cm);
  if (status != KOHALF_OK) {
    *error = StatusText("CmNewThk", status);
    return false;
  }
  void *cm = objects.cm;
  if (!FeedResources("the color-management object", id, resources,
                     [cm](const uint8_t *d, uint32_t n, int32_t *next) {
                       return CmSetResourceSizedThk(cm, d, n, next);
                     },
                     error)) {
    return false;
  }
  LutBlock *lut = CmGetLutThk(cm);
  status = HalftoneNewThk(&params, nullptr, lut, nullptr, &id, &objects.halftoner);
  if (status != KOHALF_OK) {
    *error = StatusText("HalftoneNewThk", status);
    return false;
  }
  void *halftoner = objects.halftoner;
  if (!FeedResources("the halftoning object", id, resources,
                     [halftoner](const uint8_t *d, uint32_t n, int32_t *next) {
                       return HalftoneSetResourceSizedThk(halftoner, d, n, next);
                     },
                     error)) {
    return false;
  }

  const SourceLayout layout = LayoutFor(params);
  const int width = placement.pageWidth;
  *planes = DotPlanes::Make(width, placement.pageHeight, layout.gray ? 1 : 4);
  const int planeCount = planes->count;
  const int rowBytes = planes->rowBytes;
  std::vector<uint8_t> band(static_cast<size_t>(rowBytes) * planeCount + 1);
  const int segments = std::clamp(settings.segments, 1, width);

  // A second thread makes the band calls' source rows (placement,
  // resampling, layout) while this one halftones: a ring of prepared rows.
  SourceRows rows(image, placement, layout, inksAsTheyAre, cm);
  RowRing ring(static_cast<size_t>(width) * 4 + 16);
  std::thread producer([&] {
    for (int y = 0; y < placement.pageHeight; ++y) {
      uint8_t *slot = ring.SlotToFill(y);
      if (slot == nullptr) return;  // the consumer stopped
      if (!rows.Make(y, slot)) {
        ring.Fail();
        return;
      }
      ring.Filled(y);
    }
  });
  bool ok = true;
  for (int y = 0; y < placement.pageHeight && ok; ++y) {
    const uint8_t *pixels = ring.SlotToUse(y);
    if (pixels == nullptr) {
      *error = rows.error;
      ok = false;
      break;
    }
    // The band calls, one per segment, into a contiguous band of planes.
    std::fill(band.begin(), band.end(), 0);
    for (int s = 0; s < segments && ok; ++s) {
      const int x0 = static_cast<int>(static_cast<int64_t>(width) * s / segments);
      const int x1 = static_cast<int>(static_cast<int64_t>(width) * (s + 1) / segments);
      if (x1 <= x0) continue;
      status = HalftoneThk(halftoner, &pixels[static_cast<size_t>(layout.stride) * x0],
                           &band[x0 / 8], rowBytes, x0 % 8, static_cast<uint32_t>(x1 - x0),
                           static_cast<uint32_t>(x0), 0, static_cast<uint32_t>(y), 0, nullptr);
      if (status != KOHALF_OK) {
        *error = "row " + std::to_string(y) + ": " + StatusText("HalftoneThk", status);
        ok = false;
      }
    }
    ring.Used(y);
    if (!ok) break;
    for (int k = 0; k < planeCount; ++k) {
      std::memcpy(planes->Row(k, y), &band[static_cast<size_t>(k) * rowBytes], rowBytes);
    }
    if (progress && ((y + 1) % 64 == 0 || y + 1 == placement.pageHeight)) {
      progress((y + 1) % 64 == 0 ? 64 : (y + 1) % 64);
    }
  }
  if (!ok) ring.Stop();
  producer.join();
  return ok;
}

}  // namespace kohalf_tools
