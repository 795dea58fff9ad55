// A picture as a saved file holds it: the depth the save step reduces it to
// and whether the file keeps its alpha. Previews use it to show what a save
// will write.
#pragma once

#include "imagefiles/codec.h"
#include "imagefiles/format_table.h"

namespace vantelo {

/// The depth writeImageFile hands to SaveImage::prepare for a file of this
/// kind: bitDepth itself, except that a GIF's 8 bits are left to the GIF
/// writer's own reduction (32).
int writtenBitDepth(FileKind kind, int bitDepth);

/// How a file of one kind, written at one depth with one set of codec
/// settings, holds a picture.
struct StoredForm {
    int bitDepth = 32;   ///< the depth SaveImage::prepare reduces to: 1, 4, 8, 15, 16, 24 or 32
    bool alpha = true;   ///< the file keeps the picture's alpha
    /// The file keeps a picture's transparent colour (Bitmap::transparent)
    /// clear: GIF at any depth, a palette PNG, ...
    bool colourKey = false;
};

/// The form of a file of kind written at bitDepth with options. Whether alpha
/// survives is asked of the codecs themselves: a tiny half-transparent
/// picture goes through the kind's encoder and back through its decoder.
/// Fails for a kind that cannot be written.
Result<StoredForm> storedForm(FileKind kind, int bitDepth, const EncodeOptions& options);

/// The picture, in place, as a file of that form holds it: reduced the way
/// SaveImage::prepare reduces it for the encoder, its alpha made opaque
/// (colours kept, as the encoders keep them) where the form keeps none, except
/// the pixels of a transparent colour the form keeps. The encoders' own
/// compression is not shown.
Status reduceAsStored(Bitmap& picture, const StoredForm& form);

}  // namespace vantelo
