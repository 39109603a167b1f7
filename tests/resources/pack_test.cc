// pack_test.cc: resource packs round-trip, and a damaged pack is refused
// with a message that names the damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "tools/resgen/pack.h"

namespace kohalf_resources {
namespace {

using Bytes = std::vector<uint8_t>;

// The ids are out of order and one is negative, one resource is empty, and the lengths 3, 0, 1001
// and 5 are not multiples of four, apart from the empty one.
std::vector<Resource> Sample() {
  return {{900, ResourceKind::kSelection, {'a', 'b', 'c'}},
          {-5, ResourceKind::kCurves, {}},
          {0, ResourceKind::kMatrix, Bytes(1001, 7)},
          {301, ResourceKind::kMatrix, {1, 2, 3, 4, 5}}};
}

Bytes SamplePack() {
  Bytes bytes;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE(WritePack(Sample(), &bytes, &error)) << error;
  return bytes;
}

// Stores the lowest byte first: 400 is written as 0x90, 0x01, 0, 0. The four bytes must already
// exist.
void Put32(Bytes *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Recomputes the checksum, so that a damage behind it reaches the later checks.
void FixCrc(Bytes *b) {
  // The sum covers everything after the 24-byte header, and its own field at 16 lies outside that
  // range, so storing it does not change it. The count at 12 is outside too, which is why the
  // count case needs no new checksum.
  Put32(b, 16, static_cast<uint32_t>(crc32(0, b->data() + 24, static_cast<uInt>(b->size() - 24))));
}

TEST(Pack, RoundTripsInIdOrder) {
  Pack pack;
  std::string error;
  ASSERT_TRUE(Pack::Parse(SamplePack(), &pack, &error)) << error;
  // Must stop the test on a mismatch, as the loop below indexes both lists by position.
  ASSERT_EQ(pack.resources().size(), 4u);
  std::vector<Resource> expected = Sample();
  std::sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.id < b.id; });
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pack.resources()[i].id, expected[i].id);
    EXPECT_EQ(pack.resources()[i].kind, expected[i].kind);
    EXPECT_EQ(pack.resources()[i].bytes, expected[i].bytes);
    ASSERT_NE(pack.Find(expected[i].id), nullptr);
    EXPECT_EQ(pack.Find(expected[i].id)->bytes, expected[i].bytes);
  }
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(pack.Lookup(301, &data, &size));
  EXPECT_EQ(Bytes(data, data + size), (Bytes{1, 2, 3, 4, 5}));
  // Id 1 falls between the present ids 0 and 301, and 10000 lies above the largest, 900, so a
  // search is tried both within and past the index.
  EXPECT_FALSE(pack.Lookup(1, &data, &size));
  EXPECT_EQ(pack.Find(1), nullptr);
  EXPECT_EQ(pack.Find(10000), nullptr);
  Bytes again;
  // The resources now go in sorted, while the sample was written unsorted; equal bytes show that
  // the order given to the writer does not matter.
  ASSERT_TRUE(WritePack(pack.resources(), &again, &error));
  EXPECT_EQ(again, SamplePack());
}

TEST(Pack, WriterRefusesTwoResourcesWithOneId) {
  std::vector<Resource> resources = Sample();
  // The contents differ from the first 301, so the id alone must cause the refusal.
  resources.push_back({301, ResourceKind::kMatrix, {9}});
  Bytes bytes;
  std::string error;
  EXPECT_FALSE(WritePack(resources, &bytes, &error));
  EXPECT_NE(error.find("two resources have the id 301"), std::string::npos) << error;
}

// The damages use 16-byte index entries with the id at 0, the kind at 4, the data offset at 8 and
// the size at 12. Four entries after the 24-byte header end at 88, so the overlap case, which
// moves 301 to 88, puts it on the data of id 0.
struct PackDamage {
  const char *name;
  std::function<void(Bytes *)> damage;
  const char *message;
};

// The index of the sample: entries at 24 (id -5), 40 (id 0), 56 (301), 72 (900).
const PackDamage kDamages[] = {
    {"empty", [](Bytes *b) { b->clear(); }, "shorter than the 24-byte header"},
    {"truncated", [](Bytes *b) { b->pop_back(); }, "truncated or extended"},
    {"magic", [](Bytes *b) { (*b)[0] = 'X'; }, "no KOHRPACK mark"},
    {"version", [](Bytes *b) { (*b)[8] = 2; }, "version 2 is not supported"},
    {"data byte", [](Bytes *b) { (*b)[b->size() - 3] ^= 1; }, "checksum does not match"},
    {"count", [](Bytes *b) { Put32(b, 12, 1000000); }, "index of 1000000 entries runs past"},
    {"unsorted", [](Bytes *b) { Put32(b, 40, 400); FixCrc(b); }, "(id 301) is not above"},
    {"unknown kind", [](Bytes *b) { Put32(b, 44, 99); FixCrc(b); }, "unknown kind 99"},
    {"past end", [](Bytes *b) { Put32(b, 72 + 12, 4096); FixCrc(b); }, "(id 900) of 4096 bytes runs past"},
    {"overlap", [](Bytes *b) { Put32(b, 56 + 8, 88); FixCrc(b); }, "inside the index or an earlier"},
};

void PrintTo(const PackDamage &d, std::ostream *os) { *os << d.name; }

class DamagedPack : public ::testing::TestWithParam<PackDamage> {};

TEST_P(DamagedPack, IsRefused) {
  Bytes bytes = SamplePack();
  GetParam().damage(&bytes);
  Pack pack;
  std::string error;
  EXPECT_FALSE(Pack::Parse(bytes, &pack, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << "got: " << error;
  // A refused pack must hold nothing, even when the fault is in the last entry, as in the past end
  // case, where three good entries come before it.
  EXPECT_TRUE(pack.resources().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPack, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<PackDamage> &info) {
                           std::string name = info.param.name;
                           // Only spaces are replaced, so a case name may otherwise hold just
                           // letters, digits and underscores.
                           for (char &c : name) if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kohalf_resources
