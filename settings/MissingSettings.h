// The message for a settings file that is not there: where it was looked
// for, and where the sample to copy is.
#pragma once

#include <QString>
#include <string>

// The sample settings file: the installed one, or the source tree's.
std::string SampleSettingsPath();
// The message, in the installed language.
QString MissingSettingsText();
QString MissingSettingsCaption();
