#pragma once

// Our stand-in for the maker's wave-processing library libSwellfixLib, which the GPS wave
// program links: the same entry points, computing real wave statistics (Welch spectra on
// FFTW) from the samples it is given. Arrays are column-major records in the style of
// generated numeric code.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct emxArray_real_T {
  double *data;              // the elements
  int *size;                 // one extent per dimension
  int allocatedSize;         // elements the data holds
  int numDimensions;         // always 2 here
  unsigned char canFreeData; // whether the array owns data
} emxArray_real_T;

// A new rows x columns array of zeros that owns its data.
emxArray_real_T *emxCreate_real_T(int rows, int columns);
// An array over the caller's memory, which stays the caller's.
emxArray_real_T *emxCreateWrapper_real_T(double *data, int rows, int columns);
// Releases an array from either of the two above (and its data when it owns it).
void emxDestroyArray_real_T(emxArray_real_T *array);

// Sea state from up to seven series sampled at fs Hz (an array without elements is an
// absent input): latitude and longitude in degrees, east and north velocity in m/s,
// vertical acceleration in g, pitch and roll in radians. The heave comes from the
// acceleration when given, else from the velocities, else from the positions. Spikes
// beyond nStdDev standard deviations are replaced in the velocity and acceleration series
// (which the call may therefore change); the lfnr lowest spectral bins and the periods
// longer than RC seconds (RC 0: none) are left out as low-frequency noise.
// Results: significant height Hs (m), mean period Ta (s), peak period Tp (s), peak
// direction Dp (degrees, coming from, clockwise from north), and per frequency bin the
// heave energy density, the bin frequency, the mean direction and spread (degrees), the
// directional moments a1 b1 a2 b2 and the check ratio (horizontal over vertical energy).
// The energy array's size K sets the spectra: Hann segments of 2K samples, half
// overlapping, and bin i at (i + 1) fs / 2K Hz; every result array receives the first K
// bins, or as many as it holds. Fewer than 2K samples give zero results.
void UnifiedWaveProcessing(const emxArray_real_T *latitude, const emxArray_real_T *longitude,
                           emxArray_real_T *eastVelocity, emxArray_real_T *northVelocity,
                           emxArray_real_T *verticalAcceleration, const emxArray_real_T *pitch,
                           const emxArray_real_T *roll, double fs, double lfnr, double nStdDev,
                           double RC, double *Hs, double *Ta, double *Tp, double *Dp,
                           emxArray_real_T *energy, emxArray_real_T *frequency,
                           emxArray_real_T *direction, emxArray_real_T *spread, emxArray_real_T *a1,
                           emxArray_real_T *b1, emxArray_real_T *a2, emxArray_real_T *b2,
                           emxArray_real_T *check);

// The stand-in's own account, for tests: arrays created and not yet destroyed.
int emxLiveArrayCount(void);

#ifdef __cplusplus
}
#endif
