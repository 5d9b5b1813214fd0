/*
 * Draws a one-line plain-text QLabel with its text elided in the middle to the contents width. The
 * size hints ask for about twelve average characters plus margins. Each paint works out shownText
 * and sets the tooltip to the full text only while part of it is cut.
 */
#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace tovask::ui {
namespace {

constexpr int kMinimumCharacters = 12;  // what the label asks for at least

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Ignored horizontally: the layout can give the label any width, and the text is elided to
  // whatever width it gets.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().averageCharWidth() * kMinimumCharacters + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::sizeHint() const { return minimumSizeHint(); }

void ElidedLabel::paintEvent(QPaintEvent*) {
  const QString shown = shownText();
  const QString tip = shown == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}

}  // namespace tovask::ui
