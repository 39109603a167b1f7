// png_stream.cc: PNG rows written as they come. libpng reports errors by
// longjmp: every libpng call runs in one of the plain functions below,
// whose frames hold no object with a destructor.
#include "tools/kohalf/png_stream.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace kohalf_tools {

struct PngStreamWriter::State {
  std::string path;
  std::FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int height = 0;
  int rows = 0;         // written so far
  bool broken = false;  // a write failed: libpng's state is not to be used again
  char message[256] = {};
  bool fromSystem = false;  // message holds the system's reason, kept over libpng's own
};

namespace {

using State = PngStreamWriter::State;

void OnError(png_structp png, png_const_charp message) {
  auto *state = static_cast<State *>(png_get_error_ptr(png));
  if (!state->fromSystem) std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// libpng would report a full disk as a bare "Write Error": the system's
// reason is kept ("No space left on device").
void FailedWrite(png_structp png) {
  auto *state = static_cast<State *>(png_get_error_ptr(png));
  const int code = errno;
  std::snprintf(state->message, sizeof state->message, "cannot write: %s",
                code != 0 ? std::strerror(code) : "the write failed");
  state->fromSystem = true;
  png_error(png, state->message);
}
void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto *state = static_cast<State *>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, state->file) != length) FailedWrite(png);
}
void FlushData(png_structp) {}  // Finish flushes once, at the end

const char *Start(State *s, const PngStreamShape &shape) {
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, OnError, OnWarning);
  if (s->png == nullptr) return "cannot start the PNG writer";
  s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) return "cannot start the PNG writer";
  if (setjmp(png_jmpbuf(s->png))) return s->message;
  png_set_write_fn(s->png, s, WriteData, FlushData);
  png_set_compression_level(s->png, shape.level);
  png_set_compression_strategy(s->png, shape.strategy);
  png_set_filter(s->png, 0, shape.filter);
  // Larger IDAT chunks: fewer calls and chunk headers on large planes.
  png_set_compression_buffer_size(s->png, 1 << 16);
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(shape.width), static_cast<png_uint_32>(shape.height),
               shape.bitDepth, shape.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (shape.resolutionX > 0 && shape.resolutionY > 0) {
    png_set_pHYs(s->png, s->info, DotsPerMetre(shape.resolutionX), DotsPerMetre(shape.resolutionY),
                 PNG_RESOLUTION_METER);
  }
  png_write_info(s->png, s->info);
  return nullptr;
}

const char *Row(State *s, const uint8_t *row) {
  if (setjmp(png_jmpbuf(s->png))) return s->message;
  png_write_row(s->png, row);
  return nullptr;
}

const char *End(State *s) {
  if (setjmp(png_jmpbuf(s->png))) return s->message;
  png_write_end(s->png, nullptr);
  return nullptr;
}

void Close(State *s) {
  if (s->png != nullptr) png_destroy_write_struct(&s->png, s->info != nullptr ? &s->info : nullptr);
  s->png = nullptr;
  s->info = nullptr;
  if (s->file != nullptr) std::fclose(s->file);
  s->file = nullptr;
}

bool Failed(State *s, const char *reason, std::string *error) {
  s->broken = true;
  *error = s->path + ": " + reason;
  return false;
}

}  // namespace

PngStreamWriter::PngStreamWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

PngStreamWriter::~PngStreamWriter() { Close(state_.get()); }

std::unique_ptr<PngStreamWriter> PngStreamWriter::Open(const std::string &path, const PngStreamShape &shape,
                                                       std::string *error) try {
  auto state = std::make_unique<State>();
  state->path = path;
  state->height = shape.height;
  state->file = std::fopen(path.c_str(), "wb");
  if (state->file == nullptr) {
    *error = path + ": cannot create: " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<PngStreamWriter> writer(new PngStreamWriter(std::move(state)));
  if (const char *failure = Start(writer->state_.get(), shape)) {
    Failed(writer->state_.get(), failure, error);
    return nullptr;
  }
  return writer;
} catch (const std::bad_alloc &) {
  *error = path + ": out of memory while writing";
  return nullptr;
}

void PngStreamWriter::SetStrategy(int strategy) {
  // libpng starts deflate at the first row, with the strategy set by then.
  if (state_->rows == 0 && !state_->broken) png_set_compression_strategy(state_->png, strategy);
}

bool PngStreamWriter::WriteRow(const uint8_t *row, std::string *error) {
  State *s = state_.get();
  if (s->broken) return Failed(s, "an earlier write failed", error);
  if (s->rows >= s->height) return Failed(s, "more rows than the image's height", error);
  if (const char *failure = Row(s, row)) return Failed(s, failure, error);
  ++s->rows;
  return true;
}

bool PngStreamWriter::Finish(std::string *error) {
  State *s = state_.get();
  if (s->broken) return Failed(s, "an earlier write failed", error);
  if (s->rows != s->height) {
    return Failed(s, (std::to_string(s->rows) + " of " + std::to_string(s->height) + " rows written").c_str(), error);
  }
  if (const char *failure = End(s)) return Failed(s, failure, error);
  errno = 0;
  if (std::fflush(s->file) != 0 || fsync(fileno(s->file)) != 0) {
    return Failed(s, (std::string("cannot write: ") + std::strerror(errno)).c_str(), error);
  }
  std::FILE *file = s->file;
  s->file = nullptr;
  if (std::fclose(file) != 0) return Failed(s, (std::string("cannot write: ") + std::strerror(errno)).c_str(), error);
  png_destroy_write_struct(&s->png, &s->info);
  s->broken = true;  // nothing more to write
  return true;
}

}  // namespace kohalf_tools
