// Batch processing of a folder with the current settings.

#include "Interface.h"

#include "BatchDialog.h"
#include "BatchJob.h"
#include "BatchProgressDialog.h"
#include "Processor.h"

#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>

namespace TAVO {

void Interface::batch()
{
    // Opened from the button's press: release it whatever happens, also once
    // the windows have closed (they took the button's release).
    QPointer<QPushButton> button = qobject_cast<QPushButton *>(sender());
    const auto release = [button] {
        if (button) button->setDown(false);
    };
    release();
    if (isSaving()) return;

    const BatchSettings settings = BatchSettings::fromProcessor(*m_processor, m_bpmLock->isChecked(), m_bpmTo->value());
    BatchDialog dialog(settings, this);
    connect(&dialog, &BatchDialog::helpRequested, this, &Interface::helpBatch);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted) {
        BatchJob job(dialog.plannedItems(), settings);
        BatchProgressDialog progress(&job, this);
        progress.exec();
    }
    release();
}

}
