// planes.cc: dot planes and the proof picture.
#include "tools/kohalf/planes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "tools/kohalf/proof_stream.h"

namespace kohalf_tools {
// Stores ink dots as packed bit planes and turns them into display color. Dots counted over a
// rectangle become overprint fractions, the printer model turns those into XYZ, and the result
// goes through linear sRGB to bytes; CompositeInks joins the same path from coverages instead of
// counted dots. The color functions read a ProofStyle that must be filled beforehand, for instance
// by DefaultProofStyle. MakeProof hands whole planes to the streaming proof.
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
  // Both failure returns come before this first write, so a failed call leaves the caller's style
  // as it was.
  style->response = kohalf_color::MakeResponse(model, n);
  style->paperTint = paperTint;
  return true;
}

void ProofLinearRgb(const ProofStyle &style, const double area[kohalf_color::kOverprints], double linear[3]) {
  double root[3];
  kohalf_color::RootOfAreas(style.response, area, root);
  const double n = style.response.n;
  // RootOfAreas works in the 1/n power domain, so raising each component to n brings it back to
  // XYZ.
  kohalf_color::Xyz xyz{std::pow(root[0], n), std::pow(root[1], n), std::pow(root[2], n)};
  if (!style.paperTint) xyz = kohalf_color::MediaRelative(style.response.paper, xyz);
  kohalf_color::XyzD50ToLinearSrgb(xyz, linear);
}

uint8_t EncodeSrgb(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  // Linear 0.5 takes the power branch: 0.7354 after encoding, times 255 is 187.52, giving code
  // 188.
  const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
}

// from_[i] is found by bisection over the doubles of 0..1, whose bit
// patterns are in the same order as their values, so that the count of
// from_[1..255] at or below a value is exactly EncodeSrgb's code for it
// (EncodeSrgb never decreases). sRGB's steepest slope (12.92 x 255 codes
// over the unit) moves less than one code a bucket, so Encode's search from
// a bucket's code takes a step or two.
SrgbEncoder::SrgbEncoder() {
  from_[0] = 0;
  for (int i = 1; i < 256; ++i) {
    uint64_t lo = std::bit_cast<uint64_t>(0.0), hi = std::bit_cast<uint64_t>(1.0);
    // Throughout, lo encodes below i and hi to i or more; once they are adjacent, hi is the least
    // double reaching code i.
    while (hi - lo > 1) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (EncodeSrgb(std::bit_cast<double>(mid)) >= i) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    from_[i] = std::bit_cast<double>(hi);
  }
  // Encode's upward search has no bounds check; this sentinel stops it at code 255.
  from_[256] = 2;
  for (int k = 0; k < kBuckets; ++k) {
    const double v = static_cast<double>(k) / kBuckets;
    // Counts the thresholds at or below the bucket's lower edge, so the start is never above the
    // right code and Encode need only step up. Bucket 2048 starts at 0.5, hence at 188.
    bucket_[k] = static_cast<uint8_t>(std::upper_bound(from_ + 1, from_ + 256, v) - (from_ + 1));
  }
}

void ProofColor(const ProofStyle &style, const double area[kohalf_color::kOverprints], uint8_t *rgb) {
  double linear[3];
  ProofLinearRgb(style, area, linear);
  for (int c = 0; c < 3; ++c) rgb[c] = EncodeSrgb(linear[c]);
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
    const uint8_t *rows[4] = {};
    for (int k = 0; k < planes.count; ++k) rows[k] = planes.Row(k, y);
    kohalf_color::CountOverprints(rows, planes.count, x0, x1, counts);
  }
  // The rectangle must not be empty, since this divides every count.
  const double total = static_cast<double>(x1 - x0) * (y1 - y0);
  for (int j = 0; j < kohalf_color::kOverprints; ++j) area[j] = counts[j] / total;
}

int64_t DotPlanes::CountDots(int plane) const {
  int64_t dots = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = Row(plane, y);
    for (int b = 0; b < rowBytes; ++b) {
      uint8_t byte = row[b];
      // Padding bits must not count as dots. At width 10 the last byte keeps its top 2 bits (mask
      // 0xC0); at a multiple of 8 the mask would clear a full byte, so it is skipped.
      if (b == rowBytes - 1 && (width & 7) != 0) byte &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
      dots += std::popcount(byte);
    }
  }
  return dots;
}

// Non-zero for a dot suits WriteBitPng; ReadBitPng returns the opposite, 0 for a dot.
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
  // The streaming proof, given the whole page at once.
  std::string error;
  auto stream = OpenProofStream({planes.width, planes.height, planes.count, resolutionX, resolutionY, maxWidth},
                                style, "", &error);
  // Callers see a failure only as a single white pixel; the message stays in the local string.
  if (stream == nullptr) return Image::Make(1, 1, 3, 255);
  const uint8_t *rows[4] = {};
  for (int k = 0; k < planes.count; ++k) rows[k] = planes.Row(k, 0);
  if (!stream->AddRows(rows, planes.rowBytes, planes.height, &error) || !stream->Finish(&error)) {
    return Image::Make(1, 1, 3, 255);
  }
  return stream->TakeProof();
}

}  // namespace kohalf_tools
