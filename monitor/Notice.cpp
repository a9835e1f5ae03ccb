#include "monitor/Notice.h"

#include <cstdio>

std::string MessageLine(const QString &text, const QString &caption) {
  QString line = caption + QStringLiteral(": ") + text;
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line.toStdString();
}

void PrintMessageLine(const QString &text, const QString &caption) {
  std::fprintf(stderr, "%s\n", MessageLine(text, caption).c_str());
  std::fflush(stderr);
}
