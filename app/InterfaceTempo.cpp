// The source tempo: the estimate run once per file, the menu of candidate
// tempi, the lock that decides whether a new source tempo keeps the target
// tempo or the ratio, the tempo remembered per file, and tap tempo.

#include "Interface.h"

#include "Processor.h"
#include "SourceTempoMemory.h"
#include "TapTempo.h"
#include "TempoCandidates.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace TAVO {

namespace {

const float defaultTempo = 120.f;
// The menu's labels follow a new source tempo once the box has settled.
const int menuRefreshMilliseconds = 10;

// The unrounded target tempo while the box shows it rounded; the box's own
// value when it shows something else (its limit, or a value set around us).
double targetTempo(double unrounded, const QDoubleSpinBox *box)
{
    const double shown = box->value();
    const double halfStep = 0.5 * std::pow(10.0, -box->decimals());
    return std::abs(unrounded - shown) <= halfStep * (1.0 + 1e-9) ? unrounded : shown;
}

}

void Interface::estimateTempo()
{
    m_bpmMenu->clear();
    m_bpmMenuButton->setEnabled(false);

    float estimate = 0.f;
    float loopTempo = 0.f;
    m_processor->estimateTempo(&estimate, &loopTempo, m_tempoCandidates->valuesForEstimate());
    m_tempoCandidates->setMyEstimate(estimate);
    m_tempoCandidates->addLoopTempo(loopTempo);
    m_tempoCandidates->addEstimateMultiples();

    rebuildTempoMenu(m_tempoCandidates->myEstimate());
    m_bpmMenuButton->setEnabled(!m_tempoCandidates->isEmpty());

    // From here on the set is never empty, so each file is estimated once.
    if (m_tempoCandidates->myEstimate() == 0.f) m_tempoCandidates->setMyEstimate(defaultTempo);
    m_tempoCandidates->valuesForEstimate()->insert(m_tempoCandidates->myEstimate());

    setSourceTempoKeepingTarget(getLastSourceTempo(m_tempoCandidates->myEstimate()));
}

void Interface::setSourceTempoKeepingTarget(double from)
{
    if (m_bpmLock->isChecked()) {
        const double target = targetTempo(m_targetTempo, m_bpmTo);
        m_bpmFrom->setValue(from);
        m_targetTempo = target;
        setRatioBox(m_bpmTo, target);
    } else {
        m_bpmFrom->setValue(from);
    }
}

void Interface::rebuildTempoMenu(float current)
{
    m_bpmMenu->clear();
    for (const TempoCandidates::MenuEntry &entry : m_tempoCandidates->menuEntries(current)) {
        QAction *action = m_bpmMenu->addAction(entry.text);
        connect(action, &QAction::triggered, this, &Interface::bpmMenuTriggered);
    }
}

void Interface::setupTempoMenuFromCurrent()
{
    rebuildTempoMenu(float(m_bpmFrom->value()));
}

void Interface::bpmMenuButtonClicked()
{
    const QPoint point(m_bpmMenuButton->width() / 2, m_bpmMenuButton->height());
    m_bpmMenu->exec(m_bpmMenuButton->mapToGlobal(point));
}

void Interface::bpmMenuTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action) return;
    const std::optional<float> tempo = TempoCandidates::tempoFromMenuText(action->text());
    if (!tempo) return;
    setSourceTempoKeepingTarget(*tempo);
    setLastSourceTempo(*tempo);
}

void Interface::bpmFromChange(double from)
{
    if (m_bpmLock->isChecked()) {
        setTimeRatio(from / targetTempo(m_targetTempo, m_bpmTo), m_bpmTo);
    } else {
        // R stays as it is and only the target follows; working R out again
        // from the target box would take the target rounded to 0.1 bpm.
        updateRatioWidgets(nullptr);
    }
    setLastSourceTempo(float(from));
    QTimer::singleShot(menuRefreshMilliseconds, this, &Interface::setupTempoMenuFromCurrent);
}

double Interface::getLastSourceTempo(float fallback) const
{
    if (fallback == 0.f) fallback = defaultTempo;
    return SourceTempoMemory::lastSourceTempo(m_processor->getFileName(), fallback);
}

void Interface::setLastSourceTempo(float tempo)
{
    // Before any file there is nothing to remember the tempo for.
    const QString fileName = m_processor->getFileName();
    if (fileName.isEmpty()) return;
    SourceTempoMemory::setLastSourceTempo(fileName, tempo);
}

void Interface::tapTempoPressed()
{
    const std::optional<double> tempo = m_tapTempoClock->tap();
    if (tempo) m_bpmTo->setValue(*tempo);
}

}
