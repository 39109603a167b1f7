// fft.cc: iterative radix-2 transforms over blocks of sequences.
#include "tools/quality/fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kohalf_quality {

// Multiplies a complex field by a real gain in the frequency domain, in place. The constructor
// prepares the twiddle factors, index reversals and gains once; Apply then runs Transform forward,
// scales, and runs it back. Transform handles rows and then columns, copying kBatch sequences at a
// time into scratch blocks on which Batched does the same steps for all of them side by side. The
// scratch belongs to the object, so calls to Apply on one object must not overlap.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Smallest power of two not below n: 100 gives 128, 128 stays, and anything up to 1 gives 1.
int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

FourierFilter::Axis FourierFilter::MakeAxis(int n) {
  if (!IsPowerOfTwo(n) || n < 2 || n > 65536) throw std::invalid_argument("FFT size must be a power of two");
  Axis a;
  a.n = n;
  a.cosine.resize(n / 2);
  a.sine.resize(n / 2);
  for (int k = 0; k < n / 2; ++k) {
    // The negative angle is that of the forward transform; Batched flips the sign of the sine for
    // the inverse. Half a turn is enough, as no butterfly asks for an index of n / 2 or more.
    const double angle = -2 * M_PI * k / n;
    a.cosine[k] = static_cast<float>(std::cos(angle));
    a.sine[k] = static_cast<float>(std::sin(angle));
  }
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  a.reversed.resize(n);
  for (int i = 0; i < n; ++i) {
    int r = 0;
    // Mirrors the lowest `bits` bits of i: for n = 8, 3 (011) becomes 6 (110).
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    a.reversed[i] = r;
  }
  return a;
}

FourierFilter::FourierFilter(int width, int height, const std::function<double(int, int)> &gain)
    : width_(width), height_(height), across_(MakeAxis(width)), down_(MakeAxis(height)) {
  const size_t cells = static_cast<size_t>(width) * height;
  gain_.resize(cells);
  // Neither direction of Transform divides by the number of cells, so the factor a round trip
  // needs is folded into the gain.
  const double scale = 1.0 / static_cast<double>(cells);
  for (int ky = 0; ky < height; ++ky) {
    for (int kx = 0; kx < width; ++kx) gain_[static_cast<size_t>(ky) * width + kx] = static_cast<float>(gain(kx, ky) * scale);
  }
  // One block must hold kBatch sequences of the longer axis, since rows and columns share it.
  const size_t longest = static_cast<size_t>(std::max(width, height)) * kBatch;
  blockRe_.resize(longest);
  blockIm_.resize(longest);
}

// Element i of sequence b lies at i * B + b, so the innermost loops run over neighboring floats,
// and the sequences never mix.
void FourierFilter::Batched(const Axis &axis, float *re, float *im, bool inverse) {
  constexpr int B = kBatch;
  const int n = axis.n;
  for (int i = 0; i < n; ++i) {
    const int j = axis.reversed[i];
    // Swapping just when j > i exchanges each pair once; a second swap would undo the first.
    if (j > i) {
      std::swap_ranges(re + i * B, re + i * B + B, re + j * B);
      std::swap_ranges(im + i * B, im + i * B + B, im + j * B);
    }
  }
  // Stages of sizes 2 half and 4 half in one pass (two radix-2 stages
  // whose second twiddle of the odd pair is the first times -i); an odd
  // count of stages starts with a single one.
  const float sign = inverse ? -1.0f : 1.0f;
  int half = 1;
  int stages = 0;
  while ((1 << stages) < n) ++stages;
  // For n = 2048 there are 11 stages: this single one, whose twiddle is 1 and needs no
  // multiplication, then double passes at half = 2, 8, 32, 128 and 512.
  if (stages % 2 == 1) {
    for (int start = 0; start < n; start += 2) {
      float *ar = re + start * B, *ai = im + start * B, *br = ar + B, *bi = ai + B;
      for (int b = 0; b < B; ++b) {
        const float tr = br[b], ti = bi[b];
        br[b] = ar[b] - tr;
        bi[b] = ai[b] - ti;
        ar[b] += tr;
        ai[b] += ti;
      }
    }
    half = 2;
  }
  for (; half < n; half *= 4) {
    // Strides that let the one table of n / 2 factors serve every stage: step1 for blocks of 2
    // half elements, step2 for blocks of 4 half.
    const int step1 = n / (2 * half), step2 = n / (4 * half);
    for (int k = 0; k < half; ++k) {
      const float w1r = axis.cosine[k * step1], w1i = sign * axis.sine[k * step1];
      const float w2r = axis.cosine[k * step2], w2i = sign * axis.sine[k * step2];
      // w3 = w2 times -i (forward) or +i (inverse)
      const float w3r = sign * w2i, w3i = -sign * w2r;
      for (int start = 0; start < n; start += 4 * half) {
        float *r0 = re + (start + k) * B, *i0 = im + (start + k) * B;
        float *r1 = r0 + half * B, *i1 = i0 + half * B;
        float *r2 = r1 + half * B, *i2 = i1 + half * B;
        float *r3 = r2 + half * B, *i3 = i2 + half * B;
        for (int b = 0; b < B; ++b) {
          // The first stage joins r0 with r1 and r2 with r3; the second joins those results
          // crosswise, 0 with 2 and 1 with 3. All inputs are read before the writes below, so the
          // work can be done in place.
          const float t1r = w1r * r1[b] - w1i * i1[b], t1i = w1r * i1[b] + w1i * r1[b];
          const float t3r = w1r * r3[b] - w1i * i3[b], t3i = w1r * i3[b] + w1i * r3[b];
          const float a0r = r0[b] + t1r, a0i = i0[b] + t1i, a1r = r0[b] - t1r, a1i = i0[b] - t1i;
          const float a2r = r2[b] + t3r, a2i = i2[b] + t3i, a3r = r2[b] - t3r, a3i = i2[b] - t3i;
          const float u2r = w2r * a2r - w2i * a2i, u2i = w2r * a2i + w2i * a2r;
          const float u3r = w3r * a3r - w3i * a3i, u3i = w3r * a3i + w3i * a3r;
          r0[b] = a0r + u2r;
          i0[b] = a0i + u2i;
          r2[b] = a0r - u2r;
          i2[b] = a0i - u2i;
          r1[b] = a1r + u3r;
          i1[b] = a1i + u3i;
          r3[b] = a1r - u3r;
          i3[b] = a1i - u3i;
        }
      }
    }
  }
}

void FourierFilter::Transform(float *re, float *im, bool inverse) {
  constexpr int B = kBatch;
  const int w = width_, h = height_;
  float *tr = blockRe_.data(), *ti = blockIm_.data();
  // Rows, B at a time, turned into B side-by-side sequences (fewer for the
  // last block of a short image).
  for (int y0 = 0; y0 < h; y0 += B) {
    const int rows = std::min(B, h - y0);
    // Batched works on all B lanes, so the unused ones are cleared of the previous block's values.
    // Just the first `rows` lanes are copied back.
    if (rows < B) {
      std::fill(blockRe_.begin(), blockRe_.begin() + static_cast<size_t>(w) * B, 0.0f);
      std::fill(blockIm_.begin(), blockIm_.begin() + static_cast<size_t>(w) * B, 0.0f);
    }
    for (int b = 0; b < rows; ++b) {
      const float *sr = re + static_cast<size_t>(y0 + b) * w, *si = im + static_cast<size_t>(y0 + b) * w;
      for (int x = 0; x < w; ++x) {
        tr[x * B + b] = sr[x];
        ti[x * B + b] = si[x];
      }
    }
    Batched(across_, tr, ti, inverse);
    for (int b = 0; b < rows; ++b) {
      float *sr = re + static_cast<size_t>(y0 + b) * w, *si = im + static_cast<size_t>(y0 + b) * w;
      for (int x = 0; x < w; ++x) {
        sr[x] = tr[x * B + b];
        si[x] = ti[x * B + b];
      }
    }
  }
  // Columns, B at a time.
  for (int x0 = 0; x0 < w; x0 += B) {
    const int cols = std::min(B, w - x0);
    for (int y = 0; y < h; ++y) {
      const float *sr = re + static_cast<size_t>(y) * w + x0, *si = im + static_cast<size_t>(y) * w + x0;
      for (int b = 0; b < B; ++b) {
        // Reading B neighboring columns together takes adjacent floats from each row instead of
        // striding down the image once per column. Lanes past the right edge get zeros.
        tr[y * B + b] = b < cols ? sr[b] : 0.0f;
        ti[y * B + b] = b < cols ? si[b] : 0.0f;
      }
    }
    Batched(down_, tr, ti, inverse);
    for (int y = 0; y < h; ++y) {
      float *sr = re + static_cast<size_t>(y) * w + x0, *si = im + static_cast<size_t>(y) * w + x0;
      for (int b = 0; b < cols; ++b) {
        sr[b] = tr[y * B + b];
        si[b] = ti[y * B + b];
      }
    }
  }
}

// The result is a circular convolution: opposite edges of the field act as neighbors, so a caller
// who does not want that must surround the wanted part with a margin. Both arrays hold width *
// height values, row by row.
void FourierFilter::Apply(float *re, float *im) {
  Transform(re, im, false);
  const size_t cells = gain_.size();
  for (size_t c = 0; c < cells; ++c) {
    // Batched leaves frequencies in natural order, so the gains line up cell by cell. A real gain
    // scales both parts alike and shifts no phase.
    re[c] *= gain_[c];
    im[c] *= gain_[c];
  }
  Transform(re, im, true);
}

}  // namespace kohalf_quality
