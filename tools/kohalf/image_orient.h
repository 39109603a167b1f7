// image_orient.h: the eight orientations of a picture (EXIF and TIFF
// numbering) applied to an Image, and the turn that fits an image to its page.
#ifndef KOHALF_TOOLS_KOHALF_IMAGE_ORIENT_H_
#define KOHALF_TOOLS_KOHALF_IMAGE_ORIENT_H_

#include "tools/kohalf/image.h"
#include "tools/kohalf/image_prepare.h"

namespace kohalf_tools {

// Orientation 1..8: how the stored rows are to be shown. 1 as stored, 2
// mirrored left to right, 3 turned 180 degrees, 4 mirrored top to bottom, 5
// transposed (mirrored about the main diagonal), 6 turned 90 degrees
// clockwise, 7 transversed (mirrored about the other diagonal), 8 turned 90
// degrees anticlockwise. Any other value is taken as 1.
Image Oriented(Image image, int orientation);

// The orientation that applies `first` and then `second`.
int ComposeOrientations(int first, int second);

// The orientation that applies the file's `orientation` and then the turn
// `options` ask for to an image of `width` x `height` as stored.
int FinalOrientation(int width, int height, int orientation, const PrepareOptions &options);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_IMAGE_ORIENT_H_
