// What the user is told when the program will not run on its settings file:
// one line naming the file and why.
#pragma once

#include <QString>
#include <string>

#include "settings/IniFile.h"

// For example "設定ファイルを読めません: /home/you/ostrelle.ini: UTF-32 には
// 対応していません (UTF-8 か UTF-16 で保存してください)". Empty for
// TIniProblem::None.
QString IniProblemLine(const std::string &path, TIniProblem problem);
