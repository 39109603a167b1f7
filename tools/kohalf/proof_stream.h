// proof_stream.h: the proof of a page made while its planes are written.
//
// The stream is given the rows of all of a page's planes, top to bottom (the
// bit layout of DotPlanes: most significant bit first, a set bit a dot,
// (width + 7) / 8 bytes a row), counts each proof cell's overprints as the
// rows pass and renders a proof row through the printer model as soon as its
// row of cells is complete. The pixels are exactly MakeProof's for the same
// planes. The rendered rows go to an RGB PNG written as they come (when the
// stream was given a path: each call compresses the rows the call before it
// rendered while its own rows are counted, Finish the last), and the whole
// proof, which is small, is kept for the contact sheet.
//
// Not thread-safe: one stream is fed from one thread at a time (which may
// hand a band's columns to threads of its own for the length of the call).
#ifndef KOHALF_TOOLS_KOHALF_PROOF_STREAM_H_
#define KOHALF_TOOLS_KOHALF_PROOF_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/kohalf/image.h"
#include "tools/kohalf/planes.h"

namespace kohalf_tools {

struct ProofPage {
  int width = 0, height = 0;             // dots
  int planes = 1;                        // 1 (black only) or 4 (cyan, magenta, yellow, black)
  int resolutionX = 0, resolutionY = 0;  // dots per inch
  int maxWidth = 0;                      // proof pixels at most
  // Threads that count and render strips of the proof's columns side by
  // side (the pixels do not depend on it); 0 chooses by the page's width
  // and the machine, 1 works on the caller's thread alone.
  int threads = 0;
  // Pages printed at once, whose proofs share the CPUs (when threads is 0).
  int pagesAtOnce = 1;
};

// The proof's shape for a page: a cell of cellX by cellY dots per proof
// pixel (square on paper), and the proof's size in pixels. MakeProof's.
struct ProofShape {
  int cellX = 1, cellY = 1;
  int width = 1, height = 1;
};
ProofShape ProofShapeOf(const ProofPage &page);

class ProofStream {
 public:
  ~ProofStream();
  ProofStream(const ProofStream &) = delete;
  ProofStream &operator=(const ProofStream &) = delete;

  // `count` rows of every plane: planes[k] points at the first of plane k's
  // rows, each plane's rows `stride` bytes apart. Rows continue where the
  // last call ended. False with a message naming the file (a failed write
  // of the PNG) or the fault (rows past the page's height).
  bool AddRows(const uint8_t *const *planes, size_t stride, int count, std::string *error);

  // After the page's last row: the proof complete, the PNG (if any)
  // flushed and synced. False with a message naming the file.
  bool Finish(std::string *error);

  const ProofShape &Shape() const;
  // The proof rendered so far (rows below the last complete cell row are
  // white); complete after Finish.
  const Image &Proof() const;
  // Moves the proof out; the stream keeps nothing afterwards.
  Image TakeProof();

  struct State;

 private:
  explicit ProofStream(std::unique_ptr<State> state);
  friend std::unique_ptr<ProofStream> OpenProofStream(const ProofPage &, const ProofStyle &,
                                                      const std::string &, std::string *);
  std::unique_ptr<State> state_;
};

// A stream for `page` rendered with `style`; with a non-empty `path` the
// proof is also written there as an RGB PNG, row by row, at a fast
// compression level (a stream destroyed unfinished leaves a partial file
// for the caller to remove). Null with a message when the page is not one
// (no dots, a plane count other than 1 or 4, a resolution or maxWidth not
// positive) or the file cannot be made.
std::unique_ptr<ProofStream> OpenProofStream(const ProofPage &page, const ProofStyle &style,
                                             const std::string &path, std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PROOF_STREAM_H_
