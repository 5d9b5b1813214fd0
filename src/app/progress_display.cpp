/*
 * Computes the progress window's texts and rectangles without widgets: a fixed design layout, that
 * layout stretched and centred over the main window, and the fit of any window into a screen area.
 * Every function is pure and shares no state.
 */
#include "app/progress_display.h"

#include <algorithm>

namespace tovask {

std::string PercentText(int percent) { return std::to_string(percent).append("%"); }

ProgressWindowLayout ProgressWindowDesign() {
  ProgressWindowLayout design;
  design.window = {0, 0, 320, 102};
  design.statusLabel = {8, 8, 299, 16};
  design.progressBar = {8, 24, 299, 16};
  design.percentLabel = {128, 24, 48, 16};
  design.button = {240, 48, 64, 24};
  return design;
}

ProgressWindowLayout LayOutProgressWindow(const WindowRect& mainWindow, int windowHeight) {
  ProgressWindowLayout layout = ProgressWindowDesign();
  WindowRect& window = layout.window;
  WindowRect& bar = layout.progressBar;
  // Example: main window 0, 0, 300 x 200 with height 102 gives a window 200 wide at 50, 49; label
  // and bar 180; button left 8 + 180 - 64 = 124; percent label left 8 + (180 - 48) / 2 = 74.
  window.width = std::max(mainWindow.width - 100, 0);
  window.height = windowHeight;
  layout.statusLabel.width = std::max(window.width - 20, 0);
  bar.width = layout.statusLabel.width;
  layout.button.left = bar.left + bar.width - layout.button.width;
  layout.percentLabel.left = bar.left + (bar.width - layout.percentLabel.width) / 2;
  window.left = mainWindow.left + (mainWindow.width - window.width) / 2;
  window.top = mainWindow.top + (mainWindow.height - window.height) / 2;
  return layout;
}

WindowRect FitIntoArea(const WindowRect& window, const WindowRect& area) {
  WindowRect fitted = window;
  fitted.width = std::clamp(window.width, 0, std::max(0, area.width));
  fitted.height = std::clamp(window.height, 0, std::max(0, area.height));
  // The width was cut to the area's first, so the last allowed left edge, the area's right edge
  // minus that width, is not left of area.left.
  fitted.left = std::clamp(window.left, area.left, area.left + area.width - fitted.width);
  fitted.top = std::clamp(window.top, area.top, area.top + area.height - fitted.height);
  return fitted;
}

}  // namespace tovask
