// planes.cc: dot planes and the proof picture.
#include "tools/kohalf/planes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace kohalf_tools {
DotPlanes DotPlanes::Make(int width, int height, int count) {
  DotPlanes p;
  p.width = width;
  p.height = height;
  p.count = count;
  p.rowBytes = (width + 7) / 8;
  p.planes.assign(count, std::vector<uint8_t>(static_cast<size_t>(p.rowBytes) * height, 0));
  return p;
}

bool DefaultProofStyle(int resolutionX, int resolutionY, bool paperTint, ProofStyle *style,
                       std::string *error) {
  kohalf_color::PrinterModel model;
  if (!kohalf_color::ParsePrinterModel(kohalf_color::DefaultPrinterModelText(), &model, error)) return false;
  double n = 1;
  if (!kohalf_color::SpreadFactor(model, resolutionX, resolutionY, &n)) {
    *error = "the printer model has no dot growth for " + std::to_string(resolutionX) + "x" +
             std::to_string(resolutionY);
    return false;
  }
  style->response = kohalf_color::MakeResponse(model, n);
  style->paperTint = paperTint;
  return true;
}

void ProofColor(const ProofStyle &style, const double area[kohalf_color::kOverprints], uint8_t *rgb) {
  double root[3];
  kohalf_color::RootOfAreas(style.response, area, root);
  const double n = style.response.n;
  kohalf_color::Xyz xyz{std::pow(root[0], n), std::pow(root[1], n), std::pow(root[2], n)};
  if (!style.paperTint) xyz = kohalf_color::MediaRelative(style.response.paper, xyz);
  double linear[3];
  kohalf_color::XyzD50ToLinearSrgb(xyz, linear);
  for (int c = 0; c < 3; ++c) {
    const double v = std::clamp(linear[c], 0.0, 1.0);
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    rgb[c] = static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
  }
}

void CompositeInks(const ProofStyle &style, const double *coverage, int count, uint8_t *rgb) {
  double area[kohalf_color::kOverprints];
  kohalf_color::DemichelAreas(coverage, count, area);
  ProofColor(style, area, rgb);
}

void OverprintAreas(const DotPlanes &planes, int x0, int y0, int x1, int y1,
                    double area[kohalf_color::kOverprints]) {
  int64_t counts[kohalf_color::kOverprints] = {};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      int combo = 0;
      for (int k = 0; k < planes.count; ++k) combo |= planes.Dot(k, x, y) << (planes.count == 1 ? 3 : k);
      ++counts[combo];
    }
  }
  const double total = static_cast<double>(x1 - x0) * (y1 - y0);
  for (int j = 0; j < kohalf_color::kOverprints; ++j) area[j] = counts[j] / total;
}

int64_t DotPlanes::CountDots(int plane) const {
  int64_t dots = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = Row(plane, y);
    for (int b = 0; b < rowBytes; ++b) {
      uint8_t byte = row[b];
      if (b == rowBytes - 1 && (width & 7) != 0) byte &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
      dots += std::popcount(byte);
    }
  }
  return dots;
}

Image DotPlanes::PlaneImage(int plane) const {
  Image image = Image::Make(width, height, 1);
  for (int y = 0; y < height; ++y) {
    uint8_t *out = image.Row(y);
    for (int x = 0; x < width; ++x) out[x] = Dot(plane, x, y) ? 1 : 0;
  }
  return image;
}

Image MakeProof(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth,
                const ProofStyle &style) {
  // Cell of fx by fy dots per proof pixel, square on paper.
  const int dpi = std::min(resolutionX, resolutionY);
  const int unitX = resolutionX / dpi, unitY = resolutionY / dpi;
  int scale = 1;
  while (planes.width / (unitX * scale) > maxWidth) ++scale;
  const int fx = unitX * scale, fy = unitY * scale;
  const int width = std::max(1, planes.width / fx), height = std::max(1, planes.height / fy);
  Image proof = Image::Make(width, height, 3, 255);
  // Each byte of a row splits into runs of bits that fall in one proof
  // column: (column, mask) pairs, found once for the whole page.
  struct Piece {
    int32_t column;
    uint8_t mask;
  };
  std::vector<Piece> pieces;
  std::vector<int32_t> firstPiece(planes.rowBytes + 1, 0);
  const int usedDots = width * fx;
  for (int b = 0; b < planes.rowBytes; ++b) {
    firstPiece[b] = static_cast<int32_t>(pieces.size());
    for (int bit = 0; bit < 8; ++bit) {
      const int x = 8 * b + bit;
      if (x >= usedDots) break;
      const int32_t column = x / fx;
      if (pieces.size() == static_cast<size_t>(firstPiece[b]) || pieces.back().column != column) {
        pieces.push_back({column, 0});
      }
      pieces.back().mask |= static_cast<uint8_t>(0x80 >> bit);
    }
  }
  firstPiece[planes.rowBytes] = static_cast<int32_t>(pieces.size());
  // Per proof column, the dots of each overprint (white paper counted as
  // what is left of the cell).
  constexpr int kCombos = kohalf_color::kOverprints;
  std::vector<int32_t> counts(static_cast<size_t>(width) * kCombos);
  const int shift = planes.count == 1 ? 3 : 0;  // black only: plane 0 is ink 3
  for (int py = 0; py < height; ++py) {
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = py * fy; y < std::min(planes.height, (py + 1) * fy); ++y) {
      const uint8_t *rows[4] = {};
      for (int k = 0; k < planes.count; ++k) rows[k] = planes.Row(k, y);
      for (int b = 0; b < planes.rowBytes; ++b) {
        uint8_t any = 0;
        for (int k = 0; k < planes.count; ++k) any |= rows[k][b];
        if (any == 0) continue;
        for (int32_t i = firstPiece[b]; i < firstPiece[b + 1]; ++i) {
          uint8_t bits = static_cast<uint8_t>(any & pieces[i].mask);
          int32_t *c = &counts[static_cast<size_t>(pieces[i].column) * kCombos];
          while (bits != 0) {
            const int bit = std::countl_zero(bits);  // 0 = most significant
            const uint8_t one = static_cast<uint8_t>(0x80u >> bit);
            int combo = 0;
            for (int k = 0; k < planes.count; ++k) combo |= ((rows[k][b] & one) != 0) << (k + shift);
            ++c[combo];
            bits = static_cast<uint8_t>(bits & ~one);
          }
        }
      }
    }
    uint8_t *out = proof.Row(py);
    const double cell = static_cast<double>(fx) * fy;
    for (int px = 0; px < width; ++px) {
      const int32_t *c = &counts[static_cast<size_t>(px) * kCombos];
      double area[kCombos];
      int32_t inked = 0;
      for (int j = 1; j < kCombos; ++j) {
        area[j] = c[j] / cell;
        inked += c[j];
      }
      area[0] = (cell - inked) / cell;
      ProofColor(style, area, out + 3 * px);
    }
  }
  return proof;
}

}  // namespace kohalf_tools
