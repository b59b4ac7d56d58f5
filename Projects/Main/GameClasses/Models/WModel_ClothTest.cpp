// The cloth test model and its simulation.
#include "WModel_ClothTest.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRUtil.h"

#include <cmath>
#include <cstring>

// Builds a grid of points joined by springs, steps it once per draw and submits it as two vertex
// buffers, one lit for each side. RenderVB drives it all: it finds or makes the CClothContext in
// the animation state's slot, corrects it for the owner's motion, places the moving box, calls
// Simulate, then CalcNormals, and lights the result. Gravity and owner motion are converted into
// the owner's space before the step. CXR_Model_ClothTest::Create has to run first, because it
// makes the light state RenderVB uses.
CClothVertex::CClothVertex()
	: m_iFirstLink(0), m_nLinks(0), m_iFirstNeighbour(0), m_nNeighbours(0), m_Force(0, 0, 0), m_Velocity(0, 0, 0),
	  m_lUnused{0, 0, 0, 2.0f}
{
}

CClothContext::CClothContext()
	: m_Width(9), m_Height(24), m_BoxMin(0, 0, 0), m_BoxMax(0, 0, 0), m_GravityDir(0, 0, 1), m_bStarted(0)
{
	m_PrevOwner.Unit();
}

bool CClothContext::Create(const char* _pParam)
{
	MRTC_ProfileScope Scope("CClothContext::Create", "XR_ENGINE");
	ConsoleWrite(CStr("(CXR_Model_ClothTest::Create) Param: %s", _pParam ? _pParam : ""));
	const int W = m_Width = 9, H = m_Height = 24;
	const int n = W * H;
	m_lPositions.assign(n, CVec3Dfp32(0, 0, 0));
	m_lNormals.assign(n, CVec3Dfp32(0, 0, 1));
	m_lTexCoords.assign(n, CVec2Dfp32(0, 0));
	m_lVertices.assign(n, CClothVertex());
	m_lLinks.clear();
	// Room for all links in one allocation: the 9 x 24 grid makes 1493, within the 1664 reserved.
	m_lLinks.reserve(128 * 13);
	m_lNeighbours.clear();
	const fp32 Lh = 48.0f / fp32(W - 1), Lv = 128.0f / fp32(H - 1), Ld = std::sqrt(Lh * Lh + Lv * Lv);
	auto Link = [&](int _iOther, fp32 _Len) {
		CClothLink L;
		L.m_iOther = _iOther;
		L.m_RestLength = _Len;
		L.m_SpringLength = 2.0f * _Len;
		L.m_lUnused[0] = 0.1f;
		L.m_lUnused[1] = 0.025f;
		m_lLinks.push_back(L);
	};
	for (int c = 0; c < W; c++)
		for (int r = 0; r < H; r++)
		{
			const int i = r * W + c;
			const fp32 u = fp32(c) / fp32(W - 1), v = fp32(r) / fp32(H - 1);
			m_lPositions[i] = CVec3Dfp32((u - 0.5f) * 48.0f, 0.0f, 160.0f - (v - 0.5f) * 128.0f);
			m_lTexCoords[i] = CVec2Dfp32(u, 4.0f * v);
			CClothVertex& V = m_lVertices[i];
			V.m_iFirstLink = int32(m_lLinks.size());
			// Row 0 gets no links, and a zero m_nLinks is what AddForce and TransformFree test to
			// leave it out of gravity and of the owner correction. Links are one-way: row 0 pulls
			// on row 1, but not the reverse.
			if (r > 0)
			{
				Link(i - W, Lv);
				if (c < W - 1)
				{
					Link(i + 1, Lh);
					Link(i - W + 1, Ld);
					if (r < H - 1)
						Link(i + W + 1, Ld);
				}
				if (c > 0)
				{
					Link(i - 1, Lh);
					Link(i - W - 1, Ld);
					if (r < H - 1)
						Link(i + W - 1, Ld);
				}
				if (r < H - 1)
					Link(i + W, Lv);
			}
			V.m_nLinks = int32(m_lLinks.size()) - V.m_iFirstLink;
			V.m_iFirstNeighbour = int32(m_lNeighbours.size());
			// At an edge the clamp yields the vertex itself: ComputeForces skips such an entry,
			// and CalcNormals gets a one-sided difference. CalcNormals relies on this order of the
			// four.
			m_lNeighbours.push_back(r * W + std::max(c - 1, 0));
			m_lNeighbours.push_back(r * W + std::min(c + 1, W - 1));
			m_lNeighbours.push_back(std::max(r - 1, 0) * W + c);
			m_lNeighbours.push_back(std::min(r + 1, H - 1) * W + c);
			V.m_nNeighbours = 4;
		}

	m_lStrips.clear();
	// Each row adds 2 header words and 18 indices, so 23 rows give 460 words, well under (1020 -
	// 9) * 2 = 2022.
	const size_t MaxWords = size_t(1020 - W) * 2;
	for (int y = 0; y < H - 1 && m_lStrips.size() + 2 + 2 * W <= MaxWords; y++)
	{
		// The high byte equals the row's length in words, here 20, so a width above 126 would
		// overflow the 16 bits.
		m_lStrips.push_back(uint16((2 * W + 2) * 256 + 3));
		m_lStrips.push_back(uint16(2 * W));
		for (int x = 0; x < W; x++)
		{
			m_lStrips.push_back(uint16((y + 1) * W + x));
			m_lStrips.push_back(uint16(y * W + x));
		}
	}
	m_lStrips.push_back(0x0100);

	m_lPlanes.assign(1, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f));
	CalcNormals(m_lNormals);
	return true;
}

void CClothContext::ClearForces()
{
	for (CClothVertex& V : m_lVertices)
		V.m_Force = CVec3Dfp32(0, 0, 0);
}

void CClothContext::AddForce(const CVec3Dfp32& _Force)
{
	for (CClothVertex& V : m_lVertices)
		if (V.m_nLinks)
			V.m_Force += _Force;
}

void CClothContext::ComputeForces()
{
	const CVec3Dfp32 Centre = (m_BoxMin + m_BoxMax) * 0.5f;
	CBox3Dfp32 Box;
	Box.m_Min = m_BoxMin;
	Box.m_Max = m_BoxMax;
	const int n = int(m_lVertices.size());
	for (int i = 0; i < n; i++)
	{
		CClothVertex& V = m_lVertices[i];
		const CVec3Dfp32& P = m_lPositions[i];
		const CVec3Dfp32& N = m_lNormals[i];
		for (int l = 0; l < V.m_nLinks; l++)
		{
			const CClothLink& Link = m_lLinks[V.m_iFirstLink + l];
			CVec3Dfp32 d = m_lPositions[Link.m_iOther] - P;
			fp32 Len = d.Length();
			if (Len == 0.0f)
			{
				d = CVec3Dfp32(1, 0, 0);
				Len = 1.0f;
			}
			const fp32 L = Link.m_SpringLength;
			// The spring is slack between 0.9 L and L. For a side link L is 12: stretched to 15, k
			// = 3 / 15 * 1.5 = 0.3 and the pull is 15 * 0.09 = 1.35. At the built distance of 6 it
			// pushes with 6 * 0.08 = 0.48, so a new cloth starts by spreading.
			if (Len > L)
			{
				const fp32 k = (Len - L) / Len * 1.5f;
				V.m_Force += d * (k * k);
			}
			else if (Len < 0.9f * L)
				V.m_Force += d * ((0.9f * L - Len) / Len * -0.1f);
		}
		for (int k = 0; k < V.m_nNeighbours; k++)
		{
			const int j = m_lNeighbours[V.m_iFirstNeighbour + k];
			if (j == i)
				continue;
			// Bend resistance: c is the cosine between the normal and the way to the neighbour,
			// and the force follows the normal towards the neighbour's side. The fourth power
			// leaves slight bends nearly free: 0.1 gives 0.0004, 0.5 gives 0.25. Reversing N gives
			// the same force, which matters because RenderVB leaves m_lNormals negated.
			CVec3Dfp32 e = m_lPositions[j] - P;
			e.Normalize();
			const fp32 c = e.Dot(N);
			const fp32 c4 = c * c * c * c * 4.0f;
			V.m_Force += N * ((c < 0.0f) ? -c4 : c4);
		}
		if (Box.GetMinSqrDistance(P) < 0.001f)
		{
			int iAxis = 0;
			fp32 Best = -100000.0f;
			// Inside the box the three depths are zero or negative, and the largest marks the
			// nearest face, the shortest way out.
			for (int a = 0; a < 3; a++)
			{
				const fp32 Depth = (P.k[a] >= Centre.k[a]) ? P.k[a] - m_BoxMax.k[a] : m_BoxMin.k[a] - P.k[a];
				if (Depth > Best)
				{
					Best = Depth;
					iAxis = a;
				}
			}
			// The push grows with the square of the depth up to 12: 2 units deep gives 4 * 1.5 =
			// 6.
			fp32 Push = std::min(Best * Best, 8.0f) * 1.5f;
			if (P.k[iAxis] < Centre.k[iAxis])
				Push = -Push;
			V.m_Force.k[iAxis] += Push;
		}
	}
}

void CClothContext::Integrate()
{
	const int n = int(m_lVertices.size());
	for (int i = 0; i < n; i++)
	{
		CClothVertex& V = m_lVertices[i];
		// The force acts as a target velocity, approached by a tenth per call, which also damps
		// the motion. Under gravity alone the speed goes 0.05, 0.095 and on towards 0.5.
		V.m_Velocity += (V.m_Force - V.m_Velocity) * 0.1f;
		CVec3Dfp32& P = m_lPositions[i];
		P += V.m_Velocity;
		for (const CPlane3Dfp32& Plane : m_lPlanes)
		{
			// With a unit normal s is the signed distance, so subtracting n * s lands on the
			// plane: z = -3 becomes 0.
			const fp32 s = Plane.n.Dot(P) + Plane.d;
			if (s < 0.0f)
				P -= Plane.n * s;
		}
	}
}

void CClothContext::Simulate(fp64 _Time)
{
	ClearForces();
	// The last vertex, a bottom corner, is steered along a path by time. It is set before the
	// forces so that vertices linked to it react to the new place; Integrate still moves it
	// afterwards.
	if (!m_lPositions.empty())
		m_lPositions.back() = CVec3Dfp32(fp32(std::sin(3.0 * _Time) * 64.0), fp32(std::sin(2.0 * _Time) * 64.0 + 160.0), 192.0f);
	AddForce(m_GravityDir * -0.5f);
	ComputeForces();
	Integrate();
}

void CClothContext::CalcNormals(std::vector<CVec3Dfp32>& _lNormals) const
{
	const int n = int(m_lVertices.size());
	_lNormals.resize(n);
	for (int i = 0; i < n; i++)
	{
		const CClothVertex& V = m_lVertices[i];
		if (V.m_nNeighbours != 4)
		{
			_lNormals[i] = CVec3Dfp32(0, 0, 1);
			continue;
		}
		const int32* pN = &m_lNeighbours[V.m_iFirstNeighbour];
		const CVec3Dfp32 a = m_lPositions[pN[0]] - m_lPositions[pN[1]];
		const CVec3Dfp32 b = m_lPositions[pN[2]] - m_lPositions[pN[3]];
		CVec3Dfp32 Nrm;
		a.CrossProduct(b, Nrm);
		_lNormals[i] = Nrm.Normalize();
	}
}

void CClothContext::NegateNormals(const std::vector<CVec3Dfp32>& _lIn, std::vector<CVec3Dfp32>& _lOut)
{
	_lOut.resize(_lIn.size());
	for (size_t i = 0; i < _lIn.size(); i++)
		_lOut[i] = -_lIn[i];
}

void CClothContext::TransformFree(const CMat4Dfp32& _Mat)
{
	for (size_t i = 0; i < m_lVertices.size(); i++)
		if (m_lVertices[i].m_nLinks)
			m_lPositions[i].MultiplyMatrix(_Mat);
}

// ---------------------------------------------------------------------------------
// CXR_Model_ClothTest
// ---------------------------------------------------------------------------------
CXR_Model_ClothTest::CXR_Model_ClothTest() { m_BoundRadius = 128.0f; }

fp64 CXR_Model_ClothTest::ClockSeconds()
{
	const uint64 Freq = MRTC_GetSystemInfo().m_CPUFrequency64;
	return fp64(MRTC_SystemInfo::OS_Clock()) / fp64(Freq ? Freq : 1);
}

void CXR_Model_ClothTest::Create(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_ClothTest::Create", "XR_ENGINE");
	m_Params = _pParam;
	m_spLightState = new CXR_WorldLightState;
	m_spLightState->Create(256, 16, 32);
}

bool CXR_Model_ClothTest::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_ClothTest::RenderVB", "XR_ENGINE");
	if (!_pAnimState || !_pAnimState->m_pspClientData || !_pVB || !m_pVBM)
		return false;
	TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
	// The slot can hold another class's data, so the name is compared before the static_cast below
	// and a foreign object gives way to a new cloth.
	if (spSlot && strcmp(spSlot->MRTC_ClassName(), "CClothContext") != 0)
		spSlot = nullptr;
	if (!spSlot)
	{
		TPtr<CClothContext> spNew = new CClothContext;
		spSlot = TPtr<CReferenceCount>(spNew.Get());
		if (!spNew->Create(m_Params.Str()))
			return false;
	}
	CClothContext* pCloth = static_cast<CClothContext*>(spSlot.Get());
	const int64 Start = MRTC_SystemInfo::OS_Clock();

	CMat4Dfp32 LV, InvW;
	_WMat.Multiply(_VMat, LV);
	// On the first frame the previous owner matrix is the current one, so Delta is the identity
	// and the new cloth isn't thrown.
	if (!pCloth->m_bStarted)
	{
		pCloth->m_PrevOwner = _WMat;
		pCloth->m_bStarted = 1;
	}
	_WMat.InverseOrthogonal(InvW);
	// Row 2 of the inverse is the world's Z axis as the owner sees it; Simulate scales it by -0.5.
	pCloth->m_GravityDir = InvW.GetRow(2);
	CMat4Dfp32 Delta;
	// Old local to world, then world to new local: vertices with links keep their world place
	// while the owner moves. An unrotated owner shifted by +10 in X gives a Delta of -10.
	// m_PrevOwner may be replaced only after this.
	pCloth->m_PrevOwner.Multiply(InvW, Delta);
	pCloth->m_PrevOwner = _WMat;
	pCloth->TransformFree(Delta);

	const fp64 t = ClockSeconds();
	const fp32 a = fp32(std::sin(t) * 100.0), b = fp32(std::sin(1.3 * t) * 70.0);
	pCloth->m_BoxMin = CVec3Dfp32(b - 30.0f, a - 60.0f, -100.0f);
	pCloth->m_BoxMax = CVec3Dfp32(b + 30.0f, a + 60.0f, 100.0f);
	CBox3Dfp32 Box;
	Box.m_Min = pCloth->m_BoxMin;
	Box.m_Max = pCloth->m_BoxMax;
	if (CXR_VertexBuffer* pBoxVB = CXR_Util::CreateBoxVB(m_pVBM, LV, Box, CPixel32(0xFF5050FFu)))
		m_pVBM->AddVB(pBoxVB);

	pCloth->Simulate(t);
	const int nV = int(pCloth->m_lPositions.size());
	CPixel32* pFront = m_pVBM->Alloc_CPixel32(nV);
	CPixel32* pBack = m_pVBM->Alloc_CPixel32(nV);
	if (pCloth->m_lNormals.empty() || !pFront || !pBack)
	{
		// Emptying the slot makes the next call start again with a new cloth.
		spSlot = nullptr;
		return false;
	}
	pCloth->CalcNormals(pCloth->m_lNormals);
	const fp64 Ms = fp64(MRTC_SystemInfo::OS_Clock() - Start) * 1000.0 /
		fp64(MRTC_GetSystemInfo().m_CPUFrequency64 ? MRTC_GetSystemInfo().m_CPUFrequency64 : 1);
	// The line is formatted only when a console takes it, so a frame costs no heap.
	if (MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
		ConsoleWrite(CStr("%s %0.2f ms", "Cloth", Ms));

	CXR_WorldLightState& LS = *m_spLightState;
	if (m_pWLS)
	{
		LS.CopyAndCull(m_pWLS, m_BoundRadius, _WMat.GetRow(3), 3, 2);
		LS.AddLightVolume(m_RenderInfo.m_pLightVolume, _WMat.GetRow(3));
	}
	else
		LS.Clear();
	LS.Optimize(CVec3Dfp32(0, 0, 0), 0.0f, 0.0f, &InvW);
	LS.InitLinks();
	const fp32 Scale = m_pEngine ? m_pEngine->GetLightScale() : 1.0f;
	CXR_WorldLightState::LightDiffuse(LS.GetFirst(), nV, pCloth->m_lPositions.data(), pCloth->m_lNormals.data(), 0, pFront,
		255, Scale);
	// Negated in place for the back side, so the front has to be lit before this.
	CClothContext::NegateNormals(pCloth->m_lNormals, pCloth->m_lNormals);
	CXR_WorldLightState::LightDiffuse(LS.GetFirst(), nV, pCloth->m_lPositions.data(), pCloth->m_lNormals.data(), 0, pBack,
		255, Scale);

	CTextureContext* pTC = m_pRC ? m_pRC->Texture_GetTC() : nullptr;
	const int iTexture = pTC ? pTC->GetTextureID("RUG_02") : 0;
	CRC_Attributes* pAttrib = AllocAttrib();
	CMat4Dfp32* pMat = m_pVBM->Alloc_M4(LV);
	if (!pAttrib || !pMat)
	{
		spSlot = nullptr;
		return false;
	}
	pAttrib->Attrib_Enable(0x1800);
	pAttrib->Attrib_TextureID(0, iTexture);
	auto Bind = [&](CXR_VertexBuffer* _p, CRC_Attributes* _pA, CMat4Dfp32* _pM, CPixel32* _pCol) {
		_p->m_pAttrib = _pA;
		_p->m_pTransform[0] = _pM;
		_p->m_nV = uint16(nV);
		// The buffers point straight into the context's vectors, so these mustn't be resized or
		// freed while the buffers are in use.
		_p->m_pV = pCloth->m_lPositions.data();
		_p->m_pTV[0] = &pCloth->m_lTexCoords[0].x;
		_p->m_nTVComp[0] = 2;
		_p->m_pCol = _pCol;
		_p->Render_IndexedPrimitives(pCloth->m_lStrips.data(), int(pCloth->m_lStrips.size()));
	};
	Bind(_pVB, pAttrib, pMat, pFront);

	CXR_VertexBuffer* pBackVB = AllocVB();
	CRC_Attributes* pBackAttrib = AllocAttrib();
	CMat4Dfp32* pBackMat = m_pVBM->Alloc_M4(LV);
	if (pBackVB && pBackAttrib && pBackMat)
	{
		pBackAttrib->Attrib_Enable(0x800);
		pBackAttrib->Attrib_TextureID(0, iTexture);
		Bind(pBackVB, pBackAttrib, pBackMat, pBack);
		// Unlike _pVB, which the caller supplied, this buffer is allocated here and so is added
		// here.
		m_pVBM->AddVB(pBackVB);
	}
	return true;
}

// RenderVB recognises its data by this class name as text, so a rename has to reach its strcmp
// too.
MRTC_IMPLEMENT(CClothContext, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_ClothTest, CReferenceCount, 0x100);
