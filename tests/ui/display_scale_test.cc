// Skin numbers in device pixels at 100-200 %: the rounding of odd sizes,
// and rectangles and nine-grid pieces that still tile without one-pixel
// seams or overlaps at 125 % and 175 %.

#include <gtest/gtest.h>

#include <vector>

#include "ui/display_scale.h"

namespace {

// These DPI values are 100, 125, 150, 175 and 200 % of 96.
constexpr int kScales[] = {96, 120, 144, 168, 192};

// Worked examples: at 120 DPI, 2 × 1.25 = 2.5 rounds to 3 and -2 rounds to -3; at 168 DPI, 11 ×
// 1.75 = 19.25 gives 19.
TEST(DisplayScaleTest, PointsRoundToTheNearestPixelHalvesAwayFromZero) {
  const struct { int dpi, value, expected; } cases[] = {
      {96, 11, 11},    {96, -7, -7},    {96, 492, 492},
      {120, 1, 1},     {120, 2, 3},     {120, 3, 4},     {120, 11, 14},   {120, -2, -3},
      {120, 402, 503}, {144, 1, 2},     {144, 11, 17},   {144, 492, 738}, {144, 402, 603},
      {168, 1, 2},     {168, 3, 5},     {168, 11, 19},   {168, -11, -19},
      {192, 492, 984}, {192, 402, 804}, {192, 472, 944}, {192, 382, 764}, {192, 232, 464},
      {192, 0, 0},     {480, 30000, 150000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, DisplayScale(c.dpi).Point(c.value))
        << c.value << " at " << c.dpi << " DPI";
}

TEST(DisplayScaleTest, BelowOneHundredPercentIsOneHundred) {
  // Zero, negative and sub-96 DPI values all clamp to the base DPI, so the scale becomes the
  // identity.
  for (int dpi : {0, -1, 72, 95}) {
    EXPECT_EQ(kBaseDpi, DisplayScale(dpi).dpi()) << dpi;
    EXPECT_TRUE(DisplayScale(dpi).is_identity()) << dpi;
  }
  // Images use factor 1 only at 100 %; at 125 % and at 200 % the factor is already 2.
  EXPECT_EQ(1, DisplayScale(96).image_factor());
  EXPECT_EQ(2, DisplayScale(120).image_factor());
  EXPECT_EQ(2, DisplayScale(192).image_factor());
}

// A row of neighbours with odd widths, as skin elements sit side by side.
TEST(DisplayScaleTest, NeighboursStillMeetWithoutGapOrOverlap) {
  const int widths[] = {7, 11, 13, 5, 1, 9, 3};
  for (int dpi : kScales) {
    DisplayScale scale(dpi);
    // The row starts at 3, not 0, so the rounding of each left edge is tested too.
    int left = 3;
    RECT previous = {};
    bool first = true;
    for (int width : widths) {
      RECT scaled = scale.Rect({left, 1, left + width, 6});
      if (!first) {
        // Each scaled rectangle must start exactly where the one before it ended.
        EXPECT_EQ(previous.right, scaled.left) << "seam at " << left << ", " << dpi;
      }
      EXPECT_GE(scaled.right - scaled.left, width) << "shrunk at " << dpi;
      // A scaled width may be at most one pixel more than the rounded width, since both of its
      // edges are rounded.
      EXPECT_LE(scaled.right - scaled.left, scale.Point(width) + 1) << "grew at " << dpi;
      previous = scaled;
      first = false;
      left += width;
    }
    // The last right edge is 3 + 49 = 52 scaled as a single point, so no rounding error builds up
    // along the row.
    EXPECT_EQ(scale.Point(left), previous.right) << dpi;
  }
}

TEST(DisplayScaleTest, NineGridMarginsTileTheExtent) {
  // Worked examples: at 120 DPI, 5 and 7 become 6.25 → 6 and 8.75 → 9. At 192 DPI, 4 and 4 become
  // 8 and 8, which is 16 and too wide for an extent of 10, so they shrink to 5 and 5; for an
  // extent of 9 they become 4 and 5.
  const struct { int dpi, extent, first, second, want_first, want_second; } cases[] = {
      {96, 100, 5, 7, 5, 7},
      {120, 100, 5, 7, 6, 9},
      {168, 100, 5, 7, 9, 12},
      {192, 100, 5, 7, 10, 14},
      {192, 10, 4, 4, 5, 5},   // margins wider than the destination: shrunk
      {192, 9, 4, 4, 4, 5},
      {144, 0, 3, 3, 0, 0},
      {144, 20, -2, 3, 0, 5},  // a negative margin is none
  };
  for (const auto& c : cases) {
    int first = c.first, second = c.second;
    DisplayScale(c.dpi).Margins(c.extent, &first, &second);
    EXPECT_EQ(c.want_first, first) << c.extent << " at " << c.dpi;
    EXPECT_EQ(c.want_second, second) << c.extent << " at " << c.dpi;
    // Whatever the inputs, the middle piece left between the two margins must never have a
    // negative size.
    EXPECT_GE(c.extent - first - second, 0) << "pieces overlap: " << c.extent << " at " << c.dpi;
  }
}

}  // namespace
