// proof_stream.cc: the proof counted and rendered as a page's rows pass.
//
// Counting: each byte of a row splits into pieces, the runs of its bits
// that fall in one proof column. For every piece the stream adds, per
// subset of the inks, the dots where all of that subset's inks print (a
// population count of the planes' bytes ANDed together, from a table of
// the 256 bytes' counts: measured as fast as the popcnt instruction here,
// so there is no build of its own for that). When a row of cells is
// complete the subset counts turn into the count of every exact overprint
// by inclusion and exclusion, which gives the same integers, and so the
// same pixels, as counting each dot's overprint one by one.
#include "tools/kohalf/proof_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include <png.h>
#include <pthread.h>
#include <sys/resource.h>

#include "tools/kohalf/png_stream.h"
#include "tools/kohalf/print_job.h"

namespace kohalf_tools {
namespace {

constexpr int kCombos = kohalf_color::kOverprints;

constexpr std::array<uint8_t, 256> kBitCounts = [] {
  std::array<uint8_t, 256> counts{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    for (int v = b; v != 0; v &= v - 1) ++n;
    counts[b] = static_cast<uint8_t>(n);
  }
  return counts;
}();

struct Piece {
  int32_t column;
  uint8_t mask;
};

// Rendered colors of cells already seen. The printer model costs far more
// than the count (several powers a pixel), and the same overprint counts
// come back again and again (a cell of n dots of one ink has only n + 1),
// so each stream remembers them: exactly ProofColor's bytes, found again.
constexpr int kCacheSlots = 1 << 12;
struct CachedColor {
  uint32_t hash;
  int32_t exact[kohalf_color::kOverprints];  // [0] unused; all -1: an empty slot
  uint8_t rgb[3];
};

// A strip of the proof's columns, counted and rendered by one thread: the
// bytes of a row that hold its dots (a strip starts where a byte and a cell
// start together, so no byte holds two strips' dots) and the strip's own
// colour caches.
struct Strip {
  int32_t byteBegin = 0, byteEnd = 0;
  int columnBegin = 0, columnEnd = 0;
  std::vector<int32_t> blackColors;  // one ink: packed RGB by dots in the cell, -1 not yet rendered
  std::vector<CachedColor> cache;    // four inks: direct-mapped by a hash of the counts
};

// Bands smaller than this (bytes of one plane) are not worth waking threads for.
constexpr int64_t kParallelBytes = 1 << 14;
constexpr int kMostStrips = 8;
// The strip threads' stacks: their calls are shallow, and a job run under
// an address-space limit should not lose several default stacks to them.
constexpr size_t kStripStack = size_t{512} << 10;

}  // namespace

ProofShape ProofShapeOf(const ProofPage &page) {
  ProofShape shape;
  const int dpi = std::min(page.resolutionX, page.resolutionY);
  if (dpi <= 0 || page.width <= 0 || page.height <= 0 || page.maxWidth <= 0) return shape;
  const int unitX = page.resolutionX / dpi, unitY = page.resolutionY / dpi;
  int scale = std::max(1, page.width / (unitX * page.maxWidth));
  while (page.width / (unitX * scale) > page.maxWidth) ++scale;
  while (scale > 1 && page.width / (unitX * (scale - 1)) <= page.maxWidth) --scale;
  shape.cellX = unitX * scale;
  shape.cellY = unitY * scale;
  shape.width = std::max(1, page.width / shape.cellX);
  shape.height = std::max(1, page.height / shape.cellY);
  return shape;
}

struct ProofStream::State {
  ProofPage page;
  ProofStyle style;
  ProofShape shape;
  std::string path;
  std::unique_ptr<PngStreamWriter> png;
  Image proof;
  int rowBytes = 0;
  std::vector<Piece> pieces;
  std::vector<int32_t> firstPiece;  // pieces of byte b: firstPiece[b] .. firstPiece[b + 1] - 1
  // Per proof column, the dots under every subset of the inks (index: the
  // subset's combo bits; [0] unused).
  std::vector<int32_t> counts;
  std::vector<Strip> strips;
  SrgbEncoder srgb;
  int row = 0;      // dot rows taken so far
  int cellRow = 0;  // proof rows rendered so far
  int written = 0;  // proof rows given to the PNG so far
  bool broken = false;
};

namespace {

using State = ProofStream::State;

// Adds one dot row to the counts of the current row of cells.
void CountRow(State *s, const Strip &strip, const uint8_t *const *rows) {
  const Piece *pieces = s->pieces.data();
  const int32_t *first = s->firstPiece.data();
  int32_t *counts = s->counts.data();
  if (s->page.planes == 1) {
    const uint8_t *k = rows[0];
    for (int b = strip.byteBegin; b < strip.byteEnd; ++b) {
      if (k[b] == 0) continue;
      for (int32_t i = first[b]; i < first[b + 1]; ++i) {
        counts[pieces[i].column * kCombos + 8] += kBitCounts[k[b] & pieces[i].mask];
      }
    }
    return;
  }
  const uint8_t *c = rows[0], *m = rows[1], *y = rows[2], *k = rows[3];
  for (int b = strip.byteBegin; b < strip.byteEnd; ++b) {
    if ((c[b] | m[b] | y[b] | k[b]) == 0) continue;
    for (int32_t i = first[b]; i < first[b + 1]; ++i) {
      const uint8_t mask = pieces[i].mask;
      int32_t *n = counts + pieces[i].column * kCombos;
      const uint8_t c1 = c[b] & mask, m1 = m[b] & mask, y1 = y[b] & mask, k1 = k[b] & mask;
      const uint8_t cm = c1 & m1, cy = c1 & y1, my = m1 & y1, cmy = cm & y1;
      n[1] += kBitCounts[c1];
      n[2] += kBitCounts[m1];
      n[3] += kBitCounts[cm];
      n[4] += kBitCounts[y1];
      n[5] += kBitCounts[cy];
      n[6] += kBitCounts[my];
      n[7] += kBitCounts[cmy];
      if (k1 == 0) continue;
      n[8] += kBitCounts[k1];
      n[9] += kBitCounts[c1 & k1];
      n[10] += kBitCounts[m1 & k1];
      n[11] += kBitCounts[cm & k1];
      n[12] += kBitCounts[y1 & k1];
      n[13] += kBitCounts[cy & k1];
      n[14] += kBitCounts[my & k1];
      n[15] += kBitCounts[cmy & k1];
    }
  }
}

// Renders the strip's part of proof row `cellRow` and clears its counts.
void RenderRow(State *s, Strip *strip, int cellRow) {
  uint8_t *out = s->proof.Row(cellRow);
  const double cell = static_cast<double>(s->shape.cellX) * s->shape.cellY;
  for (int px = strip->columnBegin; px < strip->columnEnd; ++px) {
    int32_t *n = &s->counts[static_cast<size_t>(px) * kCombos];
    // Dots of each exact overprint from the subsets' counts (a Moebius
    // transform: for each ink in turn, a set's count less that of the set
    // with the ink added). [0] is left meaningless; white is what remains.
    int32_t exact[kCombos];
    std::copy(n, n + kCombos, exact);
    if (s->page.planes == 4) {
      for (int bit = 1; bit < kCombos; bit <<= 1) {
        for (int t = 1; t < kCombos; ++t) {
          if ((t & bit) == 0) exact[t] -= exact[t | bit];
        }
      }
    }
    std::fill(n, n + kCombos, 0);
    uint8_t *rgb = out + 3 * px;
    int32_t *black = nullptr;
    CachedColor *slot = nullptr;
    uint32_t hash = 0;
    if (s->page.planes == 1) {
      black = &strip->blackColors[static_cast<size_t>(exact[8])];
      if (*black >= 0) {
        rgb[0] = static_cast<uint8_t>(*black >> 16), rgb[1] = static_cast<uint8_t>(*black >> 8);
        rgb[2] = static_cast<uint8_t>(*black);
        continue;
      }
    } else {
      for (int j = 1; j < kCombos; ++j) hash = (hash ^ static_cast<uint32_t>(exact[j])) * 0x9E3779B1u;
      slot = &strip->cache[(hash >> 20) & (kCacheSlots - 1)];
      if (slot->hash == hash && std::equal(exact + 1, exact + kCombos, slot->exact + 1)) {
        std::copy(slot->rgb, slot->rgb + 3, rgb);
        continue;
      }
    }
    double area[kCombos];
    int32_t inked = 0;
    for (int j = 1; j < kCombos; ++j) {
      area[j] = exact[j] / cell;
      inked += exact[j];
    }
    area[0] = (cell - inked) / cell;
    double linear[3];
    ProofLinearRgb(s->style, area, linear);
    for (int c = 0; c < 3; ++c) rgb[c] = s->srgb.Encode(linear[c]);
    if (black != nullptr) *black = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    if (slot != nullptr) {
      slot->hash = hash;
      std::copy(exact + 1, exact + kCombos, slot->exact + 1);
      std::copy(rgb, rgb + 3, slot->rgb);
    }
  }
}

// Gives the PNG the rows rendered since it was last given some.
bool WriteRendered(State *s, std::string *error) {
  for (; s->png != nullptr && s->written < s->cellRow; ++s->written) {
    if (!s->png->WriteRow(s->proof.Row(s->written), error)) {
      s->broken = true;
      return false;
    }
  }
  return true;
}

// Feeds `count` rows to one strip, from the stream's current row on: the
// same steps for every strip, so they all complete the same cell rows.
void AddStripRows(State *s, Strip *strip, const uint8_t *const *planes, size_t stride, int count) {
  int row = s->row, cellRow = s->cellRow;
  for (int i = 0; i < count; ++i, ++row) {
    // Rows below the last whole row of cells are not shown (unless the page
    // is shorter than one cell, when its one proof row takes them all).
    if (cellRow >= s->shape.height) continue;
    const uint8_t *rows[4] = {};
    for (int k = 0; k < s->page.planes; ++k) rows[k] = planes[k] + stride * i;
    CountRow(s, *strip, rows);
    if (row + 1 == std::min(s->page.height, (cellRow + 1) * s->shape.cellY)) RenderRow(s, strip, cellRow++);
  }
}

// Cuts the columns into at most `wanted` strips of about equal width, each
// starting on a byte.
std::vector<Strip> CutStrips(const ProofShape &shape, int rowBytes, int wanted) {
  // Column c starts on a byte when c * cellX is a multiple of 8.
  const int step = std::lcm(8, shape.cellX) / shape.cellX;
  std::vector<int> starts{0};
  for (int t = 1; t < wanted; ++t) {
    const int column = static_cast<int>(static_cast<int64_t>(shape.width) * t / wanted) / step * step;
    if (column > starts.back() && column < shape.width) starts.push_back(column);
  }
  std::vector<Strip> strips(starts.size());
  for (size_t i = 0; i < strips.size(); ++i) {
    strips[i].columnBegin = starts[i];
    strips[i].columnEnd = i + 1 < starts.size() ? starts[i + 1] : shape.width;
    strips[i].byteBegin = static_cast<int32_t>(static_cast<int64_t>(starts[i]) * shape.cellX / 8);
    strips[i].byteEnd =
        i + 1 < starts.size() ? static_cast<int32_t>(static_cast<int64_t>(starts[i + 1]) * shape.cellX / 8) : rowBytes;
  }
  return strips;
}

struct StripJob {
  State *s;
  Strip *strip;
  const uint8_t *const *planes;
  size_t stride;
  int count;
};

void *RunStripJob(void *job) {
  const StripJob *j = static_cast<const StripJob *>(job);
  AddStripRows(j->s, j->strip, j->planes, j->stride, j->count);
  return nullptr;
}

int StripsFor(const ProofPage &page, const ProofShape &shape) {
  if (page.threads > 0) return std::min(page.threads, kMostStrips);
  // Under a limit on the address space, more threads at work at once bring
  // more of the allocator's arenas (each a large reservation) and can take
  // a job that fits on one strip past the limit: stay on one.
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY) return 1;
  const int cores = UsableCpus() / std::max(1, page.pagesAtOnce);
  // A strip of fewer columns than this costs more in waking its thread than it saves.
  constexpr int kLeastColumns = 128;
  return std::clamp(std::min(cores / 2, shape.width / kLeastColumns), 1, 4);
}

}  // namespace

ProofStream::ProofStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProofStream::~ProofStream() = default;

std::unique_ptr<ProofStream> OpenProofStream(const ProofPage &page, const ProofStyle &style, const std::string &path,
                                             std::string *error) try {
  const std::string name = path.empty() ? std::string("proof") : path;
  if (page.width <= 0 || page.height <= 0 || (page.planes != 1 && page.planes != 4) || page.resolutionX <= 0 ||
      page.resolutionY <= 0 || page.maxWidth <= 0) {
    *error = name + ": no proof for a page of " + std::to_string(page.width) + "x" + std::to_string(page.height) +
             " dots in " + std::to_string(page.planes) + " planes at " + std::to_string(page.resolutionX) + "x" +
             std::to_string(page.resolutionY) + " dpi, " + std::to_string(page.maxWidth) + " pixels wide";
    return nullptr;
  }
  auto s = std::make_unique<State>();
  s->page = page;
  s->style = style;
  s->shape = ProofShapeOf(page);
  s->path = name;
  s->proof = Image::Make(s->shape.width, s->shape.height, 3, 255);
  s->rowBytes = (page.width + 7) / 8;
  s->firstPiece.assign(s->rowBytes + 1, 0);
  const int usedDots = s->shape.width * s->shape.cellX;
  for (int b = 0; b < s->rowBytes; ++b) {
    s->firstPiece[b] = static_cast<int32_t>(s->pieces.size());
    for (int bit = 0; bit < 8; ++bit) {
      const int x = 8 * b + bit;
      if (x >= usedDots || x >= page.width) break;
      const int32_t column = x / s->shape.cellX;
      if (s->pieces.size() == static_cast<size_t>(s->firstPiece[b]) || s->pieces.back().column != column) {
        s->pieces.push_back({column, 0});
      }
      s->pieces.back().mask |= static_cast<uint8_t>(0x80 >> bit);
    }
  }
  s->firstPiece[s->rowBytes] = static_cast<int32_t>(s->pieces.size());
  s->counts.assign(static_cast<size_t>(s->shape.width) * kCombos, 0);
  // Every strip has caches of its own; short of memory for them, one strip.
  const auto makeStrips = [&](int wanted) {
    s->strips = CutStrips(s->shape, s->rowBytes, wanted);
    for (Strip &strip : s->strips) {
      if (page.planes == 1) {
        strip.blackColors.assign(static_cast<size_t>(s->shape.cellX) * s->shape.cellY + 1, -1);
      } else {
        CachedColor empty{};
        std::fill(empty.exact, empty.exact + kCombos, -1);
        strip.cache.assign(kCacheSlots, empty);
      }
    }
  };
  try {
    makeStrips(StripsFor(page, s->shape));
  } catch (const std::bad_alloc &) {
    s->strips.clear();
    s->strips.shrink_to_fit();
    makeStrips(1);
  }
  if (!path.empty()) {
    PngStreamShape png;
    png.width = s->shape.width;
    png.height = s->shape.height;
    png.bitDepth = 8;
    png.channels = 3;
    png.level = 1;
    png.filter = PNG_FILTER_SUB;
    s->png = PngStreamWriter::Open(path, png, error);
    if (s->png == nullptr) return nullptr;
  }
  return std::unique_ptr<ProofStream>(new ProofStream(std::move(s)));
} catch (const std::bad_alloc &) {
  *error = (path.empty() ? std::string("proof") : path) + ": out of memory";
  return nullptr;
}

bool ProofStream::AddRows(const uint8_t *const *planes, size_t stride, int count, std::string *error) {
  State *s = state_.get();
  if (s->broken) {
    *error = s->path + ": the proof is closed (finished, or an earlier write failed)";
    return false;
  }
  if (count < 0 || count > s->page.height - s->row) {
    *error = s->path + ": " + std::to_string(s->row + count) + " rows for a page of " + std::to_string(s->page.height);
    return false;
  }
  // The strips side by side: the first on this thread, the others on
  // threads of their own when the band is worth it (or if a thread cannot
  // be had, here after the first). Meanwhile this thread compresses the
  // rows the last call rendered.
  std::vector<Strip> &strips = s->strips;
  const bool parallel = strips.size() > 1 &&
                        (s->page.threads > 1 || static_cast<int64_t>(count) * s->rowBytes >= kParallelBytes);
  StripJob jobs[kMostStrips];
  pthread_t helpers[kMostStrips];
  size_t started = 1, next = 1;
  pthread_attr_t attr;
  if (parallel && pthread_attr_init(&attr) == 0) {
    pthread_attr_setstacksize(&attr, kStripStack);
    for (; started < strips.size(); ++started) {
      jobs[started] = {s, &strips[started], planes, stride, count};
      if (pthread_create(&helpers[started], &attr, RunStripJob, &jobs[started]) != 0) break;
    }
    pthread_attr_destroy(&attr);
    next = started;
  }
  const bool written = WriteRendered(s, error);
  AddStripRows(s, &strips[0], planes, stride, count);
  for (; next < strips.size(); ++next) AddStripRows(s, &strips[next], planes, stride, count);
  for (size_t i = 1; i < started; ++i) pthread_join(helpers[i], nullptr);

  if (!written) return false;
  for (int i = 0; i < count; ++i, ++s->row) {
    if (s->cellRow < s->shape.height && s->row + 1 == std::min(s->page.height, (s->cellRow + 1) * s->shape.cellY)) {
      ++s->cellRow;
    }
  }
  return true;
}

bool ProofStream::Finish(std::string *error) {
  State *s = state_.get();
  if (s->broken) {
    *error = s->path + ": the proof is closed (finished, or an earlier write failed)";
    return false;
  }
  if (s->row != s->page.height) {
    *error = s->path + ": " + std::to_string(s->row) + " of " + std::to_string(s->page.height) + " rows given";
    return false;
  }
  if (!WriteRendered(s, error)) return false;
  s->broken = true;
  return s->png == nullptr || s->png->Finish(error);
}

const ProofShape &ProofStream::Shape() const { return state_->shape; }
const Image &ProofStream::Proof() const { return state_->proof; }
Image ProofStream::TakeProof() { return std::move(state_->proof); }

}  // namespace kohalf_tools
