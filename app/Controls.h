// The small controls of the main window: a clickable text, the port list,
// the status bar and the balloon hint.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QMouseEvent;
class QPaintEvent;

// A static text that reports clicks.
class TStaticText : public QLabel {
  Q_OBJECT
public:
  using QLabel::QLabel;
signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
};

// The port list. An entry that does not fit the box is shown elided in its
// middle, so that both the start and the end of a device path show; the
// whole path is the box's tooltip, and the list is wide enough for every
// entry.
class TPortComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TPortComboBox(QWidget *parent);
  // The selected entry as the box shows it.
  QString ShownText() const;
  // The list made wide enough for the longest entry; after a change of entries.
  void FitList();

protected:
  void paintEvent(QPaintEvent *event) override;
};

// A status bar of fixed-width panels; the last one takes the rest.
class TStatusBar : public QWidget {
  Q_OBJECT
public:
  TStatusBar(QWidget *parent, const std::vector<int> &widths,
             const std::vector<Qt::Alignment> &alignments);
  QString PanelText(int panel) const;
  void SetPanelText(int panel, const QString &text);
  // Live values (true) or the last ones of an ended connection, greyed.
  void SetCurrent(bool current);
  bool Current() const;
  QLabel *Panel(int panel) const { return Panels.at(static_cast<size_t>(panel)); }

private:
  std::vector<QLabel *> Panels;
};

// A hint with a title and a description shown at a screen point for a while.
// Its point (the top-left corner of its window) is exactly at the screen
// point given.
class TBalloonHint {
public:
  QString Title;
  QString Description;
  int HideAfter = 2000; // ms
  void ShowHint(const QPoint &screenPoint, QWidget *owner);
  bool Shown() const { return ShownCount > 0; }
  int ShownCount = 0;
  QPoint Point;            // where it was shown last
  QPointer<QLabel> Window; // its window while the owner lives
};
