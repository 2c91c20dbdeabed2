#pragma once

namespace Vortel {

// The log spectral envelope that the formant shift moves, drawn through the
// peaks of a frame's partials rather than through the average of its peaks
// and valleys (between widely spaced harmonics the valleys fall to the
// floor, and their log would pull the envelope tens of dB below the
// harmonics and ripple it at their spacing). Called on the stretcher's
// processing thread, the audio thread in real time: no allocation, no
// blocking.
//
// logMagnitude holds the natural log of bins 0 .. bins - 1 of a magnitude
// spectrum. It is replaced, in place, by straight lines (in log) joining the
// frame's peaks, each placed at the top of the parabola through its bin and
// their neighbours; held level below the lowest strong peak (below the
// fundamental there is nothing to draw through) and above the last.
// scratch holds at least 2 * (bins - 1) doubles (the transform's length).
// Fewer than 4 bins are left as they are.
//
// A peak is a bin that is the highest within half the spacing of the
// frame's partials on either side, so that noise or leakage between two
// harmonics is passed over. The spacing is measured in the frame, as the
// median gap between neighbouring strong peaks (within 30 dB of the
// highest); a spectrum scaled in frequency (resampled before the stretch)
// therefore gives the same envelope, scaled.
void joinHarmonicPeaks(double *logMagnitude, int bins, double *scratch);

} // namespace Vortel
