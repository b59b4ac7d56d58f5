// Arbitrary bytes as a world's block of engine paths, read by the engine path's loader
// for a few path numbers, and as the one entry of a well-formed block (so that the
// keyframes themselves are read); every path that loads is then evaluated: durations,
// keys, stillness and matrices at times before, inside and after each sequence, with
// every interpolation, looped and not, with and without a base matrix. The loader
// never throws; an evaluation fault must be a CCException. A block found corrupt must
// have loaded nothing.
#include "MRTC_Exception.h"
#include "WObjects/WObj_Hook.h"

#include <cstring>
#include <vector>

namespace
{
void Evaluate(const CWO_PosHistory& _History)
{
	const int nSeq = _History.GetNumSequences();
	for (int s = 0; s < nSeq && s < 4; s++)
	{
		const fp32 Duration = _History.GetDuration(s);
		const int nKeys = _History.GetNumKeyframes(s);
		for (int k = -1; k <= nKeys && k < 8; k++)
		{
			_History.GetKeyTime(s, k);
			_History.GetKeyPosition(s, k);
			_History.GetKeyRotation(s, k);
			_History.IsStill(s, k, 1.0f);
			if (k >= 0 && k < nKeys)
				_History.GetKeyDelta(s, k);
		}
		for (const fp32 t : {-1.0f, 0.0f, 0.05f, Duration * 0.5f, Duration, Duration + 1.0f})
		{
			_History.FindKey(s, t);
			_History.IsStillAt(s, t, 1.0f);
			for (int Interpolation = 0; Interpolation <= 3; Interpolation++)
				for (const bool bLoop : {false, true})
				{
					CMat4Dfp32 Mat;
					Mat.Unit();
					_History.GetMatrix(s, t, bLoop, Interpolation, Mat);
				}
		}
	}
}

void LoadAndEvaluate(const std::vector<uint8>& _lBlock, const CMat4Dfp32& _Origin)
{
	for (const int iPath : {0, 1, 3, -1})
	{
		CWO_PosHistory History;
		const int Result = CWObject_Engine_Path::Path_LoadBlock(_lBlock.data(), int(_lBlock.size()), iPath, _Origin, History);
		if (Result != CWObject_Engine_Path::PATHBLOCK_LOADED)
		{
			if (History.IsValid())
				__builtin_trap();
			continue;
		}
		try
		{
			Evaluate(History);
		}
		catch (CCException&)
		{
		}
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	CMat4Dfp32 Unit;
	Unit.Unit();
	CMat4Dfp32 Turned;
	Turned.Unit();
	Turned.k[0][0] = 0.0f;
	Turned.k[0][1] = 1.0f;
	Turned.k[1][0] = -1.0f;
	Turned.k[1][1] = 0.0f;
	Turned.k[3][0] = 100.0f;

	// The bytes as the whole block, in a buffer of exactly their size.
	const std::vector<uint8> lBlock(_pData, _pData + _Size);
	LoadAndEvaluate(lBlock, Unit);

	// The bytes as the one entry of a block: format 1000, one path, its entry at 12.
	std::vector<uint8> lWrapped = {0xE8, 0x03, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0};
	const uint32 Len = uint32(_Size);
	for (int i = 0; i < 4; i++)
		lWrapped.push_back(uint8(Len >> (8 * i)));
	lWrapped.insert(lWrapped.end(), _pData, _pData + _Size);
	LoadAndEvaluate(lWrapped, Turned);
	return 0;
}
