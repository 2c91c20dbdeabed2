// The drag-out export: a processed copy prepared for dragging out of the
// program from the drag label.

#include "Interface.h"

namespace TAVO {

void Interface::dragClicked()
{
    if (isSaving()) return;
    m_dragExportCancelled = false;
}

}
