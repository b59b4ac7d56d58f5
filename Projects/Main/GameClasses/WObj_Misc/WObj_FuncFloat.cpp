// The floating object: every server tick it moves to its starting placement plus a sum
// of sine waves, each a displacement along a world axis or a rotation about a world
// axis through its starting position. The waves use the engine's table sine, so that
// all floating objects of one period move in step with the game tick.
#include "WObj_Misc.h"

#include "Server/WServer.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Func_Float, CWObject_Model);

namespace
{
const char* g_lpWaveformTypes[] = {"X-Pos", "Y-Pos", "Z-Pos", "X-Axis", "Y-Axis", "Z-Axis", nullptr};
} // namespace

fp32 CWObject_Func_Float::TableSin(fp32 _x)
{
	fp32* pTable = nullptr;
	MFloat_GetSineTable(pTable);
	const fp64 Steps = std::nearbyint(fp64(_x) * 10430.37835047045337);
	// Far outside any angle a map gives: the phase wraps the same way, kept defined.
	const int64 k = std::isfinite(Steps) ? (int64(std::fmod(Steps, 65536.0)) & 0xFFFF) : 0;
	const int i = int(k >> 8), f = int(k & 255);
	return pTable[i] + (pTable[(i + 1) & 255] - pTable[i]) * fp32(f) / 256.0f;
}

CWObject_Func_Float::CWObject_Func_Float() { m_BaseMat.Unit(); }

void CWObject_Func_Float::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name.Left(8) != "WAVEFORM")
	{
		CWObject_Model::OnEvalKey(_pKey);
		return;
	}
	CStr Value = _pKey->GetThisValue();
	CWaveform Wave;
	Wave.m_Type = Value.GetStrSep(" ").TranslateInt(g_lpWaveformTypes);
	const fp64 Amplitude = Value.GetStrSep(" ").Val_fp8();
	const fp64 Period = Value.GetStrSep(" ").Val_fp8();
	// A wave of no period (or one that is no number) would move the object to a matrix
	// of not-a-numbers.
	if (!(std::fabs(Period) > 0.0) || !std::isfinite(Period) || !std::isfinite(Amplitude))
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWObject_Func_Float) %s has no usable period, ignored.", Name.Str()));
		return;
	}
	Wave.m_Amplitude = fp32(Amplitude);
	Wave.m_PeriodScale = fp32(Period * 3.1830988144060384);
	m_lWaveforms.Add(Wave);
}

void CWObject_Func_Float::OnInitInstance(int _Param0, int _Param1)
{
	CWObject_Model::OnInitInstance(_Param0, _Param1);
	m_BaseMat = m_Pos;
}

CMat4Dfp32 CWObject_Func_Float::FloatMatrix(fp32 _t) const
{
	CMat4Dfp32 M = m_BaseMat;
	const CVec3Dfp32 p = m_BaseMat.GetRow(3);
	for (int i = 0; i < m_lWaveforms.Len(); i++)
	{
		const CWaveform& Wave = m_lWaveforms[i];
		if (Wave.m_Type < 0 || Wave.m_Type > 5)
			continue;
		const fp32 w = TableSin(_t / Wave.m_PeriodScale) * Wave.m_Amplitude;
		if (Wave.m_Type < 3)
		{
			M.k[3][Wave.m_Type] += w;
			continue;
		}
		// M x T(-p) x R x T(p): a turn about the world axis through the start.
		CMat4Dfp32 R;
		R.Unit();
		CVec3Dfp32 Axis(0.0f, 0.0f, 0.0f);
		Axis[Wave.m_Type - 3] = 1.0f;
		CAxisRotfp32(Axis, w / 360.0f).CreateMatrix(R);
		CMat4Dfp32 T0, T1, A, B;
		T0.Unit();
		T0.SetRow(3, -p);
		T1.Unit();
		T1.SetRow(3, p);
		M.Multiply(T0, A);
		A.Multiply(R, B);
		B.Multiply(T1, M);
	}
	return M;
}

void CWObject_Func_Float::OnRefresh()
{
	const CMat4Dfp32 M = FloatMatrix(m_CreationGameTick);
	if (m_pWServer)
		m_pWServer->Object_MoveTo(m_iObject, M);
	m_CreationGameTick += 1.0f;
}
