/*
 * Keeps an ascending set of candidate tempi and the estimator's pick among them. add() filters by
 * range, merges near neighbours and moves the estimate, and addLoopTempo() and
 * addEstimateMultiples() both go through it. menuEntries() labels each candidate by its ratio to
 * the current tempo, and tempoFromMenuText() reads the leading number back from such a label.
 */
#include "app/TempoCandidates.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace TAVO {

namespace {

const float lowestCandidate = 10.f;
const float highestCandidate = 260.f;
const float nearbyBpm = 1.f;
const float preferredLoopTempo = 128.f;

} // namespace

void TempoCandidates::clear()
{
    m_values.clear();
    m_myEstimate = 0.f;
}

bool TempoCandidates::isEmpty() const
{
    return m_values.empty();
}

const std::set<float> &TempoCandidates::values() const
{
    return m_values;
}

std::set<float> *TempoCandidates::valuesForEstimate()
{
    return &m_values;
}

float TempoCandidates::myEstimate() const
{
    return m_myEstimate;
}

void TempoCandidates::setMyEstimate(float tempo)
{
    m_myEstimate = tempo;
}

void TempoCandidates::add(float tempo, bool isBest, bool replace)
{
    // Written so that NaN fails too.
    if (!(tempo >= lowestCandidate && tempo <= highestCandidate)) return;

    // The first held value within 1 bpm is taken; the set is ascending, so that is the lowest such
    // value.
    auto existing = m_values.end();
    for (auto i = m_values.begin(); i != m_values.end(); ++i) {
        if (std::fabs(*i - tempo) <= nearbyBpm) {
            existing = i;
            break;
        }
    }

    if (existing == m_values.end()) {
        m_values.insert(tempo);
        if (m_myEstimate == 0.f && isBest) m_myEstimate = tempo;
        return;
    }
    if (!replace) return;

    // Example: with 127.6 held as the estimate, add(128.0, true, true) finds it 0.4 away, makes
    // 128.0 the estimate and swaps it into the set.
    if (m_myEstimate == *existing || m_myEstimate == 0.f) m_myEstimate = tempo;
    // A best candidate that is a whole number of bpm (as a loop of a whole
    // number of beats at a round tempo gives) is trusted over the estimate.
    if (isBest && std::fabs(std::trunc(tempo + 0.1) - tempo) < 0.05) m_myEstimate = tempo;
    m_values.erase(existing);
    m_values.insert(tempo);
}

void TempoCandidates::addLoopTempo(float loopTempo)
{
    const std::array<float, 4> candidates = { 8.f * loopTempo, 2.f * loopTempo,
                                              4.f * loopTempo, loopTempo };
    // Example: a loop tempo of 20 gives 160, 40, 80 and 20 with distances 48 (32 times 1.5), 88,
    // 48 and 108; the strict comparison keeps the earlier 160 as best on the tie.
    size_t best = 0;
    float bestDistance = 0.f;
    for (size_t i = 0; i < candidates.size(); ++i) {
        float distance = std::fabs(preferredLoopTempo - candidates[i]);
        if (candidates[i] > preferredLoopTempo) distance *= 1.5f;
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    // Candidates under 10 bpm, like the 8 from an 8 bpm loop, are dropped by add().
    for (size_t i = 0; i < candidates.size(); ++i) add(candidates[i], i == best, true);
}

void TempoCandidates::addEstimateMultiples()
{
    // With no estimate (0), every product is 0 and falls below the range, so nothing is added.
    const float estimate = m_myEstimate;
    for (float factor : { 0.5f, 2.f, 1.5f, 0.6666667f }) add(estimate * factor, false, false);
}

std::vector<TempoCandidates::MenuEntry> TempoCandidates::menuEntries(float current) const
{
    std::vector<MenuEntry> entries;
    entries.reserve(m_values.size());
    for (float a : m_values) {
        const QString number = QString::number(a, 'f', 1);
        QString text = number;
        // Single precision throughout: the labels of near misses depend on it.
        if (current > 0.f) {
            const char *form = nullptr;
            // Example with current 120: 60 is named half, 240 double, 80 two-thirds since 1.5
            // times 80 is 120, and 180 three/two.
            if (std::fabs(a - current) < 0.1f) {
                form = QT_TRANSLATE_NOOP("TAVO::Interface", "%1 (current)");
            } else if (std::fabs(2.f * a - current) < 0.15f) {
                form = QT_TRANSLATE_NOOP("TAVO::Interface", "%1 (half)");
            } else if (std::fabs(0.5f * a - current) < 0.15f) {
                form = QT_TRANSLATE_NOOP("TAVO::Interface", "%1 (double)");
            } else if (std::fabs(1.5f * a - current) < 0.15f) {
                form = QT_TRANSLATE_NOOP("TAVO::Interface", "%1 (two-thirds)");
            } else if (std::fabs(0.6666667f * a - current) < 0.15f) {
                form = QT_TRANSLATE_NOOP("TAVO::Interface", "%1 (three/two)");
            } else if (std::fabs(a - m_myEstimate) < 0.1f) {
                form = QT_TRANSLATE_NOOP("TAVO::Interface", "%1 (my estimate)");
            }
            if (form) text = QCoreApplication::translate("TAVO::Interface", form).arg(number);
        }
        entries.push_back(MenuEntry{ a, text });
    }
    return entries;
}

std::optional<float> TempoCandidates::tempoFromMenuText(const QString &text)
{
    QString number = text;
    // "120.0 (current)" becomes "120.0"; a text without a blank is read whole.
    number.remove(QRegularExpression(QStringLiteral(" .*")));
    bool ok = false;
    const float tempo = number.toFloat(&ok);
    if (!ok || !std::isfinite(tempo)) return std::nullopt;
    return tempo;
}

} // namespace TAVO
