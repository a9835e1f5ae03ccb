// The message for a settings file that is not there: every place looked at
// and why no file was found there, and the sample to copy.
#pragma once

#include <QString>
#include <string>

// The sample settings file that exists: the installed one, else the one of
// the build or source tree the program runs from (the build's
// packaging/ostrelle.sample.ini, filled in for it, or the source tree's
// docs/ copy), found from the program's folder upwards. Empty when there is
// none.
std::string SampleSettingsPath();
// The message, in the installed language, one line each: what is wrong,
// each place with its reason (missing, not readable, not a file), and what
// to do.
QString MissingSettingsText();
QString MissingSettingsCaption();
