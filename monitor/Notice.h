// What the program has to tell its user: a message with a caption, shown
// as a box in the window or as one line on standard error by a service.
#pragma once

#include <QString>
#include <string>

enum class TMessageIcon { Error, Warning, Information };

struct TNotice {
  QString Text;
  QString Caption;
  TMessageIcon Icon = TMessageIcon::Error;
  // Also one line on standard error when the window shows it as a box: a
  // problem with a setting that a service manager's journal should keep.
  bool AlsoOnStandardError = false;
};

// "caption: text" on one line, UTF-8, without a line end: a service log
// reads line by line.
std::string MessageLine(const QString &text, const QString &caption);
// That line on standard error, flushed.
void PrintMessageLine(const QString &text, const QString &caption);
// A message whose lines belong apart (a list of places): "caption: " and
// its first line, then each further line indented, on standard error.
void PrintMessageLines(const QString &text, const QString &caption);
