// job_sequences.cc: the jobs of job_sequences.h and their resources.
#include "reliability/job_sequences.h"

#include <algorithm>

#include "color/color_resources.h"
#include "testing/halftone_params.h"

namespace kohalf_reliability {
namespace {

using kohalf_testing::ColorTableRecipe;
using kohalf_testing::MakeParams;
using kohalf_testing::ParamsShape;

constexpr int32_t kWidth = 72;       // row width of every halftoning job
constexpr int32_t kHybridList = 501; // identifier list of the hybrid engine
// Selection writes this key into its Matrix rows and resource 300 opens its only screen line with
// it, so the two places have to agree.
constexpr int32_t kScreenKey = 5;    // screen-table line of the matrix engine

// Stores the low byte first. A negative value keeps its two's complement form, so -1 becomes FF
// FF, while 510 becomes FE 01; bits above the sixteenth are dropped.
void AppendWord(std::vector<uint8_t> &out, int value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// A selection text with a row for every method and mode at the job's
// resolution, all naming color table 1000 (halftone identifier by engine).
std::string Selection(const HalftoneParams &p, int32_t tableId, bool calibrationCurves) {
  std::vector<std::string> rows;
  const std::string res = std::to_string(p.resolutionX) + " " + std::to_string(p.resolutionY);
  // All three methods are written whatever method the job uses, which gives fifteen rows, or three
  // when calibrationCurves keeps just the Normal ones.
  for (const char *method : {"Diffuse", "Matrix", "Screen"}) {
    const int32_t ht = std::string(method) == "Matrix" ? kScreenKey : kHybridList;
    for (const char *mode : {"Normal", "Photo", "Fine", "Draft", "Gray"}) {
      if (calibrationCurves && std::string(mode) != "Normal") continue;
      // For a job at 360 by 360 the first row of the plain selection reads "1000 501 Diffuse A 360
      // 360 Normal 1". The calibration selection puts table 777 first and 0 in the halftone
      // column.
      rows.push_back(std::to_string(tableId) + " " + std::to_string(calibrationCurves ? 0 : ht) + " " +
                     method + " A " + res + " " + mode + " 1");
    }
  }
  // The method and mode names used in the rows come back in the lists after the end line, so a
  // name added to the loops above has to be added here too.
  std::string text = "selection\r\n/ table\r\nid ht method code rx ry mode num\r\n";
  for (const std::string &row : rows) text += row + "\r\n";
  return text + "/ end\r\nNone Diffuse Matrix Screen\r\n5 A B\r\nNormal Photo Fine Draft Gray\r\nend\r\n";
}

// Starts from the recipe's defaults and overrides a few fields, so a default changed in the shared
// helper also changes what the jobs loading table 1000 produce.
std::vector<uint8_t> ColorTable() {
  ColorTableRecipe recipe;
  recipe.n = 9;
  recipe.toneWords[0] = 250;
  recipe.toneWords[1] = 100;
  recipe.engineWords[0] = 200;  // inkLevel
  recipe.engineWords[2] = 300;  // totalInk
  recipe.saturationBoost = 10;
  return kohalf_testing::MakeColorTable(recipe);
}

// Writes a four-byte header and then side * side words. 1237 is odd and the cell count is a power
// of two for the sides used (16 and 32), so i * 1237 modulo the count meets each value from 0 to
// cells - 1 exactly once. With side 32 the cells start 0, 213, 426.
std::vector<uint8_t> HybridMatrix(int side) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(side), static_cast<uint8_t>(side), 2, 0};
  const int cells = side * side;
  for (int i = 0; i < cells; ++i) AppendWord(r, (i * 1237) % cells);
  return r;
}

// Writes two size bytes and then one byte per cell. The modulo and the added 1 keep each value
// within 1..255, so no cell is 0. Since 97 and 255 share no factor, 255 cells in a row hold every
// value once; the salt only moves the starting point, so with salt 1 the cells begin 32, 129.
std::vector<uint8_t> ByteMatrix(int width, int height, int salt) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
  for (int i = 0; i < width * height; ++i) r.push_back(static_cast<uint8_t>(1 + (i * 97 + salt * 31) % 255));
  return r;
}

// The resource the job's objects ask for by identifier.
std::vector<uint8_t> Resource(const Job &job, int32_t id) {
  switch (id) {
    case 0: return kohalf_testing::Bytes(Selection(job.params, 1000, false));
    case 1000: return ColorTable();
    case 980: return {1, 1, 0, 3, 2, 0xFE, 0xFF};
    case 990: return {40, 60, 50, 50};
    // The calibration has a selection of its own, which leads to the curves of table 777 in the
    // next case instead of color table 1000.
    case 900: return kohalf_testing::Bytes(Selection(job.params, 777, true));
    case 777: return kohalf_testing::ShiftCurves();
    case kHybridList: {
      std::vector<uint8_t> r;
      // Each identifier listed here needs its own case below, and -1 closes the list.
      for (int v : {510, 511, 512, -1}) AppendWord(r, v);
      return r;
    }
    case 510: {
      std::vector<uint8_t> r;
      AppendWord(r, 32);
      // The 32 points rise from 0 to 255, with 15 added to round to the nearest step: point 1 is
      // 270 / 31 = 8 and point 31 is 7920 / 31 = 255.
      for (int i = 0; i < 32; ++i) r.push_back(static_cast<uint8_t>((255 * i + 15) / 31));
      return r;
    }
    case 511: return HybridMatrix(32);
    case 512: return HybridMatrix(16);
    case 300:
      // The job's kernel type enters the run only through this line, which also names the three
      // matrices served by the next cases.
      return kohalf_testing::Bytes("KEY KERNEL COVER DITHER THRESH OFFSET\r\n" + std::to_string(kScreenKey) + " " +
                   std::to_string(job.kernelType) + " 301 302 303 3 \r\nEND \r\n");
    case 301: return ByteMatrix(16, 16, 1);
    case 302: return ByteMatrix(8, 8, 2);
    case 303: return ByteMatrix(32, 16, 3);
    // An identifier without a case is answered with zero bytes, and the status of the set-resource
    // call then decides whether the run goes on.
    default: return {};
  }
}

// Source rows: a diagonal ramp through every component with a white patch.
std::vector<uint8_t> SourceRow(int32_t row, size_t bytes) {
  std::vector<uint8_t> r(bytes);
  // The sum wraps to a byte: in row 1, byte 2 is 14 + 19 + 120 = 153, while byte 100 of row 0 is
  // 700 modulo 256 = 188. The 16 bytes set to 255 afterwards cover four pixels of four bytes.
  for (size_t i = 0; i < bytes; ++i) r[i] = static_cast<uint8_t>(i * 7 + row * 19 + (i % 4) * 60);
  if (bytes > 40) std::fill(r.begin() + 24, r.begin() + 40, uint8_t{255});
  return r;
}

void Append(Bytes &out, const uint8_t *data, size_t size) { out.insert(out.end(), data, data + size); }

// Owns the job's objects, so each early return in the run functions still releases what was made.
// The halftoning object goes first because it was created on the color object's table. A member
// that is null is skipped, so code that deletes an object itself must clear the member afterwards.
struct Objects {
  void *cm = nullptr;
  void *halftoner = nullptr;
  void *translator = nullptr;
  ~Objects() {
    if (halftoner != nullptr) (void)HalftoneDeleteThk(halftoner);
    if (cm != nullptr) (void)CmDeleteThk(cm);
    if (translator != nullptr) (void)PreviewDeleteThk(translator);
  }
};

// Builds a fresh outcome, so output gathered before the failure is dropped. An empty list means
// that no status is documented for the stage, and any failure there is then marked undocumented.
JobOutcome Failed(StatusCode status, const char *stage, const std::vector<StatusCode> &documented) {
  JobOutcome outcome;
  outcome.status = status;
  outcome.stage = stage;
  outcome.documented = std::find(documented.begin(), documented.end(), status) != documented.end();
  return outcome;
}

JobOutcome RunPreview(const Job &job) {
  DeviceRecord device = kohalf_testing::JobDevice();
  device.brightness = 12;
  device.contrast = -8;
  device.saturation = 20;
  device.blueBalance = 5;
  const PreviewExtra extra{job.sharpenMode, nullptr};
  Objects objects;
  StatusCode status = PreviewNewThk(&device, nullptr, nullptr, nullptr, &extra, nullptr, 3, &objects.translator);
  if (status != 0) {
    // Creation refused for memory stores nothing.
    JobOutcome f = Failed(status, "PreviewNewThk", {257, 258});
    // A documented status is not enough: the creation call must also have left the pointer null.
    f.documented = f.documented && objects.translator == nullptr;
    return f;
  }
  JobOutcome outcome;
  for (int32_t row = 0; row < job.rows; ++row) {
    const std::vector<uint8_t> source = SourceRow(row, 4 * kWidth);
    std::vector<uint8_t> out(source.size());
    status = PreviewTranslateColorsThk(objects.translator, kWidth, source.data(), out.data(), 0, nullptr);
    if (status != 0) return Failed(status, "PreviewTranslateColorsThk", {257, 258});
    Append(outcome.output, out.data(), out.size());
  }
  // Deleted here and not left to the destructor of Objects, which ignores the status. The member
  // is cleared before the status is tested, so even a refused deletion is not tried twice.
  status = PreviewDeleteThk(objects.translator);
  objects.translator = nullptr;
  if (status != 0) return Failed(status, "PreviewDeleteThk", {});
  return outcome;
}

}  // namespace

std::vector<Job> AllJobs() {
  std::vector<Job> jobs;
  // Every job halftones rows kWidth pixels wide.
  auto add = [&](std::string name, Engine engine, ParamsShape shape) {
    shape.maxPixels = kWidth;
    Job job;
    job.name = std::move(name);
    job.engine = engine;
    job.params = MakeParams(shape);
    jobs.push_back(job);
    // The pointer leads into the vector and the next add may move its elements, so callers finish
    // their changes to a job before adding another.
    return &jobs.back();
  };
  add("color", Engine::kColorOnly, {.method = 3, .inputFormat = 3, .colorInput = 1});
  add("color calibrated", Engine::kColorOnly,
      {.method = 3, .inputFormat = 1, .colorInput = 1})->calibrate = true;
  add("color calibrated BGR", Engine::kColorOnly,
      {.method = 1, .inputFormat = 2, .colorInput = 1, .resolutionX = 360, .resolutionY = 360})->calibrate = true;
  // Hybrid engine: one job per kernel of the dispatcher's table.
  add("hybrid screening with diffusion", Engine::kHybrid, {.method = 3, .inputFormat = 3, .colorInput = 1});
  add("hybrid color screening", Engine::kHybrid,
      {.method = 3, .variant = 1, .inputFormat = 3, .colorInput = 1, .pixelRepeat = 1});
  add("hybrid single-plane screening", Engine::kHybrid, {.method = 3, .pixelRepeat = -1});
  add("hybrid two-level color", Engine::kHybrid, {.method = 0, .inputFormat = 3, .colorInput = 1});
  add("hybrid two-level single plane", Engine::kHybrid,
      {.method = 0, .resolutionX = 360, .resolutionY = 360});
  add("hybrid color table standard", Engine::kHybrid, {.method = 1, .inputFormat = 3, .colorInput = 1});
  add("hybrid color table wide", Engine::kHybrid,
      {.method = 1, .inputFormat = 3, .colorInput = 2, .resolutionY = 360});
  add("hybrid color table fine", Engine::kHybrid,
      {.method = 1, .inputFormat = 3, .colorInput = 1, .resolutionX = 1440});
  add("hybrid color table fine alternate", Engine::kHybrid,
      {.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 1440});
  add("hybrid color table standard alternate", Engine::kHybrid,
      {.method = 1, .inputFormat = 3, .colorInput = 1, .pixelRepeat = -1});
  add("hybrid color table tall", Engine::kHybrid,
      {.method = 1, .inputFormat = 3, .colorInput = 1, .resolutionX = 360});
  add("hybrid single-plane diffusion standard", Engine::kHybrid, {.method = 1});
  add("hybrid single-plane diffusion fine", Engine::kHybrid,
      {.method = 1, .resolutionX = 1440, .pixelRepeat = 1});
  add("hybrid single-plane diffusion tall", Engine::kHybrid,
      {.method = 1, .resolutionX = 360, .pixelRepeat = -1});
  add("hybrid calibrated", Engine::kHybrid,
      {.method = 1, .inputFormat = 3, .colorInput = 1})->calibrate = true;
  // Error lines in separate blocks: four lines of a row too wide to share one.
  Job *wide = add("hybrid color table, separate error lines", Engine::kHybrid,
      {.method = 1, .inputFormat = 3, .colorInput = 1});
  // Set after add has forced kWidth into the parameters. RunJob takes the halftoning width from
  // here, while its color translation stays at kWidth pixels.
  wide->params.maxPixels = 9000;
  wide->rows = 2;
  // Threshold-matrix engine: every kernel type.
  for (int32_t type : {0, 1, 2, 3, 5, 6, 7, 8, 10}) {
    add("matrix kernel " + std::to_string(type), Engine::kMatrix,
      {.method = 2, .inputFormat = 3, .colorInput = 1})->kernelType = type;
  }
  add("matrix kernel 9 (single plane)", Engine::kMatrix, {.method = 2})->kernelType = 9;
  add("matrix kernel 2 RGB doubled", Engine::kMatrix,
      {.method = 2, .inputFormat = 1, .colorInput = 1, .pixelRepeat = 1})->kernelType = 2;
  add("matrix kernel 6 inks paired", Engine::kMatrix,
      {.method = 2, .inputFormat = 4, .colorInput = 1, .pixelRepeat = -1})->kernelType = 6;
  for (int32_t mode : {1, 2, 3}) {
    Job *preview = add("preview sharpening " + std::to_string(mode), Engine::kPreview, {});
    preview->params = {};  // the preview translator reads no halftoning parameters
    preview->sharpenMode = mode;
  }
  return jobs;
}

JobOutcome RunJob(const Job &job) {
  if (job.engine == Engine::kPreview) return RunPreview(job);
  const std::vector<uint8_t> calibration = kohalf_testing::CalibrationOptionData(0, {60, 40, 50, 50});
  kohalf_testing::Options options;
  if (job.calibrate) options.Add(512, calibration.data());
  DeviceRecord device = kohalf_testing::JobDevice();
  device.contrast = 10;
  device.saturation = -6;
  device.options = job.calibrate ? options.list() : nullptr;

  // Declared after the calibration bytes, the options and the device record, so it is destroyed
  // before them and the color object is deleted while they still exist.
  Objects objects;
  // Neither -1 nor an identifier Resource knows, so a creation call that stored no identifier
  // would not pass for one that needs no resources.
  int32_t next = -7;
  StatusCode status = CmNewThk(&device, nullptr, nullptr, device.options, &job.params, nullptr, nullptr, &next,
                               &objects.cm);
  if (status != 0) {
    JobOutcome f = Failed(status, "CmNewThk", {257, 258});
    f.documented = f.documented && objects.cm == nullptr;
    return f;
  }
  // The object leads the exchange: each accepted resource makes it store the next identifier it
  // wants, and -1 ends the loop. The bytes in r last for one turn only.
  while (next != -1) {
    const std::vector<uint8_t> r = Resource(job, next);
    status = CmSetResourceSizedThk(objects.cm, r.data(), static_cast<uint32_t>(r.size()), &next);
    if (status != 0) return Failed(status, "CmSetResourceSizedThk", {257, 258});
  }
  JobOutcome outcome;
  const LutBlock *lut = CmGetLutThk(objects.cm);
  {
    // Formats 1 and 2 take three bytes a pixel and the others four, so a row of 72 pixels is 216
    // or 288 bytes.
    const size_t pixelBytes = job.params.inputFormat == 1 || job.params.inputFormat == 2 ? 3 : 4;
    const std::vector<uint8_t> source = SourceRow(99, pixelBytes * kWidth);
    std::vector<uint8_t> inks(static_cast<size_t>(lut->channelCount) * kWidth);
    status = CmTranslateColorsThk(objects.cm, kWidth, source.data(), inks.data(), 0, nullptr);
    if (status != 0) return Failed(status, "CmTranslateColorsThk", {});
    Append(outcome.output, inks.data(), inks.size());
  }
  if (job.engine == Engine::kColorOnly) return outcome;

  const bool hybrid = job.engine == Engine::kHybrid;
  // Memory failures: 257/258 from the hybrid engine, 256 from the matrix one.
  const std::vector<StatusCode> memory = hybrid ? std::vector<StatusCode>{257, 258} : std::vector<StatusCode>{256};
  // next is -1 when this call is made; the halftoning object has to store its own first identifier
  // there for the loop below to feed it.
  status = HalftoneNewThk(&job.params, nullptr, CmGetLutThk(objects.cm), nullptr, &next, &objects.halftoner);
  if (status != 0) {
    JobOutcome f = Failed(status, "HalftoneNewThk", memory);
    f.documented = f.documented && objects.halftoner == nullptr;
    return f;
  }
  while (next != -1) {
    const std::vector<uint8_t> r = Resource(job, next);
    status = HalftoneSetResourceSizedThk(objects.halftoner, r.data(), static_cast<uint32_t>(r.size()), &next);
    if (status != 0) return Failed(status, "HalftoneSetResourceSizedThk", memory);
  }
  const int32_t width = job.params.maxPixels;
  // Room for two bits per pixel, rounded up to whole bytes, and one byte more: width 72 gives 151
  // / 8 + 1 = 19 bytes, so the four planes of a row take 76.
  const int32_t stride = (2 * width + 7) / 8 + 1;
  const size_t sourceBytes = (job.params.colorInput == 0 && job.params.inputFormat == 0 ? 2 : 8) * width;
  for (int32_t row = 0; row < job.rows; ++row) {
    const std::vector<uint8_t> source = SourceRow(row, sourceBytes);
    std::vector<uint8_t> planes(4 * static_cast<size_t>(stride), 0);
    // Two segments: the left part from an odd bit offset, then the rest.
    const uint32_t split = static_cast<uint32_t>(width / 3 + row % 3);
    status = HalftoneThk(objects.halftoner, source.data(), planes.data(), stride, 0, split, 0, 0,
                         static_cast<uint32_t>(row), 0, nullptr);
    // The second segment is skipped when the first fails, so status keeps the value of the call
    // that failed.
    if (status == 0) {
      // The start is given as a whole byte and a bit within it: split 25 becomes byte 3 and bit
      // offset 1, and the remaining 47 pixels follow.
      status = HalftoneThk(objects.halftoner, source.data() + split, planes.data() + split / 8, stride,
                           static_cast<int32_t>(split % 8), static_cast<uint32_t>(width) - split, split, 0,
                           static_cast<uint32_t>(row), 0, nullptr);
    }
    if (status != 0) return Failed(status, "HalftoneThk", {});
    Append(outcome.output, planes.data(), planes.size());
  }
  status = HalftoneDeleteThk(objects.halftoner);
  // Cleared before the status is tested, so the destructor of Objects does not delete the object
  // again; the color object is still left to it.
  objects.halftoner = nullptr;
  if (status != 0) return Failed(status, "HalftoneDeleteThk", {});
  return outcome;
}

uint64_t Fingerprint(const Bytes &bytes) {
  // The xor comes before the multiplication, and the product wraps modulo 2 to the 64th. The
  // result depends on the order of the bytes, and empty input returns this starting value.
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace kohalf_reliability
