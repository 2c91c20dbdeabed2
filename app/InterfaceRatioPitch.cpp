// The controls of the time ratio (speed dial, target tempo, target duration)
// and of the pitch scale (pitch dial, octave, semitone and cent boxes), kept
// in step without echoes, and the option choosers.

#include "Interface.h"

#include "PitchParts.h"
#include "Processor.h"
#include "TimeRatioRange.h"

#include "widgets/AlternativeDial.h"
#include "widgets/PlaySpeedRangeMapper.h"

#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>

namespace TAVO {

int64_t Interface::sourceFrames() const
{
    // While the file loads, the length it stated at the open: the part
    // decoded so far would make a duration typed now a ratio for that part.
    if (m_processor->getStatus() == Processor::StatusReading) {
        const int64_t stated = m_processor->getFileFrameCount();
        if (stated > 0) return stated;
    }
    return m_processor->getTotalFrames();
}

double Interface::sourceDuration() const
{
    const int rate = m_processor->getSampleRate();
    if (rate <= 0) return 0.0;
    return double(sourceFrames()) / rate;
}

void Interface::showFileLength()
{
    m_durationFinal = false;
    m_durFrom->clear();
    const int rate = m_processor->getSampleRate();
    const int64_t stated = m_processor->getFileFrameCount();
    if (rate <= 0 || stated <= 0) return;
    m_durFrom->setText(QString::number(double(stated) / rate, 'f', 4));
    updateRatioWidgets(m_speedDial);
}

void Interface::setTimeRatio(double ratio, QWidget *cause)
{
    const double kept = TimeRatioRange::clamp(ratio);
    m_processor->setTimeRatio(kept);
    // A ratio beyond what the stretcher takes is held at the range's end;
    // then the control that asked for more shows the ratio in force too.
    updateRatioWidgets(kept == ratio ? cause : nullptr);
}

void Interface::setRatioBox(QDoubleSpinBox *box, double value)
{
    // A box that would clamp the value must not turn its clamped value back
    // into a ratio the user never chose: it shows its limit, R stays.
    if (value >= box->minimum() && value <= box->maximum()) {
        box->setValue(value);
    } else {
        const QSignalBlocker blocker(box);
        box->setValue(value);
    }
}

void Interface::speedChange(int)
{
    setTimeRatio(double(Vortel::PlaySpeedRangeMapper::percentToRatio(m_speedDial->mappedValue())), m_speedDial);
}

void Interface::speedDoubleClicked()
{
    bool ok = false;
    const double ratio = QInputDialog::getDouble(
        this, tr("Set time scale ratio"),
        tr("<b>Set time scale ratio</b><p>The length of the audio file will be multiplied by...</p>"),
        m_processor->getTimeRatio(), 0.1, 10, 4, &ok);
    if (ok) setTimeRatio(ratio, nullptr);
}

void Interface::bpmToChange(double to)
{
    m_targetTempo = to;
    setTimeRatio(double(float(m_bpmFrom->value())) / to, m_bpmTo);
}

void Interface::durToChange(double seconds)
{
    const double source = sourceDuration();
    if (source > 0) {
        setTimeRatio(seconds / source, m_durTo);
    } else {
        updateRatioWidgets(m_durTo);
    }
}

void Interface::updateRatioWidgets(QWidget *cause)
{
    const double ratio = m_processor->getTimeRatio();
    const QSignalBlocker speedBlocker(m_speedDial);
    const QSignalBlocker fromBlocker(m_bpmFrom);
    const QSignalBlocker toBlocker(m_bpmTo);
    const QSignalBlocker durationBlocker(m_durTo);

    if (cause != m_speedDial) {
        m_speedDial->setMappedValue(Vortel::PlaySpeedRangeMapper::ratioToPercent(float(ratio)));
    }
    if (cause != m_bpmTo) {
        m_targetTempo = m_bpmFrom->value() / ratio;
        m_bpmTo->setValue(m_targetTempo);
    }
    if (cause != m_durTo) {
        const int rate = m_processor->getSampleRate();
        const unsigned long long frames =
            (unsigned long long)std::llround(double(sourceFrames()) * ratio);
        if (frames != 0 && rate != 0) m_durTo->setValue(double(frames) / rate);
    }
}

void Interface::updatePitchScaleFromWidgets()
{
    const PitchParts parts{ m_pitchOcts->value(), m_pitchSemis->value(), m_pitchCents->value() };
    m_processor->setPitchScale(pitchScaleFromParts(parts));
}

void Interface::pitchOctsSpinChange(int)
{
    updatePitchScaleFromWidgets();
    updatePitchWidgets(m_pitchOcts);
}

void Interface::pitchCentsSpinChange(int)
{
    updatePitchScaleFromWidgets();
    updatePitchWidgets(m_pitchCents);
}

void Interface::pitchSemisSpinChange(int semitones)
{
    m_pitchDial->setValue(semitones);
    updatePitchScaleFromWidgets();
    updatePitchWidgets(m_pitchSemis);
}

void Interface::pitchSemisChange(int position)
{
    // The dial put at a position: the steps from where the boxes put it.
    const PitchParts shown{ m_pitchOcts->value(), m_pitchSemis->value(), m_pitchCents->value() };
    pitchDialStepped(position - pitchDialPosition(shown));
}

void Interface::pitchDialStepped(int steps)
{
    // The dial shows the semitones within the octaves, so its position alone
    // cannot say where a step leads: from +1 octave with the dial at its top
    // a step down is +11 semitones, and a step up at its top is +13.
    const PitchParts shown{ m_pitchOcts->value(), m_pitchSemis->value(), m_pitchCents->value() };
    const PitchParts parts = stepPitch(shown, steps);
    m_processor->setPitchScale(pitchScaleFromParts(parts));
    showPitchParts(parts);
}

void Interface::pitchSemisDoubleClicked()
{
    bool ok = false;
    const double semitones = QInputDialog::getDouble(
        this, tr("Set pitch shift"),
        tr("<b>Set pitch shift</b><p>The number of semitones by which pitches will be raised is...</p>"),
        12.0 * std::log2(m_processor->getPitchScale()), -35.99, 35.99, 2, &ok);
    if (!ok) return;
    m_processor->setPitchScale(std::pow(2.0, semitones / 12.0));
    updatePitchWidgets(nullptr);
}

void Interface::updatePitchWidgets(QWidget *cause)
{
    // A whole octave stays shown as twelve semitones where the user set it so.
    WholeOctaveForm form = WholeOctaveForm::Octave;
    if (cause == m_pitchDial) {
        form = wholeOctaveFormFor(m_pitchDial->value());
    } else if (cause != m_pitchOcts) {
        form = wholeOctaveFormFor(m_pitchSemis->value());
    }

    showPitchParts(splitPitch(m_processor->getPitchScale(), form));
}

void Interface::showPitchParts(const PitchParts &parts)
{
    {
        const QSignalBlocker centsBlocker(m_pitchCents);
        const QSignalBlocker semisBlocker(m_pitchSemis);
        const QSignalBlocker octsBlocker(m_pitchOcts);
        const QSignalBlocker dialBlocker(m_pitchDial);
        m_pitchCents->setValue(parts.cents);
        m_pitchSemis->setValue(parts.semitones);
        m_pitchOcts->setValue(parts.octaves);
        m_pitchDial->setValue(pitchDialPosition(parts));
    }
    updatePitchDialCaptions();
}

void Interface::updatePitchDialCaptions()
{
    // The octaves the boxes show beyond the one a dial at its end stands
    // for. Read from the boxes, not from the scale: 35.99 semitones shows as
    // 2 octaves, 12 semitones and -1 cent, which is two octaves above the
    // dial's twelve semitones although log2 of the scale truncates to 2.
    const int dialOctaves = (m_pitchDial->value() - m_pitchSemis->value()) / 12;
    switch (m_pitchOcts->value() - dialOctaves) {
    case -2:
        m_pitchDial->setLeftLabel(tr("15mb"));
        m_pitchDial->setRightLabel(QString());
        break;
    case -1:
        m_pitchDial->setLeftLabel(tr("8vb"));
        m_pitchDial->setRightLabel(QString());
        break;
    case 0:
        m_pitchDial->setLeftLabel(QString());
        m_pitchDial->setRightLabel(QString());
        break;
    case 1:
        m_pitchDial->setLeftLabel(QString());
        m_pitchDial->setRightLabel(tr("8va"));
        break;
    case 2:
        m_pitchDial->setLeftLabel(QString());
        m_pitchDial->setRightLabel(tr("15ma"));
        break;
    default:
        break;
    }
}

void Interface::formantChanged(bool on)
{
    m_processor->setFormantPreserved(on);
}

void Interface::pitchOptChanged(int index)
{
    m_processor->setPitchHighQuality(index == 1);
}

void Interface::crispOptChanged(int index)
{
    m_processor->setCrispness(index);
}

void Interface::stereoOptChanged(int index)
{
    m_processor->setCentreFocus(index > 0);
}

}
