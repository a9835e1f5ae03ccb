// What is said when log lines start to wait for their file and when they
// are written again: one line on standard error each way, and the window's
// notice over the graph.
#pragma once

#include <QString>
#include <cstddef>

struct THoldChange;
enum class TWriteProblem;

struct THoldNotice {
  QString Text;    // the whole message
  QString Caption; // its caption
  QString Why;     // holding: the reason in a few words
  QString Path;    // holding: the file, in the system's notation
  QString Advice;  // holding: what to do, in a few words
};
// 'waiting': how many lines wait for their files now.
THoldNotice DescribeHoldChange(const THoldChange &change, size_t waiting);

// The reason a line could not be written, in a few words.
QString WriteProblemText(TWriteProblem problem, int systemError);
