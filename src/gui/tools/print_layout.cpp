// The printed page: the paper kinds and their sizes, and where a picture and
// its texts go on a page.
#include "tools/print_layout.h"

#include "ops/resample.h"

namespace vantelo::print {

// Portrait sizes in 0.1 mm; inch sizes rounded to the nearest tenth of a millimetre.
const std::array<PaperKind, 67> kPaperKinds = {{
    {"Letter", 2159, 2794},
    {"LetterSmall", 2159, 2794},
    {"Tabloid", 2794, 4318},
    {"Ledger", 4318, 2794},
    {"Legal", 2159, 3556},
    {"Statement", 1397, 2159},
    {"Executive", 1842, 2667},
    {"A3", 2970, 4200},
    {"A4", 2100, 2970},
    {"A4Small", 2100, 2970},
    {"A5", 1480, 2100},
    {"B4", 2570, 3640},
    {"B5", 1820, 2570},
    {"Folio", 2159, 3302},
    {"Quatro", 2150, 2750},
    {"10x14", 2540, 3556},
    {"11x17", 2794, 4318},
    {"Note", 2159, 2794},
    {"Env9", 984, 2254},
    {"Env10", 1048, 2413},
    {"Env11", 1143, 2635},
    {"Env12", 1207, 2794},
    {"Env14", 1270, 2921},
    {"CSheet", 4318, 5588},
    {"DSheet", 5588, 8636},
    {"ESheet", 8636, 11176},
    {"EnvDL", 1100, 2200},
    {"EnvC5", 1620, 2290},
    {"EnvC3", 3240, 4580},
    {"EnvC4", 2290, 3240},
    {"EnvC6", 1140, 1620},
    {"EnvC65", 1140, 2290},
    {"EnvB4", 2500, 3530},
    {"EnvB5", 1760, 2500},
    {"EnvB6", 1760, 1250},
    {"EnvItaly", 1100, 2300},
    {"EnvMonarch", 984, 1905},
    {"EnvPersonal", 921, 1651},
    {"FanfoldUSStd", 3778, 2794},
    {"FanfoldGermanStd", 2159, 3048},
    {"FanfoldGermanLegal", 2159, 3302},
    {"B4ISO", 2500, 3530},
    {"JapanesePostcard", 1000, 1480},
    {"9x11", 2286, 2794},
    {"10x11", 2540, 2794},
    {"15x11", 3810, 2794},
    {"EnvInvite", 2200, 2200},
    {"LetterExtra", 2413, 3048},
    {"LegalExtra", 2413, 3810},
    {"TabloidExtra", 2969, 4572},
    {"A4Extra", 2355, 3223},
    {"LetterTransverse", 2159, 2794},
    {"A4Transverse", 2100, 2970},
    {"LetterExtraTransverse", 2413, 3048},
    {"APlus", 2270, 3560},
    {"BPlus", 3050, 4870},
    {"LetterPlus", 2159, 3223},
    {"A4Plus", 2100, 3300},
    {"A5Transverse", 1480, 2100},
    {"B5Transverse", 1820, 2570},
    {"A3Extra", 3220, 4450},
    {"A5Extra", 1740, 2350},
    {"B5Extra", 2010, 2760},
    {"A2", 4200, 5940},
    {"A3Transverse", 2970, 4200},
    {"A3ExtraTransverse", 3220, 4450},
    {"Custom", 2100, 2970},
}};

// Works from the outside in: the area left by the margins, then the picture's size, then its
// place. With the default setup and fit off, an 801 x 671 picture keeps its size and lands at x =
// 150 + (1801 - 801) / 2 = 650 and y = 150 + (2671 - 671) / 2 = 1150.
PageLayout pageLayout(const PageSetup& setup, int width, int height, bool fit, int numberWidth)
{
    PageLayout layout;
    // Both edge units count as part of the area, hence the + 1: margins of 150 on a 2100 wide page
    // leave 150 to 1950, which is 1801 units.
    layout.areaWidth = setup.pageWidth - setup.left - setup.right + 1;
    layout.areaHeight = setup.pageHeight - setup.top - setup.bottom + 1;
    int w = width, h = height;
    // Without fit a picture is only ever shrunk, and one side over the area is enough to bring it
    // here.
    if (fit || w > layout.areaWidth || h > layout.areaHeight) {
        // Margins that leave no area leave nothing to draw.
        const PictureSize fitted = fitWithinSize(width, height, layout.areaWidth, layout.areaHeight);
        w = fitted.width;
        h = fitted.height;
    }
    // One side without length clears the other too, so callers never see a half-empty size.
    if (w <= 0 || h <= 0)
        w = h = 0;
    layout.pictureWidth = w;
    layout.pictureHeight = h;
    layout.pictureX = setup.left + (layout.areaWidth - w) / 2;
    layout.pictureY = setup.top + (layout.areaHeight - h) / 2;
    // With the default setup the area ends at 2820 and the texts start at 2822, inside the bottom
    // margin.
    layout.textY = setup.pageHeight - setup.bottom + 2;
    layout.nameX = setup.left;
    // Centred on the paper rather than the area, so unequal side margins do not shift it.
    layout.numberX = (setup.pageWidth - numberWidth) / 2;
    return layout;
}

}  // namespace vantelo::print
