// plane_writers.cc: PNG, PBM and TIFF dot planes written row by row.
#include "tools/kohalf/plane_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "tools/kohalf/png_stream.h"

namespace kohalf_tools {
namespace {

std::string SystemReason(const char *doing, int code) {
  return std::string("cannot ") + doing + ": " + (code != 0 ? std::strerror(code) : "the write failed");
}

// The bits of a row's last byte that hold dots (the rest is padding).
uint8_t LastByteMask(int width) {
  return (width & 7) == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - (width & 7)));
}

// Checks a call's rows against the page before anything is written.
bool CheckRows(const std::string &path, const PlaneFileInfo &info, int written, int count, std::string *error) {
  if (count < 0 || count > info.height - written) {
    *error = path + ": " + std::to_string(written + count) + " rows for a plane of " + std::to_string(info.height);
    return false;
  }
  return true;
}

bool CheckFinished(const std::string &path, const PlaneFileInfo &info, int written, std::string *error) {
  if (written == info.height) return true;
  *error = path + ": " + std::to_string(written) + " of " + std::to_string(info.height) + " rows written";
  return false;
}

// PNG: 1-bit gray, where a set bit is white, so each row is inverted; the
// padding is written white.
//
// zlib's level 1, no row filter, and a strategy picked per plane: run
// lengths only (Z_RLE) compress the noise of error diffusion about twice as
// fast as the default matching at a size within 2-3 %, but a screen's
// repeats need the default's matches (less than half the size). So the
// first rows that hold dots (up to kSampleRows of them, in at most
// kSampleBytes of held rows) are compressed both ways, and the default
// strategy is kept only where it is clearly smaller. The choice depends on
// the dots alone, so a plane's file is the same on every run.
class PngPlaneWriter : public PlaneWriter {
 public:
  static constexpr int kSampleRows = 64;
  static constexpr size_t kSampleBytes = size_t{1} << 20;

  PngPlaneWriter(std::string path, const PlaneFileInfo &info, std::unique_ptr<PngStreamWriter> png)
      : path_(std::move(path)), info_(info), png_(std::move(png)),
        row_(static_cast<size_t>(info.width + 7) / 8), mask_(LastByteMask(info.width)) {}

  bool WriteRows(const uint8_t *rows, size_t stride, int count, std::string *error) override {
    if (!CheckRows(path_, info_, written_, count, error)) return false;
    const size_t bytes = row_.size();
    for (int y = 0; y < count; ++y) {
      const uint8_t *in = rows + stride * y;
      uint8_t *out = row_.data();
      uint8_t any = static_cast<uint8_t>(in[bytes - 1] & mask_);
      for (size_t b = 0; b < bytes; ++b) out[b] = static_cast<uint8_t>(~in[b]);
      out[bytes - 1] |= static_cast<uint8_t>(~mask_);
      if (deciding_) {
        for (size_t b = 0; b + 1 < bytes && any == 0; ++b) any = in[b];
        held_.insert(held_.end(), out, out + bytes);
        if (any != 0) inked_.push_back(held_.size() / bytes - 1);
        if (static_cast<int>(inked_.size()) >= kSampleRows || held_.size() + bytes > kSampleBytes) {
          if (!Decide(error)) return false;
        }
        continue;
      }
      if (!png_->WriteRow(out, error)) return false;
    }
    written_ += count;
    return true;
  }
  bool Finish(std::string *error) override {
    if (!CheckFinished(path_, info_, written_, error)) return false;
    if (deciding_ && !Decide(error)) return false;
    return png_->Finish(error);
  }

 private:
  // Picks the strategy from the held rows that have dots, then writes every
  // held row.
  bool Decide(std::string *error) {
    deciding_ = false;
    const size_t bytes = row_.size();
    std::vector<uint8_t> sample;
    sample.reserve(inked_.size() * (bytes + 1));
    for (size_t row : inked_) {
      sample.push_back(0);  // the row's filter byte, as deflate sees it in the file
      sample.insert(sample.end(), held_.begin() + static_cast<ptrdiff_t>(row * bytes),
                    held_.begin() + static_cast<ptrdiff_t>((row + 1) * bytes));
    }
    if (!sample.empty() && CompressedSize(sample, Z_DEFAULT_STRATEGY) * 10 < CompressedSize(sample, Z_RLE) * 8) {
      png_->SetStrategy(Z_DEFAULT_STRATEGY);
    } else {
      png_->SetStrategy(Z_RLE);
    }
    for (size_t at = 0; at < held_.size(); at += bytes) {
      if (!png_->WriteRow(held_.data() + at, error)) return false;
    }
    std::vector<uint8_t>().swap(held_);
    std::vector<size_t>().swap(inked_);
    return true;
  }
  static size_t CompressedSize(const std::vector<uint8_t> &data, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, strategy) != Z_OK) return data.size();
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    const size_t size = result == Z_STREAM_END ? z.total_out : data.size();
    deflateEnd(&z);
    return size;
  }

  std::string path_;
  PlaneFileInfo info_;
  std::unique_ptr<PngStreamWriter> png_;
  std::vector<uint8_t> row_;
  uint8_t mask_;
  int written_ = 0;
  bool deciding_ = true;
  std::vector<uint8_t> held_;   // rows (as written) before the strategy is chosen
  std::vector<size_t> inked_;   // which of them hold dots
};

// PBM (P4): the rows as they are (a set bit is black), padding cleared,
// through a buffer of about 256 KiB.
class PbmPlaneWriter : public PlaneWriter {
 public:
  PbmPlaneWriter(std::string path, const PlaneFileInfo &info, std::FILE *file)
      : path_(std::move(path)), info_(info), file_(file), rowBytes_(static_cast<size_t>(info.width + 7) / 8),
        mask_(LastByteMask(info.width)) {
    buffer_.reserve(std::max<size_t>(rowBytes_, size_t{1} << 18));
  }
  ~PbmPlaneWriter() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  bool Header(std::string *error) {
    errno = 0;
    if (std::fprintf(file_, "P4\n%d %d\n", info_.width, info_.height) < 0) return Fail("write", error);
    return true;
  }
  bool WriteRows(const uint8_t *rows, size_t stride, int count, std::string *error) override {
    if (file_ == nullptr) return Closed(error);
    if (!CheckRows(path_, info_, written_, count, error)) return false;
    for (int y = 0; y < count; ++y) {
      if (buffer_.size() + rowBytes_ > buffer_.capacity() && !Flush(error)) return false;
      const uint8_t *in = rows + stride * y;
      buffer_.insert(buffer_.end(), in, in + rowBytes_);
      buffer_.back() &= mask_;
    }
    written_ += count;
    return true;
  }
  bool Finish(std::string *error) override {
    if (file_ == nullptr) return Closed(error);
    if (!CheckFinished(path_, info_, written_, error) || !Flush(error)) return false;
    errno = 0;
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) return Fail("write", error);
    std::FILE *file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0) return Fail("write", error);
    return true;
  }

 private:
  bool Flush(std::string *error) {
    errno = 0;
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      return Fail("write", error);
    }
    buffer_.clear();
    return true;
  }
  bool Fail(const char *doing, std::string *error) {
    *error = path_ + ": " + SystemReason(doing, errno);
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  bool Closed(std::string *error) {
    *error = path_ + ": the plane is closed (finished, or an earlier write failed)";
    return false;
  }

  std::string path_;
  PlaneFileInfo info_;
  std::FILE *file_;
  size_t rowBytes_;
  uint8_t mask_;
  std::vector<uint8_t> buffer_;
  int written_ = 0;
};

// TIFF: 1-bit, min-is-white (a set bit is black, as in the rows), CCITT
// Group 4, in strips of about 1 MiB of rows encoded as the rows arrive.
// libtiff writes through the procedures below on a descriptor of our own,
// so a failed write keeps the system's reason.
struct TiffFile {
  int fd = -1;
  int writeErrno = 0;     // the first failed write's errno
  std::string libError;   // libtiff's first error message
};

tmsize_t TiffRead(thandle_t h, void *data, tmsize_t size) {
  const ssize_t got = read(static_cast<TiffFile *>(h)->fd, data, static_cast<size_t>(size));
  return got < 0 ? 0 : static_cast<tmsize_t>(got);
}
tmsize_t TiffWrite(thandle_t h, void *data, tmsize_t size) {
  auto *file = static_cast<TiffFile *>(h);
  const char *at = static_cast<const char *>(data);
  tmsize_t left = size;
  while (left > 0) {
    const ssize_t put = write(file->fd, at, static_cast<size_t>(left));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (file->writeErrno == 0) file->writeErrno = put < 0 ? errno : ENOSPC;
      return -1;
    }
    at += put;
    left -= put;
  }
  return size;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  const off_t at = lseek(static_cast<TiffFile *>(h)->fd, static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
int TiffClose(thandle_t) { return 0; }  // the writer closes the descriptor itself
toff_t TiffSize(thandle_t h) {
  struct stat info{};
  return fstat(static_cast<TiffFile *>(h)->fd, &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}
int TiffMap(thandle_t, void **, toff_t *) { return 0; }
void TiffUnmap(thandle_t, void *, toff_t) {}
int TiffError(TIFF *, void *user, const char *, const char *format, va_list args) {
  auto *file = static_cast<TiffFile *>(user);
  if (file->libError.empty()) {
    char text[300];
    std::vsnprintf(text, sizeof text, format, args);
    file->libError = text;
  }
  return 1;
}
int TiffWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

class TiffPlaneWriter : public PlaneWriter {
 public:
  TiffPlaneWriter(std::string path, const PlaneFileInfo &info) : path_(std::move(path)), info_(info) {}
  ~TiffPlaneWriter() override {
    if (tif_ != nullptr) TIFFCleanup(tif_);
    if (file_.fd >= 0) close(file_.fd);
  }

  bool Open(std::string *error) {
    file_.fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file_.fd < 0) {
      *error = path_ + ": cannot create: " + std::strerror(errno);
      return false;
    }
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return Fail("cannot start the TIFF writer", error);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &file_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, nullptr);
    tif_ = TIFFClientOpenExt(path_.c_str(), "w", &file_, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif_ == nullptr) return Fail("cannot start the TIFF writer", error);
    const uint32_t rowsPerStrip =
        static_cast<uint32_t>(std::clamp<size_t>((size_t{1} << 20) / ((static_cast<size_t>(info_.width) + 7) / 8), 1,
                                                 static_cast<size_t>(info_.height)));
    const bool set = TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(info_.width)) &&
                     TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(info_.height)) &&
                     TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                     TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
                     TIFFSetField(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
                     TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                     TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                     TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
                     TIFFSetField(tif_, TIFFTAG_XRESOLUTION, static_cast<double>(info_.resolutionX)) &&
                     TIFFSetField(tif_, TIFFTAG_YRESOLUTION, static_cast<double>(info_.resolutionY)) &&
                     TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (!set) return Fail("cannot set the TIFF's fields", error);
    row_.resize((static_cast<size_t>(info_.width) + 7) / 8);
    mask_ = LastByteMask(info_.width);
    return true;
  }

  bool WriteRows(const uint8_t *rows, size_t stride, int count, std::string *error) override {
    if (tif_ == nullptr) return Closed(error);
    if (!CheckRows(path_, info_, written_, count, error)) return false;
    for (int y = 0; y < count; ++y) {
      // libtiff may encode in place: it gets a copy, padding cleared.
      std::memcpy(row_.data(), rows + stride * y, row_.size());
      row_.back() &= mask_;
      if (TIFFWriteScanline(tif_, row_.data(), static_cast<uint32_t>(written_ + y), 0) < 0) {
        return Fail("cannot write the TIFF", error);
      }
    }
    written_ += count;
    return true;
  }

  bool Finish(std::string *error) override {
    if (tif_ == nullptr) return Closed(error);
    if (!CheckFinished(path_, info_, written_, error)) return false;
    if (!TIFFWriteDirectory(tif_) || !TIFFFlush(tif_)) return Fail("cannot write the TIFF", error);
    TIFFCleanup(tif_);
    tif_ = nullptr;
    if (fsync(file_.fd) != 0) {
      file_.writeErrno = errno;
      return Fail("cannot write", error);
    }
    const int fd = file_.fd;
    file_.fd = -1;
    if (close(fd) != 0) {
      file_.writeErrno = errno;
      return Fail("cannot write", error);
    }
    return true;
  }

 private:
  // The system's reason when a write failed, else libtiff's message, else
  // `what`; the writer is closed afterwards.
  bool Fail(const char *what, std::string *error) {
    if (file_.writeErrno != 0) {
      *error = path_ + ": " + SystemReason("write", file_.writeErrno);
    } else if (!file_.libError.empty()) {
      *error = path_ + ": " + what + ": " + file_.libError;
    } else {
      *error = path_ + ": " + what;
    }
    if (tif_ != nullptr) TIFFCleanup(tif_);
    tif_ = nullptr;
    return false;
  }
  bool Closed(std::string *error) {
    *error = path_ + ": the plane is closed (finished, or an earlier write failed)";
    return false;
  }

  std::string path_;
  PlaneFileInfo info_;
  TiffFile file_;
  TIFF *tif_ = nullptr;
  std::vector<uint8_t> row_;
  uint8_t mask_ = 0xFF;
  int written_ = 0;
};

}  // namespace

const char *PlaneFormatName(PlaneFormat format) {
  switch (format) {
    case PlaneFormat::kPng: return "png";
    case PlaneFormat::kPbm: return "pbm";
    case PlaneFormat::kTiff: return "tiff";
  }
  return "png";
}

bool ParsePlaneFormat(const std::string &word, PlaneFormat *format) {
  for (PlaneFormat f : {PlaneFormat::kPng, PlaneFormat::kPbm, PlaneFormat::kTiff}) {
    if (word == PlaneFormatName(f)) {
      *format = f;
      return true;
    }
  }
  return false;
}

std::unique_ptr<PlaneWriter> OpenPlaneWriter(PlaneFormat format, const std::string &path, const PlaneFileInfo &info,
                                             std::string *error) try {
  if (info.width <= 0 || info.height <= 0 || info.resolutionX <= 0 || info.resolutionY <= 0) {
    *error = path + ": a plane of " + std::to_string(info.width) + "x" + std::to_string(info.height) + " dots at " +
             std::to_string(info.resolutionX) + "x" + std::to_string(info.resolutionY) + " dpi cannot be written";
    return nullptr;
  }
  switch (format) {
    case PlaneFormat::kPng: {
      PngStreamShape shape;
      shape.width = info.width;
      shape.height = info.height;
      shape.bitDepth = 1;
      shape.channels = 1;
      shape.resolutionX = info.resolutionX;
      shape.resolutionY = info.resolutionY;
      auto png = PngStreamWriter::Open(path, shape, error);
      if (png == nullptr) return nullptr;
      return std::make_unique<PngPlaneWriter>(path, info, std::move(png));
    }
    case PlaneFormat::kPbm: {
      std::FILE *file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return nullptr;
      }
      auto writer = std::make_unique<PbmPlaneWriter>(path, info, file);
      if (!writer->Header(error)) return nullptr;
      return writer;
    }
    case PlaneFormat::kTiff: {
      auto writer = std::make_unique<TiffPlaneWriter>(path, info);
      if (!writer->Open(error)) return nullptr;
      return writer;
    }
  }
  *error = path + ": unknown plane format";
  return nullptr;
} catch (const std::bad_alloc &) {
  *error = path + ": out of memory while writing";
  return nullptr;
}

}  // namespace kohalf_tools
