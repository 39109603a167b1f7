// matrix_band_reach_test.cc: what a band call of the matrix engine may read
// and write. A call past its row is refused before anything is touched;
// an accepted call reads exactly the source bytes and writes exactly the
// plane bytes that kohalf32.h gives for its pixelRepeat.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "matrix_test_support.h"

namespace {

using matrix_testing::Bytes;
using matrix_testing::Engine;
using matrix_testing::MakeParams;
using matrix_testing::MatrixResource;
using matrix_testing::NodeLut;
using matrix_testing::RampMatrix;
using matrix_testing::ScreenTable;

std::map<int32_t, Bytes> Resources(int32_t kernelType) {
  return {{300, ScreenTable({"5 " + std::to_string(kernelType) + " 301 302 303 0 "})},
          {301, RampMatrix()},
          {302, MatrixResource(4, 4, [](int r, int c) { return static_cast<uint8_t>(r * 64 + c * 16 + 8); })},
          {303, RampMatrix()}};
}

// `size` usable bytes that end where an inaccessible page begins, so that
// any access past the last byte faults in every build.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    body_ = (size + page - 1) / page * page;
    length_ = body_ + page;
    void *map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t *>(map);
    if (mprotect(base_ + body_, page, PROT_NONE) != 0) std::abort();
    data_ = base_ + body_ - size;
  }
  ~GuardedBytes() { (void)munmap(base_, length_); }
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;
  uint8_t *data() { return data_; }

 private:
  uint8_t *base_;
  uint8_t *data_;
  size_t body_;
  size_t length_;
};

void FillSource(uint8_t *bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 53 + 11);
}

// A call whose row would pass maxPixels is refused with 256 and leaves the
// planes, the object record and its band buffer as they were. Each case
// that overflowed used to make color preparation write past the band
// buffer (sized for maxPixels by the pixelRepeat rule).
TEST(MatrixHalftonerBand, RefusesACallPastItsRow) {
  const struct {
    int32_t pixelRepeat;
    uint32_t startX;
    uint32_t pixelCount;
    StatusCode expected;
  } cases[] = {
      {0, 0, 64, 0},    {0, 64, 0, 0},     {0, 63, 1, 0},       {-1, 0, 64, 0},
      {2, 1, 63, 0},    {0, 0, 65, 256},   {0, 1, 64, 256},     {0, 65, 0, 256},
      {-1, 0, 65, 256}, {-5, 40, 25, 256}, {2, 0, 66, 256},     {1, 60, 5, 256},
      {65535, 0, 65536, 256},              {0, 0xFFFFFFFFu, 2, 256},
  };
  constexpr uint32_t kMaxPixels = 64;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "repeat " << c.pixelRepeat << " startX " << c.startX << " count "
                                    << c.pixelCount);
    auto lut = NodeLut();
    Engine engine;
    ASSERT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = 3, .colorInput = 1,
                                     .pixelRepeat = c.pixelRepeat, .maxPixels = kMaxPixels}), lut->lut), 0);
    ASSERT_EQ(engine.Sequence(Resources(2)), 0);
    const kohalf::MatrixHalftoner &h = engine.Object();
    const size_t bufferBytes = h.blockSlots.blockSizes[1];
    const uint32_t entries = kohalf::MatrixSourceCount(c.pixelRepeat, c.pixelCount);
    const size_t sourceBytes = 4u * (c.pixelRepeat < 0 ? 2u : 1u) * entries;
    std::unique_ptr<uint8_t[]> source(new uint8_t[sourceBytes + 1]);
    FillSource(source.get(), sourceBytes);
    const int32_t stride = static_cast<int32_t>(entries * kohalf::MatrixDotsPerPixel(c.pixelRepeat) / 8 + 2);
    Bytes planes(4 * static_cast<size_t>(stride), 0x5A);

    // First on the fresh object, then after an accepted call has filled
    // the band buffer and locked the blocks.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        Bytes small(16 * 8, 7), out(16, 0);
        ASSERT_EQ(engine.Band(small.data(), out.data(), 4, 0, 4, 0, 1), 0);
      }
      Bytes record(sizeof(kohalf::MatrixHalftoner));
      std::memcpy(record.data(), &h, record.size());
      const Bytes buffer(h.bandBuffer, h.bandBuffer + bufferBytes);
      const Bytes before = planes;
      const StatusCode status = engine.Band(source.get(), planes.data(), stride, 3, c.pixelCount, c.startX, 9);
      EXPECT_EQ(status, c.expected);
      if (c.expected == 0) break;
      EXPECT_TRUE(planes == before) << "planes written";
      EXPECT_EQ(std::memcmp(record.data(), &h, record.size()), 0) << "object changed";
      EXPECT_TRUE(Bytes(h.bandBuffer, h.bandBuffer + bufferBytes) == buffer) << "band buffer written";
    }
  }
}

// A row whose band buffer (four bytes per entry of maxPixels) does not fit
// in 32 bits is refused at creation, not made with the wrapped size that
// every later band call would overrun.
TEST(MatrixHalftonerNew, RefusesARowWhoseBandBufferCannotBeSized) {
  const struct {
    int32_t pixelRepeat;
    int32_t maxPixels;
  } cases[] = {{0, 0x40000000}, {-1, 0x20000000}, {-1, INT32_MIN}, {0, -1}, {-1, 0x7FFFFFFF}};
  for (const auto &c : cases) {
    auto lut = NodeLut();
    Engine engine;
    EXPECT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = 3, .colorInput = 1,
                                     .pixelRepeat = c.pixelRepeat, .maxPixels = c.maxPixels}), lut->lut), 256) << c.maxPixels;
    EXPECT_EQ(engine.object, nullptr);
  }
}

// The same refusal through the public entry point.
TEST(MatrixHalftonerBand, EntryPointRefusesACallPastItsRow) {
  auto lut = NodeLut();
  HalftoneParams params = MakeParams({.method = 2, .inputFormat = 1, .colorInput = 1, .maxPixels = 8});
  int32_t next = 0;
  void *object = nullptr;
  ASSERT_EQ(HalftoneNewThk(&params, nullptr, &lut->lut, nullptr, &next, &object), 0);
  const std::map<int32_t, Bytes> resources = Resources(2);
  while (next != -1) {
    const Bytes &bytes = resources.at(next);
    ASSERT_EQ(HalftoneSetResourceSizedThk(object, bytes.data(), static_cast<uint32_t>(bytes.size()), &next), 0);
  }
  const Bytes source(3 * 9, 0x40);
  Bytes planes(8, 0x5A);
  EXPECT_EQ(HalftoneThk(object, source.data(), planes.data(), 2, 0, 9, 0, 0, 0, 0, nullptr), 256);
  EXPECT_EQ(HalftoneThk(object, source.data(), planes.data(), 2, 0, 8, 1, 0, 0, 0, nullptr), 256);
  EXPECT_EQ(planes, Bytes(8, 0x5A));
  EXPECT_EQ(HalftoneThk(object, source.data(), planes.data(), 2, 0, 8, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(HalftoneDeleteThk(object), 0);
}

// Source and plane bytes of one band call, as kohalf32.h states them: e
// entries (n, n / (r + 1) or 2n), d dots each (r + 1 as 16 bits, or 1),
// ceil((bitOffset + e * d) / 8) bytes in each plane written; the source
// holds e entries read directly, or the pixels color preparation reads
// (two per entry when r < 0).
struct ReachCase {
  const char *name;
  int32_t inputFormat;
  int32_t colorInput;
  int32_t kernelType;
  int32_t pixelRepeat;
  uint32_t pixelCount;
  int32_t bitOffset;
  size_t sourceBytes;
  size_t planeBytes;
  int planes;
};

const ReachCase kReach[] = {
    {"4-byte pixels", 3, 1, 2, 0, 10, 0, 40, 2, 4},
    {"4-byte pixels paired", 3, 1, 2, -1, 5, 3, 80, 2, 4},
    {"3-byte pixels doubled, odd count", 1, 1, 6, 1, 9, 0, 12, 1, 4},
    {"3-byte pixels, repeat -3", 2, 1, 2, -3, 3, 7, 36, 2, 4},
    {"inks paired", 4, 1, 2, -1, 4, 0, 32, 1, 4},
    {"inks tripled, count not a multiple", 4, 1, 3, 2, 7, 1, 8, 1, 4},
    {"levels", 0, 0, 9, 0, 12, 5, 12, 3, 1},
    {"levels paired", 0, 0, 9, -1, 6, 0, 12, 2, 1},
    {"levels repeat 3", 0, 0, 10, 3, 10, 0, 2, 1, 1},
    {"levels repeat 65535: no dot", 0, 0, 9, 65535, 100, 2, 0, 1, 1},
    {"other format: first pixel only", 7, 1, 2, 0, 5, 0, 1, 1, 4},
    {"empty call", 3, 1, 2, 0, 0, 0, 0, 0, 4},
};

constexpr int32_t kGap = 8;  // poisoned bytes ahead of and between the planes

// Runs the case with the planes poisoned by `poison`; the whole plane
// area (gaps included) afterwards.
Bytes RunReach(const ReachCase &c, uint8_t *source, uint8_t poison) {
  auto lut = NodeLut();
  Engine engine;
  EXPECT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = c.inputFormat, .colorInput = c.colorInput,
                                   .pixelRepeat = c.pixelRepeat, .maxPixels = 4800}), lut->lut), 0);
  EXPECT_EQ(engine.Sequence(Resources(c.kernelType)), 0);
  const int32_t stride = static_cast<int32_t>(c.planeBytes) + kGap;
  const size_t area = kGap + 3 * static_cast<size_t>(stride) + c.planeBytes;
  GuardedBytes planes(area);
  std::memset(planes.data(), poison, area);
  EXPECT_EQ(engine.Band(source, planes.data() + kGap, stride, c.bitOffset, c.pixelCount, 5, 2), 0);
  return Bytes(planes.data(), planes.data() + area);
}

TEST(MatrixHalftonerBand, TouchesExactlyTheDocumentedBytes) {
  for (const ReachCase &c : kReach) {
    SCOPED_TRACE(c.name);
    GuardedBytes source(c.sourceBytes);
    FillSource(source.data(), c.sourceBytes);
    // Poisoned twice: a byte the call writes comes out the same both times
    // (but for the kept bits ahead of bitOffset), one it leaves keeps the
    // poison.
    const Bytes low = RunReach(c, source.data(), 0x00), high = RunReach(c, source.data(), 0xFF);
    const size_t stride = c.planeBytes + kGap;
    const uint8_t kept = static_cast<uint8_t>(0xFF00u >> c.bitOffset);
    for (size_t i = 0; i < low.size(); ++i) {
      const bool inPlane = i >= kGap && (i - kGap) % stride < c.planeBytes;
      const int plane = static_cast<int>((i - kGap) / stride);
      if (inPlane && plane < c.planes) {
        const uint8_t mask = (i - kGap) % stride == 0 ? static_cast<uint8_t>(~kept) : 0xFF;
        EXPECT_EQ(low[i] & mask, high[i] & mask) << "byte " << i << " not written";
        if (mask != 0xFF) {
          EXPECT_EQ(high[i] & kept, kept) << "kept bits of byte " << i;
        }
      } else {
        EXPECT_EQ(low[i], 0x00) << "byte " << i << " written";
        EXPECT_EQ(high[i], 0xFF) << "byte " << i << " written";
      }
    }
  }
}

// The documented source size is also the least: one byte fewer and the
// call reads the missing byte.
TEST(MatrixHalftonerBandDeathTest, ReadsTheLastDocumentedSourceByte) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const ReachCase &c : kReach) {
    if (c.sourceBytes == 0) continue;
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          GuardedBytes source(c.sourceBytes - 1);
          FillSource(source.data(), c.sourceBytes - 1);
          (void)RunReach(c, source.data(), 0);
        },
        "");
  }
}

}  // namespace
