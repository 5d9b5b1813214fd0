// The progress window's texts and geometry against the main window.
#include "app/progress_display.h"

#include <gtest/gtest.h>

namespace tovask {
namespace {

// The window is 100 narrower than the main window, never below 0, and is centred by halving the
// differences: x = 50 + (810 − 710) / 2 = 100 and y = 50 + (597 − 102) / 2 = 297. The labels and
// the bar are 20 narrower than the window. The percent label sits at 8 + 690 / 2 − 24 = 329, and
// the button at 8 + 690 − 64 = 634.
TEST(ProgressWindowTest, LaidOutAgainstTheMainWindow) {
  const struct {
    WindowRect main;
    int height;
    ProgressWindowLayout layout;
  } cases[] = {
      {{50, 50, 810, 597},
       102,
       {{100, 297, 710, 102},
        {8, 8, 690, 16},
        {8, 24, 690, 16},
        {329, 24, 48, 16},
        {634, 48, 64, 24}}},
      // Odd sizes: every division truncated toward zero, also below zero.
      {{0, 10, 811, 51},
       102,
       {{50, -15, 711, 102},
        {8, 8, 691, 16},
        {8, 24, 691, 16},
        {329, 24, 48, 16},
        {635, 48, 64, 24}}},
      {{-300, 0, 900, 600},
       130,
       {{-250, 235, 800, 130},
        {8, 8, 780, 16},
        {8, 24, 780, 16},
        {374, 24, 48, 16},
        {724, 48, 64, 24}}},
      // Too narrow: widths stop at 0.
      {{0, 0, 80, 200},
       102,
       {{40, 49, 0, 102}, {8, 8, 0, 16}, {8, 24, 0, 16}, {-16, 24, 48, 16}, {-56, 48, 64, 24}}},
  };
  for (const auto& c : cases) {
    const ProgressWindowLayout got = LayOutProgressWindow(c.main, c.height);
    EXPECT_EQ(got.window, c.layout.window) << c.main.width;
    EXPECT_EQ(got.statusLabel, c.layout.statusLabel) << c.main.width;
    EXPECT_EQ(got.progressBar, c.layout.progressBar) << c.main.width;
    EXPECT_EQ(got.percentLabel, c.layout.percentLabel) << c.main.width;
    EXPECT_EQ(got.button, c.layout.button) << c.main.width;
  }
  EXPECT_EQ(PercentText(37), "37%");
  EXPECT_EQ(PercentText(0), "0%");
}

// The rectangle is cut to the area's size and moved back inside it. For 800 × 600 the width
// becomes 800 at x 0, and y goes from 50 to 600 − 597 = 3.
TEST(FitIntoAreaTest, CutAndMovedOntoTheArea) {
  const WindowRect design{50, 50, 810, 597};
  const struct {
    WindowRect area;
    WindowRect fitted;
  } cases[] = {
      {{0, 0, 1280, 1024}, {50, 50, 810, 597}},  // room enough: unchanged
      {{0, 0, 800, 600}, {0, 3, 800, 597}},      // narrower: cut and moved left
      {{0, 0, 640, 480}, {0, 0, 640, 480}},      // 1280 x 1024 at scale 2
      {{100, 200, 900, 900}, {100, 200, 810, 597}}, {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitIntoArea(design, c.area), c.fitted);
}

}  // namespace
}  // namespace tovask
