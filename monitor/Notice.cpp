/*
 * Formats a message for standard error as UTF-8, either flattened to one line or with its line
 * breaks kept and the later lines indented.
 */
#include "monitor/Notice.h"

#include <QStringList>
#include <cstdio>

std::string MessageLine(const QString &text, const QString &caption) {
  QString line = caption + QStringLiteral(": ") + text;
  // Each CR and LF becomes its own space, so "a\r\nb" ends up with two spaces.
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line.toStdString();
}

void PrintMessageLine(const QString &text, const QString &caption) {
  std::fprintf(stderr, "%s\n", MessageLine(text, caption).c_str());
  std::fflush(stderr);
}

void PrintMessageLines(const QString &text, const QString &caption) {
  // Empty text still splits into one empty string, so front() is valid.
  const QStringList lines = QString(text).replace(QLatin1Char('\r'), QString()).split('\n');
  QString all = caption + QStringLiteral(": ") + lines.front() + QLatin1Char('\n');
  for (qsizetype i = 1; i < lines.size(); ++i)
    all += QStringLiteral("  ") + lines[i] + QLatin1Char('\n');
  std::fputs(all.toStdString().c_str(), stderr);
  std::fflush(stderr);
}
