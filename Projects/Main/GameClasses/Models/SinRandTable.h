// Cheap, smooth, repeatable one-dimensional noise of the effect models, sampled by
// time. Both tables map time to the table with 260865 = 1023 x 255 index units per
// second and 256 units per entry, so they repeat after 262144 / 260865 seconds (about
// 1.005 s). Times of any size are sampled: the index is wrapped by the table period
// in double precision before it is converted, so a game clock of many hours gives the
// same noise as its time modulo the period.
#ifndef SINRANDTABLE_H
#define SINRANDTABLE_H

#include "MMath.h"

// 1024 floats in [0, 1]: the normalised sum of three sines of 3, 7 and 13 periods,
// sampled with linear interpolation.
class CSinRandTable
{
public:
	fp32 m_lTable[1024];
	int32 m_IndexMask;     // 1023
	fp32 m_IndexMax;       // 1023.0
	int32 m_FractionMask;  // 255
	fp32 m_FractionMax;    // 255.0
	fp32 m_FractionScale;  // 1 / 255
	fp32 m_TimeScale;      // 260865.0

	CSinRandTable();
	// The noise at a time in seconds, in [0, 1].
	fp32 GetRand(fp32 _Time) const;

	// The process-wide instance, built on first use.
	static const CSinRandTable& GetShared();
};

// 1024 bytes of fractal noise made by random midpoint displacement from the engine's
// random table, sampled with 8-bit fixed-point interpolation. Its ends are 128, so the
// noise joins smoothly where the table wraps.
class CSinRandTable2
{
public:
	uint8 m_lBuffer[1024 + 15];
	uint8* m_pTable; // the 16-byte aligned 1024 bytes inside m_lBuffer

	// Create(0).
	CSinRandTable2();
	CSinRandTable2(const CSinRandTable2& _Other);
	CSinRandTable2& operator=(const CSinRandTable2& _Other);

	// All entries 128, then the displacement from entry 0 to entry 1023, drawing the
	// random table from _Seed on (one draw per displaced entry, depth first).
	void Create(int _Seed);
	// The straight line from entry _Lo to entry _Hi, its midpoint displaced by the
	// random value at the seed (which advances), then both halves the same way.
	void Subdivide(int _Lo, int _Hi, int& _Seed);

	// The noise at a time in seconds: GetRand in [0, 1], GetRandS in [-0.5, 0.5].
	fp32 GetRand(fp32 _Time) const;
	fp32 GetRandS(fp32 _Time) const { return GetRand(_Time) - 0.5f; }

	// The noise at _n times (at most 256; the rest of the output is not written) into
	// _pOut: [0, 1], [-0.5, 0.5] and [-1, 1]. The times are converted rounding to
	// nearest, so a value may differ from GetRand by one 1/256 step. _pOut may be
	// _pTimes. The three use process-wide scratch arrays: main thread only, not
	// re-entrant.
	void BatchOp_GetRand(const fp32* _pTimes, fp32* _pOut, uint32 _n) const;
	void BatchOp_GetRandS(const fp32* _pTimes, fp32* _pOut, uint32 _n) const;
	void BatchOp_GetRandS2(const fp32* _pTimes, fp32* _pOut, uint32 _n) const;

	// The process-wide byte noise table (seed 0), built on first use.
	static CSinRandTable2& GetShared();

private:
	void AlignTable();
	void BatchOp_GetRandNoScope(const fp32* _pTimes, fp32* _pOut, uint32 _n) const;
};

// The table index of a time at 260865 index units per second, as a float, with the
// time first wrapped by the table period (262144 units) when the product would not
// fit an int32 exactly. NaN and infinities give 0.
fp32 SinRandTable_TimeToIndex(fp32 _Time);

#endif
