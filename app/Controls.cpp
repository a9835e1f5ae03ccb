/*
 * Adapts stock Qt widgets to a fixed-size window. The port list paints itself in two steps so that
 * its label can differ from the selected entry's text, the status bar lays out plain labels by
 * hand and keeps its live or greyed state in their enabled flags, and the balloon hint reuses one
 * tooltip-like window that a timer hides again.
 */
#include "app/Controls.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>

void TStaticText::mouseReleaseEvent(QMouseEvent *event) {
  QLabel::mouseReleaseEvent(event);
  // A press that is dragged off the text and released outside does not count as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

TStatusBar::TStatusBar(QWidget *parent, const std::vector<int> &widths,
                       const std::vector<Qt::Alignment> &alignments)
    : QWidget(parent) {
  int left = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    auto *panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(alignments[i] | Qt::AlignVCenter);
    panel->setContentsMargins(2, 0, 2, 0);
    const bool last = i + 1 == widths.size();
    // With widths 100, 80 and 50 the panels start at 0, 100 and 180 and are 98, 78 and 114 wide:
    // two pixels stay free between them, and the last width is ignored in favour of the rest of
    // 294.
    panel->setGeometry(left, 2, last ? 294 - left : widths[i] - 2, 17);
    left += widths[i];
    Panels.push_back(panel);
  }
}

QString TStatusBar::PanelText(int panel) const {
  return Panel(panel)->text();
}

TPortComboBox::TPortComboBox(QWidget *parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentIndexChanged, this, [this] { setToolTip(currentText()); });
}

QString TPortComboBox::ShownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style draws the label a pixel in from either side of the field.
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, field.width() - 2);
}

void TPortComboBox::FitList() {
  const int frame = 2 * view()->frameWidth();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view());
  // Room for the scroll bar is added even when none shows, so that it cannot cover the end of the
  // longest entry.
  view()->setMinimumWidth(view()->sizeHintForColumn(0) + frame + scrollBar);
}

void TPortComboBox::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Replaced only in the style option, so currentText() and the tooltip keep the whole path.
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TStatusBar::SetCurrent(bool current) {
  for (QLabel *panel : Panels)
    panel->setEnabled(current);
}

bool TStatusBar::Current() const {
  // SetCurrent switches the panels together, so the first speaks for the whole bar; there must be
  // at least one.
  return Panels.front()->isEnabled();
}

void TStatusBar::SetPanelText(int panel, const QString &text) {
  // An unchanged text is not painted again.
  if (Panel(panel)->text() != text)
    Panel(panel)->setText(text);
}

void TBalloonHint::ShowHint(const QPoint &screenPoint, QWidget *owner) {
  ++ShownCount;
  Point = screenPoint;
  // A window of our own rather than QToolTip, which moves the text away
  // from the point it is given.
  if (!Window) {
    // The owner deletes this window with itself, which clears the QPointer, and the next hint then
    // builds a new one.
    Window = new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    Window->setForegroundRole(QPalette::ToolTipText);
    Window->setBackgroundRole(QPalette::ToolTipBase);
    Window->setPalette(QToolTip::palette());
    Window->setAutoFillBackground(true);
    Window->setFrameStyle(QFrame::Box | QFrame::Plain);
    Window->setMargin(4);
    Window->setTextFormat(Qt::RichText);
  }
  // The label reads its text as HTML, so the title and description are escaped to show characters
  // such as "<" literally.
  Window->setText(
      QStringLiteral("<b>%1</b><br>%2").arg(Title.toHtmlEscaped(), Description.toHtmlEscaped()));
  Window->adjustSize();
  Window->move(screenPoint);
  Window->show();
  QTimer::singleShot(HideAfter, Window, &QWidget::hide);
}
