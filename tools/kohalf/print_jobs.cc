// print_jobs.cc: the records of each print job, as the default selection
// table expects them (resources/README.md lists the jobs), and the resource
// source of a job.
#include "tools/kohalf/print_jobs.h"

#include "tools/resgen/default_pack.h"
#include "tools/resgen/resource_checks.h"

namespace kohalf_tools {
namespace {

// Turns a request for a print job into the records a driver would pass and readies the resources
// the job reads. MakeJobSettings fills the halftone and device records from a request,
// LoadResources fills a pack and the lookup that reads from it, and PrintAsItStands brings both
// together in one RunPrintJob call. The engine table behind the name matching also drives the
// listing of AllJobs. A source must have been filled by LoadResources before a job is printed with
// it.
struct EngineName {
  const char *name;
  int32_t method;
};
constexpr EngineName kEngines[] = {
    {"diffusion", 1}, {"screen", 3}, {"two-level", 0}, {"matrix", 2}};

// Selection keys of the default table.
constexpr int32_t kCodeColor = 1;
constexpr int32_t kCodeGray = 2;
constexpr int32_t kModeNormal = 0;
constexpr int32_t kModeEnhanced = 2;

}  // namespace

bool MakeJobSettings(const JobRequest &request, PrintSettings *settings, std::string *error) {
  const EngineName *engine = nullptr;
  for (const EngineName &e : kEngines) {
    if (request.engine == e.name) engine = &e;
  }
  if (engine == nullptr) {
    *error = "--engine '" + request.engine + "' is not known (diffusion, screen, two-level, matrix)";
    return false;
  }
  // Both records are reset before they are filled, so a reused PrintSettings keeps nothing of an
  // earlier job in them. The options, segments and pagesAtOnce members are not touched and stay as
  // the caller set them.
  HalftoneParams &p = settings->params;
  p = HalftoneParams{};
  p.method = engine->method;
  p.variant = request.variant;
  p.colorInput = request.gray ? 0 : 1;
  // Gray is tested first, so a request with both gray and inkInput set gets format 0 and its
  // inkInput has no effect.
  p.inputFormat = request.gray ? 0 : (request.inkInput ? 4 : 3);
  p.resolutionX = request.resolutionX;
  p.resolutionY = request.resolutionY;
  DeviceRecord &d = settings->device;
  d = DeviceRecord{};
  d.selectCode = request.gray ? kCodeGray : kCodeColor;
  d.selectNumber = 0;
  d.modeRequest = request.enhanced ? kModeEnhanced : kModeNormal;
  return true;
}

// Four engines, five resolutions, color or gray and normal or enhanced make 4 * 5 * 2 * 2 = 80
// jobs; variant and inkInput keep the defaults of JobRequest.
std::vector<JobRequest> AllJobs() {
  static const int kResolutions[][2] = {{360, 360}, {720, 720}, {1440, 720}, {720, 360}, {360, 720}};
  std::vector<JobRequest> jobs;
  for (const EngineName &e : kEngines) {
    for (const auto &r : kResolutions) {
      for (int gray = 0; gray < 2; ++gray) {
        for (int enhanced = 0; enhanced < 2; ++enhanced) {
          JobRequest job;
          job.engine = e.name;
          job.gray = gray != 0;
          job.enhanced = enhanced != 0;
          job.resolutionX = r[0];
          job.resolutionY = r[1];
          jobs.push_back(job);
        }
      }
    }
  }
  return jobs;
}

// The values are framed by a four-byte head and a two-byte end mark, so four values make a block
// of 10 bytes.
std::vector<uint8_t> CalibrationOption(const std::vector<uint8_t> &measured) {
  std::vector<uint8_t> option = {'C', 'W', ':', 0};
  for (uint8_t v : measured) option.push_back(v);
  option.push_back(0xFE);
  option.push_back(0xFF);
  return option;
}

bool LoadResources(const std::optional<std::string> &path, ResourceSource *source,
                   std::string *error) {
  if (!kohalf_resources::LoadPack(path.value_or(""), &source->pack, error)) return false;
  // A pack file is held to what `kohalf resources check` asks of it: a job
  // must not find out halfway through a page that a resource is bad.
  std::vector<std::string> problems;
  if (path && !kohalf_resources::CheckPack(source->pack, &problems)) {
    *error = *path + ": " + (problems.empty() ? std::string("fails the resource checks") : problems.front());
    if (problems.size() > 1) *error += " (and " + std::to_string(problems.size() - 1) + " more problems)";
    *error += "; see kohalf resources check " + *path;
    return false;
  }
  const kohalf_resources::Pack *pack = &source->pack;
  source->lookup = [pack](int32_t id, const uint8_t **data, uint32_t *size) {
    return pack->Lookup(id, data, size);
  };
  return true;
}

bool PrintAsItStands(const JobRequest &job, const ResourceSource &resources, const Image &image,
                     DotPlanes *planes, std::string *error) {
  PrintSettings settings;
  if (!MakeJobSettings(job, &settings, error)) return false;
  int32_t gamma = 150;  // what kohalf print passes
  // The settings hold only pointers to this list and to gamma, so both locals have to outlive the
  // RunPrintJob call below.
  OptionList options{1, {{1, &gamma}}};
  settings.options = &options;
  Placement placement;
  placement.pageWidth = placement.width = image.width;
  placement.pageHeight = placement.height = image.height;
  return RunPrintJob(image, placement, settings, resources.lookup, planes, error);
}

}  // namespace kohalf_tools
