// What is said when log lines start to wait for their file and when they
// are written again: one line on standard error each way, and the window's
// notice over the graph.
#pragma once

#include <QString>

struct THoldChange;
enum class TWriteProblem;

struct THoldNotice {
  QString Text;    // the whole message
  QString Caption; // its caption
  QString Why;     // holding: the reason in a few words
  QString Path;    // holding: the file, in the system's notation
};
THoldNotice DescribeHoldChange(const THoldChange &change);

// The reason a line could not be written, in a few words.
QString WriteProblemText(TWriteProblem problem, int systemError);
