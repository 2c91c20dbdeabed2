/*
 * Converts between a pitch scale and the values the pitch boxes and dial show. splitPitch takes
 * log2 of the scale and peels off octaves, then semitones, then cents, each by nudged truncation.
 * It then folds the cents into -50..50, applies the chosen whole-octave form, and moves any octave
 * past ±2 into the semitones. stepPitch works in total semitones and hands splitPitch a form taken
 * from the step's direction, so that a step landing on a whole octave shows as ±12 semitones.
 */
#include "app/PitchParts.h"

#include <algorithm>
#include <cmath>

namespace TAVO {

namespace {

// Rounds toward zero after a nudge of 1e-5 away from it, so that values a
// rounding error short of a whole number (2^(7/12) gives 6.9999999...
// semitones) still count as that number.
int truncateNudged(double value)
{
    return int(std::trunc(value >= 0.0 ? value + 1e-5 : value - 1e-5));
}

const int maximumOctaves = 2;

} // namespace

WholeOctaveForm wholeOctaveFormFor(int semitoneControlValue)
{
    if (semitoneControlValue == 12) return WholeOctaveForm::SemitonesUp;
    if (semitoneControlValue == -12) return WholeOctaveForm::SemitonesDown;
    return WholeOctaveForm::Octave;
}

PitchParts splitPitch(double scale, WholeOctaveForm form)
{
    // A scale that is zero, negative, NaN or infinite gives c = 0, so it splits exactly as a scale
    // of 1 does.
    const double c = (scale > 0.0 && std::isfinite(scale)) ? std::log2(scale) : 0.0;

    PitchParts parts;
    parts.octaves = truncateNudged(c);
    const double e = (c - parts.octaves) * 12.0;
    parts.semitones = truncateNudged(e);
    const double f = (e - parts.semitones) * 100.0;
    parts.cents = truncateNudged(f);

    // A scale of 2^(0.58/12) gives octaves 0, e = 0.58, semitones 0 and f = 58. Its 58 cents then
    // become 1 semitone and -42 cents.
    if (parts.cents > 50) {
        parts.cents -= 100;
        parts.semitones += 1;
    }
    if (parts.cents < -50) {
        parts.cents += 100;
        parts.semitones -= 1;
    }

    // The form is applied only when its direction matches the octaves. A form of SemitonesUp with
    // octaves of 0 or below leaves the parts as they are.
    if (parts.semitones == 0) {
        if (form == WholeOctaveForm::SemitonesUp && parts.octaves > 0) {
            parts.semitones = 12;
            parts.octaves -= 1;
        } else if (form == WholeOctaveForm::SemitonesDown && parts.octaves < 0) {
            parts.semitones = -12;
            parts.octaves += 1;
        }
    }

    // The octave box holds -2..2; the semitone box takes the rest.
    while (parts.octaves > maximumOctaves) {
        parts.octaves -= 1;
        parts.semitones += 12;
    }
    while (parts.octaves < -maximumOctaves) {
        parts.octaves += 1;
        parts.semitones -= 12;
    }
    return parts;
}

double pitchScaleFromParts(const PitchParts &parts)
{
    return std::pow(2.0, parts.octaves + parts.semitones / 12.0 + parts.cents / 1200.0);
}

PitchParts stepPitch(const PitchParts &shown, int steps)
{
    // At most 36 semitones either way: three octaves, with the semitone box taking the third.
    const long long largest = 12LL * (maximumOctaves + 1);
    const long long semitones = std::clamp<long long>(
        12LL * shown.octaves + shown.semitones + steps, -largest, largest);
    // The cents are kept as they were shown and are added back as a fraction of a semitone.
    const double scale = std::pow(2.0, (double(semitones) + shown.cents / 100.0) / 12.0);
    WholeOctaveForm form = WholeOctaveForm::Octave;
    if (semitones > 0) form = WholeOctaveForm::SemitonesUp;
    if (semitones < 0) form = WholeOctaveForm::SemitonesDown;
    return splitPitch(scale, form);
}

int pitchDialPosition(const PitchParts &parts)
{
    if (parts.semitones != 0) return parts.semitones;
    if (parts.octaves > 0) return 12;
    if (parts.octaves < 0) return -12;
    return 0;
}

int octaveCaptionShift(double scale, int dialPosition)
{
    const double c = (scale > 0.0 && std::isfinite(scale)) ? std::log2(scale) : 0.0;
    // A scale of 4 (two octaves up) with the dial at 12 gives 2 - 1 = 1 octave for the caption.
    // The dial already stands for one octave, and integer division counts only its ends (±12) as
    // one.
    return truncateNudged(c) - dialPosition / 12;
}

} // namespace TAVO
