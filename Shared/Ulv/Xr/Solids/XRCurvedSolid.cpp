// CXR_Model_CurvedSolid and the showpiece brush it draws.
#include "XRCurvedSolid.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "XRLight.h"

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_CurvedSolid, CReferenceCount);

namespace
{
enum
{
	CURVEDSOLID_GRID = SPLINEBRUSH_TESS_CAPACITY, // grid points and (s, t) pairs of one face
	CURVEDSOLID_MAXSTREAM = 256,                  // words of one row's primitive stream
};

// Largest random displacement of a showpiece corner along each axis.
const fp32 s_Displacement = 12.0f * 1.5f;

// One quarter ring in its local frame: a diamond about x = 32 in the XZ plane swept
// to the same diamond about y = 32 in the YZ plane.
const fp32 s_lLocalVertices[8][3] = {
	{20, 0, 0}, {32, 0, 12}, {44, 0, 0}, {32, 0, -12}, {0, 20, 0}, {0, 32, 12}, {0, 44, 0}, {0, 32, -12}};

struct CDemoEdge
{
	int m_iFrom, m_iTo;
	fp32 m_Bulge[3];
};
const CDemoEdge s_lLocalEdges[12] = {
	{0, 1, {-22.5f, 0, 22.5f}},
	{1, 2, {22.5f, 0, 22.5f}},
	{2, 3, {22.5f, 0, -22.5f}},
	{3, 0, {-22.5f, 0, -22.5f}},
	{4, 5, {0, -22.5f, 22.5f}},
	{5, 6, {0, 22.5f, 22.5f}},
	{6, 7, {0, 22.5f, -22.5f}},
	{7, 4, {0, -22.5f, -22.5f}},
	{0, 4, {49.5f, 49.5f, 0}},
	{1, 5, {99, 99, 0}},
	{2, 6, {148.5f, 148.5f, 0}},
	{3, 7, {99, 99, 0}},
};

// Faces by edge of the ring (bit 15: walked reversed) and texture name: the two end
// caps, then the four long sides.
const uint32 R = SPLINEBRUSH_EDGE_REVERSED;
struct CDemoFace
{
	uint32 m_liEdges[4];
	const char* m_pTexture;
};
const CDemoFace s_lLocalFaces[6] = {
	{{0, 1, 2, 3}, "ROCK_WALL21"},
	{{4, 5, 6, 7}, "MARB_FLR4S"},
	{{0, 9, R | 4, R | 8}, "MARB_FLR2"},
	{{1, 10, R | 5, R | 9}, "MARB_FLR4"},
	{{2, 11, R | 6, R | 10}, "MARBLE1"},
	{{3, 8, R | 7, R | 11}, "WHITE_MARBLE"},
};
} // namespace

void CSplineBrush::CreateDemoSolid()
{
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		ThrowError("-", "No texture-context.");

	for (int i = 0; i < 3; i++)
	{
		CMat4Dfp32 Turn;
		Turn.Unit();
		Turn.M_x_RotX(0.0f);
		Turn.M_x_RotY(0.0f);
		Turn.M_x_RotZ(fp32(i) * 0.33333334f);
		Turn.SetRow(3, CVec3Dfp32(0, 0, 0));

		const int b = m_lVertices.Len();
		for (const fp32* p : s_lLocalVertices)
		{
			CVec3Dfp32 v;
			CVec3Dfp32(p[0], p[1], p[2]).MultiplyMatrix3x3(Turn, v);
			m_lVertices.Add(v);
		}
		// Every corner of this ring moves by 0-18 along each axis, drawn z, y, x.
		for (int iV = b; iV < b + 8; iV++)
		{
			const int r1 = MRTC_Rand(), r2 = MRTC_Rand(), r3 = MRTC_Rand();
			CVec3Dfp32& v = m_lVertices[iV];
			v.k[0] += fp32(r3) / 32767.0f * s_Displacement;
			v.k[1] += fp32(r2) / 32767.0f * s_Displacement;
			v.k[2] += fp32(r1) / 32767.0f * s_Displacement;
		}

		const int k = m_lEdges.Len();
		for (const CDemoEdge& E : s_lLocalEdges)
		{
			CVec3Dfp32 Bulge;
			CVec3Dfp32(E.m_Bulge[0], E.m_Bulge[1], E.m_Bulge[2]).MultiplyMatrix3x3(Turn, Bulge);
			AddEdge(b + E.m_iFrom, b + E.m_iTo, Bulge);
		}
		for (const CDemoFace& F : s_lLocalFaces)
		{
			uint32 le[4];
			for (int j = 0; j < 4; j++)
				le[j] = F.m_liEdges[j] + uint32(k);
			const int iFace = AddFace(le[0], le[1], le[2], le[3]);
			m_lFaces[iFace].m_TextureID = spTC->GetTextureID(F.m_pTexture);
		}
	}
}

CXR_Model_CurvedSolid::CXR_Model_CurvedSolid()
{
	m_Brush.CreateDemoSolid();
}

CXR_Model_CurvedSolid::~CXR_Model_CurvedSolid() {}

fp32 CXR_Model_CurvedSolid::GetBound_Sphere(const CXR_AnimStateRec*)
{
	return 64.0f;
}

void CXR_Model_CurvedSolid::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	_Box.m_Min = CVec3Dfp32(-64, -64, -64);
	_Box.m_Max = CVec3Dfp32(64, 64, 64);
}

fp32 CXR_Model_CurvedSolid::GetSegmentLength(const CMat4Dfp32& _M)
{
	const fp32 L = _M.GetRow(3).Length() * 0.041666668f;
	if (L < 4.0f)
		return 4.0f;
	if (L >= 32.0f)
		return 32.0f;
	return L;
}

void CXR_Model_CurvedSolid::OnRender(CXR_Engine*, CRenderContext* _pRC, CXR_VBManager*, CXR_ViewClipInterface*,
	TPtr<CXR_WorldLightState>, CXR_AnimStateRec*, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int)
{
	MRTC_ProfileScope Scope("CXR_Model_CurvedSolid::OnRender");
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	const fp32 L = GetSegmentLength(M);

	CVec3Dfp32 lV[CURVEDSOLID_GRID];
	CVec2Dfp32 lST[CURVEDSOLID_GRID];
	uint16 lPrim[CURVEDSOLID_MAXSTREAM];

	_pRC->Matrix_PushMultiply(M);
	_pRC->Attrib_Push();
	_pRC->Attrib_Enable(CRC_FLAGS_CULL);
	_pRC->Geometry_TVertexArray(lST, 0);
	_pRC->Geometry_ColorArray(nullptr);
	_pRC->Geometry_Color(0xFF7F7F7F);
	for (int f = 0; f < m_Brush.m_lFaces.Len(); f++)
	{
		int nS = 0, nT = 0;
		m_Brush.Tesselate_3(L, L, f, lV, lST, CURVEDSOLID_GRID, nS, nT);
		if (2 * nT + 6 > CURVEDSOLID_MAXSTREAM)
			break; // too wide for one row's stream: this and the later faces are left out
		_pRC->Attrib_TextureID(0, m_Brush.m_lFaces[f].m_TextureID);
		_pRC->Geometry_VertexArray(lV, nS * nT, 1);
		// Rows l and l + 1 interleaved, row l first.
		for (int l = 0; l < nS - 1; l++)
		{
			int iW = 0;
			lPrim[iW++] = uint16(nT * 512 + 515);
			lPrim[iW++] = uint16(2 * nT);
			for (int k = 0; k < nT; k++)
			{
				lPrim[iW++] = uint16(nT * l + k);
				lPrim[iW++] = uint16(nT * (l + 1) + k);
			}
			lPrim[iW++] = 256;
			_pRC->Render_IndexedPrimitives(lPrim, iW);
		}
	}
	_pRC->Geometry_Clear();
	_pRC->Attrib_Pop();
	_pRC->Matrix_Pop();
}
