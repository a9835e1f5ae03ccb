// The history of logged lines: reading the daily CSV files and downloaded
// device logs (HistoryLine, HistoryFile), keeping their points in time
// order and what the history window asks of them (HistoryStore: statistics,
// export, gaps, thinning for drawing, the moving average), and their times
// (HistoryTime).
#pragma once

#include "history/HistoryFile.h"
#include "history/HistoryLine.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
