// The window's small icons, drawn in code so nothing is copied from elsewhere.
#pragma once

#include <QIcon>

namespace pixmend {

QIcon openFolderIcon(); // Load
QIcon diskIcon();       // Save
QIcon infoIcon();       // About
QIcon downArrowIcon();  // Dumper page
QIcon upArrowIcon();    // unDumper page
QIcon gaugeIcon();      // Compressor page
// The program's own icon, the drawing the desktop shows for it.
QIcon programIcon();

} // namespace pixmend
