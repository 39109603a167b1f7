// preview_bench.cc: PreviewTranslateColorsThk over a 4096-pixel line, with
// and without sharpening, beside a memcpy of the same bytes.
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "kohalf32.h"

namespace {

// Times the preview translator on one line of pseudo-random pixels, with a plain copy as the
// yardstick. Both benchmarks draw their source from Line, whose fixed seed repeats the same bytes.
// They report pixels and bytes per second, since the bytes per pixel depend on the layout.
constexpr uint32_t kPixels = 4096;

std::vector<uint8_t> Line(int stride) {
  std::vector<uint8_t> line(kPixels * stride);
  uint32_t state = 12345;
  for (auto &b : line) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after very short
    // cycles; the lowest one merely alternates.
    b = static_cast<uint8_t>(state >> 16);
  }
  return line;
}

void BM_Memcpy(benchmark::State &state) {
  const std::vector<uint8_t> source = Line(3);
  std::vector<uint8_t> destination(source.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_Memcpy);

// Arguments: sharpenMode, pixelLayout.
void BM_PreviewTranslate(benchmark::State &state) {
  const int32_t sharpen = static_cast<int32_t>(state.range(0));
  const int32_t layout = static_cast<int32_t>(state.range(1));
  DeviceRecord device{};
  device.brightness = 20;
  device.contrast = 10;
  device.saturation = 30;
  device.redBalance = 5;
  PreviewExtra extra{sharpen, nullptr};
  void *translator = nullptr;
  // A failed creation ends the benchmark here, before the translator is used or deleted.
  if (PreviewNewThk(&device, nullptr, nullptr, nullptr, &extra, nullptr, layout, &translator) != 0) {
    state.SkipWithError("PreviewNewThk failed");
    return;
  }
  // Layout 3 has 4 bytes per pixel, 16384 for the line; the other layout used here has 3, or
  // 12288, the same as BM_Memcpy.
  const std::vector<uint8_t> source = Line(layout == 3 ? 4 : 3);
  std::vector<uint8_t> destination(source.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(PreviewTranslateColorsThk(translator, kPixels, source.data(),
                                                       destination.data(), 0, nullptr));
    benchmark::ClobberMemory();
  }
  (void)PreviewDeleteThk(translator);
  state.SetItemsProcessed(state.iterations() * kPixels);
  // For layout 3, compare this figure with the copy, as the copy moves only 3 bytes per pixel.
  state.SetBytesProcessed(state.iterations() * source.size());
}
// Without sharpening both layouts run; modes 1 and 3 run on layout 1 only, so their cost is read
// against the {0, 1} result.
BENCHMARK(BM_PreviewTranslate)
    ->ArgNames({"sharpen", "layout"})
    ->Args({0, 1})
    ->Args({0, 3})
    ->Args({1, 1})
    ->Args({3, 1});

}  // namespace
