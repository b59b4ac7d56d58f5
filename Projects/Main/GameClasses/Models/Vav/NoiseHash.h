// Lattice noise of the particle-effect engine: scalar and vector, one octave or a sum
// of octaves, over a fixed 4096-entry permutation and a fixed gradient table shared by
// every instance. Two instances hold identical tables, so every user sees the same
// noise field. The noise functions allocate nothing and accept any float (a NaN
// coordinate gives NaN; huge ones wrap on the lattice).
#ifndef VAV_NOISEHASH_H
#define VAV_NOISEHASH_H

#include "MMath.h"

namespace vav
{

class CNoiseHash
{
public:
	enum
	{
		HASH_SIZE = 4096,
		SINE_SIZE = 1000,
		GRADIENT_SIZE = 267,
		// Octave counts beyond this are held at it (the modifiers' documented range).
		MAX_OCTAVES = 8,
	};

	int16* m_pHash;          // a permutation of 0-4095
	fp32* m_pWaveFreq;       // m_nWaves entries
	int32 m_nWaves;          // 10
	CVec3Dfp32* m_pWaveDir;  // m_nWaves entries
	fp32* m_pSine;           // sin(i x 0.001 x 2 pi), i = 0-999
	uint32 m_Seed;           // the construction generator's state

	// The gradient table: entry m starts the window of 4 (scalar) or 12 (vector)
	// entries a lattice corner whose hash is m uses.
	static const fp32 ms_lGradients[GRADIENT_SIZE];

	CNoiseHash();
	~CNoiseHash();
	CNoiseHash(const CNoiseHash&) = delete;
	CNoiseHash& operator=(const CNoiseHash&) = delete;

	// The low 8 bits of the hash chain of an integer lattice point.
	int LatticeHash(int32 _a, int32 _b, int32 _c) const
	{
		int h = m_pHash[_a & 4095];
		h = m_pHash[(_b & 4095) ^ h];
		h = m_pHash[(_c & 4095) ^ h];
		return h & 255;
	}

	// Scalar noise in [0, 1].
	fp32 Noise(fp32 _x, fp32 _y, fp32 _z) const;
	// Noise(p) + 0.5 Noise(2p) + 0.25 Noise(4p) ... over _nOctaves octaves (1 or less:
	// one; more than MAX_OCTAVES: MAX_OCTAVES).
	fp32 turbulence(fp32 _x, fp32 _y, fp32 _z, int _nOctaves) const;
	// Vector noise, each component a plain weighted sum (not offset, not clamped).
	void DNoise(CVec3Dfp32& _Out, fp32 _x, fp32 _y, fp32 _z) const;
	// The octave sum of DNoise, per component, with the octave count held as for
	// turbulence.
	void DTurbulence(CVec3Dfp32& _Out, fp32 _x, fp32 _y, fp32 _z, int _nOctaves) const;
};

} // namespace vav

#endif
