#pragma once

// The tempi offered as the source tempo of one opened file: an ascending set
// of candidates in bpm (from the tempo estimator, the file's length and
// multiples of the estimate), the estimator's own tempo among them, the menu
// entries that name each candidate against the current source tempo, and
// the reading of a chosen entry back into a tempo. No widgets; GUI thread.

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace TAVO {

class TempoCandidates
{
public:
    // Empties the set and forgets the estimate.
    void clear();
    bool isEmpty() const;
    const std::set<float> &values() const;
    // The set for the tempo estimator to fill in place.
    std::set<float> *valuesForEstimate();

    // The estimator's own tempo; 0 when there is none.
    float myEstimate() const;
    void setMyEstimate(float tempo);

    // Offers a tempo. Only 10..260 bpm count. A candidate within 1 bpm of
    // one already held is dropped, or with replace takes its place (and
    // becomes the estimate where the one replaced was it, where there is
    // none yet, or where isBest and the tempo is within 0.05 of a whole
    // number). A new tempo with isBest becomes the estimate if there is none.
    void add(float tempo, bool isBest, bool replace);
    // Offers 8, 2, 4 and 1 times loopTempo (the tempo at which the whole file
    // is one beat), replacing near neighbours; the one nearest to 128 bpm,
    // with distances above 128 counting half as much again, is the best.
    void addLoopTempo(float loopTempo);
    // Offers 0.5, 2, 1.5 and 2/3 times the estimate, keeping near neighbours.
    void addEstimateMultiples();

    struct MenuEntry {
        float tempo;
        QString text;
    };
    // One entry per candidate, ascending: the tempo with one decimal, named
    // "(current)", "(half)", "(double)", "(two-thirds)", "(three/two)" or
    // "(my estimate)" by the first rule that fits when current > 0.
    std::vector<MenuEntry> menuEntries(float current) const;

    // The tempo an entry's text starts with (everything from the first blank
    // on is ignored); nothing when that is not a finite number.
    static std::optional<float> tempoFromMenuText(const QString &text);

private:
    std::set<float> m_values;
    float m_myEstimate = 0.f;
};

} // namespace TAVO
