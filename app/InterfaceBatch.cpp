// Batch processing of a folder with the current settings.

#include "Interface.h"

#include "BatchDialog.h"
#include "BatchJob.h"
#include "BatchProgressDialog.h"
#include "Processor.h"

#include <QDoubleSpinBox>
#include <QPushButton>

namespace TAVO {

void Interface::batch()
{
    // Opened from the button's press: release it whatever happens.
    if (auto *button = qobject_cast<QPushButton *>(sender())) button->setDown(false);
    if (isSaving()) return;

    const BatchSettings settings = BatchSettings::fromProcessor(*m_processor, m_bpmLock->isChecked(), m_bpmTo->value());
    BatchDialog dialog(settings, this);
    connect(&dialog, &BatchDialog::helpRequested, this, &Interface::helpBatch);
    if (dialog.exec() != QDialog::Accepted) return;

    BatchJob job(dialog.plannedItems(), settings);
    BatchProgressDialog progress(&job, this);
    progress.exec();
}

}
