// ElidedLabel: a one-line plain-text label that never asks its window for more width than a
// few characters: a text wider than the label is drawn with its middle replaced by "…", so the
// start of a path and the file name at its end stay visible. text() is always the whole text,
// which is also the tooltip while it is cut.
// Alignment, margins, font and palette are the QLabel's.
//
// User-interface thread only; owned by its parent widget.
#pragma once

#include <QLabel>

namespace tovask::ui {

class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  // The whole text as it is drawn at the label's current width.
  [[nodiscard]] QString shownText() const;

  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  // Draws the text elided; the tooltip follows what was cut (setText is not virtual, so the
  // paint that follows every new text or size is where that is known).
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovask::ui
