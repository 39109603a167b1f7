// measure_target.cc: the characterization target printed through a job of
// the module and measured through the printer model.
#include <algorithm>
#include <cstring>

#include "kohalf32.h"
#include "tools/profile/profile.h"

namespace kohalf_profile {
namespace {

using kohalf_color::kOverprints;

constexpr int kPatchesPerRow = 81;
// Dots around each patch's measured window: enough for the error
// diffusion to settle after the patch before (an ink that was absent has
// dropped its error and starts afresh), a little for screening.
int MarginFor(const Job &job) { return job.method == 2 || job.method == 3 ? 8 : 16; }

// The measured window of a patch. Screening: one whole tile of the
// threshold matrices (64 by 64, twice as long along the finer axis), which
// holds every matrix position once at any offset, so that the window sees
// exactly the tile's dots. Diffusion: a window half as long each way.
void WindowFor(const Job &job, int *width, int *height) {
  const int side = 64;
  *width = job.resolutionX == 2 * job.resolutionY ? 2 * side : side;
  *height = job.resolutionY == 2 * job.resolutionX ? 2 * side : side;
}

std::string Status(const char *call, StatusCode s) {
  return std::string(call) + " returned " + std::to_string(s) + " (" + KohalfStatusMeaning(s) + ")";
}

bool Feed(const char *what, int32_t id, const ResourceLookup &resources,
          const std::function<StatusCode(const uint8_t *, uint32_t, int32_t *)> &set, std::string *error) {
  for (int step = 0; id != -1; ++step) {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (step > 64 || !resources(id, &data, &size)) {
      *error = std::string(what) + " asks for resource " + std::to_string(id) + ", which is not there";
      return false;
    }
    const StatusCode s = set(data, size, &id);
    if (s != KOHALF_OK) {
      *error = std::string(what) + ": " + Status("the Set resource call", s);
      return false;
    }
  }
  return true;
}

struct Objects {
  void *cm = nullptr, *halftoner = nullptr;
  ~Objects() {
    if (halftoner != nullptr) (void)HalftoneDeleteThk(halftoner);
    if (cm != nullptr) (void)CmDeleteThk(cm);
  }
};

}  // namespace

void TargetPatch(int p, uint8_t ink[4]) {
  for (int k = 0; k < 4; ++k) {
    ink[k] = kTargetLevels[p % kTargetLevelCount];
    p /= kTargetLevelCount;
  }
}

bool MakeJob(const std::string &engine, int resolutionX, int resolutionY, Job *job) {
  Job j;
  if (engine == "diffusion") {
    j.method = 1;
  } else if (engine == "screen") {
    j.method = 3;
    j.variant = 1;  // the print tool's default: screening without an error line
  } else if (engine == "matrix") {
    j.method = 2;
  } else {
    return false;
  }
  j.resolutionX = resolutionX;
  j.resolutionY = resolutionY;
  *job = j;
  return true;
}

bool PrintRows(const Job &job, const ResourceLookup &resources, PatchInput input, int width, int height,
               const RowSource &source, const DotRowSink &sink, std::string *error) {
  if (width <= 0 || width > 65535 || height <= 0) {
    *error = "a page of " + std::to_string(width) + " by " + std::to_string(height) +
             " dots cannot be printed (rows of 1 to 65535 dots)";
    return false;
  }
  const bool gray = input == PatchInput::kGray;
  DeviceRecord device{};
  device.selectCode = gray ? 2 : 1;  // black only, or color
  int32_t gamma = 150;    // what the print tool passes: the rebuild adds nothing
  OptionList options{1, {{1, &gamma}}};
  device.options = &options;
  HalftoneParams params{};
  params.method = job.method;
  params.variant = job.variant;
  params.inputFormat = gray ? 0 : input == PatchInput::kInks ? 4 : 3;
  params.colorInput = gray ? 0 : 1;
  params.resolutionX = job.resolutionX;
  params.resolutionY = job.resolutionY;
  params.maxPixels = width;
  Objects o;
  int32_t id = -1;
  StatusCode s = CmNewThk(&device, nullptr, nullptr, &options, &params, nullptr, nullptr, &id, &o.cm);
  if (s != KOHALF_OK) {
    *error = Status("CmNewThk", s);
    return false;
  }
  void *cm = o.cm;
  if (!Feed("the color-management object", id, resources,
            [cm](const uint8_t *d, uint32_t size, int32_t *next) { return CmSetResourceSizedThk(cm, d, size, next); },
            error)) {
    return false;
  }
  s = HalftoneNewThk(&params, nullptr, CmGetLutThk(cm), nullptr, &id, &o.halftoner);
  if (s != KOHALF_OK) {
    *error = Status("HalftoneNewThk", s);
    return false;
  }
  void *ht = o.halftoner;
  if (!Feed("the halftoning object", id, resources,
            [ht](const uint8_t *d, uint32_t size, int32_t *next) { return HalftoneSetResourceSizedThk(ht, d, size, next); },
            error)) {
    return false;
  }

  const size_t stride = gray ? 1 : 4;
  const int planes = gray ? 1 : 4;
  const int rowBytes = (width + 7) / 8;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * stride), band(static_cast<size_t>(rowBytes) * planes);
  for (int y = 0; y < height; ++y) {
    source(y, pixels.data());
    if (input == PatchInput::kInks) {
      for (int x = 0; x < width; ++x) {
        // The hybrid engine takes a pixel whose bytes 1 to 3 are all 255 as
        // blank paper, ink amounts too: full magenta, yellow and black are
        // printed with black one step short of full.
        uint8_t *px = &pixels[4 * static_cast<size_t>(x)];
        if (px[1] == 255 && px[2] == 255 && px[3] == 255) px[3] = 254;
      }
    }
    std::fill(band.begin(), band.end(), 0);
    s = HalftoneThk(ht, pixels.data(), band.data(), rowBytes, 0, static_cast<uint32_t>(width), 0, 0,
                    static_cast<uint32_t>(y), 0, nullptr);
    if (s != KOHALF_OK) {
      *error = "row " + std::to_string(y) + ": " + Status("HalftoneThk", s);
      return false;
    }
    sink(y, band.data(), rowBytes);
  }
  return true;
}

bool PrintPatches(const Job &job, const ResourceLookup &resources, PatchInput input, int count,
                  const std::function<void(int, uint8_t[4])> &pixelOf, const kohalf_color::PrintResponse &response,
                  std::vector<kohalf_color::Xyz> *colors, std::string *error) {
  int ww = 0, wh = 0;
  WindowFor(job, &ww, &wh);
  const int margin = MarginFor(job);
  const int pw = ww + 2 * margin, ph = wh + 2 * margin;
  const int rowsOfPatches = (count + kPatchesPerRow - 1) / kPatchesPerRow;
  const int width = kPatchesPerRow * pw;
  const bool gray = input == PatchInput::kGray;
  const size_t stride = gray ? 1 : 4;

  // Rows of 81 patches, each measured over its window once its row of
  // patches is through.
  std::vector<int64_t> counts(static_cast<size_t>(kPatchesPerRow) * kOverprints);
  colors->assign(count, kohalf_color::Xyz{});
  // Every row of a row of patches is the same: it is made once, each
  // patch's pixel asked for once, and copied for the others.
  std::vector<uint8_t> patchRow(stride * static_cast<size_t>(width));
  int madeRow = -1;
  auto source = [&](int y, uint8_t *pixels) {
    const int pr = y / ph;
    if (pr != madeRow) {
      for (int pc = 0; pc < kPatchesPerRow; ++pc) {
        uint8_t pixel[4] = {};
        pixelOf(std::min(count - 1, pr * kPatchesPerRow + pc), pixel);
        uint8_t *out = &patchRow[stride * static_cast<size_t>(pc) * pw];
        for (int x = 0; x < pw; ++x) {
          for (size_t k = 0; k < stride; ++k) out[stride * x + k] = pixel[k];
        }
      }
      madeRow = pr;
    }
    std::memcpy(pixels, patchRow.data(), patchRow.size());
  };
  auto sink = [&](int y, const uint8_t *band, int rowBytes) {
    const int pr = y / ph, r = y % ph;
    if (r == 0) std::fill(counts.begin(), counts.end(), 0);
    if (r >= margin && r < margin + wh) {
      const uint8_t *const rows[4] = {band, band + rowBytes, band + 2 * rowBytes, band + 3 * rowBytes};
      for (int pc = 0; pc < kPatchesPerRow; ++pc) {
        const int x0 = pc * pw + margin;
        kohalf_color::CountOverprints(rows, gray ? 1 : 4, x0, x0 + ww, &counts[static_cast<size_t>(pc) * kOverprints]);
      }
    }
    if (r != ph - 1) return;
    for (int pc = 0; pc < kPatchesPerRow; ++pc) {
      const int p = pr * kPatchesPerRow + pc;
      if (p >= count) break;
      double area[kOverprints];
      for (int j = 0; j < kOverprints; ++j) {
        area[j] = static_cast<double>(counts[static_cast<size_t>(pc) * kOverprints + j]) / (ww * wh);
      }
      (*colors)[p] = kohalf_color::ColorOfAreas(response, area);
    }
  };
  return PrintRows(job, resources, input, width, rowsOfPatches * ph, source, sink, error);
}

int ClosedLoopPasses(const Job &job) { return job.method == 1 ? 3 : 1; }

InversionRules DefaultRules(const Job &job) {
  InversionRules rules;
  rules.totalInk = 3.0;
  rules.blackChroma = 40;
  if (job.method == 1) {
    rules.blackStart = 0.25;
    rules.blackWidth = 0.12;
  } else if (job.method == 3) {
    rules.blackStart = 0.35;
  } else {
    rules.blackStart = 0;
  }
  return rules;
}

uint8_t NodeLevel(int i, int count) { return static_cast<uint8_t>((510 * i + (count - 1)) / (2 * (count - 1))); }

bool MeasureNodes(const Job &job, const ResourceLookup &resources, const kohalf_color::PrintResponse &response,
                  int gridCount, std::vector<kohalf_color::Xyz> *colors, std::string *error) {
  const int n = gridCount;
  if (n < 2 || n > 32) {
    *error = "a table of " + std::to_string(n) + " points per axis";
    return false;
  }
  auto pixelOf = [n](int p, uint8_t px[4]) {
    px[0] = 0;
    px[1] = NodeLevel(p / (n * n), n);
    px[2] = NodeLevel(p / n % n, n);
    px[3] = NodeLevel(p % n, n);
  };
  return PrintPatches(job, resources, PatchInput::kRgb, n * n * n, pixelOf, response, colors, error);
}

bool HasGrayCurve(const Job &job) { return job.method != 2; }

int GrayRampBlack(int p) { return p == kGrayRampSteps - 1 ? 255 : 8 * p; }

void EvenGrayCurve(int gridCount, TableInks *inks) {
  for (int j = 0; j < gridCount; ++j) inks->grayBlack[j] = static_cast<uint8_t>(255 - NodeLevel(j, gridCount));
}

bool MeasureGrayRamp(const Job &job, const ResourceLookup &resources, const kohalf_color::PrintResponse &response,
                     std::vector<kohalf_color::Xyz> *colors, std::string *error) {
  // Gray levels, 255 white: with the even curve, the black of step p.
  auto pixelOf = [](int p, uint8_t px[4]) { px[0] = static_cast<uint8_t>(255 - GrayRampBlack(p)); };
  return PrintPatches(job, resources, PatchInput::kGray, kGrayRampSteps, pixelOf, response, colors, error);
}

bool MeasureTarget(const Job &job, const ResourceLookup &resources,
                   const kohalf_color::PrinterModel &model, std::vector<Measurement> *patches,
                   std::string *error) {
  double n = 1;
  if (!kohalf_color::SpreadFactor(model, job.resolutionX, job.resolutionY, &n)) {
    *error = "the printer model has no dot growth for " + std::to_string(job.resolutionX) + "x" +
             std::to_string(job.resolutionY);
    return false;
  }
  const kohalf_color::PrintResponse response = kohalf_color::MakeResponse(model, n);
  std::vector<kohalf_color::Xyz> colors;
  auto pixelOf = [](int p, uint8_t px[4]) { TargetPatch(p, px); };
  if (!PrintPatches(job, resources, PatchInput::kInks, kTargetPatches, pixelOf, response, &colors, error)) return false;
  patches->assign(kTargetPatches, Measurement{});
  for (int p = 0; p < kTargetPatches; ++p) {
    TargetPatch(p, (*patches)[p].ink);
    (*patches)[p].xyz = colors[p];
  }
  return true;
}

}  // namespace kohalf_profile
