// paper.cc: paper sizes and placement.
#include "tools/kohalf/paper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace kohalf_tools {
namespace {

const PaperSize kPapers[] = {
    {"A3", 297, 420},       {"A4", 210, 297},         {"A5", 148, 210},
    {"A6", 105, 148},       {"B5", 182, 257},         {"Letter", 215.9, 279.4},
    {"Legal", 215.9, 355.6}, {"4x6", 101.6, 152.4},
};

bool EqualNoCase(const std::string &a, const std::string &b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

bool ParsePaper(const std::string &text, PaperSize *paper, std::string *error) {
  for (const PaperSize &p : kPapers) {
    if (EqualNoCase(text, p.name)) {
      *paper = p;
      return true;
    }
  }
  double w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%lfx%lf%c", &w, &h, &tail) == 2 && w >= 10 && h >= 10 && w <= 1000 &&
      h <= 2000) {
    *paper = {text + " mm", w, h};
    return true;
  }
  *error = "--paper '" + text + "' is not a known size (A3, A4, A5, A6, B5, Letter, Legal, 4x6, "
           "or WIDTHxHEIGHT in millimetres, 10..1000 by 10..2000)";
  return false;
}

bool ParseResolution(const std::string &text, int *x, int *y, std::string *error) {
  static const int kPairs[][2] = {{360, 360}, {720, 720}, {1440, 720}, {720, 360}, {360, 720}};
  for (const auto &pair : kPairs) {
    if (text == std::to_string(pair[0]) + "x" + std::to_string(pair[1])) {
      *x = pair[0];
      *y = pair[1];
      return true;
    }
  }
  *error = "--resolution '" + text + "' is not supported (360x360, 720x720, 1440x720, 720x360, 360x720)";
  return false;
}

int MmToDots(double mm, int dpi) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); }

namespace {

std::string Millimetres(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", mm);
  return text;
}

// The image's size on paper in millimetres, fitted and scaled.
void FittedSize(int imageWidth, int imageHeight, const PaperSize &paper, double marginMm, double scalePercent,
                double *wMm, double *hMm) {
  const double areaW = std::max(1.0, paper.widthMm - 2 * marginMm);
  const double areaH = std::max(1.0, paper.heightMm - 2 * marginMm);
  const double fit = std::min(areaW / imageWidth, areaH / imageHeight) * scalePercent / 100;
  *wMm = imageWidth * fit;
  *hMm = imageHeight * fit;
}

}  // namespace

bool CheckMargin(const PaperSize &paper, double marginMm, std::string *error) {
  if (2 * marginMm < paper.widthMm && 2 * marginMm < paper.heightMm) return true;
  *error = "--margin " + Millimetres(marginMm) + " leaves no printable area on " + paper.name + " (" +
           Millimetres(paper.widthMm) + " x " + Millimetres(paper.heightMm) + " mm)";
  return false;
}

bool CheckScale(int imageWidth, int imageHeight, const PaperSize &paper, int resolutionX, int resolutionY,
                double marginMm, double scalePercent, const std::string &what, std::string *error) {
  double wMm = 0, hMm = 0;
  FittedSize(imageWidth, imageHeight, paper, marginMm, scalePercent, &wMm, &hMm);
  const int width = MmToDots(wMm, resolutionX), height = MmToDots(hMm, resolutionY);
  if (width >= 1 && height >= 1) return true;
  char size[64];
  std::snprintf(size, sizeof size, "%.3g x %.3g mm, %d x %d dots", wMm, hMm, width, height);
  *error = "--scale " + Millimetres(scalePercent) + " leaves nothing of " + what + " (" +
           std::to_string(imageWidth) + "x" + std::to_string(imageHeight) + " pixels) on " + paper.name + ": " +
           size;
  return false;
}

Placement FitOnPage(int imageWidth, int imageHeight, const PaperSize &paper, int resolutionX,
                    int resolutionY, double marginMm, double scalePercent) {
  Placement p;
  p.pageWidth = MmToDots(paper.widthMm, resolutionX);
  p.pageHeight = MmToDots(paper.heightMm, resolutionY);
  // Fit in millimetres, so the image keeps its proportions on paper.
  double wMm = 0, hMm = 0;
  FittedSize(imageWidth, imageHeight, paper, marginMm, scalePercent, &wMm, &hMm);
  p.width = std::max(1, MmToDots(wMm, resolutionX));
  p.height = std::max(1, MmToDots(hMm, resolutionY));
  p.x = (p.pageWidth - p.width) / 2;
  p.y = (p.pageHeight - p.height) / 2;
  return p;
}

}  // namespace kohalf_tools
