// What the user is told when the program will not run on its settings file
// or log folder: one line naming the file or folder and why.
#pragma once

#include <QString>
#include <string>

#include "settings/IniFile.h"

class TOwnerLock;

// For example "設定ファイルを読めません: /home/you/ostrelle.ini: UTF-32 には
// 対応していません (UTF-8 か UTF-16 で保存してください)". Empty for
// TIniProblem::None.
QString IniProblemLine(const std::string &path, TIniProblem problem);

// When another program holds the lock, for example "設定ファイル
// /home/you/ostrelle.ini は別のプログラム (PID 4242) が使用中です"; when it
// could not be taken, why. Empty when the lock is free, taken, or waits for
// its folder.
QString OwnerLockLine(const TOwnerLock &lock);
