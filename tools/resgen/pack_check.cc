// pack_check.cc: the checks of a whole pack: every resource against its
// kind, then every job of the selection table against the resources its
// color object and halftoning engine will ask for.
#include <algorithm>
#include <string>

#include "tools/resgen/resource_checks.h"

namespace kohalf_resources {
namespace {

// Collects faults into the caller's list instead of stopping at the first, so one run shows as
// many as it can. Run first checks resources one by one, then keeps the parsed screen table as
// shared state, and then follows each selection row to its color table and on to the halftone
// resources of its engine. Need does most of the link checks, looking up an identifier and
// recording a missing or wrongly typed resource. Where a resource needed for the next step is
// absent or does not parse, that branch ends quietly.
constexpr int32_t kSelectionId = 0;
constexpr int32_t kScreenTableId = 300;
constexpr int kMatrixMethod = 2;

// Holds references to the caller's pack and list, so both must outlive it. The row checks rely on
// state that Run fills, so Run is the only public entry.
class PackChecker {
 public:
  PackChecker(const Pack &pack, std::vector<std::string> *problems)
      : pack_(pack), problems_(problems) {}

  void Run();

 private:
  void Problem(const std::string &text) { problems_->push_back(text); }
  // The resource `id` when it exists with `kind`, else a problem for `who`.
  const Resource *Need(int32_t id, ResourceKind kind, const std::string &who);
  void CheckRow(const SelectionRow &row);
  void CheckHybridRow(const SelectionRow &row, const ColorTableInfo &table, const std::string &who);
  void CheckMatrixRow(const SelectionRow &row, const ColorTableInfo &table, const std::string &who);
  void CheckCalibration(const SelectionTable &jobs);

  const Pack &pack_;
  std::vector<std::string> *problems_;
  CheckContext context_;
  // screen_ may be read only while this is true; it stays false when resource 300 is absent, has
  // another kind or does not parse.
  bool haveScreen_ = false;
  ScreenTable screen_;
};

// The table identifier leads the name because rows of both 0 and 900 are reported, and a line
// number alone would not tell them apart.
std::string RowName(int32_t tableId, const SelectionRow &row) {
  return "id " + std::to_string(tableId) + " " + "line " + std::to_string(row.line) + " (" +
         row.methodName + " " + row.codeName + " " + std::to_string(row.resolutionX) + "x" +
         std::to_string(row.resolutionY) + " " + row.modeName + ")";
}

// A null result means the problem is already recorded, so callers just return, or ignore the
// result when only the link matters.
const Resource *PackChecker::Need(int32_t id, ResourceKind kind, const std::string &who) {
  const Resource *r = pack_.Find(id);
  if (r == nullptr) {
    Problem(who + ": resource " + std::to_string(id) + " (" + KindName(kind) + ") is missing");
    return nullptr;
  }
  if (r->kind != kind) {
    Problem(who + ": resource " + std::to_string(id) + " is a " + KindName(r->kind) + ", not a " +
            KindName(kind));
    return nullptr;
  }
  return r;
}

void PackChecker::CheckHybridRow(const SelectionRow &row, const ColorTableInfo &table,
                                 const std::string &who) {
  const int tone = table.toneWords[0];
  if (tone != 250 && tone != 350 && tone != 500) {
    Problem(who + ": the hybrid engine needs tone word 0 of 250, 350 or 500, table " +
            std::to_string(row.id) + " has " + std::to_string(tone));
  }
  const int32_t x = row.resolutionX, y = row.resolutionY;
  // Accepts equal resolutions or a 2:1 ratio either way: 720x360 and 360x720 pass, 1440x360 does
  // not.
  if (!(x == y || (x == 1440 && y == 720) || y * 2 == x || x * 2 == y)) {
    Problem(who + ": the hybrid engine has no filter class for " + std::to_string(x) + "x" +
            std::to_string(y));
  }
  const Resource *list = Need(row.halftoneId, ResourceKind::kIdList, who);
  std::vector<int32_t> ids;
  std::string error;
  // No problem is added for a list that does not parse, since Run has already put each resource
  // through CheckResource.
  if (list == nullptr || !ParseIdList(list->bytes, &ids, &error)) return;
  Need(ids[0], ResourceKind::kGrid, who);
  // Entry 0 is the grid. A job twice as fine in x as in y, such as 720x360, takes the matrix at
  // entry 2; others, 360x720 included, take entry 1.
  const size_t entry = y * 2 == x ? 2 : 1;
  if (entry >= ids.size()) {
    Problem(who + ": identifier list " + std::to_string(row.halftoneId) + " has no entry " +
            std::to_string(entry) + " (the matrix for this resolution)");
    return;
  }
  Need(ids[entry], ResourceKind::kHybridMatrix, who);
}

void PackChecker::CheckMatrixRow(const SelectionRow &row, const ColorTableInfo &table,
                                 const std::string &who) {
  if (!haveScreen_) {
    Problem(who + ": the matrix engine needs the screen table 300");
    return;
  }
  const ScreenLine *line = nullptr;
  for (const ScreenLine &l : screen_.lines) {
    // The first line with the selector wins; later duplicates are ignored.
    if (l.key == row.halftoneId && line == nullptr) line = &l;
  }
  if (line == nullptr) {
    Problem(who + ": the screen table has no line for selector " + std::to_string(row.halftoneId));
    return;
  }
  for (int32_t id : {line->coverageMatrixId, line->colorDitherMatrixId, line->thresholdMatrixId}) {
    // Identifier 0 means the line names no matrix in that place, so nothing is required.
    if (id != 0) Need(id, ResourceKind::kMatrix, who);
  }
  if (line->kernelType != 9) {
    // Find rather than Need, because the loop above has already reported a missing or mistyped
    // matrix. An identifier of 0 finds at most the selection table, which the kind test drops.
    const Resource *threshold = pack_.Find(line->thresholdMatrixId);
    MatrixInfo matrix;
    std::string spread;
    if (threshold != nullptr && threshold->kind == ResourceKind::kMatrix &&
        ParseMatrix(threshold->bytes, &matrix, &spread) && !CheckEvenSpread(matrix, &spread)) {
      Problem(who + ": threshold matrix " + std::to_string(line->thresholdMatrixId) + ": " + spread);
    }
  }
  // The coverage-limit curve divides by 3B - P and 2B - 255 (B below 255)
  // or by 2B - P (B from 255 on), with B the ink level and P = 70% of the
  // total ink.
  const int b = table.engineWords[0], c = table.engineWords[2];
  // Integer arithmetic, rounding down: total ink 300 gives P = 210, so ink level 70 is refused
  // because 3 * 70 - 210 is zero. 2B - 255 needs no test, being odd.
  const int p = 70 * c / 100;
  const bool usable = b >= 1 && c >= 0 && 3 * b != p && (b < 255 || 2 * b != std::min(p, 255));
  // Only kernel types 3 and 5 are held to this; other lines may use a table with such ink values.
  if (!usable && (line->kernelType == 3 || line->kernelType == 5)) {
    Problem(who + ": ink level " + std::to_string(b) + " and total ink " + std::to_string(c) +
            " of table " + std::to_string(row.id) + " make no coverage-limit curve");
  }
}

// A wrong channel count is recorded but does not end the row, so its halftone links are still
// checked.
void PackChecker::CheckRow(const SelectionRow &row) {
  const std::string who = RowName(kSelectionId, row);
  if (row.methodIndex == 0) {
    Problem(who + ": method index 0 is never asked for (method 0 is looked up as 3)");
    return;
  }
  const Resource *table = Need(row.id, ResourceKind::kColorTable, who);
  ColorTableInfo info;
  std::string error;
  if (table == nullptr || !ParseColorTable(table->bytes, &info, &error)) return;
  if (info.channelCount != 4) {
    Problem(who + ": table " + std::to_string(row.id) + " has " +
            std::to_string(info.channelCount) + " channels; the engines print 4 inks");
  }
  // Any other nonzero method index is treated as a hybrid engine job.
  if (row.methodIndex == kMatrixMethod) {
    CheckMatrixRow(row, info, who);
  } else {
    CheckHybridRow(row, info, who);
  }
}

void PackChecker::CheckCalibration(const SelectionTable &jobs) {
  // Calibration is optional as a whole: a pack with none of the three passes, but one of them
  // alone makes the others required.
  const bool any = pack_.Find(980) || pack_.Find(990) || pack_.Find(900);
  if (!any) return;
  const std::string who = "calibration";
  Need(980, ResourceKind::kChannelMap, who);
  Need(990, ResourceKind::kReference, who);
  const Resource *select = Need(900, ResourceKind::kSelection, who);
  SelectionTable table;
  std::string error;
  if (select == nullptr || !ParseSelectionTable(select->bytes, &table, &error)) return;
  for (const SelectionRow &row : table.rows) {
    Need(row.id, ResourceKind::kCurves, RowName(900, row));
  }
  // The calibration looks its curves up with table mode 0 and the job's own
  // method, code, number and resolutions, by index in 900's own lists.
  for (const SelectionRow &job : jobs.rows) {
    bool found = false;
    for (const SelectionRow &row : table.rows) {
      // The job's own mode is not compared, so jobs that differ only in mode are covered by the
      // same row.
      found = found || (row.methodIndex == job.methodIndex && row.code == job.code &&
                        row.modeIndex == 0 && row.resolutionX == job.resolutionX &&
                        row.resolutionY == job.resolutionY && row.number == job.number);
    }
    if (!found) Problem(RowName(kSelectionId, job) + ": resource 900 has no curves row for this job");
  }
}

void PackChecker::Run() {
  // Must come before the loop, whose checks take the channel count from it.
  context_ = PackContext(pack_);
  for (const Resource &r : pack_.resources()) {
    std::string error;
    if (!CheckResource(r.kind, r.bytes, context_, &error)) {
      Problem("id " + std::to_string(r.id) + " (" + KindName(r.kind) + "): " + error);
    }
  }
  if (const Resource *screen = pack_.Find(kScreenTableId)) {
    std::string error;
    haveScreen_ = screen->kind == ResourceKind::kScreenTable &&
                  ParseScreenTable(screen->bytes, &screen_, &error);
  }
  const Resource *selection = Need(kSelectionId, ResourceKind::kSelection, "pack");
  SelectionTable jobs;
  std::string error;
  // Without a readable selection table there are no jobs to follow, so the calibration links are
  // skipped too.
  if (selection == nullptr || !ParseSelectionTable(selection->bytes, &jobs, &error)) return;
  for (const SelectionRow &row : jobs.rows) CheckRow(row);
  CheckCalibration(jobs);
}

}  // namespace

CheckContext PackContext(const Pack &pack) {
  CheckContext context;
  for (const Resource &r : pack.resources()) {
    ColorTableInfo info;
    std::string error;
    if (r.kind == ResourceKind::kColorTable && ParseColorTable(r.bytes, &info, &error)) {
      // Overwritten by each table that parses, so with differing counts the highest identifier
      // decides, entries being ascending.
      context.channelCount = info.channelCount;
    }
  }
  return context;
}

bool CheckPack(const Pack &pack, std::vector<std::string> *problems) {
  // Success is judged by growth, so problems already in the caller's list are kept and do not make
  // this pack fail.
  const size_t before = problems->size();
  PackChecker(pack, problems).Run();
  return problems->size() == before;
}

}  // namespace kohalf_resources
