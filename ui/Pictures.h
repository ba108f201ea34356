#pragma once
// The buttons' pictures, drawn at run time: each has a normal and a disabled state.

#include <QIcon>

namespace ui {

QIcon exportPicture();   // a sheet with lines and an arrow out of it
QIcon severalPicture();  // sheets stacked, an arrow out of them
QIcon importPicture();   // an open folder
QIcon closePicture();    // a door with an arrow leaving

}  // namespace ui
