#pragma once

#include <QIcon>

// The program's own icon, drawn once: a yellow disc with the trefoil.
QIcon AppIcon();
