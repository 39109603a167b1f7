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

// The band call's source rows of a page: white paper with the image
// placed on it (resampled when its size on the page differs), in the
// engine's pixel layout.
struct SourceRows {
  SourceRows(const Image &image, const Placement &placement, const SourceLayout &layout, void *cm)
      : image(image), placement(placement), layout(layout), cm(cm),
        resample(placement.width != image.width || placement.height != image.height),
        rgb(static_cast<size_t>(placement.pageWidth) * 3),
        line(resample ? static_cast<size_t>(placement.width) * 3 : 0) {
    if (resample) resampler = std::make_unique<Resampler>(image, placement.width, placement.height);
    if (layout.inks) xrgb.resize(static_cast<size_t>(placement.pageWidth) * 4);
  }

  // Writes row y's source pixels; false (with `error`) when the color
  // translation fails.
  bool Make(int y, uint8_t *pixels) {
    const int width = placement.pageWidth;
    std::fill(rgb.begin(), rgb.end(), 255);
    const int imageRow = y - placement.y;
    const int x0 = std::max(0, placement.x);
    const int x1 = std::min(width, placement.x + placement.width);
    if (imageRow >= 0 && imageRow < placement.height && x1 > x0) {
      const uint8_t *from = image.Row(imageRow);
      if (resample) {
        resampler->Row(imageRow, line.data());
        from = line.data();
      }
      std::memcpy(&rgb[3 * x0], from + 3 * (x0 - placement.x), 3 * static_cast<size_t>(x1 - x0));
    }
    if (layout.gray) {
      for (int x = 0; x < width; ++x) {
        const uint8_t *p = &rgb[3 * x];
        pixels[x] = static_cast<uint8_t>((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100);
      }
    } else if (layout.inks) {
      for (int x = 0; x < width; ++x) {
        xrgb[4 * x] = 0;
        std::memcpy(&xrgb[4 * x + 1], &rgb[3 * x], 3);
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
        uint8_t *out = &pixels[static_cast<size_t>(layout.stride) * x];
        if (layout.stride == 4) out[0] = 0;
        out[layout.red] = rgb[3 * x];
        out[layout.green] = rgb[3 * x + 1];
        out[layout.blue] = rgb[3 * x + 2];
      }
    }
    return true;
  }

  const Image &image;
  const Placement &placement;
  const SourceLayout layout;
  void *cm;
  const bool resample;
  std::unique_ptr<Resampler> resampler;
  std::vector<uint8_t> rgb, line, xrgb;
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
  HalftoneParams params = settings.params;
  params.maxPixels = placement.pageWidth;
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
  SourceRows rows(image, placement, layout, cm);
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
