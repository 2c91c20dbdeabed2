#pragma once

// The pitch controls' arithmetic without widgets: a pitch scale split into
// the octave, semitone and cent boxes' values, the scale those values stand
// for, the pitch dial's position and the octaves its captions add. Plain
// functions of their arguments; any thread.

namespace TAVO {

// What the octave (-2..2), semitone (-12..12) and cent (-50..50) boxes show.
struct PitchParts {
    int octaves;
    int semitones;
    int cents;
};

// How a whole octave is shown when the semitones come out 0: as an octave,
// or, where the user reached it with the semitones at an end, as +12
// semitones and one octave fewer, or as -12 and one octave more. A form
// against the octaves' direction is not used: no shift shows as -1 octave
// +12 semitones, and the octave box stays empty for a shift within an
// octave.
enum class WholeOctaveForm { Octave, SemitonesUp, SemitonesDown };

// The form that keeps a semitone control standing at +12 or -12 there.
WholeOctaveForm wholeOctaveFormFor(int semitoneControlValue);

// Splits log2(scale) into parts by truncation toward zero, cents within
// -50..50 (more than 50 cents count as one semitone more), and octaves always
// within -2..2: an octave beyond that is shown as 12 semitones instead, so
// the boxes always show what is heard. A scale that is not above 0 splits
// as 1.
PitchParts splitPitch(double scale, WholeOctaveForm form);

// 2^(octaves + semitones / 12 + cents / 1200).
double pitchScaleFromParts(const PitchParts &parts);

// The parts after the pitch dial moved by steps semitones from the shown
// parts: the whole shift moves by exactly that, across octaves, with the
// cents kept, and is held within the boxes' -36..36 semitones. A whole
// octave reached so is shown as 12 semitones, where the dial then stands.
PitchParts stepPitch(const PitchParts &shown, int steps);

// Where the pitch dial (-12..12) stands for these parts: at the semitones,
// or, with no semitones, at the end in the direction of the octaves.
int pitchDialPosition(const PitchParts &parts);

// The octaves of a scale that a dial at dialPosition does not already show
// (the dial's ends stand for one octave): 1 and 2 are captioned "8va" and
// "15ma", -1 and -2 "8vb" and "15mb".
int octaveCaptionShift(double scale, int dialPosition);

} // namespace TAVO
