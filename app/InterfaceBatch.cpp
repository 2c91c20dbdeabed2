// Batch processing of a folder with the current settings.

#include "Interface.h"

#include <QPushButton>

namespace TAVO {

void Interface::batch()
{
    // Opened from the button's press: release it whatever happens.
    if (auto *button = qobject_cast<QPushButton *>(sender())) button->setDown(false);
    if (isSaving()) return;
}

}
