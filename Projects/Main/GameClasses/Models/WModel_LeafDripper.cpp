// The leaf dripper model.
#include "WModel_LeafDripper.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Str.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// Rebuilds every leaf in each frame from the time and table randoms, storing nothing per leaf.
// Render unpacks the area, finds the current release number and, for each drip point, walks back
// through the releases that may still be alive. AddLeaf derives path and tumble from the release's
// own random index through LeafPhase and Wind, and AddLeafQuad appends to vertex arrays that
// Render submits as one batch. The draws from m_iRand must keep their order, or leaves get other
// paths.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
fp32 Clamp11(fp32 _x) { return (_x < -1.0f) ? -1.0f : ((_x > 1.0f) ? 1.0f : _x); }

// The table's period in phase units: 1024 entries of 256 steps.
const fp64 g_WindPeriod = 262144.0;
} // namespace

CXR_Model_LeafDripper::CXR_Model_LeafDripper()
	: m_iSurface(0), m_AreaX(0), m_AreaY(0), m_Height(0), m_nDripPoints(0), m_DripProbability(0), m_ReleasePeriod(0.5f),
	  m_Life(7.0f), m_HangTime(2.0f), m_RestTime(5.0f), m_FadeInRate(0.5f), m_FadeOutRate(0.2f), m_LeafLength(10.0f),
	  m_LeafWidth(10.0f), m_LeafFold(2.5f), m_StartSpread(50.0f), m_LandingSpread(50.0f), m_SwayAmplitude(30.0f),
	  m_TumbleBlend(2.0f), m_nLeaves(0), m_iRelease(0), m_nLeavesPerPoint(0), m_Time(0), m_iRand(0), m_Seed(0),
	  m_nVertices(0), m_nIndices(0), m_pV(nullptr), m_pTV(nullptr), m_pCol(nullptr), m_piPrim(nullptr),
	  m_WindPhaseSpread(50.0f)
{
	m_WindFreq[0] = m_WindFreq[1] = 0.1f;
	// A flat table makes Wind answer 0.5, which is no sway, until OnCreate fills it.
	for (fp32& w : m_lWindTable)
		w = 0.5f;
}

void CXR_Model_LeafDripper::OnCreate(const char* _pParam)
{
	m_iSurface = GetSurfaceID((_pParam && _pParam[0]) ? _pParam : "Leaf01");
	for (int i = 0; i < WINDTABLESIZE; i++)
	{
		const fp32 x = fp32(i) / 1024.0f;
		// The three factors are 6, 14 and 26 times pi, so the sines make 3, 7 and 13 whole cycles
		// over the table and its end joins its start without a jump.
		const fp32 s1 = Clamp11(std::sin(x * 18.849556f));
		const fp32 s2 = Clamp11(std::sin((x + 0.3f) * 43.9823f));
		const fp32 s3 = Clamp11(std::sin((x + 0.7f) * 81.68141f));
		// The weights add up to 0.875 and 1.1428572 is its inverse, which brings the sum to -1..1
		// before it is moved to 0..1.
		m_lWindTable[i] = ((s1 * 0.5f + s2 * 0.25f + s3 * 0.125f) * 1.1428572f + 1.0f) * 0.5f;
	}
}

fp32 CXR_Model_LeafDripper::Wind(fp32 _Frequency)
{
	const fp32 r = MFloat_GetRand(m_iRand++);
	// The random shifts the time by up to m_WindPhaseSpread, so leaves sway out of step. At
	// frequency 0.1 a second advances the phase by about 26086 of 262144, a cycle of roughly ten
	// seconds.
	fp64 Phase = std::round((fp64(r) * m_WindPhaseSpread + fp64(m_Time)) * fp64(_Frequency) * 260865.0);
	Phase = std::isfinite(Phase) ? std::fmod(Phase, g_WindPeriod) : 0.0;
	// fmod keeps the sign of its input, so a negative phase is lifted into the period.
	if (Phase < 0.0)
		Phase += g_WindPeriod;
	const int32 p = int32(Phase) & 0x3ffff;
	// The upper ten bits pick the entry and the low eight blend towards the next, the last entry
	// blending into the first.
	const int e = (p >> 8) & 1023;
	const fp32 a = m_lWindTable[e], b = m_lWindTable[(e + 1) & 1023];
	return a + (b - a) * fp32(p & 255) / 255.0f;
}

void CXR_Model_LeafDripper::AddLeafQuad(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, fp32 _Alpha)
{
	m_nLeaves++;
	if (m_nVertices + 4 > MAXVERTICES || m_nIndices + 6 > MAXINDICES)
		return;
	CMat4Dfp32 R;
	R.Unit();
	_Rot.CreateMatrix3x3(R);
	const CVec3Dfp32 U = R.GetRow(0) * m_LeafLength;
	const CVec3Dfp32 V = R.GetRow(1) * m_LeafWidth;
	const CVec3Dfp32 N = R.GetRow(2) * m_LeafFold;
	const fp32 a = std::round(Clamp01(_Alpha) * 255.0f);
	const CPixel32 Col(0x00FFFFFFu | (uint32(a) << 24));
	const int b = m_nVertices;
	// Vertices 0 and 3 are the two ends of the leaf; 1 and 2 are its sides, raised by N to make
	// the fold.
	m_pV[b + 0] = _Pos - U * 0.5f;
	m_pV[b + 1] = _Pos + V * 0.5f + N;
	m_pV[b + 2] = _Pos - V * 0.5f + N;
	m_pV[b + 3] = _Pos + U * 0.5f;
	m_pTV[b + 0] = CVec2Dfp32(0, 0);
	m_pTV[b + 1] = CVec2Dfp32(1, 0);
	m_pTV[b + 2] = CVec2Dfp32(0, 1);
	m_pTV[b + 3] = CVec2Dfp32(1, 1);
	for (int i = 0; i < 4; i++)
		m_pCol[b + i] = Col;
	// Both triangles share the edge from 0 to 3, so the leaf folds along its length.
	const uint16 lTri[6] = {0, 1, 3, 0, 3, 2};
	for (int i = 0; i < 6; i++)
		m_piPrim[m_nIndices + i] = uint16(b + lTri[i]);
	m_nVertices += 4;
	m_nIndices += 6;
}

void CXR_Model_LeafDripper::LeafPhase(fp32 _Age, fp32& _p, fp32& _A) const
{
	const fp32 F = m_Life, a = _Age;
	if (a < m_HangTime)
	{
		_p = 0.0f;
		_A = Clamp01(a * m_FadeInRate);
	}
	else if (F - a < m_RestTime)
	{
		_p = 1.0f;
		_A = Clamp01((F - a) * m_FadeOutRate);
	}
	else
	{
		// The fall takes what hanging and resting leave of the life. A height of 70 gives a life
		// of 9, so the leaf falls from age 2 to 4 and is half way down at age 3.
		_p = (a - m_HangTime) / (F - m_HangTime - m_RestTime);
		_A = 1.0f;
	}
}

void CXR_Model_LeafDripper::AddLeaf(const CVec3Dfp32& _d, fp32 _Age, int32 _iRand)
{
	// Restarting at the release's own index gives the leaf the same draws in each frame of its
	// life.
	m_iRand = _iRand;
	auto Rand = [this]() { return MFloat_GetRand(m_iRand++); };
	CVec3Dfp32 Landing, Start;
	Landing.x = _d.x + (Rand() - 0.5f) * m_LandingSpread;
	Landing.y = _d.y + (Rand() - 0.5f) * m_LandingSpread;
	Landing.z = _d.z - m_Height;
	Start.x = _d.x + (Rand() - 0.5f) * m_StartSpread;
	Start.y = _d.y + (Rand() - 0.5f) * m_StartSpread;
	Start.z = _d.z;

	fp32 p, A;
	LeafPhase(_Age, p, A);
	CVec3Dfp32 Pos = Start + (Landing - Start) * p;
	// The sine is 0 at both ends of the fall, so a leaf neither sways while hanging nor on the
	// ground. The factor 4 with the cap brings full sway after about 8 percent of the fall.
	const fp32 s = std::min(std::sin(p * fp32(M_PI)) * A * 4.0f, 1.0f);
	const fp32 b = m_TumbleBlend * s;
	// Each draw has its own statement because the order in which function arguments are evaluated
	// is not fixed.
	const fp32 w1 = Wind(m_WindFreq[0]) - 0.5f;
	const fp32 w2 = Wind(m_WindFreq[0]) - 0.5f;
	const fp32 w3 = Wind(m_WindFreq[1]) - 0.5f;
	const fp32 w4 = Wind(m_WindFreq[1]) - 0.5f;
	Pos += CVec3Dfp32(w1, w2, w3) * (s * m_SwayAmplitude);
	const fp32 r1 = Rand(), r2 = Rand(), r3 = Rand(), r4 = Rand();
	CQuatfp32 Q(r1 * (1.0f - b) + w3 * b, r2 * (1.0f - b) + w4 * b, r3 * (1.0f - b) + w1 * b,
		r4 * (1.0f - b) + w2 * b + 1.0f);
	// The blend of the two orientations is not of unit length, which the matrix built from it
	// needs.
	Q.Normalize();
	AddLeafQuad(Pos, Q, A);
}

void CXR_Model_LeafDripper::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_LeafDripper::Render", "XR_ENGINE");
	m_nLeaves = m_nVertices = m_nIndices = 0;
	if (!_pAnimState || !m_pVBM)
		return;
	const uint32 Area = uint32(_pAnimState->m_Data[3]);
	m_AreaX = fp32((Area >> 21) & 0x7ff);
	m_AreaY = fp32((Area >> 10) & 0x7ff);
	m_Height = fp32(Area & 0x3ff);
	// One drip point per 4096 square units, a 64 by 64 patch: an area of 256 by 128 gets 8.
	m_nDripPoints = int32(m_AreaX * m_AreaY / 4096.0f);
	m_DripProbability = _pAnimState->m_AnimAttr0 * (1.0f / 255.0f);
	m_ReleasePeriod = 0.5f;
	m_Life = m_Height * 0.028571429f + 7.0f;
	m_HangTime = 2.0f;
	m_RestTime = 5.0f;
	m_FadeInRate = 0.5f;
	m_FadeOutRate = 0.2f;
	m_LeafLength = m_LeafWidth = 10.0f;
	m_LeafFold = 2.5f;
	m_StartSpread = m_LandingSpread = 50.0f;
	m_SwayAmplitude = 30.0f;
	m_TumbleBlend = 2.0f;
	m_Time = _pAnimState->m_AnimTime0;
	// A time without a release number (not a number, or beyond the int32 range of
	// half seconds) has no leaves to place.
	const fp32 Releases = m_Time / m_ReleasePeriod;
	if (!(Releases >= 0.0f && Releases < 2.0e9f))
		return;
	m_iRelease = int32(Releases);
	// Two releases a second over the life, plus the one just begun: a life of 9 gives 19. A
	// release already past its life gets alpha 0 from LeafPhase.
	m_nLeavesPerPoint = int32(2.0f * m_Life) + 1;
	m_Seed = m_iRand = _pAnimState->m_Anim0;
	m_WindFreq[0] = m_WindFreq[1] = 0.1f;
	m_BoundRadius = std::max(m_AreaX, m_AreaY) + m_Height;

	m_pV = m_pVBM->Alloc_V3(MAXVERTICES);
	m_pTV = m_pVBM->Alloc_V2(MAXVERTICES);
	m_pCol = m_pVBM->Alloc_CPixel32(MAXVERTICES);
	m_piPrim = m_pVBM->Alloc_Int16(MAXINDICES);
	CMat4Dfp32* pMatrix = m_pVBM->Alloc_M4(_VMat);
	if (!m_pV || !m_pTV || !m_pCol || !m_piPrim || !pMatrix)
		return;
	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return;

	for (int32 i = 0; i < m_nDripPoints; i++)
	{
		int32 k = m_Seed + i * m_nLeavesPerPoint;
		CVec3Dfp32 d((MFloat_GetRand(k) - 0.5f) * m_AreaX, (MFloat_GetRand(k + 1) - 0.5f) * m_AreaY, 0.0f);
		k += 2;
		// The point is moved to world space before AddLeaf subtracts the height, so leaves fall
		// along world z even when the object is tilted.
		d *= _WMat;
		for (int32 j = 0; j < m_nLeavesPerPoint; j++)
		{
			// The index follows the release, not the loop position. Release 10 is j = 0 now and j
			// = 1 half a second later, and both give k + 10, so the leaf keeps its path.
			const int32 e = k + m_iRelease - j;
			// Age is the time since the release. At time 5.2 the current release is 10, and j = 1
			// began at 4.5, giving 0.7.
			if (MFloat_GetRand(e) < m_DripProbability)
				AddLeaf(d, m_Time - fp32(m_iRelease - j) * m_ReleasePeriod, e);
		}
	}

	// An area without drip points, or leaves all refused, leaves nothing to submit.
	if (!m_nVertices)
		return;
	// The vertices are in world space, so the view matrix alone is the transform.
	pVB->m_pTransform[0] = pMatrix;
	pVB->m_nV = uint16(m_nVertices);
	pVB->m_pV = m_pV;
	pVB->m_pTV[0] = &m_pTV[0].k[0];
	pVB->m_nTVComp[0] = 2;
	pVB->m_pCol = m_pCol;
	pVB->Render_IndexedTriangles(m_piPrim, m_nIndices / 3);
	pVB->m_pAttrib->Attrib_Disable(0x800);
	Render_Surface(m_iSurface, pVB, m_Time, 0x300);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_LeafDripper, CReferenceCount);
