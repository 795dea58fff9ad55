// How the program's displays show photos: upright by their EXIF orientation
// (EXIFORIENT) or as stored. The main window sets it from the settings; the
// viewer, the EXIF window and the effect previews read it.
#pragma once

namespace vantelo {

bool showPhotosUpright();
void setShowPhotosUpright(bool upright);

}  // namespace vantelo
