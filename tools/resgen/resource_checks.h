// resource_checks.h: parsers and checkers of every resource format the
// module reads. They work on untrusted bytes: every read is bounded by the
// resource's size, and the first fault found is reported in one line that
// names it ("axis 2 is not ascending at point 5 (64 after 80)").
//
// The checks are those of the formats plus what makes a resource usable by
// the module: a value the module would accept but that makes it print
// nothing, divide by zero or ignore a row is refused as well.
#ifndef KOHALF_TOOLS_RESGEN_RESOURCE_CHECKS_H_
#define KOHALF_TOOLS_RESGEN_RESOURCE_CHECKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/resgen/pack.h"

namespace kohalf_resources {

// What the checker knows about the resource's surroundings.
struct CheckContext {
  int channelCount = 0;  // ink channels of the color tables; 0 when unknown
};

// One row of a selection table, its names resolved.
struct SelectionRow {
  int line = 0;
  int32_t id = 0;
  int32_t halftoneId = 0;  // as stored: 0 in the text becomes -1
  int methodIndex = 0;
  int32_t code = 0;
  int32_t resolutionX = 0, resolutionY = 0;
  int modeIndex = 0;
  int32_t number = 0;
  std::string methodName, codeName, modeName;
};

struct SelectionTable {
  std::vector<SelectionRow> rows;
  std::vector<std::string> methods, codes, modes;
  int32_t codeBase = 0;
};

struct ColorTableInfo {
  uint8_t grayAxisFlag = 0;
  uint8_t lutKind = 0;  // byte 24 as stored (2 reads as 1)
  uint8_t dominantCut[3] = {};
  int8_t hueShift[3] = {};
  int8_t saturationBoost = 0;
  int8_t floorCut[3] = {};
  int16_t toneWords[5] = {};
  int16_t engineWords[4] = {};
  int gridCount = 0;
  int channelCount = 0;
  std::vector<uint8_t> axis[3];
  size_t gridOffset = 0;       // grid entries
  size_t grayBlackOffset = 0;  // N gray black values
  size_t grayEntryOffset = 0;  // N x C gray entries
};

struct ScreenLine {
  int line = 0;
  int32_t key = 0;
  int32_t kernelType = 0;
  int32_t coverageMatrixId = 0, colorDitherMatrixId = 0, thresholdMatrixId = 0;
  int32_t ditherColumnOffset = 0;
};

struct ScreenTable {
  std::vector<ScreenLine> lines;  // in order, up to the END line
};

struct MatrixInfo {
  int width = 0, height = 0;
  std::vector<int32_t> values;  // row by row
};

bool ParseSelectionTable(const std::vector<uint8_t> &bytes, SelectionTable *table,
                         std::string *error);
bool ParseColorTable(const std::vector<uint8_t> &bytes, ColorTableInfo *info, std::string *error);
bool ParseScreenTable(const std::vector<uint8_t> &bytes, ScreenTable *table, std::string *error);
// Identifier list: the identifiers before the -1.
bool ParseIdList(const std::vector<uint8_t> &bytes, std::vector<int32_t> *ids, std::string *error);
bool ParseGrid(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *points, std::string *error);
bool ParseHybridMatrix(const std::vector<uint8_t> &bytes, MatrixInfo *matrix, std::string *error);
bool ParseMatrix(const std::vector<uint8_t> &bytes, MatrixInfo *matrix, std::string *error);
// Every threshold 1..255 on its share of the cells (a screen of at least
// 255 cells), as a threshold matrix of the color kernels needs; a
// black-only screen's matrix carries its tone in the spread instead.
bool CheckEvenSpread(const MatrixInfo &matrix, std::string *error);
// Channel map records: selector then output channels, per record.
bool ParseChannelMap(const std::vector<uint8_t> &bytes, const CheckContext &context,
                     std::vector<std::vector<uint8_t>> *records, std::string *error);
bool CheckReference(const std::vector<uint8_t> &bytes, const CheckContext &context,
                    std::string *error);
bool CheckCurves(const std::vector<uint8_t> &bytes, std::string *error);

// The context of the resources of a pack: the channel count of its color
// tables (0 when it has none that parse).
CheckContext PackContext(const Pack &pack);

// Checks one resource against its kind.
bool CheckResource(ResourceKind kind, const std::vector<uint8_t> &bytes,
                   const CheckContext &context, std::string *error);

// Checks every resource of the pack and the links between them: each row of
// the selection table names a color table and the halftone resources its
// engine will ask for, each with the right kind and with parameters that
// engine accepts; the calibration resources come together and cover every
// job. Appends one line per problem ("id 1001: ...") and returns true when
// there is none.
bool CheckPack(const Pack &pack, std::vector<std::string> *problems);

// The kernel types the matrix engine accepts on a screen line.
bool IsKnownKernelType(int32_t kernelType);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_RESOURCE_CHECKS_H_
