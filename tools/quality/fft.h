// fft.h: filtering in the Fourier domain with a two-dimensional complex
// FFT of power-of-two sizes, in single precision with the real and
// imaginary parts in separate arrays. Rows and columns are transformed a
// few at a time, side by side, so that each butterfly works on a short
// contiguous vector.
#ifndef KOHALF_TOOLS_QUALITY_FFT_H_
#define KOHALF_TOOLS_QUALITY_FFT_H_

#include <functional>
#include <vector>

namespace kohalf_quality {

// True for 1, 2, 4, ...
bool IsPowerOfTwo(int n);
// The smallest power of two >= n (n >= 1).
int NextPowerOfTwo(int n);

class FourierFilter {
 public:
  // Sizes: powers of two, 2..65536 each. `gain(kx, ky)` is the real gain
  // at frequency index kx (0..width-1, as the DFT orders them) across and
  // ky down.
  FourierFilter(int width, int height, const std::function<double(int kx, int ky)> &gain);
  int width() const { return width_; }
  int height() const { return height_; }
  // In place on width * height values, rows top to bottom: the inverse
  // transform of gain times the transform.
  void Apply(float *re, float *im);

 private:
  struct Axis {
    int n = 0;
    std::vector<float> cosine, sine;  // exp(-2 pi i k / n), k < n / 2
    std::vector<int> reversed;        // bit-reversed index
  };
  static Axis MakeAxis(int n);
  // Forward uses exp(-2 pi i k n / N); inverse the conjugate, unscaled.
  void Transform(float *re, float *im, bool inverse);
  // `kBatch` sequences, value k of sequence b at k * kBatch + b.
  void Batched(const Axis &axis, float *re, float *im, bool inverse);

  static constexpr int kBatch = 8;
  int width_, height_;
  Axis across_, down_;
  std::vector<float> gain_;  // [ky][kx], with the 1 / (width height) of the inverse
  std::vector<float> blockRe_, blockIm_;
};

}  // namespace kohalf_quality

#endif  // KOHALF_TOOLS_QUALITY_FFT_H_
