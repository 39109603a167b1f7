// pack.cc: reading and writing resource packs (layout in pack.h).
#include "tools/resgen/pack.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kohalf_resources {
namespace {

// Converts between a list of resources and a single block of bytes, and reads files into memory
// under a size limit. The block is a 24-byte header, 16-byte index entries and then the data, each
// resource starting at a multiple of 4. WritePack sorts by id and computes the checksum last;
// Pack::Parse tests header and checksum before it goes through the index. Ascending ids are the
// shared rule: Parse insists on them and Find's binary search depends on them. Parse and WritePack
// replace their output only on success.
constexpr char kMagic[8] = {'K', 'O', 'H', 'R', 'P', 'A', 'C', 'K'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 24;
constexpr size_t kEntrySize = 16;

// Assembling bytes by shifts gives little-endian numbers on any host and needs no alignment. The
// casts keep a top byte of 0x80 or more from shifting into the sign of an int.
uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The running value is passed back into crc32, so the chunks give the same result as one call.
uint32_t Crc(const uint8_t *data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {  // crc32 takes a uInt length
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// Indexed by kind minus kFirstKind, so the order must follow the enum values, with a name for each
// up to kLastKind.
const char *const kKindNames[] = {"selection", "color-table", "channel-map", "reference",
                                  "curves",    "id-list",     "grid",        "hybrid-matrix",
                                  "screen-table", "matrix"};

std::string EntryName(size_t index, int32_t id) {
  return "index entry " + std::to_string(index) + " (id " + std::to_string(id) + ")";
}

}  // namespace

const char *KindName(ResourceKind kind) {
  const uint32_t k = static_cast<uint32_t>(kind);
  return k >= kFirstKind && k <= kLastKind ? kKindNames[k - kFirstKind] : "unknown";
}

// The inverse of KindName; an unmatched name, "unknown" included, leaves *kind alone.
bool KindFromName(const std::string &name, ResourceKind *kind) {
  for (uint32_t k = kFirstKind; k <= kLastKind; ++k) {
    if (name == kKindNames[k - kFirstKind]) {
      *kind = static_cast<ResourceKind>(k);
      return true;
    }
  }
  return false;
}

bool Pack::Parse(std::vector<uint8_t> bytes, Pack *pack, std::string *error) {
  const size_t size = bytes.size();
  const uint8_t *p = bytes.data();
  if (size < kHeaderSize) {
    *error = "not a resource pack: " + std::to_string(size) + " bytes, shorter than the " +
             std::to_string(kHeaderSize) + "-byte header";
    return false;
  }
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) {
    *error = "not a resource pack: no KOHRPACK mark at the start";
    return false;
  }
  if (Get32(p + 8) != kVersion) {
    *error = "resource pack version " + std::to_string(Get32(p + 8)) + " is not supported (1 is)";
    return false;
  }
  // The stored size has 32 bits, so data of 4 GiB or more cannot match.
  if (Get32(p + 20) != size) {
    *error = "resource pack is " + std::to_string(size) + " bytes but its header says " +
             std::to_string(Get32(p + 20)) + " (truncated or extended)";
    return false;
  }
  const uint32_t count = Get32(p + 12);
  // Dividing the space left avoids multiplying an unchecked count. A 40-byte pack has room for one
  // entry.
  if (count > (size - kHeaderSize) / kEntrySize) {
    *error = "resource pack index of " + std::to_string(count) + " entries runs past the end";
    return false;
  }
  // Covers index and data. The header is outside it, which is why its fields are tested on their
  // own.
  if (Crc(p + kHeaderSize, size - kHeaderSize) != Get32(p + 16)) {
    *error = "resource pack checksum does not match its contents (damaged)";
    return false;
  }
  const size_t dataStart = kHeaderSize + static_cast<size_t>(count) * kEntrySize;
  std::vector<Resource> resources;
  resources.reserve(count);
  // Starting at the end of the index stops the first resource from overlapping it.
  size_t previousEnd = dataStart;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = p + kHeaderSize + static_cast<size_t>(i) * kEntrySize;
    Resource r;
    r.id = static_cast<int32_t>(Get32(e));
    const uint32_t kind = Get32(e + 4), offset = Get32(e + 8), length = Get32(e + 12);
    if (i > 0 && r.id <= resources.back().id) {
      *error = EntryName(i, r.id) + " is not above the id before it: the index must be "
               "ascending with unique ids";
      return false;
    }
    if (kind < kFirstKind || kind > kLastKind) {
      *error = EntryName(i, r.id) + " has unknown kind " + std::to_string(kind);
      return false;
    }
    // Gaps are allowed, so padding passes: after a resource that ends at 61 the next may start at
    // 64, but not at 60 or 62.
    if (offset < previousEnd || offset % 4 != 0) {
      *error = EntryName(i, r.id) + " starts at " + std::to_string(offset) +
               ", inside the index or an earlier resource, or unaligned";
      return false;
    }
    if (length > size - offset) {
      *error = EntryName(i, r.id) + " of " + std::to_string(length) +
               " bytes runs past the end of the file";
      return false;
    }
    r.kind = static_cast<ResourceKind>(kind);
    r.bytes.assign(p + offset, p + offset + length);
    previousEnd = static_cast<size_t>(offset) + length;
    resources.push_back(std::move(r));
  }
  pack->resources_ = std::move(resources);
  return true;
}

// The pointer refers to the pack's own storage, so it must not outlive the pack or its contents.
const Resource *Pack::Find(int32_t id) const {
  auto it = std::lower_bound(resources_.begin(), resources_.end(), id,
                             [](const Resource &r, int32_t v) { return r.id < v; });
  return it != resources_.end() && it->id == id ? &*it : nullptr;
}

// Gives a view, not a copy, with the same lifetime as a pointer from Find. A missing id leaves
// both outputs untouched.
bool Pack::Lookup(int32_t id, const uint8_t **data, uint32_t *size) const {
  const Resource *r = Find(id);
  if (r == nullptr) return false;
  *data = r->bytes.data();
  *size = static_cast<uint32_t>(r->bytes.size());
  return true;
}

bool WritePack(std::vector<Resource> resources, std::vector<uint8_t> *out, std::string *error) {
  std::sort(resources.begin(), resources.end(),
            [](const Resource &a, const Resource &b) { return a.id < b.id; });
  // After sorting, equal ids are neighbours, so one pass finds them.
  for (size_t i = 1; i < resources.size(); ++i) {
    if (resources[i].id == resources[i - 1].id) {
      *error = "two resources have the id " + std::to_string(resources[i].id);
      return false;
    }
  }
  size_t total = kHeaderSize + resources.size() * kEntrySize;
  // Must round exactly as the writing loop does. Two resources of 5 and 3 bytes: the index ends at
  // 56, the first at 61, the second runs from 64 to 67, and no padding follows it.
  for (const Resource &r : resources) total = (total + 3) / 4 * 4 + r.bytes.size();
  if (total > UINT32_MAX) {
    *error = "the resources do not fit a pack (4 GiB at most)";
    return false;
  }
  // Zero filling also sets the padding, so equal input gives equal bytes and checksum.
  std::vector<uint8_t> bytes(total, 0);
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  Put32(&bytes[8], kVersion);
  Put32(&bytes[12], static_cast<uint32_t>(resources.size()));
  Put32(&bytes[20], static_cast<uint32_t>(total));
  size_t offset = kHeaderSize + resources.size() * kEntrySize;
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource &r = resources[i];
    offset = (offset + 3) / 4 * 4;
    uint8_t *e = &bytes[kHeaderSize + i * kEntrySize];
    Put32(e, static_cast<uint32_t>(r.id));
    Put32(e + 4, static_cast<uint32_t>(r.kind));
    Put32(e + 8, static_cast<uint32_t>(offset));
    Put32(e + 12, static_cast<uint32_t>(r.bytes.size()));
    // An empty resource at the end can have an offset equal to the total, where bytes[offset] does
    // not exist.
    if (!r.bytes.empty()) std::memcpy(&bytes[offset], r.bytes.data(), r.bytes.size());
    offset += r.bytes.size();
  }
  // Has to follow the loop, since it covers the index and data written there.
  Put32(&bytes[16], Crc(bytes.data() + kHeaderSize, total - kHeaderSize));
  *out = std::move(bytes);
  return true;
}

namespace {

// Only whole multiples are shortened: 67108864 gives "64 MiB", 1048577 stays in bytes.
std::string Bytes(uint64_t n) {
  if (n >= (uint64_t{1} << 20) && n % (uint64_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

const char *FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

}  // namespace

// The descriptor belongs to this function, so each return after a successful open must close it
// first. *bytes changes only on success.
bool ReadFileBytes(const std::string &path, uint64_t maxBytes, const char *what, std::vector<uint8_t> *bytes,
                   std::string *error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info{};
  if (fstat(fd, &info) != 0) {
    *error = path + ": cannot read: " + std::strerror(errno);
    close(fd);
    return false;
  }
  // A pipe or socket has no useful size in advance, so its limit is enforced only while reading.
  const bool stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if (!S_ISREG(info.st_mode) && !stream) {
    *error = path + ": " + FileKind(info.st_mode) + ", not a " + what + " file";
    close(fd);
    return false;
  }
  const std::string tooLarge = path + ": larger than the " + Bytes(maxBytes) + " a " + what + " may have";
  if (!stream && static_cast<uint64_t>(info.st_size) > maxBytes) {
    *error = path + ": " + std::to_string(info.st_size) + " bytes, larger than the " + Bytes(maxBytes) + " a " +
             what + " may have";
    close(fd);
    return false;
  }
  // Read at most one byte past the limit: a file that grows meanwhile, or a
  // stream, is refused as soon as it passes.
  std::vector<uint8_t> data;
  data.reserve(stream ? 65536 : static_cast<size_t>(info.st_size));
  uint8_t buffer[65536];
  bool failed = false;
  while (true) {
    // At most maxBytes are held here, so at least one byte is requested; a request of 0 would look
    // like the end of the file. With a limit of 10 and 10 bytes read, one more is asked for:
    // getting none means an exact fit.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, maxBytes + 1 - data.size()));
    const ssize_t got = read(fd, buffer, want);
    // A signal interrupted the read before any data came, so it is repeated; this must precede the
    // general error test.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = path + ": cannot read: " + std::strerror(errno);
      failed = true;
      break;
    }
    if (got == 0) break;
    data.insert(data.end(), buffer, buffer + got);
    if (data.size() > maxBytes) {
      *error = tooLarge;
      failed = true;
      break;
    }
  }
  // All exits from the loop meet here. The error text is already built, so close cannot disturb
  // errno for it.
  close(fd);
  if (failed) return false;
  *bytes = std::move(data);
  return true;
}

}  // namespace kohalf_resources
