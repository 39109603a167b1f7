// print_job.cc: running one page through the module.
#include "tools/kohalf/print_job.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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
// Each makes the page columns from0 .. to0 - 1 of every row, so that
// several can make the parts of one row at once.
struct SourceRows {
  SourceRows(const Image &image, const Placement &placement, const SourceLayout &layout, bool inksAsTheyAre, void *cm,
             JobTimings *timings, int from0, int to0)
      : image(image), placement(placement), layout(layout), cm(cm), timings(timings), channels(image.channels),
        inksAsTheyAre(inksAsTheyAre),
        resample(placement.width != image.width || placement.height != image.height), from0(from0), to0(to0),
        x0(std::max(from0, placement.x)), x1(std::min(to0, placement.x + placement.width)),
        row(static_cast<size_t>(placement.pageWidth) * channels),
        line(resample && x1 > x0 ? static_cast<size_t>(x1 - x0) * channels : 0) {
    if (resample && x1 > x0) {
      resampler = std::make_unique<Resampler>(image, placement.width, placement.height, x0 - placement.x,
                                              x1 - placement.x);
    }
    if (layout.inks && !inksAsTheyAre) xrgb.resize(static_cast<size_t>(placement.pageWidth) * 4);
    if (channels == 4 && !inksAsTheyAre) rgb.resize(static_cast<size_t>(placement.pageWidth) * 3);
  }

  // Row y's source pixels as the image holds them, when they need no
  // change at all (the image fills the row, unscaled, in the band call's
  // own layout) and at least 16 bytes of the image follow them, the slack a
  // made row has; null otherwise.
  const uint8_t *AsTheyAre(int y) const {
    const int imageRow = y - placement.y;
    const bool own = channels == 1 ? layout.gray
                   : channels == 3 && layout.stride == 3 && layout.red == 0 && layout.green == 1 && layout.blue == 2;
    if (!own || image.arriving != nullptr || resample || from0 != 0 || to0 != placement.pageWidth || x0 != 0 ||
        x1 != placement.pageWidth || placement.x != 0 || imageRow < 0 || imageRow >= placement.height ||
        static_cast<size_t>(image.height - 1 - imageRow) * image.width * channels < 16) {
      return nullptr;
    }
    return image.Row(imageRow);
  }

  // Writes row y's source pixels, once the image rows it reads have
  // arrived; false (with `error`) when the color translation fails or the
  // image's decoding did before them.
  bool Make(int y, uint8_t *pixels) {
    const size_t c = static_cast<size_t>(channels);
    std::fill(row.begin() + c * from0, row.begin() + c * to0, channels == 4 ? 0 : 255);
    const int imageRow = y - placement.y;
    if (imageRow >= 0 && imageRow < placement.height && x1 > x0) {
      if (image.arriving != nullptr &&
          !image.arriving->Wait(resample ? std::min(image.height, resampler->SourceRowsFor(imageRow)) : imageRow + 1,
                                &error)) {
        return false;
      }
      const uint8_t *from = image.Row(imageRow) + c * (x0 - placement.x);
      if (resample) {
        const int64_t start = timings != nullptr ? JobTimings::Now() : 0;
        resampler->Row(imageRow, line.data());
        if (timings != nullptr) timings->resample += JobTimings::Now() - start;
        from = line.data();
      }
      std::memcpy(&row[c * x0], from, c * (x1 - x0));
    }
    const uint8_t *color = row.data();
    int step = channels;
    if (channels == 4) {
      if (inksAsTheyAre) {
        std::memcpy(pixels + c * from0, row.data() + c * from0, c * (to0 - from0));  // inks 0 to 3 in bytes 0 to 3
        return true;
      }
      // Each ink takes away its share of white, black takes away all three.
      for (int x = from0; x < to0; ++x) {
        const uint8_t *v = &row[4 * x];
        for (int c = 0; c < 3; ++c) rgb[3 * x + c] = static_cast<uint8_t>(255 - std::min(255, v[c] + v[3]));
      }
      color = rgb.data();
      step = 3;
    }
    // Gray or RGB: the components of pixel x.
    const int green = step == 1 ? 0 : 1, blue = step == 1 ? 0 : 2;
    if (layout.gray && step == 1) {
      std::memcpy(pixels + from0, color + from0, to0 - from0);  // (30 + 59 + 11) v / 100 is v
    } else if (layout.gray) {
      for (int x = from0; x < to0; ++x) {
        const uint8_t *p = &color[static_cast<size_t>(step) * x];
        pixels[x] = static_cast<uint8_t>((30 * p[0] + 59 * p[green] + 11 * p[blue]) / 100);
      }
    } else if (layout.inks) {
      for (int x = from0; x < to0; ++x) {
        const uint8_t *p = &color[static_cast<size_t>(step) * x];
        xrgb[4 * x] = 0;
        xrgb[4 * x + 1] = p[0];
        xrgb[4 * x + 2] = p[green];
        xrgb[4 * x + 3] = p[blue];
      }
      // The color table's own translation, in runs whose byte positions stay
      // within 16 bits.
      const int64_t start = timings != nullptr ? JobTimings::Now() : 0;
      for (int x = from0; x < to0; x += 16384) {
        const int n = std::min(16384, to0 - x);
        const StatusCode status = CmTranslateColorsThk(cm, n, &xrgb[4 * x], &pixels[4 * x], 0, nullptr);
        if (status != KOHALF_OK) {
          error = StatusText("CmTranslateColorsThk", status);
          return false;
        }
      }
      if (timings != nullptr) timings->color += JobTimings::Now() - start;
    } else {
      for (int x = from0; x < to0; ++x) {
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
  JobTimings *timings;
  const int channels;
  const bool inksAsTheyAre;
  const bool resample;
  const int from0, to0;  // the page columns made here
  const int x0, x1;      // those of them the image covers
  std::unique_ptr<Resampler> resampler;
  std::vector<uint8_t> row, line, rgb, xrgb;
  std::string error;
};

// A ring of prepared rows between the producers, each making its columns
// of every row, and one consumer. Rows are handed over in batches: a
// waiting side is woken only once a whole batch is ready for it (or the
// page's last row is), so a page costs a few wake-ups per batch of rows
// rather than one per row.
class RowRing {
 public:
  static constexpr int kRows = 64, kBatch = 32;
  RowRing(size_t rowSize, int producers, int height)
      : rowSize_(rowSize), height_(height), storage_(rowSize * kRows), filled_(producers, 0) {}

  // The slot for row y once the consumer has finished row y - kRows; null
  // when the consumer stopped.
  uint8_t *SlotToFill(int y) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopped_ && y - used_ >= kRows) {
      ++producersWaiting_;
      forProducers_.wait(lock, [&] { return stopped_ || y - used_ < kRows; });
      --producersWaiting_;
    }
    return stopped_ ? nullptr : Slot(y);
  }
  void Filled(int producer, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_[producer] = y + 1;
    if (consumerWaiting_ && BatchEnds(y)) forConsumer_.notify_one();
  }
  // Row y once every producer has made its part; null when one failed.
  const uint8_t *SlotToUse(int y) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!failed_ && Filled() <= y) {
      consumerWaiting_ = true;
      forConsumer_.wait(lock, [&] { return failed_ || Filled() > y; });
      consumerWaiting_ = false;
    }
    return Filled() > y ? Slot(y) : nullptr;
  }
  // Row y is done with.
  void Used(int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ = y + 1;
    if (producersWaiting_ > 0 && BatchEnds(y)) forProducers_.notify_all();
  }
  void Fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    forConsumer_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    forProducers_.notify_all();
  }

 private:
  int Filled() const { return *std::min_element(filled_.begin(), filled_.end()); }
  // A side waiting for row y (the consumer) or for row y's slot (a
  // producer, kRows on) is always woken: the rows to the end of y's batch
  // are at most kBatch <= kRows further, and a page's last row ends one.
  bool BatchEnds(int y) const { return (y + 1) % kBatch == 0 || y + 1 == height_; }
  uint8_t *Slot(int y) { return storage_.data() + static_cast<size_t>(y % kRows) * rowSize_; }
  const size_t rowSize_;
  const int height_;
  std::vector<uint8_t> storage_;
  std::vector<int> filled_;
  std::mutex mutex_;
  std::condition_variable forProducers_, forConsumer_;
  int used_ = 0, producersWaiting_ = 0;
  bool consumerWaiting_ = false, failed_ = false, stopped_ = false;
};

// Bands of dot rows between the halftoning thread and the consumers: a
// slot is filled again once every consumer has finished with the band in
// it.
class BandRing {
 public:
  static constexpr int kSlots = 4;
  BandRing(size_t bandBytes, int consumers) : bandBytes_(bandBytes), storage_(bandBytes * kSlots), used_(consumers, 0) {}

  // The slot for band b once every consumer has finished band b - kSlots;
  // null when the page stopped.
  uint8_t *SlotToFill(int b) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || b - LeastUsed() < kSlots; });
    return stopped_ ? nullptr : Slot(b);
  }
  void Filled(int b) {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_ = b + 1;
    changed_.notify_all();
  }
  // Band b for consumer c once it is filled; null when the page stopped.
  const uint8_t *SlotToUse(int b) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || filled_ > b; });
    return stopped_ ? nullptr : Slot(b);
  }
  void Used(int c, int b) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_[c] = b + 1;
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  int LeastUsed() const { return used_.empty() ? filled_ : *std::min_element(used_.begin(), used_.end()); }
  uint8_t *Slot(int b) { return storage_.data() + static_cast<size_t>(b % kSlots) * bandBytes_; }
  const size_t bandBytes_;
  std::vector<uint8_t> storage_;
  std::vector<int> used_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int filled_ = 0;
  bool stopped_ = false;
};

// Rows a band holds: a band of a 1440 dpi A4 page in four planes is about
// half a megabyte.
constexpr int kBandRows = 64;

bool CheckPage(const Image &image, const Placement &placement, std::string *error) {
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
  return true;
}

// The color-management object fed its resources, then the halftoning
// object made from its table and fed its own.
bool MakeObjects(const PrintSettings &settings, const HalftoneParams &params, const ResourceLookup &resources,
                 JobObjects *objects, std::string *error) {
  int32_t id = -1;
  StatusCode status = CmNewThk(&settings.device, nullptr, nullptr, settings.options, &params,
                               nullptr, nullptr, &id, &objects->cm);
  if (status != KOHALF_OK) {
    *error = StatusText("CmNewThk", status);
    return false;
  }
  void *cm = objects->cm;
  if (!FeedResources("the color-management object", id, resources,
                     [cm](const uint8_t *d, uint32_t n, int32_t *next) {
                       return CmSetResourceSizedThk(cm, d, n, next);
                     },
                     error)) {
    return false;
  }
  LutBlock *lut = CmGetLutThk(cm);
  status = HalftoneNewThk(&params, nullptr, lut, nullptr, &id, &objects->halftoner);
  if (status != KOHALF_OK) {
    *error = StatusText("HalftoneNewThk", status);
    return false;
  }
  void *halftoner = objects->halftoner;
  return FeedResources("the halftoning object", id, resources,
                       [halftoner](const uint8_t *d, uint32_t n, int32_t *next) {
                         return HalftoneSetResourceSizedThk(halftoner, d, n, next);
                       },
                       error);
}

// Threads joined however the block that holds them is left.
struct JoinedThreads {
  std::vector<std::thread> threads;
  ~JoinedThreads() { JoinAll(); }
  void JoinAll() {
    for (std::thread &t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

// The halftoning of one page: source rows from a thread of their own, the
// band calls here, the bands to the consumers.
class PageRun {
 public:
  PageRun(void *halftoner, const Placement &placement, int planeCount, int stride, int segments,
          const std::vector<BandConsumer> &consumers, const RowProgress &progress, JobTimings *timings)
      : halftoner_(halftoner), placement_(placement), planeCount_(planeCount), stride_(stride),
        width_(placement.pageWidth), rowBytes_((width_ + 7) / 8), segments_(std::clamp(segments, 1, width_)),
        bands_((placement.pageHeight + kBandRows - 1) / kBandRows), consumers_(consumers), progress_(progress),
        timings_(timings), ring_(static_cast<size_t>(rowBytes_) * planeCount * kBandRows,
                                 static_cast<int>(consumers.size())),
        errors_(consumers.size()), outOfMemory_(consumers.size(), "out of memory while writing") {}

  // The source rows are made by `rows`, each on a thread of its own, or
  // when `inlineRows` (one part) here, each just before its band calls.
  bool Run(const std::vector<std::unique_ptr<SourceRows>> &rows, bool inlineRows, std::string *error) {
    RowRing rowRing(inlineRows ? 0 : static_cast<size_t>(width_) * 4 + 16, static_cast<int>(rows.size()),
                    placement_.pageHeight);
    JoinedThreads threads;
    std::vector<size_t> inline_;  // consumers no thread could be had for
    for (size_t c = 0; c < consumers_.size(); ++c) {
      try {
        threads.threads.emplace_back([this, c] { Consume(c); });
      } catch (const std::system_error &) {
        inline_.push_back(c);
      }
    }
    bool halftoned = false;
    try {
      for (size_t p = 0; !inlineRows && p < rows.size(); ++p) {
        threads.threads.emplace_back([&, p] { Produce(static_cast<int>(p), rows[p].get(), &rowRing); });
      }
      halftoned = Halftone(inlineRows ? nullptr : &rowRing, rows, inline_, error);
    } catch (...) {
      // No thread for the source rows, or no memory: the other threads
      // are stopped before they are joined, and the failure goes on.
      rowRing.Stop();
      ring_.Stop();
      throw;
    }
    // The source rows stop in any case: a consumer may have stopped the
    // page while rows were still being made.
    rowRing.Stop();
    if (!halftoned) ring_.Stop();
    threads.JoinAll();
    if (!halftoned) return false;
    for (const std::string &e : errors_) {
      if (!e.empty()) {
        *error = e;
        return false;
      }
    }
    return true;
  }

 private:
  void Produce(int producer, SourceRows *rows, RowRing *ring) {
    for (int y = 0; y < placement_.pageHeight; ++y) {
      uint8_t *slot = ring->SlotToFill(y);
      if (slot == nullptr) return;  // the halftoning stopped
      if (!rows->Make(y, slot)) {
        ring->Fail();
        return;
      }
      ring->Filled(producer, y);
    }
  }

  // Halftones every band, its source rows from `rowRing`, or made here by
  // the one part of `rows` when it is null; false when the page stopped
  // (*error says why unless a consumer stopped it).
  bool Halftone(RowRing *rowRing, const std::vector<std::unique_ptr<SourceRows>> &rows,
                const std::vector<size_t> &inlineConsumers, std::string *error) {
    std::vector<uint8_t> staging(static_cast<size_t>(rowBytes_) * planeCount_ + 1);
    std::vector<uint8_t> made(rowRing == nullptr ? static_cast<size_t>(width_) * 4 + 16 : 0);
    const size_t planeBytes = static_cast<size_t>(rowBytes_) * kBandRows;
    for (int b = 0; b < bands_; ++b) {
      uint8_t *slot = ring_.SlotToFill(b);
      if (slot == nullptr) return true;  // a consumer failed; its message is kept
      const int y0 = b * kBandRows, y1 = std::min(placement_.pageHeight, y0 + kBandRows);
      for (int y = y0; y < y1; ++y) {
        const uint8_t *pixels = nullptr;
        if (rowRing != nullptr) {
          pixels = rowRing->SlotToUse(y);
        } else if ((pixels = rows[0]->AsTheyAre(y)) != nullptr) {
          // read in place
        } else if (rows[0]->Make(y, made.data())) {
          pixels = made.data();
        }
        if (pixels == nullptr) {
          for (const auto &part : rows) {
            if (!part->error.empty()) *error = part->error;
          }
          return false;
        }
        const int64_t start = timings_ != nullptr ? JobTimings::Now() : 0;
        const bool ok = HalftoneRow(pixels, y, staging.data(), error);
        if (ok) {
          for (int k = 0; k < planeCount_; ++k) {
            std::memcpy(slot + k * planeBytes + static_cast<size_t>(y - y0) * rowBytes_,
                        &staging[static_cast<size_t>(k) * rowBytes_], rowBytes_);
          }
        }
        if (timings_ != nullptr) timings_->halftone += JobTimings::Now() - start;
        if (rowRing != nullptr) rowRing->Used(y);
        if (!ok) return false;
      }
      ring_.Filled(b);
      for (size_t c : inlineConsumers) {
        if (!ConsumeBand(c, b, slot)) return true;
      }
      if (progress_) progress_(y1 - y0);
    }
    return true;
  }

  // The band calls of row y, one per segment, into a contiguous row of
  // every plane.
  bool HalftoneRow(const uint8_t *pixels, int y, uint8_t *staging, std::string *error) {
    std::fill(staging, staging + static_cast<size_t>(rowBytes_) * planeCount_ + 1, 0);
    const int64_t start = timings_ != nullptr ? JobTimings::Now() : 0;
    for (int s = 0; s < segments_; ++s) {
      const int x0 = static_cast<int>(static_cast<int64_t>(width_) * s / segments_);
      const int x1 = static_cast<int>(static_cast<int64_t>(width_) * (s + 1) / segments_);
      if (x1 <= x0) continue;
      const StatusCode status =
          HalftoneThk(halftoner_, &pixels[static_cast<size_t>(stride_) * x0], &staging[x0 / 8], rowBytes_, x0 % 8,
                      static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(x0), 0, static_cast<uint32_t>(y), 0,
                      nullptr);
      if (status != KOHALF_OK) {
        *error = "row " + std::to_string(y) + ": " + StatusText("HalftoneThk", status);
        return false;
      }
    }
    if (timings_ != nullptr) timings_->bandCalls += JobTimings::Now() - start;
    return true;
  }

  // An exception must not leave a consumer's thread: it stops the page.
  void Consume(size_t c) {
    try {
      for (int b = 0; b < bands_; ++b) {
        const uint8_t *slot = ring_.SlotToUse(b);
        if (slot == nullptr || !ConsumeBand(c, b, slot)) return;
      }
    } catch (const std::exception &) {
      // The message was made beforehand: making it here could throw again,
      // out of the thread.
      errors_[c].swap(outOfMemory_[c]);
      ring_.Stop();
    }
  }

  // Hands band b to consumer c; false (the page stopped) when it fails.
  bool ConsumeBand(size_t c, int b, const uint8_t *slot) {
    PlaneBand band;
    band.y = b * kBandRows;
    band.rows = std::min(kBandRows, placement_.pageHeight - band.y);
    band.count = planeCount_;
    band.width = width_;
    band.height = placement_.pageHeight;
    band.rowBytes = rowBytes_;
    for (int k = 0; k < planeCount_; ++k) band.planes[k] = slot + static_cast<size_t>(k) * rowBytes_ * kBandRows;
    if (!consumers_[c](band, &errors_[c])) {
      if (errors_[c].empty()) errors_[c] = "a writer stopped";
      ring_.Stop();
      return false;
    }
    ring_.Used(static_cast<int>(c), b);
    return true;
  }

  void *const halftoner_;
  const Placement &placement_;
  const int planeCount_, stride_, width_, rowBytes_, segments_, bands_;
  const std::vector<BandConsumer> &consumers_;
  const RowProgress &progress_;
  JobTimings *const timings_;
  BandRing ring_;
  std::vector<std::string> errors_, outOfMemory_;
};

}  // namespace

int UsableCpus() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int64_t JobTimings::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t PageStreamBytes(const Placement &placement, int planeCount) {
  const uint64_t width = static_cast<uint64_t>(std::max(0, placement.pageWidth));
  const uint64_t bands = (BandRing::kSlots * static_cast<uint64_t>(planeCount) + 1) * ((width + 7) / 8) * kBandRows;
  const uint64_t rows = RowRing::kRows * (4 * width + 16) + 16 * width;
  // The resampler keeps a few filtered rows of 32-bit sums (more when it
  // reduces, fewer when it enlarges), four channels at most.
  const uint64_t resampled = 8 * 4 * 4 * static_cast<uint64_t>(std::max(0, placement.width));
  return bands + rows + resampled;
}

int PlaneCountOf(const PrintSettings &settings) { return settings.params.colorInput == 0 ? 1 : 4; }

bool PrintPage(const Image &image, const Placement &placement, const PrintSettings &settings,
               const ResourceLookup &resources, const std::vector<BandConsumer> &consumers,
               std::string *error, const RowProgress &progress, JobTimings *timings) {
  if (!CheckPage(image, placement, error)) return false;
  HalftoneParams params = settings.params;
  params.maxPixels = placement.pageWidth;
  // Ink amounts go to a color job's band call as they are, the layout the
  // color table's translation (--ink-input) feeds; not to the two-level
  // kernel (method 0), which always reads color components.
  const bool inksAsTheyAre = image.channels == 4 && params.colorInput != 0 && params.method != 0;
  if (inksAsTheyAre) params.inputFormat = 4;
  JobObjects objects;
  if (!MakeObjects(settings, params, resources, &objects, error)) return false;
  const SourceLayout layout = LayoutFor(params);
  // Resampling is most of the source rows' work: a few threads share it,
  // each making its columns of every row (the resampler gives a column the
  // same value whoever makes it). The color table's translation is left to
  // one thread, which the color-management object is not promised to allow
  // more than. Pages printed at once share the CPUs, so each takes fewer.
  const bool translating = layout.inks && !inksAsTheyAre;
  const bool resampling = placement.width != image.width || placement.height != image.height;
  const int producers =
      translating || !resampling ? 1 : std::clamp(UsableCpus() / std::max(1, settings.pagesAtOnce) / 4, 1, 3);
  std::vector<std::unique_ptr<SourceRows>> rows;
  for (int p = 0; p < producers; ++p) {
    // Parts of whole 64-pixel groups, so no two threads write one cache line.
    const auto edge = [&](int q) {
      return q == producers ? placement.pageWidth
                            : std::min(placement.pageWidth, static_cast<int>(int64_t{placement.pageWidth} * q / producers / 64 * 64));
    };
    rows.push_back(std::make_unique<SourceRows>(image, placement, layout, inksAsTheyAre, objects.cm, timings, edge(p),
                                                edge(p + 1)));
  }
  // The source rows are made on a thread of their own whenever there is a
  // CPU for it besides the halftoning one: even rows only copied or
  // rearranged cost the halftoning thread the image's page faults and a
  // pass over every pixel. On one CPU they are made inline, and rows the
  // image holds as the band call reads them are not copied at all.
  const bool inlineRows = producers == 1 && UsableCpus() < 2;
  PageRun run(objects.halftoner, placement, layout.gray ? 1 : 4, layout.stride, settings.segments, consumers,
              progress, timings);
  return run.Run(rows, inlineRows, error);
}

bool RunPrintJob(const Image &image, const Placement &placement, const PrintSettings &settings,
                 const ResourceLookup &resources, DotPlanes *planes, std::string *error,
                 const RowProgress &progress) {
  if (!CheckPage(image, placement, error)) return false;
  *planes = DotPlanes::Make(placement.pageWidth, placement.pageHeight, PlaneCountOf(settings));
  const BandConsumer keep = [planes](const PlaneBand &band, std::string *) {
    for (int k = 0; k < band.count; ++k) {
      std::memcpy(planes->Row(k, band.y), band.planes[k], static_cast<size_t>(band.rowBytes) * band.rows);
    }
    return true;
  };
  return PrintPage(image, placement, settings, resources, {keep}, error, progress);
}

}  // namespace kohalf_tools
