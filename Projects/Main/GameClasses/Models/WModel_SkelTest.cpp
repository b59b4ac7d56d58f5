// The skeleton test model.
#include "WModel_SkelTest.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Raster/MWireContainer.h"
#include "XRAnimState.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Reads effect keys into a parameter block and turns an animation state into a clock, an age, a
// fade and a colour for one render. OnCreate fills m_Test; Render then calls Init, which reads
// m_Test and writes its results into a static context, and draws from that context if the builder
// holds geometry. The context is shared by all instances of the model, so its contents hold only
// until the next Init. The text helpers at the top serve the joint-group table that Init rebuilds.
const char* const g_lSkelTestFlagNames[] = {"ioc", "wlc", "cc", nullptr};
const char g_DefaultJointGroups[] = "2#1 2#2 5#4096 5#16384";

// The negated comparison also catches not-a-number, which gives 0.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }

bool IsWhite(char _c) { return _c == ' ' || _c == '\t' || _c == '\r' || _c == '\n'; }

// The characters [_pBegin, _pEnd) trimmed into _pOut (at most _Size - 1 of them).
void TrimInto(const char* _pBegin, const char* _pEnd, char* _pOut, size_t _Size)
{
	while (_pBegin < _pEnd && IsWhite(*_pBegin))
		_pBegin++;
	// Stops at _pBegin, so text made of blanks alone ends with a length of 0 and an empty string.
	while (_pEnd > _pBegin && IsWhite(_pEnd[-1]))
		_pEnd--;
	size_t n = size_t(_pEnd - _pBegin);
	// _Size must be at least 1: the subtraction is unsigned and would wrap at 0.
	if (n > _Size - 1)
		n = _Size - 1;
	std::memcpy(_pOut, _pBegin, n);
	_pOut[n] = 0;
}

// Decimal, "0x" hexadecimal or octal with a leading 0; what does not read is 0. The
// value keeps its low 32 bits.
long long ReadInt(const char* _pText)
{
	if (!*_pText)
		return 0;
	// strtoll sets errno on a range error but does not clear it on success, so an old ERANGE would
	// turn a good value into 0.
	errno = 0;
	const long long v = std::strtoll(_pText, nullptr, 0);
	if (errno == ERANGE)
		return 0;
	// "0xffffffff" becomes -1 here, and the mask's cast back to uint32 restores all 32 bits;
	// "4294967297" keeps 1.
	return (long long)int32(uint32((unsigned long long)v));
}
} // namespace

// Works in fixed buffers: the test model reads its table at every render.
void SkelJoint_ParseToken(const char* _pToken, int& _Lo, int& _Hi, uint32& _Mask)
{
	enum
	{
		MAXTOKEN = 256,
	};
	// The parts start empty, so one that the token lacks falls through to its default at the end.
	char Tok[MAXTOKEN], Lo[MAXTOKEN] = "", Hi[MAXTOKEN] = "", Mask[MAXTOKEN] = "";
	const char* pIn = _pToken ? _pToken : "";
	TrimInto(pIn, pIn + std::strlen(pIn), Tok, sizeof(Tok));
	const char* pEnd = Tok + std::strlen(Tok);
	// The dash is looked for before the hash. A token such as "-5" therefore has an empty low part
	// and reads as 0 to 5, not as minus five.
	const char* pDash = std::strchr(Tok, '-');
	if (pDash)
	{
		TrimInto(Tok, pDash, Lo, sizeof(Lo));
		const char* pHash = std::strchr(pDash + 1, '#');
		if (pHash)
		{
			TrimInto(pDash + 1, pHash, Hi, sizeof(Hi));
			TrimInto(pHash + 1, pEnd, Mask, sizeof(Mask));
		}
		else
			TrimInto(pDash + 1, pEnd, Hi, sizeof(Hi));
	}
	else
	{
		const char* pHash = std::strchr(Tok, '#');
		if (pHash)
		{
			TrimInto(Tok, pHash, Lo, sizeof(Lo));
			TrimInto(pHash + 1, pEnd, Mask, sizeof(Mask));
		}
		else
			TrimInto(Tok, pEnd, Lo, sizeof(Lo));
	}
	// "2#1" ends as low 2, high 255, mask 1; "2-4" as 2, 4 and all mask bits.
	_Lo = *Lo ? int(ReadInt(Lo)) : 0;
	_Hi = *Hi ? int(ReadInt(Hi)) : 255;
	_Mask = *Mask ? uint32(ReadInt(Mask)) : 0xffffffffu;
}

// ---------------------------------------------------------------------------------
// CSkelTestParams
// ---------------------------------------------------------------------------------
CSkelTestParams::CSkelTestParams() { SetDefaults(nullptr); }

void CSkelTestParams::SetDefaults(CXR_Model_Custom* _pModel)
{
	m_UserFlags = 0;
	m_Flags = 0;
	// Without a model there is no surface lookup. The constructor passes null, so the id stays 0
	// until OnCreate calls again with the model.
	m_iSurface = int16(_pModel ? _pModel->GetSurfaceID("FireSwordTrail") : 0);
	m_TimeOffset = 0.0f;
	m_TimeScale = 1.0f;
	m_Duration = 0.0f;
	m_FadeIn = 0.0f;
	m_FadeOut = 0.0f;
	std::memset(m_JointGroups, 0, sizeof(m_JointGroups));
	// The copy leaves out the last byte, which the memset has cleared, so the text is terminated
	// whatever its length.
	std::strncpy(m_JointGroups, g_DefaultJointGroups, sizeof(m_JointGroups) - 1);
}

bool CSkelTestParams::EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel)
{
	// The chain stops at the first reader that returns true; false means that none of the seven
	// took the key. The cast drops const, so the flag reader must not write to the name table.
	return Params_ReadKey("FL", _Value, _Name, &m_UserFlags, PARAMS_FLAGS, const_cast<char**>(g_lSkelTestFlagNames)) ||
		Params_ReadKey("SU", _Value, _Name, &m_iSurface, PARAMS_SURFACE, _pModel) ||
		Params_ReadKey("TO", _Value, _Name, &m_TimeOffset, PARAMS_FP32) ||
		Params_ReadKey("TS", _Value, _Name, &m_TimeScale, PARAMS_FP32) ||
		Params_ReadKey("DU", _Value, _Name, &m_Duration, PARAMS_FP32) ||
		Params_ReadKey("FI", _Value, _Name, &m_FadeIn, PARAMS_FP32) ||
		Params_ReadKey("FO", _Value, _Name, &m_FadeOut, PARAMS_FP32);
}

void CSkelTestParams::Finalize(CXR_Model_Custom*)
{
	// Init tests bit 0x1 to decide whether to work out a fade. It depends on the fade times, so
	// this must run after the keys are read.
	uint32 F = 0x2 | 0x8;
	if (m_FadeIn > 0.0f || m_FadeOut > 0.0f)
		F |= 0x1;
	m_Flags = F;
}

// ---------------------------------------------------------------------------------
// CSkelTestContext
// ---------------------------------------------------------------------------------
CSkelTestContext::CSkelTestContext()
	: m_Time(0.0f), m_EndTime(0.0f), m_Age(0.0f), m_Fade(1.0f), m_Color(1, 1, 1, 1), m_nGroups(0), m_nJoints(0),
	  m_pWires(nullptr)
{
	for (CVec3Dfp32& r : m_lRows)
		r = CVec3Dfp32(0, 0, 0);
	std::memset(m_lGroups, 0, sizeof(m_lGroups));
	m_VBBuilder.Clear();
}

CSkelTestContext& CSkelTestContext::Get()
{
	// Built on the first call and kept until the program ends.
	static CSkelTestContext s_Context;
	return s_Context;
}

void CSkelTestContext::BuildGroups(const char* _pText)
{
	// Cleared before the text is looked at, so null or blank text leaves an empty table.
	m_nGroups = 0;
	char Text[256];
	const char* pIn = _pText ? _pText : "";
	TrimInto(pIn, pIn + std::strlen(pIn), Text, sizeof(Text));
	if (!*Text)
		return;
	char Tok[256];
	const char* pStart = Text;
	while (m_nGroups < MAXGROUPS)
	{
		// Only a space separates tokens. Two spaces in a row enclose an empty token, which still
		// takes an entry: depths 1 to 255 with all mask bits.
		const char* pBlank = std::strchr(pStart, ' ');
		const char* pEnd = pBlank ? pBlank : pStart + std::strlen(pStart);
		size_t n = size_t(pEnd - pStart);
		if (n > sizeof(Tok) - 1)
			n = sizeof(Tok) - 1;
		std::memcpy(Tok, pStart, n);
		Tok[n] = 0;
		int Lo, Hi;
		uint32 Mask;
		SkelJoint_ParseToken(Tok, Lo, Hi, Mask);
		CSkelJointGroup& G = m_lGroups[m_nGroups++];
		// Depths are stored as bytes. The default token "5#4096" gives 6 to 255 with mask 4096.
		G.m_LoDepth = uint8(Lo + 1);
		G.m_HiDepth = uint8(Hi);
		G.m_Mask = Mask;
		if (!pBlank)
			break;
		pStart = pBlank + 1;
	}
}

// ---------------------------------------------------------------------------------
// CXR_Model_SkelTest
// ---------------------------------------------------------------------------------
int CXR_Model_SkelTest::GetParam(int _Param)
{
	if (_Param != 12)
		return 0;
	// The key is outside data: the product is limited to the integers before it is
	// truncated.
	const fp32 v = m_Test.m_FadeOut * 65535.0f;
	if (!(v == v))
		return 0;
	// INT_MAX rounds up to 2147483648 as a float, so the test must be "at least" to keep that
	// value away from the conversion.
	if (v >= fp32(INT_MAX))
		return INT_MAX;
	if (v <= fp32(INT_MIN))
		return INT_MIN;
	// A fade-out of 0.5 gives 32767.5 and so 32767.
	return int(v);
}

void CXR_Model_SkelTest::OnEvalKey(const CRegistry* _pReg)
{
	// The result is dropped, so a key the block does not know is ignored.
	m_Test.EvalKey(_pReg->GetThisName(), _pReg->GetThisValue(), this);
}

void CXR_Model_SkelTest::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	// Defaults come first because they would overwrite the keys.
	m_Test.SetDefaults(this);
	ParseKeys(_pParam);
	m_Test.Finalize(this);
}

bool CXR_Model_SkelTest::Init(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32&)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelTest::Init", "XR_ENGINE");
	CSkelTestContext& C = CSkelTestContext::Get();
	const CSkelTestParams& P = m_Test;
	// Nothing of this render is prepared until the steps below reach it.
	C.m_nGroups = 0;
	if (!_pAnimState)
		return false;

	// The offset is added before scaling: offset 1, time 2 and scale 0.5 give 1.5.
	const fp32 t = (P.m_TimeOffset + _pAnimState->m_AnimTime0) * P.m_TimeScale;
	const fp32 E = _pAnimState->m_AnimTime1;
	C.m_Time = t;
	C.m_EndTime = E;
	// An end time or duration of 0 sets no limit. The finite test comes first because not-a-number
	// would pass both comparisons.
	if (!std::isfinite(t) || (E > 0.0f && t > E) || (P.m_Duration > 0.0f && t > P.m_Duration))
		return false;
	C.m_Age = (P.m_Duration > 0.0f) ? Clamp01(t / P.m_Duration) : 0.0f;
	C.m_Fade = 1.0f;
	if (P.m_Flags & 0x1)
	{
		// A fade time of 0 means no fade on that side.
		const fp32 fi = (P.m_FadeIn > 0.0f) ? Clamp01(t / P.m_FadeIn) : 1.0f;
		// Fade towards the limit _x; a limit of 0 leaves it at 1.
		auto fo = [&](fp32 _x) { return (_x > 0.0f && P.m_FadeOut > 0.0f) ? Clamp01((_x - t) / P.m_FadeOut) : 1.0f; };
		const fp32 a = fo(P.m_Duration), b = fo(E);
		// The fade-in enters both factors. With fade-in 2, t 1 and no limits, fi is 0.5 and the
		// result is 0.5 * 0.5 = 0.25.
		C.m_Fade = ((fi < a) ? fi : a) * ((fi < b) ? fi : b);
	}

	// Packed as alpha, red, green, blue from the top byte down: 0x80FF0000 is full red with alpha
	// 128 / 255.
	const uint32 Col = uint32(_pAnimState->m_Data[0]);
	C.m_Color = CVec4Dfp32(fp32((Col >> 16) & 0xff) / 255.0f, fp32((Col >> 8) & 0xff) / 255.0f, fp32(Col & 0xff) / 255.0f,
		fp32(Col >> 24) / 255.0f);
	for (int i = 0; i < 4; i++)
		C.m_lRows[i] = _WMat.GetRow(i);
	C.BuildGroups(P.m_JointGroups);
	// On failure the surface renderer and wire pointer still hold what an earlier render gave
	// them, so the caller must heed the false.
	if (!C.m_VBBuilder.Create(this, m_pVBM, 15 * C.m_nJoints, 5 * C.m_nJoints, MODELVB_COLORS | MODELVB_TEXCOORDS))
		return false;
	C.m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, P.m_iSurface);
	// The cast gives null if the registered object is of another type.
	C.m_pWires = dynamic_cast<CWireContainer*>(
		MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER").Get());
	return true;
}

void CXR_Model_SkelTest::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelTest::Render", "XR_ENGINE");
	if (!Init(_pAnimState, _WMat, _VMat))
		return;
	CSkelTestContext& C = CSkelTestContext::Get();
	// Geometry has to be added between Init and this test to be drawn.
	if (C.m_VBBuilder.m_nVertices > 0 && C.m_VBBuilder.m_nTriangles > 0)
	{
		C.m_VBBuilder.Finalize(_VMat);
		C.m_SurfaceRender.Render(C.m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_SkelTest, CReferenceCount);
