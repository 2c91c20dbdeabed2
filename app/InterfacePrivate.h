#pragma once

// What the window's sources share beyond the class itself. GUI thread only.

class QMainWindow;

namespace TAVO {
namespace InterfaceDetail {

// The running version, for the update check and the about box.
inline constexpr char runningVersion[] = "1.8";

// After a panel is shown or hidden the window's size hint is only right once
// its layouts have been worked out again.
void activateLayouts(QMainWindow *window);

}
}
