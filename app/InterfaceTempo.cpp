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

namespace TAVO {

namespace {

const float defaultTempo = 120.f;
// The menu's labels follow a new source tempo once the box has settled.
const int menuRefreshMilliseconds = 10;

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
        const double target = m_bpmTo->value();
        m_bpmFrom->setValue(from);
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
        setTimeRatio(from / m_bpmTo->value(), m_bpmTo);
    } else {
        setRatioBox(m_bpmTo, from / m_processor->getTimeRatio());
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
