// How the program's displays show photos: upright by their EXIF orientation
// (EXIFORIENT) or as stored. The main window makes it from its settings and
// hands it to the viewer, the EXIF window and the colour effect dialogs.
#pragma once

namespace vantelo {

/// The photo-display setting as a window was given it.
struct PhotoDisplay {
    bool upright = true;  ///< turn photos by their orientation tag
};

}  // namespace vantelo
