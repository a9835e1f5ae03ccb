// Where the publisher's few diagnostic lines go: standard error, or a hook
// the program sets. Lines come from the window's thread and from the
// client's own thread.
#pragma once

#include <functional>

class QString;

// Says one line where the publisher's diagnostic lines go; nothing when empty.
void PublishReport(const QString &text);
// Where the lines go from now on (standard error when empty).
void SetPublishReportHook(std::function<void(const QString &)> hook);
