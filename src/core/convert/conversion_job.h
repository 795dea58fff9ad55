// The conversion job: the files, the target folder, the output rule, one
// operation with its parameters, and what the worker reports back.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/codec.h"
#include "ops/blend.h"
#include "ops/convolution.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/round_corners.h"
#include "ops/text_overlay.h"
#include "ops/tone.h"
#include "settings/codec_settings.h"
#include "settings/settings.h"

namespace vantelo {

/// The operation codes a job stores (the numbers are the program's own).
enum class OperationKind : int {
    FormatOnly = 0,
    Resize = 1,
    TurnLeft = 2,
    TurnRight = 3,
    FlipH = 4,
    FlipV = 5,
    Colour = 7,
    Rotate = 9,
    Gamma = 12,
    BlendImage = 14,
    BlendText = 15,
    MatrixFilter = 16,
    Greyscale = 19,
    RoundCorners = 21,
};

/// One batch conversion: filled by the window (or the command line) before the
/// worker runs and only read while it runs, except for the outcome at the end,
/// which the worker writes. What the worker keeps while it converts a file is
/// its own.
struct ConversionJob {
    ConversionJob() = default;
    ConversionJob(const ConversionJob&) = delete;
    ConversionJob& operator=(const ConversionJob&) = delete;

    std::vector<std::string> files;   ///< full paths of the sources, in list order
    std::string targetFolder;         ///< output folder, no trailing "/"
    std::string overrideExtension;    ///< output extension with its dot
    bool formatOverride = true;       ///< results take overrideExtension, else keep their own
    bool overwrite = true;            ///< copy of OVERWRITE
    int workResampler = kResampleLinear;  ///< copy of SAMPLEMODEW: free rotation and the dialogs' previews
    OperationKind operation = OperationKind::FormatOnly;
    bool keep32Bit = false;           ///< save at 32 bits instead of the source's depth
    /// The codec settings the save step passes on (JPEGQ, GIFDI, TIFFC, ...).
    EncodeOptions codecSettings;
    /// Turn each picture upright by its EXIF orientation before the operation
    /// (copy of AUTOORIENT, or the command line's --no-auto-orient). A result
    /// that keeps its source's tag (metadata kept, an operation that works
    /// pixel by pixel) stays as stored; a lossless JPEG turn keeps the tag and
    /// turns the picture as it is shown.
    bool autoOrient = true;

    // The operations' parameter blocks (the dialogs fill them).
    ResizeParams resize;
    RotateParams rotate;
    ColourParams colour;
    GammaParams gamma;
    OverlayParams overlay;
    TextOverlayParams textOverlay;
    MatrixFilterParams matrixFilter;
    RoundCornerParams roundCorner;
    /// The image blend's overlay. Empty: the second entry of files is the
    /// overlay and only the first file is converted (the window's way); set:
    /// this file is blended onto every file (the command line's way).
    std::string blendOverlayPath;
    /// 1..9: the text overlay's preset place, worked out for each picture from
    /// its own size (the command line's way); 0: overlay.posX/posY as stored.
    int textAnchor = 0;

    /// The desktop program's worker pauses between steps (so the window stays
    /// responsive) and runs on the first processor; the command line does neither.
    bool pauses = true;
    bool bindToFirstProcessor = true;

    /// Results carry the source's EXIF (thumbnail dropped), XMP and colour
    /// profile where their format can (copy of KEEPMETADATA).
    bool keepMetadata = false;
    /// Results take their source's modification time.
    bool keepTime = false;
    /// JPEG to JPEG turns and flips rearrange the DCT blocks instead of
    /// decoding and encoding again; anything else is converted as usual.
    bool lossless = false;

    // The outcome, written by the worker.
    std::atomic<bool> running{false};
    bool allSucceeded = false;
    std::atomic<int> errorCount{0};
};

/// Copies the codec settings a job's save step reads, whether results keep
/// their source's metadata, whether its load step turns pictures upright,
/// and the work kernel of free rotation.
inline void copyCodecSettings(const Settings& settings, ConversionJob& job)
{
    job.codecSettings = encodeOptionsFrom(settings);
    job.workResampler = settings.sampleModeW;
    job.keepMetadata = settings.keepMetadata;
    job.autoOrient = settings.autoOrient;
}

}  // namespace vantelo
