// Reads the metadata blocks of a JPEG file (or a TIFF file as a whole) without
// decoding the picture: the embedded thumbnail and a short report of text tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imagefiles/bitmap.h"
#include "result.h"

namespace vantelo {

/// Where a thumbnail sits inside a segment record.
struct ExifThumbnailSlot {
    std::size_t position = 0;  ///< first byte of the JPEG data, an index into bytes
    std::size_t size = 0;      ///< byte count of the JPEG data
    bool swapRedBlue = false;  ///< the stored pixels have red and blue exchanged
};

/// One marker segment as stored in the file, or the whole file in TIFF mode.
struct ExifSegment {
    /// 0xFF, the marker, the 2-byte length field and its payload (fewer bytes
    /// when the file ends early); 0xFF + marker for SOI, EOI and SOS.
    std::vector<std::uint8_t> bytes;
    /// The length field, 2 for SOI / EOI / SOS, the file size in TIFF mode.
    std::size_t length = 0;
    /// Filled by ExtractThumbnail when the segment holds an EXIF (IFD1-style)
    /// or Photoshop (8BIM resource 1036 / 1033) thumbnail.
    std::optional<ExifThumbnailSlot> exifThumbnail;
    std::optional<ExifThumbnailSlot> photoshopThumbnail;

    /// The marker byte, 0 for the TIFF-mode record.
    std::uint8_t marker() const { return bytes.size() >= 2 ? bytes[1] : 0; }
};

/// Metadata parser for one file. Use: set FileName, OpenFile, ScanSegments,
/// ExtractThumbnail, read Lines; or ParseStream(bytes), ExtractThumbnail.
///
///   JPEG:  FF D8 | FF E1 len "Exif\0\0" TIFF... | FF ED len "Photoshop 3.0\0" 8BIM... | ... | FF DA
///   TIFF:  "II"/"MM" ... the whole file is one record
class TEXIFParser {
public:
    TEXIFParser();
    ~TEXIFParser();
    TEXIFParser(const TEXIFParser&) = delete;
    TEXIFParser& operator=(const TEXIFParser&) = delete;

    /// Path of the file OpenFile opens.
    std::string FileName;
    /// When true, ExtractThumbnail fills Lines with the reported text tags.
    bool CollectText = false;
    /// The report: one line per tag met, label then value text (raw 8-bit bytes).
    std::vector<std::string> Lines;

    /// Opens FileName read-only as the input (replacing any earlier input).
    /// Nothing is read yet. False when the file cannot be opened.
    bool OpenFile();

    /// Splits the input into segment records, from the start of the input:
    /// marker segments up to and including SOS, or the whole file in TIFF mode.
    /// Fails with "Add Error" when a record cannot be stored; the records read
    /// before it are kept.
    Status ScanSegments();

    /// Takes data as the input (borrowed: it must outlive the scan), clears the
    /// segments and Lines, and scans.
    Status ParseStream(std::span<const std::uint8_t> data);

    /// Scans if not done yet, finds the thumbnails and decodes the chosen one:
    /// the last EXIF one unless photoshopFirst is set and a Photoshop one exists,
    /// else the last Photoshop one. Fails when there is none or it does not
    /// decode. With CollectText set this is also what fills Lines.
    Result<Bitmap> ExtractThumbnail(bool photoshopFirst);

    /// The orientation tag (1..8) of the first EXIF segment (of the TIFF file
    /// in TIFF mode) once scanned; 0 when there is none.
    int Orientation() const;

    /// Empties segments and Lines (the input stays).
    void clear();

    const std::vector<ExifSegment>& segments() const { return m_segments; }
    /// True when the input begins with "II" or "MM".
    bool tiffMode() const { return m_tiffMode; }

private:
    class Input;

    bool analyseSegment(ExifSegment& segment);
    bool readExifSegment(ExifSegment& segment);
    bool readPhotoshopSegment(ExifSegment& segment);

    std::unique_ptr<Input> m_input;
    std::vector<ExifSegment> m_segments;
    bool m_tiffMode = false;
    bool m_scanned = false;
};

}  // namespace vantelo
