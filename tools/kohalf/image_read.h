// image_read.h: the tools' image reader. An image file of any format kohalf
// reads (PNG, JPEG, TIFF, PNM/PAM, WebP), found from its first bytes and
// never its name, decoded to a SourceImage.
#ifndef KOHALF_TOOLS_KOHALF_IMAGE_READ_H_
#define KOHALF_TOOLS_KOHALF_IMAGE_READ_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/kohalf/limits.h"
#include "tools/kohalf/source_image.h"

namespace kohalf_tools {

// Reads the image at `path` (`-`: standard input; a pipe or FIFO works as
// well as a file). The file is taken into memory whole, and one larger than
// the run's memory limit is refused before it is read; an image past
// `budget` is refused from its header, before memory is taken for its
// pixels. False with one line naming the file and what is wrong: a format
// not read ("a.gif: GIF images are not read; ..."), a damaged file ("a.jpg:
// damaged JPEG: ..."), a file that is no image.
//
// A regular file is mapped into memory rather than copied. With `inPlace`,
// samples a decoder need not change (8-bit binary PNM/PAM without alpha)
// stay in the mapping, as image->view, instead of being copied out; the
// file must then not shrink while the image is in use (reading a page
// that is gone raises SIGBUS, which the program reports as a failed run).
// A PNG is decoded row by row when `watch` is given, telling it as it goes
// (see DecodeWatch), into *image itself, which on a failure keeps the
// pixels the watcher was told of.
bool ReadSourceImage(const std::string &path, const ImageBudget &budget, SourceImage *image,
                     std::string *error, bool inPlace = false, const DecodeWatch *watch = nullptr);

// The same for a file already in memory; messages name it `name`.
bool DecodeSourceImage(const uint8_t *data, size_t size, const std::string &name, const ImageBudget &budget,
                       SourceImage *image, std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_IMAGE_READ_H_
