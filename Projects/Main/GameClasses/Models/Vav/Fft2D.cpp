/*
 * Allocates zeroed FFTW grids and transforms them in place with a plan made once per object. The
 * constructor plans on a temporary grid from AllocGrid, so calculate expects grids of the same
 * size and alignment. One mutex guards making and destroying plans, while calculate takes no lock.
 */
#include "Fft2D.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include <cstring>
#include <mutex>

namespace vav
{

namespace
{
std::mutex& PlannerLock()
{
	static std::mutex s_Lock;
	return s_Lock;
}
} // namespace

Complex* AllocGrid(uint32 _N)
{
	const size_t Count = size_t(_N) * _N;
	Complex* pGrid = static_cast<Complex*>(fftwf_malloc(sizeof(Complex) * Count));
	if (!pGrid)
		ThrowMemError_static("vav::AllocGrid");
	memset(pGrid, 0, sizeof(Complex) * Count);
	return pGrid;
}

void FreeGrid(Complex* _pGrid)
{
	if (_pGrid)
		fftwf_free(_pGrid);
}

Fft2D::Fft2D(uint32 _N) : m_Plan(nullptr), m_N(_N)
{
	// The planner needs an array of the right alignment; FFTW_ESTIMATE leaves it alone.
	Complex* pProbe = AllocGrid(_N);
	{
		std::lock_guard<std::mutex> Lock(PlannerLock());
		m_Plan = fftwf_plan_dft_2d(int(_N), int(_N), pProbe, pProbe, FFTW_BACKWARD, FFTW_ESTIMATE);
	}
	// Freed before the check, so a failed plan does not leak the probe when the constructor
	// throws.
	FreeGrid(pProbe);
	if (!m_Plan)
		ThrowError_static("vav::Fft2D", "Could not make the FFT plan.");
}

Fft2D::~Fft2D()
{
	std::lock_guard<std::mutex> Lock(PlannerLock());
	fftwf_destroy_plan(m_Plan);
}

void Fft2D::calculate(Complex* _pData)
{
	MSCOPESHORT(Fft2D::calculate);
	fftwf_execute_dft(m_Plan, _pData, _pData);
}

} // namespace vav
