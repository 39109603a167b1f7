// kohalfpack_test.cc: the pack reader of libkohalfpack, in process: a small
// pack and damaged copies of it, opened from memory and from files, and
// (when the tools are built) the default pack read the same way the tools'
// own reader reads it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "kohalf_pack.h"

#ifdef KOHALF_HAVE_TOOLS_PACK
#include "tools/resgen/default_pack.h"
#include "tools/resgen/pack.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Stores v with the least significant byte first, so 1000 becomes E8 03 00 00. The vector must
// already hold at + 4 bytes, since operator[] neither grows it nor checks the range.
void Put32(Bytes *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// zlib's CRC-32, bit by bit (the default pack below, written by the tools
// through zlib, shows that the reader's agrees).
uint32_t Crc32(const uint8_t *p, size_t n) {
  // The register starts as all ones and is complemented at the end, so a run of no bytes gives 0.
  // A pack of no resources, with nothing after its header, carries that value.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The low bit is the next one to be shifted out; when it is set, the bit-reversed polynomial
    // is folded in, which is the bit order zlib uses.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The CRC and the size field after a test changed the bytes, so that the
// fault under test is the one the reader sees.
void Reseal(Bytes *b) {
  // The checksum covers only what follows the 24-byte header, so a changed version or count does
  // not disturb it, and these two writes could come in either order. The buffer must hold at least
  // 24 bytes, or size() - 24 wraps to a huge length.
  Put32(b, 20, static_cast<uint32_t>(b->size()));
  Put32(b, 16, Crc32(b->data() + 24, b->size() - 24));
}

// MakePack writes items in the order given and does not sort them, so a valid pack needs them
// listed by ascending id.
struct Item {
  int32_t id;
  uint32_t kind;
  Bytes bytes;
};

// A pack laid out as the tools write it: index ascending, data aligned to 4.
Bytes MakePack(const std::vector<Item> &items) {
  // The header takes 24 bytes and each index entry 16, so the four entries of kItems put the first
  // data at byte 88.
  size_t offset = 24 + 16 * items.size();
  Bytes b(offset, 0);
  std::memcpy(b.data(), "KOHRPACK", 8);
  Put32(&b, 8, 1);
  Put32(&b, 12, static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    // Rounds up to a multiple of 4: after the five bytes at 88 the offset goes from 93 to 96,
    // while 108 stays as it is. The resize zeroes the gap, and that padding counts in the CRC.
    offset = (offset + 3) / 4 * 4;
    b.resize(offset, 0);
    Put32(&b, 24 + 16 * i, static_cast<uint32_t>(items[i].id));
    Put32(&b, 28 + 16 * i, items[i].kind);
    Put32(&b, 32 + 16 * i, static_cast<uint32_t>(offset));
    Put32(&b, 36 + 16 * i, static_cast<uint32_t>(items[i].bytes.size()));
    // An empty item adds nothing but still gets an offset: id 900 is placed at 108, which equals
    // the size of the whole pack.
    b.insert(b.end(), items[i].bytes.begin(), items[i].bytes.end());
    offset = b.size();
  }
  // Sealing comes last because the CRC runs over the finished index and data.
  Reseal(&b);
  return b;
}

// Index entry fields, for the damage below.
size_t EntryField(size_t entry, int field) { return 24 + 16 * entry + 4 * static_cast<size_t>(field); }
// Field numbers in stored order, four bytes apart: EntryField(2, kSize) is 24 + 32 + 12 = 68.
constexpr int kId = 0, kKind = 1, kOffset = 2, kSize = 3;

// The data land at 88, 96, 100 and 108 with sizes 5, 3, 8 and 0. The damage cases below spell out
// these offsets and ids, so a changed item means working them out again. The negative id shows
// that ids are ordered as signed numbers.
const std::vector<Item> kItems = {
    {-5, KOHALF_PACK_KIND_CURVES, {9, 8, 7, 6, 5}},
    {0, KOHALF_PACK_KIND_SELECTION, {'a', 'b', 'c'}},
    {301, KOHALF_PACK_KIND_MATRIX, {1, 2, 3, 4, 5, 6, 7, 8}},
    {900, KOHALF_PACK_KIND_SELECTION, {}},
};

// Whoever receives a non-null pack must close it; the struct does not do so itself.
struct Opened {
  KohalfPackStatus status;
  KohalfPack *pack;
  std::string message;
};

Opened OpenBytes(const Bytes &b) {
  Opened o{};
  // The known text keeps the conversion to a string defined, and shows in the failure output if
  // the reader wrote no message.
  char message[200] = "untouched";
  o.status = KohalfPackOpenMemory(b.data(), b.size(), &o.pack, message, sizeof message);
  o.message = message;
  return o;
}

TEST(KohalfPack, HandsOutEachResourceAsItsBytesAndSize) {
  const Bytes b = MakePack(kItems);
  Opened o = OpenBytes(b);
  ASSERT_EQ(o.status, KOHALF_PACK_OK) << o.message;
  ASSERT_EQ(KohalfPackCount(o.pack), kItems.size());
  for (uint32_t i = 0; i < kItems.size(); ++i) {
    const Item &item = kItems[i];
    int32_t id = 0;
    ASSERT_EQ(KohalfPackIdAt(o.pack, i, &id), KOHALF_PACK_OK);
    EXPECT_EQ(id, item.id);
    const uint8_t *data = nullptr;
    // Starting at 99 shows that the empty resource, id 900, has its size set to 0 and not merely
    // left alone.
    uint32_t size = 99, kind = 0;
    ASSERT_EQ(KohalfPackFind(o.pack, item.id, &data, &size, &kind), KOHALF_PACK_OK) << item.id;
    EXPECT_EQ(Bytes(data, data + size), item.bytes) << item.id;
    EXPECT_EQ(kind, item.kind);
  }
  // The pack keeps a copy: the caller's bytes may go.
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(KohalfPackFind(o.pack, 301, &data, &size, nullptr), KOHALF_PACK_OK);
  EXPECT_TRUE(data < b.data() || data >= b.data() + b.size());

  int32_t id = 0;
  EXPECT_EQ(KohalfPackIdAt(o.pack, 4, &id), KOHALF_PACK_NOT_FOUND);
  // The missing ids sit just beside stored ones, below the first, above the last and at both ends
  // of the int32 range, where a search that goes one step too far or subtracts ids would slip.
  for (int32_t missing : {-6, 1, 300, 302, 901, INT32_MIN, INT32_MAX}) {
    // Both outputs start out non-null and nonzero, so the checks below prove that a miss clears
    // them.
    data = b.data();
    size = 7;
    EXPECT_EQ(KohalfPackFind(o.pack, missing, &data, &size, nullptr), KOHALF_PACK_NOT_FOUND) << missing;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  KohalfPackClose(o.pack);

  // A pack of no resources is a pack.
  o = OpenBytes(MakePack({}));
  // The bytes handed in were a temporary that is gone by now, so the calls below work on the
  // pack's own copy.
  ASSERT_EQ(o.status, KOHALF_PACK_OK) << o.message;
  EXPECT_EQ(KohalfPackCount(o.pack), 0u);
  EXPECT_EQ(KohalfPackFind(o.pack, 0, &data, &size, nullptr), KOHALF_PACK_NOT_FOUND);
  KohalfPackClose(o.pack);
}

struct Damage {
  const char *name;
  std::function<void(Bytes *)> apply;
  bool reseal;  // recompute the size field and the CRC afterwards
  KohalfPackStatus status;
  // Part of the expected message; it may stand anywhere in the reader's text.
  const char *message;
};

TEST(KohalfPack, RefusesDamagedPacksWithTheFault) {
  // Length, mark and plain data faults stay unsealed, since resealing would hide them or need a
  // full header. Index faults are resealed so that they get past the checksum. Offsets 84 and 92
  // are multiples of 4, so alignment is not what condemns them: 84 lies before the index ends at
  // 88, and 92 lies within the first resource, 88 to 93. Size 9 at offset 100 ends at 109, one
  // past the pack. Size 0xFFFFFFFF at 100 would wrap to 99 in 32 bits and look valid.
  const std::vector<Damage> cases = {
      {"empty", [](Bytes *b) { b->clear(); }, false, KOHALF_PACK_NOT_A_PACK, "shorter than the 24-byte header"},
      {"header cut", [](Bytes *b) { b->resize(23); }, false, KOHALF_PACK_NOT_A_PACK, "23 bytes"},
      {"no mark", [](Bytes *b) { (*b)[0] = 'X'; }, false, KOHALF_PACK_NOT_A_PACK, "no KOHRPACK mark"},
      {"version 2", [](Bytes *b) { Put32(b, 8, 2); }, true, KOHALF_PACK_BAD_VERSION, "version 2"},
      {"truncated", [](Bytes *b) { b->pop_back(); }, false, KOHALF_PACK_TRUNCATED, "truncated or extended"},
      {"extended", [](Bytes *b) { b->push_back(0); }, false, KOHALF_PACK_TRUNCATED, "its header says"},
      {"flipped data byte", [](Bytes *b) { b->back() ^= 1; }, false, KOHALF_PACK_DAMAGED, "checksum"},
      {"count past the end", [](Bytes *b) { Put32(b, 12, 1000); }, true, KOHALF_PACK_BAD_INDEX,
       "index of 1000 entries runs past the end"},
      {"count of 2^32-1", [](Bytes *b) { Put32(b, 12, 0xFFFFFFFFu); }, true, KOHALF_PACK_BAD_INDEX,
       "index of 4294967295 entries"},
      {"duplicate id", [](Bytes *b) { Put32(b, EntryField(2, kId), 0); }, true, KOHALF_PACK_BAD_INDEX,
       "index entry 2 (id 0) is not above the id before it"},
      {"descending ids", [](Bytes *b) { Put32(b, EntryField(1, kId), static_cast<uint32_t>(-9)); }, true,
       KOHALF_PACK_BAD_INDEX, "index entry 1 (id -9) is not above"},
      {"kind 0", [](Bytes *b) { Put32(b, EntryField(0, kKind), 0); }, true, KOHALF_PACK_BAD_INDEX,
       "unknown kind 0"},
      {"kind 11", [](Bytes *b) { Put32(b, EntryField(3, kKind), 11); }, true, KOHALF_PACK_BAD_INDEX,
       "index entry 3 (id 900) has unknown kind 11"},
      {"offset inside the index", [](Bytes *b) { Put32(b, EntryField(0, kOffset), 84); }, true,
       KOHALF_PACK_BAD_INDEX, "index entry 0 (id -5) starts at 84, inside the index"},
      {"overlapping the resource before",
       [](Bytes *b) { Put32(b, EntryField(1, kOffset), 88 + 4); }, true, KOHALF_PACK_BAD_INDEX,
       "index entry 1 (id 0) starts at 92, inside the index or an earlier resource"},
      {"unaligned offset", [](Bytes *b) { Put32(b, EntryField(2, kOffset), 101); }, true, KOHALF_PACK_BAD_INDEX,
       "starts at 101"},
      {"offset past the end", [](Bytes *b) { Put32(b, EntryField(3, kOffset), 0xFFFFFFFCu); }, true,
       KOHALF_PACK_BAD_INDEX, "index entry 3 (id 900) of 0 bytes runs past the end"},
      {"size past the end", [](Bytes *b) { Put32(b, EntryField(2, kSize), 9); }, true, KOHALF_PACK_BAD_INDEX,
       "index entry 2 (id 301) of 9 bytes runs past the end"},
      {"size wrapping offset + size", [](Bytes *b) { Put32(b, EntryField(2, kSize), 0xFFFFFFFFu); }, true,
       KOHALF_PACK_BAD_INDEX, "of 4294967295 bytes runs past the end"},
  };
  const Bytes good = MakePack(kItems);
  // The fixture's layout, which the offsets above rely on.
  ASSERT_EQ(good.size(), 108u);
  for (const Damage &d : cases) {
    Bytes b = good;
    // Each fault is applied to a fresh copy, so the cases stay independent of each other and of
    // their order.
    d.apply(&b);
    if (d.reseal) Reseal(&b);
    const Opened o = OpenBytes(b);
    EXPECT_EQ(o.status, d.status) << d.name << ": " << o.message;
    // A refused open must leave no pack behind, which is why this loop closes nothing.
    EXPECT_EQ(o.pack, nullptr) << d.name;
    EXPECT_NE(o.message.find(d.message), std::string::npos) << d.name << ": " << o.message;
    // Copied to exactly its size, so that the address checker sees a read
    // past the end.
    std::vector<uint8_t> *exact = new std::vector<uint8_t>(b);
    exact->shrink_to_fit();
    KohalfPack *pack = nullptr;
    // The second open passes no message buffer and must give the same status. In the empty case
    // data() may be null with length 0, which has to count as a short pack and not as a bad
    // argument.
    EXPECT_EQ(KohalfPackOpenMemory(exact->data(), exact->size(), &pack, nullptr, 0), d.status) << d.name;
    delete exact;
  }
}

TEST(KohalfPack, ShortMessageBuffersAndNullArguments) {
  Bytes b = MakePack(kItems);
  b[0] = 'X';
  char tiny[8];
  // A non-null starting value shows that the failed open resets the pointer; it is never used as a
  // pack.
  KohalfPack *pack = reinterpret_cast<KohalfPack *>(&b);
  EXPECT_EQ(KohalfPackOpenMemory(b.data(), b.size(), &pack, tiny, sizeof tiny), KOHALF_PACK_NOT_A_PACK);
  EXPECT_EQ(pack, nullptr);
  // Eight bytes hold seven characters and the terminating zero, so the message is cut and still
  // ends properly.
  EXPECT_STREQ(tiny, "not a r");

  // The bytes still lack their mark, so this also shows that the arguments are judged before the
  // contents.
  EXPECT_EQ(KohalfPackOpenMemory(b.data(), b.size(), nullptr, nullptr, 0), KOHALF_PACK_BAD_ARGUMENT);
  EXPECT_EQ(KohalfPackOpenMemory(nullptr, 24, &pack, nullptr, 0), KOHALF_PACK_BAD_ARGUMENT);
  EXPECT_EQ(KohalfPackOpenFile(nullptr, &pack, nullptr, 0), KOHALF_PACK_BAD_ARGUMENT);
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(KohalfPackFind(nullptr, 0, &data, &size, nullptr), KOHALF_PACK_BAD_ARGUMENT);
  EXPECT_EQ(KohalfPackCount(nullptr), 0u);
  KohalfPackClose(nullptr);
  // The loop relies on the status codes being consecutive; one added after KOHALF_PACK_NOT_FOUND
  // would not be visited until the bound is moved.
  for (KohalfPackStatus s = KOHALF_PACK_OK; s <= KOHALF_PACK_NOT_FOUND; ++s) {
    EXPECT_STRNE(KohalfPackStatusMeaning(s), "unknown status") << s;
  }
  EXPECT_STREQ(KohalfPackStatusMeaning(-1), "unknown status");
}

class KohalfPackFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/kohalfpack_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files go first. A test that creates a file
    // without Write has to add it to files_ itself, or the folder stays behind.
    for (const std::string &f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Write(const std::string &name, const Bytes &b) {
    const std::string path = dir_ + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // An empty vector may have a null data(), which is not passed to fwrite; the file is still
    // created, with 0 bytes.
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    files_.push_back(path);
    return path;
  }
  Opened Open(const std::string &path) {
    Opened o{};
    char message[300] = "untouched";
    o.status = KohalfPackOpenFile(path.c_str(), &o.pack, message, sizeof message);
    o.message = message;
    return o;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(KohalfPackFile, OpensAFileAndNamesItInEveryRefusal) {
  Opened o = Open(Write("good.pack", MakePack(kItems)));
  ASSERT_EQ(o.status, KOHALF_PACK_OK) << o.message;
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(KohalfPackFind(o.pack, 0, &data, &size, nullptr), KOHALF_PACK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size), "abc");
  KohalfPackClose(o.pack);

  Bytes cut = MakePack(kItems);
  // The cut falls inside the data, so the header is whole and still says 108.
  cut.resize(100);
  const std::string cutPath = Write("cut.pack", cut);
  o = Open(cutPath);
  EXPECT_EQ(o.status, KOHALF_PACK_TRUNCATED);
  EXPECT_EQ(o.message, cutPath + ": resource pack is 100 bytes but its header says 108 (truncated or extended)");

  o = Open(dir_ + "/missing.pack");
  EXPECT_EQ(o.status, KOHALF_PACK_CANNOT_READ);
  // The last part is the C library's text for the system error, so the comparison expects its
  // English wording.
  EXPECT_EQ(o.message, dir_ + "/missing.pack: cannot open: No such file or directory");

  o = Open(dir_);
  EXPECT_EQ(o.status, KOHALF_PACK_CANNOT_READ);
  EXPECT_EQ(o.message, dir_ + ": a folder, not a resource pack file");

  o = Open(Write("empty.pack", {}));
  EXPECT_EQ(o.status, KOHALF_PACK_NOT_A_PACK);
  EXPECT_NE(o.message.find("empty.pack: not a resource pack: 0 bytes"), std::string::npos) << o.message;
}

TEST_F(KohalfPackFile, RefusesAFileLargerThanTheLimitFromItsSize) {
  const std::string path = dir_ + "/huge.pack";
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Recorded before the file is filled, so that TearDown removes it even if the fseek assertion
  // ends the test.
  files_.push_back(path);
  // Sparse: one byte past the limit costs no disk.
  ASSERT_EQ(std::fseek(f, static_cast<long>(KOHALF_PACK_MAX_FILE_BYTES), SEEK_SET), 0);
  // This byte lands at offset 67108864, making the size 67108865. The rest reads as zeros, so a
  // reader that went by the contents would complain of the mark instead.
  std::fputc(0, f);
  std::fclose(f);
  const Opened o = Open(path);
  EXPECT_EQ(o.status, KOHALF_PACK_TOO_LARGE);
  EXPECT_EQ(o.message, path + ": 67108865 bytes, larger than the 64 MiB a resource pack may have");
}

#ifdef KOHALF_HAVE_TOOLS_PACK
// The library and the tools' reader agree on the default pack, resource by
// resource.
TEST(KohalfPack, ReadsTheDefaultPackAsTheToolsDo) {
  const uint8_t *bytes = kohalf_resources::DefaultPackData();
  const size_t length = kohalf_resources::DefaultPackSize();
  kohalf_resources::Pack reference;
  std::string error;
  ASSERT_TRUE(kohalf_resources::Pack::Parse(Bytes(bytes, bytes + length), &reference, &error)) << error;
  const Opened o = OpenBytes(Bytes(bytes, bytes + length));
  ASSERT_EQ(o.status, KOHALF_PACK_OK) << o.message;
  // Equal counts, together with finding each reference id below, rule out extra resources in the
  // library's view.
  ASSERT_EQ(KohalfPackCount(o.pack), reference.resources().size());
  for (const kohalf_resources::Resource &r : reference.resources()) {
    const uint8_t *data = nullptr;
    uint32_t size = 0, kind = 0;
    ASSERT_EQ(KohalfPackFind(o.pack, r.id, &data, &size, &kind), KOHALF_PACK_OK) << r.id;
    EXPECT_EQ(Bytes(data, data + size), r.bytes) << r.id;
    EXPECT_EQ(kind, static_cast<uint32_t>(r.kind)) << r.id;
  }
  KohalfPackClose(o.pack);
}
#endif

}  // namespace
