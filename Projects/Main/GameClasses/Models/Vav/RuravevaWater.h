// A square, tiling patch of ocean waves by the spectral method. A random initial
// spectrum is drawn once from the Ruraveva spectrum; every update advances each wave
// component by the deep-water dispersion relation and inverse FFTs turn the spectrum
// into heights on an N x N grid. The heights are split into a low-frequency field,
// sampled for the mesh, and a high-frequency field, turned into a normal-map image
// ("RGBA-32", bytes B, G, R, A) that a dynamic bump texture shows. CChoppy adds the
// horizontal ("choppy") displacement.
//
// Grid arrays hold N x N complex values in rows: element (row i, column j) is at
// i * N + j; rows step along the second wave-vector component, columns the first.
#ifndef VAV_RURAVEVAWATER_H
#define VAV_RURAVEVAWATER_H

#include "Fft2D.h"
#include "MMath.h"
#include "Raster/MImage.h"
#include <vector>

namespace vav
{

class CChoppy;

class CRuravevaWater
{
public:
	Complex* m_pH0;          // initial spectrum
	uint8 m_bAllDirections;  // 0: components travelling against the wind are dropped
	uint8 m_bNewDeviatePair; // 1: the next normal deviate starts a new pair
	Complex* m_pLowFreq;
	Complex* m_pHighFreq;
	fp32 m_LowCut;           // wave-number magnitudes (radians per unit)
	fp32 m_HighCut;
	CVec3Dfp32 m_Wind;
	fp32 m_PatchSize;        // world size of the rendered patch (set by the owner)
	fp32 m_GridSpacing;      // patch size / N, recomputed by every update
	fp32 m_dK;               // 2 pi / patch length
	uint32 m_Log2N;
	uint32 m_N;
	Fft2D m_Fft;
	spCImage m_spNormalMap;
	fp32 m_A;
	// The second deviate of the last pair. Kept per water, so one water's spectrum does
	// not depend on when another was made.
	fp32 m_SpareDeviate;
	// Per component of rows 0..N/2: |k|, the angular frequency sqrt(g |k|) and the
	// wave direction, which stay fixed for the water's life; and one row of cosines
	// and sines.
	std::vector<fp32> m_lKLen;
	std::vector<fp32> m_lOmega;
	std::vector<fp32> m_lKDirX; // k / |k|, 0 at k = 0
	std::vector<fp32> m_lKDirY;
	std::vector<fp32> m_lRowCos;
	std::vector<fp32> m_lRowSin;
	// Per element of the stored fields (N x N, in the order storeRow writes them): the
	// |k| and the direction of the component that lands there, a mirrored component's
	// direction negated; and the row of advanced values that the four-wide row store
	// works through (N + 1, the last repeating the first, so a reversed read needs no
	// wrap).
	std::vector<fp32> m_lOutKLen;
	std::vector<fp32> m_lOutDirX;
	std::vector<fp32> m_lOutDirY;
	std::vector<fp32> m_lRowHRe, m_lRowHIm;
	std::vector<fp32> m_lRowOmegaMax; // the largest angular frequency of each row

	CRuravevaWater(uint32 _Log2N, fp32 _A, const CVec3Dfp32& _Wind, fp32 _PatchLength);
	virtual ~CRuravevaWater();
	CRuravevaWater(const CRuravevaWater&) = delete;
	CRuravevaWater& operator=(const CRuravevaWater&) = delete;

	// Fills h0 from fresh deviates (run again when the all-directions flag changes).
	void computeInitialSpectrum();
	// The spectrum value P(k); 0 at k = 0 and when there is no wind.
	fp32 compute(const CVec3Dfp32& _K) const;
	// The frame step for simulation time _Time (seconds).
	void update(fp32 _Time);

	virtual void store(uint32 _Index, const CVec3Dfp32& _K, fp32 _KLen, const fp32 _H[2]);
	// Stores the advanced components of spectrum row _Row (0..N/2) and their mirrors,
	// for transformStoredRows; _pCos and _pSin hold cos and sin of w t per column.
	virtual void storeRow(int _Row, const fp32* _pCos, const fp32* _pSin);
	// The inverse transform of the values store puts in the fields (the zero frequency
	// at the grid centre), with the sign pass that follows it.
	virtual void transformToTime();
	// The inverse transform of what storeRow wrote: the same fields as transformToTime
	// gives after store, as storeRow moves the zero frequency to the origin and scales
	// the displacement before the transform.
	virtual void transformStoredRows();
	void calculateHighFreqNormalMap();

	// Normal deviate by Marsaglia's polar method over MRTC_Rand.
	fp32 gaussian();

	// Four-point blend of the real parts of a grid array at grid coordinates (a, b).
	fp32 blend(const Complex* _pGrid, fp32 _A, fp32 _B) const;

	CImage* GetNormalMap() const { return m_spNormalMap; }
	uint32 GetN() const { return m_N; }
};

class CChoppy : public CRuravevaWater
{
public:
	Complex* m_pDx;
	Complex* m_pDz;
	fp32 m_Lambda;       // choppiness
	fp32 m_HeightScale;  // set by the owner before the first sample

	CChoppy(fp32 _Lambda, uint32 _Log2N, fp32 _A, const CVec3Dfp32& _Wind, fp32 _PatchLength);
	~CChoppy() override;

	void store(uint32 _Index, const CVec3Dfp32& _K, fp32 _KLen, const fp32 _H[2]) override;
	void storeRow(int _Row, const fp32* _pCos, const fp32* _pSin) override;
	void transformToTime() override;
	void transformStoredRows() override;

	// Height at grid coordinates, in the owner's units (scaled, over the reference 60).
	fp32 height(fp32 _A, fp32 _B) const;
	// Position and normal at patch coordinates u, v in [0, 1].
	CVec3Dfp32 position(fp32 _U, fp32 _V) const;
	CVec3Dfp32 normal(fp32 _U, fp32 _V) const;
};

} // namespace vav

#endif
