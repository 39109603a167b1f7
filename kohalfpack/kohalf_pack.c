/* kohalf_pack.c: the resource pack reader of libkohalfpack.
 *
 * File layout, all integers little-endian (the same format the tools write):
 *
 *   offset  size  content
 *   0       8     magic "KOHRPACK"
 *   8       4     version, 1
 *   12      4     count: number of resources
 *   16      4     CRC-32 (zlib's) of every byte from offset 24 to the end
 *   20      4     file size in bytes
 *   24      16*count  index, ascending by identifier, identifiers unique:
 *                 int32 id, uint32 kind (1..10), uint32 offset, uint32 size
 *   ...     data: each resource starting at a multiple of 4 bytes, none
 *                 overlapping the header, the index or each other.
 *
 * Everything is checked before the pack is handed out; no byte is read
 * outside the buffer whatever the header and the index say. */
#define _POSIX_C_SOURCE 200809L

#include "kohalf_pack.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
  kHeaderSize = 24,
  kEntrySize = 16,
  kVersion = 1,
  kFirstKind = 1,
  kLastKind = 10
};

static const char kMagic[8] = {'K', 'O', 'H', 'R', 'P', 'A', 'C', 'K'};

typedef struct Entry {
  int32_t id;
  uint32_t kind, offset, size;
} Entry;

struct KohalfPack {
  uint8_t *bytes;
  size_t size;
  Entry *entries;
  uint32_t count;
};

static uint32_t Get32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* CRC-32 with the polynomial and conventions of zlib's crc32(). */
static uint32_t Crc32(const uint8_t *data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  size_t i;
  for (i = 0; i < size; ++i) {
    int bit;
    crc ^= data[i];
    for (bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

static void Say(char *message, size_t messageSize, const char *format, ...) {
  va_list args;
  if (message == NULL || messageSize == 0) return;
  va_start(args, format);
  vsnprintf(message, messageSize, format, args);
  va_end(args);
}

/* Checks the pack in bytes[0..size) and fills in its index; the bytes
 * become the pack's on success. */
static KohalfPackStatus Parse(KohalfPack *pack, char *message, size_t messageSize) {
  const uint8_t *p = pack->bytes;
  const size_t size = pack->size;
  uint32_t count, i;
  size_t previousEnd;
  if (size < kHeaderSize) {
    Say(message, messageSize, "not a resource pack: %lu bytes, shorter than the %d-byte header",
        (unsigned long)size, kHeaderSize);
    return KOHALF_PACK_NOT_A_PACK;
  }
  if (memcmp(p, kMagic, sizeof kMagic) != 0) {
    Say(message, messageSize, "not a resource pack: no KOHRPACK mark at the start");
    return KOHALF_PACK_NOT_A_PACK;
  }
  if (Get32(p + 8) != kVersion) {
    Say(message, messageSize, "resource pack version %lu is not supported (1 is)",
        (unsigned long)Get32(p + 8));
    return KOHALF_PACK_BAD_VERSION;
  }
  if ((uint64_t)Get32(p + 20) != (uint64_t)size) {
    Say(message, messageSize, "resource pack is %lu bytes but its header says %lu (truncated or extended)",
        (unsigned long)size, (unsigned long)Get32(p + 20));
    return KOHALF_PACK_TRUNCATED;
  }
  count = Get32(p + 12);
  if (count > (size - kHeaderSize) / kEntrySize) {
    Say(message, messageSize, "resource pack index of %lu entries runs past the end of the pack",
        (unsigned long)count);
    return KOHALF_PACK_BAD_INDEX;
  }
  if (Crc32(p + kHeaderSize, size - kHeaderSize) != Get32(p + 16)) {
    Say(message, messageSize, "resource pack checksum does not match its contents (damaged)");
    return KOHALF_PACK_DAMAGED;
  }
  pack->entries = (Entry *)malloc(count > 0 ? (size_t)count * sizeof(Entry) : 1);
  if (pack->entries == NULL) {
    Say(message, messageSize, "no memory for an index of %lu entries", (unsigned long)count);
    return KOHALF_PACK_NO_MEMORY;
  }
  previousEnd = kHeaderSize + (size_t)count * kEntrySize;
  for (i = 0; i < count; ++i) {
    const uint8_t *e = p + kHeaderSize + (size_t)i * kEntrySize;
    Entry *entry = &pack->entries[i];
    entry->id = (int32_t)Get32(e);
    entry->kind = Get32(e + 4);
    entry->offset = Get32(e + 8);
    entry->size = Get32(e + 12);
    if (i > 0 && entry->id <= pack->entries[i - 1].id) {
      Say(message, messageSize,
          "index entry %lu (id %ld) is not above the id before it: the index must be ascending with "
          "unique ids", (unsigned long)i, (long)entry->id);
      return KOHALF_PACK_BAD_INDEX;
    }
    if (entry->kind < kFirstKind || entry->kind > kLastKind) {
      Say(message, messageSize, "index entry %lu (id %ld) has unknown kind %lu", (unsigned long)i,
          (long)entry->id, (unsigned long)entry->kind);
      return KOHALF_PACK_BAD_INDEX;
    }
    if (entry->offset < previousEnd || entry->offset % 4 != 0) {
      Say(message, messageSize,
          "index entry %lu (id %ld) starts at %lu, inside the index or an earlier resource, or unaligned",
          (unsigned long)i, (long)entry->id, (unsigned long)entry->offset);
      return KOHALF_PACK_BAD_INDEX;
    }
    /* The offset itself may lie past the end. */
    if (entry->offset > size || entry->size > size - entry->offset) {
      Say(message, messageSize, "index entry %lu (id %ld) of %lu bytes runs past the end of the pack",
          (unsigned long)i, (long)entry->id, (unsigned long)entry->size);
      return KOHALF_PACK_BAD_INDEX;
    }
    previousEnd = (size_t)entry->offset + entry->size;
  }
  pack->count = count;
  return KOHALF_PACK_OK;
}

/* Takes over `bytes` (malloc'ed) whatever happens. */
static KohalfPackStatus OpenOwned(uint8_t *bytes, size_t size, KohalfPack **pack, char *message,
                                  size_t messageSize) {
  KohalfPack *made = (KohalfPack *)calloc(1, sizeof *made);
  KohalfPackStatus status;
  if (made == NULL) {
    free(bytes);
    Say(message, messageSize, "no memory for a resource pack");
    return KOHALF_PACK_NO_MEMORY;
  }
  made->bytes = bytes;
  made->size = size;
  status = Parse(made, message, messageSize);
  if (status != KOHALF_PACK_OK) {
    KohalfPackClose(made);
    return status;
  }
  *pack = made;
  return KOHALF_PACK_OK;
}

KohalfPackStatus KohalfPackOpenMemory(const void *data, size_t size, KohalfPack **pack, char *message,
                                      size_t messageSize) {
  uint8_t *copy;
  if (pack == NULL) {
    Say(message, messageSize, "no place to store the pack");
    return KOHALF_PACK_BAD_ARGUMENT;
  }
  *pack = NULL;
  if (data == NULL && size > 0) {
    Say(message, messageSize, "no bytes given");
    return KOHALF_PACK_BAD_ARGUMENT;
  }
  copy = (uint8_t *)malloc(size > 0 ? size : 1);
  if (copy == NULL) {
    Say(message, messageSize, "no memory for a resource pack of %lu bytes", (unsigned long)size);
    return KOHALF_PACK_NO_MEMORY;
  }
  if (size > 0) memcpy(copy, data, size);
  return OpenOwned(copy, size, pack, message, messageSize);
}

KohalfPackStatus KohalfPackOpenFile(const char *path, KohalfPack **pack, char *message, size_t messageSize) {
  struct stat info;
  int fd, stream;
  uint8_t *bytes = NULL;
  size_t size = 0, capacity;
  KohalfPackStatus status;
  if (pack == NULL || path == NULL) {
    Say(message, messageSize, pack == NULL ? "no place to store the pack" : "no file name given");
    return KOHALF_PACK_BAD_ARGUMENT;
  }
  *pack = NULL;
  fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Say(message, messageSize, "%s: cannot open: %s", path, strerror(errno));
    return KOHALF_PACK_CANNOT_READ;
  }
  if (fstat(fd, &info) != 0) {
    Say(message, messageSize, "%s: cannot read: %s", path, strerror(errno));
    close(fd);
    return KOHALF_PACK_CANNOT_READ;
  }
  stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if (!S_ISREG(info.st_mode) && !stream) {
    Say(message, messageSize, "%s: %s, not a resource pack file", path,
        S_ISDIR(info.st_mode) ? "a folder" : "not a regular file");
    close(fd);
    return KOHALF_PACK_CANNOT_READ;
  }
  if (!stream && (uint64_t)info.st_size > KOHALF_PACK_MAX_FILE_BYTES) {
    Say(message, messageSize, "%s: %llu bytes, larger than the 64 MiB a resource pack may have", path,
        (unsigned long long)info.st_size);
    close(fd);
    return KOHALF_PACK_TOO_LARGE;
  }
  /* Read until the end, at most one byte past the limit: a file that grows
   * meanwhile, or a stream, is refused as soon as it passes. */
  capacity = stream ? 65536 : (size_t)info.st_size + 1;
  bytes = (uint8_t *)malloc(capacity);
  status = bytes == NULL ? KOHALF_PACK_NO_MEMORY : KOHALF_PACK_OK;
  while (status == KOHALF_PACK_OK) {
    ssize_t got;
    if (size == capacity) {
      uint8_t *grown;
      capacity = capacity * 2 > KOHALF_PACK_MAX_FILE_BYTES + 1 ? KOHALF_PACK_MAX_FILE_BYTES + 1 : capacity * 2;
      grown = (uint8_t *)realloc(bytes, capacity);
      if (grown == NULL) {
        status = KOHALF_PACK_NO_MEMORY;
        break;
      }
      bytes = grown;
    }
    got = read(fd, bytes + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Say(message, messageSize, "%s: cannot read: %s", path, strerror(errno));
      status = KOHALF_PACK_CANNOT_READ;
      break;
    }
    if (got == 0) break;
    size += (size_t)got;
    if (size > KOHALF_PACK_MAX_FILE_BYTES) {
      Say(message, messageSize, "%s: larger than the 64 MiB a resource pack may have", path);
      status = KOHALF_PACK_TOO_LARGE;
    }
  }
  close(fd);
  if (status == KOHALF_PACK_NO_MEMORY) Say(message, messageSize, "%s: no memory to read it", path);
  if (status != KOHALF_PACK_OK) {
    free(bytes);
    return status;
  }
  status = OpenOwned(bytes, size, pack, message, messageSize);
  if (status != KOHALF_PACK_OK && message != NULL && messageSize > 0) {
    /* Name the file in front of the parser's message. */
    char reason[512];
    snprintf(reason, sizeof reason, "%s", message);
    Say(message, messageSize, "%s: %s", path, reason);
  }
  return status;
}

void KohalfPackClose(KohalfPack *pack) {
  if (pack == NULL) return;
  free(pack->entries);
  free(pack->bytes);
  free(pack);
}

KohalfPackStatus KohalfPackFind(const KohalfPack *pack, int32_t id, const uint8_t **data, uint32_t *size,
                                uint32_t *kind) {
  uint32_t low = 0, high;
  if (data != NULL) *data = NULL;
  if (size != NULL) *size = 0;
  if (pack == NULL || data == NULL || size == NULL) return KOHALF_PACK_BAD_ARGUMENT;
  high = pack->count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const Entry *entry = &pack->entries[middle];
    if (entry->id < id) {
      low = middle + 1;
    } else if (entry->id > id) {
      high = middle;
    } else {
      *data = pack->bytes + entry->offset;
      *size = entry->size;
      if (kind != NULL) *kind = entry->kind;
      return KOHALF_PACK_OK;
    }
  }
  return KOHALF_PACK_NOT_FOUND;
}

uint32_t KohalfPackCount(const KohalfPack *pack) { return pack == NULL ? 0 : pack->count; }

KohalfPackStatus KohalfPackIdAt(const KohalfPack *pack, uint32_t index, int32_t *id) {
  if (pack == NULL || id == NULL) return KOHALF_PACK_BAD_ARGUMENT;
  if (index >= pack->count) return KOHALF_PACK_NOT_FOUND;
  *id = pack->entries[index].id;
  return KOHALF_PACK_OK;
}

const char *KohalfPackStatusMeaning(KohalfPackStatus status) {
  switch (status) {
    case KOHALF_PACK_OK: return "success";
    case KOHALF_PACK_BAD_ARGUMENT: return "a required pointer is NULL";
    case KOHALF_PACK_NO_MEMORY: return "memory could not be allocated";
    case KOHALF_PACK_CANNOT_READ: return "the file cannot be opened or read";
    case KOHALF_PACK_TOO_LARGE: return "the file is larger than a resource pack may be";
    case KOHALF_PACK_NOT_A_PACK: return "not a resource pack";
    case KOHALF_PACK_BAD_VERSION: return "a resource pack version this library cannot read";
    case KOHALF_PACK_TRUNCATED: return "the resource pack is truncated or extended";
    case KOHALF_PACK_BAD_INDEX: return "the resource pack index is out of order or range";
    case KOHALF_PACK_DAMAGED: return "the resource pack checksum does not match (damaged)";
    case KOHALF_PACK_NOT_FOUND: return "no resource of that identifier";
    default: return "unknown status";
  }
}
