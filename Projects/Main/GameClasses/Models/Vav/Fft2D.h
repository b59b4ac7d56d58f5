// The square inverse 2-D FFT of the ocean simulation, performed by FFTW (single
// precision). One plan serves every N x N grid array of one water object: the arrays
// come from fftwf_malloc, so their alignment matches the plan's. The transform runs in
// place, in the backward direction, and is not normalised.
#ifndef VAV_FFT2D_H
#define VAV_FFT2D_H

#include "MRTC_Types.h"
#include <fftw3.h>

namespace vav
{

typedef fftwf_complex Complex;

// An N x N complex array from fftwf_malloc, zero-filled; throws CCException when the
// memory cannot be had.
Complex* AllocGrid(uint32 _N);
void FreeGrid(Complex* _pGrid);

class Fft2D
{
public:
	// Makes the plan (FFTW_ESTIMATE, so no array is touched). Planning takes a
	// process-wide lock: FFTW's planner is not thread-safe and models may be created on
	// the resource-loader thread.
	explicit Fft2D(uint32 _N);
	~Fft2D();
	Fft2D(const Fft2D&) = delete;
	Fft2D& operator=(const Fft2D&) = delete;

	// The inverse transform of one grid array of this size, in place.
	void calculate(Complex* _pData);
	uint32 GetN() const { return m_N; }

private:
	fftwf_plan m_Plan;
	uint32 m_N;
};

} // namespace vav

#endif
