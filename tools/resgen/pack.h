// pack.h: the resource pack: one file that maps resource identifiers to
// their bytes, so that a caller of the module can answer every request for a
// resource from a single file (or from the copy built into kohalf).
//
// File layout, all integers little-endian:
//
//   offset  size  content
//   0       8     magic "KOHRPACK"
//   8       4     version, 1
//   12      4     count: number of resources
//   16      4     CRC-32 (zlib) of every byte from offset 24 to the end
//   20      4     file size in bytes (detects truncation before the CRC does)
//   24      16*count  index, ascending by identifier, identifiers unique:
//                 int32 id, uint32 kind (ResourceKind), uint32 offset,
//                 uint32 size
//   ...     data: the resources in index order, each starting at a multiple
//                 of 4 bytes, zero bytes between them, none overlapping the
//                 header, the index or each other.
//
// The reader checks all of this before it hands out a single byte; a pack
// is untrusted input.
#ifndef KOHALF_TOOLS_RESGEN_PACK_H_
#define KOHALF_TOOLS_RESGEN_PACK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kohalf_resources {

// What a resource is; stored in the pack index so that check, list and dump
// know how to read each entry. The numbers are part of the pack format.
enum class ResourceKind : uint32_t {
  kSelection = 1,      // selection table text (resource 0, and 900)
  kColorTable = 2,     // color table, big-endian header, 3-D grid
  kChannelMap = 3,     // calibration channel map (980)
  kReference = 4,      // calibration reference values (990)
  kCurves = 5,         // 21 correction curves of 256 bytes
  kIdList = 6,         // hybrid engine identifier list
  kGrid = 7,           // hybrid engine 32-point grid definition
  kHybridMatrix = 8,   // hybrid engine 16-bit threshold matrix
  kScreenTable = 9,    // matrix engine screen table text (300)
  kMatrix = 10,        // matrix engine 8-bit matrix (301..399)
};

inline constexpr uint32_t kFirstKind = 1;
inline constexpr uint32_t kLastKind = 10;

// "selection", "color-table", ...; "unknown" outside the enumeration.
const char *KindName(ResourceKind kind);
// The kind of a name as KindName spells it; false when there is none.
bool KindFromName(const std::string &name, ResourceKind *kind);

struct Resource {
  int32_t id = 0;
  ResourceKind kind = ResourceKind::kSelection;
  std::vector<uint8_t> bytes;
};

// A pack read into memory. Entries are ascending by id.
class Pack {
 public:
  // Checks `bytes` as a pack and takes them over; on failure returns false
  // with *error naming the fault ("index entry 3 (id 501) runs past the end
  // of the file") and leaves *pack unchanged.
  static bool Parse(std::vector<uint8_t> bytes, Pack *pack, std::string *error);

  // The resource with this id, or nullptr.
  const Resource *Find(int32_t id) const;
  // The bytes and size of resource `id` (valid while the pack lives), or
  // false when the pack has none: the shape a print job's resource lookup
  // takes.
  bool Lookup(int32_t id, const uint8_t **data, uint32_t *size) const;
  const std::vector<Resource> &resources() const { return resources_; }

 private:
  std::vector<Resource> resources_;
};

// The bytes of a pack holding `resources` (in any order). Fails, with a
// message, on a duplicate id or a resource too large for the format.
bool WritePack(std::vector<Resource> resources, std::vector<uint8_t> *out, std::string *error);

// The largest input files read whole. A pack: the default one is a few
// megabytes. A color table: 32 grid points on each axis of 255 channels,
// with its axis levels and its gray entries.
inline constexpr uint64_t kMaxPackBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxColorTableBytes = 76 + 4 * 32 + 32 * 32 * 32 * 255 + 32 * 255;

// Reads a whole file of at most `maxBytes`: a regular file larger than that
// is refused from its size without being read, a pipe or FIFO is read until
// it passes it, and anything else (a device, a folder) is refused before a
// byte is read. `what` names the kind of file in the messages ("resource
// pack"), which name the file.
bool ReadFileBytes(const std::string &path, uint64_t maxBytes, const char *what, std::vector<uint8_t> *bytes,
                   std::string *error);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_PACK_H_
