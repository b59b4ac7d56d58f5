// The wire path model.
#include "WModel_WirePath.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Str.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MWireContainer.h"
#include "WObj_PosHistory.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// A zero vector comes back as zero instead of being divided by its length, so in AddRing two rings
// at the same point shrink to their centre rather than give NaN positions.
CVec3Dfp32 SafeNormal(const CVec3Dfp32& _v)
{
	const fp32 l = _v.Length();
	return (l > 0.0f) ? _v * (1.0f / l) : CVec3Dfp32(0, 0, 0);
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return CVec3Dfp32(_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x);
}
} // namespace

CXR_Model_WirePath::CXR_Model_WirePath()
	: m_Time(0), m_Duration(0), m_Progress(0), m_iSurface(0), m_Radius(1.0f), m_UScale(1.0f), m_VScale(1.0f),
	  m_nSides(3), m_nSegmentsPerKey(4), m_pPath(nullptr), m_nRings(0), m_RingsAdded(0), m_pWireContainer(nullptr),
	  m_bSizeWarned(false)
{
	m_lSeed[0] = m_lSeed[1] = 0;
	m_PrevRing.Unit();
	m_VBBuilder.Clear();
}

void CXR_Model_WirePath::OnCreate(const char* _pParam)
{
	CStr Text(_pParam ? _pParam : "");
	CStr Surface;
	fp64 Radius = 0.0;
	int SegmentsPerKey = 0, Sides = 0, UDiv = 0, VDiv = 0;
	if (Text.Len())
	{
		// Each call takes the next field off the front of Text, so these calls must stay in the
		// order of the creation text.
		Surface = Text.GetStrSep(",");
		Radius = Text.GetFloatSep(",");
		SegmentsPerKey = Text.GetIntSep(",");
		Sides = Text.GetIntSep(",");
		UDiv = Text.GetIntSep(",");
		VDiv = Text.GetIntSep(",");
	}
	m_iSurface = GetSurfaceID(Surface.Len() ? Surface.Str() : "FuseWire");
	// The limit keeps the narrowing to fp32 finite. A negative radius passes, as do negative
	// counts below, which Init turns away.
	m_Radius = (Radius == 0.0 || !std::isfinite(Radius) || std::fabs(Radius) > 1.0e30) ? 1.0f : fp32(Radius);
	m_nSegmentsPerKey = (SegmentsPerKey == 0) ? 4 : SegmentsPerKey;
	m_nSides = (Sides == 0) ? 3 : Sides;
	// A divisor of 4 gives a scale of 0.25, so a quarter of the texture's u range goes once around
	// the tube.
	m_UScale = 1.0f / fp32(UDiv ? UDiv : 1);
	m_VScale = 1.0f / fp32(VDiv ? VDiv : 1);
}

int CXR_Model_WirePath::GetParam(int _Param)
{
	return (_Param == 8) ? 1 : CXR_Model_Custom::GetParam(_Param);
}

bool CXR_Model_WirePath::Init(const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState)
		return false;
	m_Time = _pAnimState->m_AnimTime0;
	m_BoundRadius = 100.0f;
	m_lSeed[0] = m_lSeed[1] = _pAnimState->m_Anim0;
	// The slot may hold anything: only an engine path is read.
	m_pPath = _pAnimState->m_pspClientData ? dynamic_cast<CWO_PosHistory*>(_pAnimState->m_pspClientData->Get()) : nullptr;
	if (!m_pPath || !m_pPath->IsValid())
		return false;
	const CWO_PosHistory::CSequence& Seq = m_pPath->GetSequence(0);
	m_Duration = Seq.GetDuration();
	// Counted in 64 bits so that large creation values reach the size check below without
	// overflowing.
	const int64 nRings = int64(Seq.GetNumKeyframes()) * m_nSegmentsPerKey;
	// A path of no length or of one ring has no tube (and the ring spacing divides by
	// both), and sides below one have no ring.
	if (!(m_Duration > 0.0f) || nRings < 2 || m_nSides < 1)
		return false;
	// Worst case, at time 0: Build adds nRings + 1 rings, each with one extra vertex to close the
	// seam. Ten keyframes with the defaults give 40 rings, 4 x 41 = 164 vertices and 240
	// triangles.
	const int64 nVertices = (int64(m_nSides) + 1) * (nRings + 1);
	const int64 nTriangles = 2 * nRings * int64(m_nSides);
	if (nVertices > 65535 || nTriangles > 65535)
	{
		if (!m_bSizeWarned)
			ConsoleWriteL(CStr("CXR_Model_WirePath: a tube of %d rings and %d sides needs %d vertices, more than the "
								"65535 a buffer holds; it is not drawn.",
				int(std::min<int64>(nRings, 0x7fffffff)), int(m_nSides), int(std::min<int64>(nVertices, 0x7fffffff))));
		m_bSizeWarned = true;
		return false;
	}
	m_nRings = int32(nRings);
	// Must come before Build, which takes its ring matrices from this cache.
	m_pPath->GenerateCache(fp32(m_nRings));
	m_Progress = m_Time / m_Duration;
	// Written as a negated test so that NaN fails too.
	if (!(m_Progress >= 0.0f && m_Progress <= 1.0f))
		return false;
	if (!m_VBBuilder.Create(this, m_pVBM, int(nVertices), int(nTriangles), MODELVB_COLORS | MODELVB_TEXCOORDS))
		return false;
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);
	TPtr<CReferenceCount> spWire = MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER");
	m_pWireContainer = dynamic_cast<CWireContainer*>(spWire.Get());
	return true;
}

// Only the position row of the matrix is used; the ring is turned by the direction from the
// previous centre to this one.
void CXR_Model_WirePath::AddRing(const CMat4Dfp32& _Mat)
{
	// The first ring has no direction yet, so it is only remembered; its vertices are written with
	// the second ring's.
	if (m_RingsAdded == 0.0f)
	{
		m_PrevRing = _Mat;
		m_RingsAdded = 1.0f;
		return;
	}
	const int k = int(m_RingsAdded);
	const int nSides = m_nSides;
	// Indices count from the next vertex to be added, so the triangles must go in before the
	// vertices. With 3 sides the first pair is 0, 1, 5 and 0, 5, 4; later calls start at -4, the
	// previous ring.
	const int h0 = (k == 1) ? 0 : -(nSides + 1);
	for (int i = 0; i < nSides; i++)
	{
		const int h = i + h0;
		m_VBBuilder.AddTriangle(h, h + 1, h + nSides + 2);
		m_VBBuilder.AddTriangle(h, h + nSides + 2, h + nSides + 1);
	}
	const CVec3Dfp32 P = m_PrevRing.GetRow(3), C = _Mat.GetRow(3);
	const CVec3Dfp32 D = C - P;
	const CVec3Dfp32 Side1 = SafeNormal(Cross(CVec3Dfp32(0, 0, 1), D));
	const CVec3Dfp32 Side2 = SafeNormal(Cross(Side1, D));
	auto Ring = [&](const CVec3Dfp32& _Centre, fp32 _v) {
		for (int i = 0; i <= nSides; i++)
		{
			const fp32 a = fp32(i) / fp32(nSides) * fp32(2.0 * M_PI);
			const CVec3Dfp32 Pos = _Centre + Side1 * (std::cos(a) * m_Radius) + Side2 * (std::sin(a) * m_Radius);
			m_VBBuilder.AddVertex(Pos.x, Pos.y, Pos.z, fp32(i) / fp32(nSides) * m_UScale, _v, CPixel32(0xFFFFFFFFu));
		}
	};
	if (k == 1)
		Ring(P, 0.0f);
	// v grows from 0 at the path's end, so the texture stays in place while the tube shortens from
	// the other side.
	Ring(C, fp32(k) / fp32(m_nRings - 1) * m_VScale);
	m_RingsAdded += 1.0f;
	m_PrevRing = _Mat;
}

bool CXR_Model_WirePath::Build()
{
	m_RingsAdded = 0.0f;
	const fp32 Step = m_Duration / fp32(m_nRings);
	CMat4Dfp32 M;
	for (int i = 0; i <= m_nRings; i++)
	{
		const fp32 t = m_Duration - fp32(i) * Step;
		// Stopping half a step early keeps the closing segment from becoming a sliver. With
		// duration 10, 5 rings and time 2.5, rings stand at 10, 8, 6 and 4, then at 2.5.
		if (!(t > m_Time + Step * 0.5f))
			break;
		if (m_pPath->GetCachedMatrix(0, t, M))
			AddRing(M);
	}
	if (m_RingsAdded >= 1.0f && m_pPath->GetCachedMatrix(0, m_Time, M))
		AddRing(M);
	return m_RingsAdded > 1.0f;
}

void CXR_Model_WirePath::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& /*_WMat*/, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_WirePath::Render", "XR_ENGINE");
	if (!Init(_pAnimState))
		return;
	if (Build() && m_VBBuilder.m_nVertices > 0 && m_VBBuilder.m_nTriangles > 0)
	{
		m_VBBuilder.Finalize(_VMat);
		m_SurfaceRender.Render(m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_WirePath, CReferenceCount);
