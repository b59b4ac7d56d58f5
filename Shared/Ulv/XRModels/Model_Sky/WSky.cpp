// The sky model: creation from a track and its surface script, the visible sky per
// cube face, the fog and light layers before rendering, and the cloud planes,
// environment boxes and image boxes drawn around the eye.
#include "WSky.h"

#include "MMath_Clip.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MSubSystem.h"
#include "Raster/MRenderContext.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRLight.h"
#include "XRSurf.h"
#include "XRUtil.h"

#include <cmath>

// Evaluates a track of timed layers and draws them around the eye, limited to the parts of six
// cube faces that are marked visible. Sky_PrepareFrame sets up the eye matrices and empties the
// face rectangles, Sky_ExpandFrustrum widens them polygon by polygon, and OnRender turns each
// remaining rectangle into cut planes for the layers. Fog and light layers are handled separately
// in PreRender. Both passes leave the caller's pointers in members for their helpers, and
// ClearFrame drops them at the end. The rectangles and eye matrices are kept per view-context
// depth.
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Sky, CReferenceCount);

namespace
{
CMat4Dfp32 Translation(const CVec3Dfp32& _t)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, _t);
	return M;
}

CMat4Dfp32 InverseOrthogonal(const CMat4Dfp32& _M)
{
	CMat4Dfp32 Inv;
	_M.InverseOrthogonal(Inv);
	return Inv;
}

// The face rectangle limited to the face: false when nothing of it is left.
bool ClampRect(const fp32* _pRect, fp32& _X0, fp32& _Y0, fp32& _X1, fp32& _Y1)
{
	// An untouched face holds (2, 2, -2, -2). That clamps to X0 = 2 and X1 = -2, which fails the
	// test below, so the face counts as empty.
	_X0 = (_pRect[0] > -1.0f) ? _pRect[0] : -1.0f;
	_Y0 = (_pRect[1] > -1.0f) ? _pRect[1] : -1.0f;
	_X1 = (_pRect[2] < 1.0f) ? _pRect[2] : 1.0f;
	_Y1 = (_pRect[3] < 1.0f) ? _pRect[3] : 1.0f;
	return _X0 < _X1 && _Y0 < _Y1;
}
} // namespace

// Keeps the corners where the polygon really turns, tested by the cross product of the two edges
// that meet there. Neighbours are taken from the input, not from the points already kept, and
// _pOut needs room for _nV points. A 32 by 32 square gives a length of 1024 at each corner; a 1 by
// 0.05 sliver gives 0.05, whose square 0.0025 is below the limit, so all its corners go. Repeated
// points go the same way.
int RemoveColinearPoints(const CVec3Dfp32* _pV, int _nV, CVec3Dfp32* _pOut)
{
	int nOut = 0;
	for (int i = 0; i < _nV; i++)
	{
		const CVec3Dfp32& Prev = _pV[(i + _nV - 1) % _nV];
		const CVec3Dfp32& Cur = _pV[i];
		const CVec3Dfp32& Next = _pV[(i + 1) % _nV];
		CVec3Dfp32 c;
		(Next - Cur).CrossProduct(Cur - Prev, c);
		if (c.LengthSqr() > 0.01f)
			_pOut[nOut++] = Cur;
	}
	return nOut;
}

// -------------------------------------------------------------------------------------
// View-context records
// -------------------------------------------------------------------------------------
CXR_Model_Sky::CSky_ViewContext::CSky_ViewContext() : m_nFaces(SKY_NUMFACES)
{
	m_EyeTrans.Unit();
	m_InvEyeTrans.Unit();
	m_SkyToView.Unit();
	// Face 0 looks along +x; its frustum is the four planes through the eye at 45
	// degrees (inside where n . p + d >= 0).
	static const CPlane3Dfp32 s_lFace0[4] = {
		CPlane3Dfp32(CVec3Dfp32(1, 1, 0), 0), CPlane3Dfp32(CVec3Dfp32(1, -1, 0), 0),
		CPlane3Dfp32(CVec3Dfp32(1, 0, 1), 0), CPlane3Dfp32(CVec3Dfp32(1, 0, -1), 0)};
	for (int j = 0; j < SKY_NUMFACES; j++)
	{
		CSky_Face& Face = m_lFaces[j];
		Face.m_Mat.Unit();
		// Faces 0 to 3 are quarter turns about z; 4 and 5 are the two opposite quarter turns about
		// y.
		if (j < 4)
			Face.m_Mat.M_x_RotZ(fp32(j) * 0.25f);
		else
			Face.m_Mat.M_x_RotY((j == 4) ? 0.25f : -0.25f);
		const CVec3Dfp32 Trans = Face.m_Mat.GetRow(3);
		for (int p = 0; p < 4; p++)
		{
			s_lFace0[p].n.MultiplyMatrix3x3(Face.m_Mat, Face.m_Planes[p].n);
			// The distance is worked out again from the turned normal. The matrices only rotate,
			// so the planes still pass through the origin, which is the eye in this space.
			Face.m_Planes[p].d = s_lFace0[p].d - Face.m_Planes[p].n.Dot(Trans);
		}
		Face.m_Mat.InverseOrthogonal(Face.m_InvMat);
		// The minimum starts above the maximum, so the first point that is added sets both.
		Face.m_Rect[0] = Face.m_Rect[1] = 2.0f;
		Face.m_Rect[2] = Face.m_Rect[3] = -2.0f;
	}
}

CXR_Model_Sky::CSky_ViewContext& CXR_Model_Sky::GetViewContext(CXR_Engine* _pEngine)
{
	int iVC = _pEngine ? _pEngine->GetVCDepth() : 0;
	if (iVC < 0)
		iVC = 0;
	// The list always ends at the current depth, so a return to a shallower view drops the deeper
	// records. A reference from here must not be kept across a call made at another depth.
	if (m_lViewContexts.Len() != iVC + 1)
		m_lViewContexts.SetLen(iVC + 1);
	return m_lViewContexts[iVC];
}

// -------------------------------------------------------------------------------------
// Creation
// -------------------------------------------------------------------------------------
CXR_Model_Sky::CXR_Model_Sky()
	: m_pRC(nullptr), m_pEngine(nullptr), m_pFogState(nullptr), m_pAnimState(nullptr), m_Mode(0),
	  m_pVBMViewMat(nullptr), m_PlaneScale(1.0f), m_spKeyFrame(new CXW_SurfaceKeyFrame), m_pVBM(nullptr)
{
	m_SkyViewMat.Unit();
	m_InvSkyViewMat.Unit();
	m_CameraMat.Unit();
	m_SkyEye = CVec3Dfp32(0, 0, 0);
}

CXR_Model_Sky::~CXR_Model_Sky()
{
}

void CXR_Model_Sky::Create(const char* _pParam)
{
	MSCOPE(CXR_Model_Sky::Create, XR_SKY);
	CStr Param(_pParam ? _pParam : "");
	const CStr Path = Param.GetStrSep(",");
	// Without a path the track stays null, and precaching and both render passes then do nothing.
	if (!Path.Len())
	{
		ConsoleWriteL("\xA7" "cf80WARNING: (CXR_Model_Sky::Create) No creation params.");
		return;
	}
	TPtr<CReferenceCount> spSystem = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	if (!dynamic_cast<ISystemServices*>(spSystem.Get()))
		ThrowError("Create", "No system.");

	m_spTrack = new CSkySurface;
	if (!m_spTrack)
		ThrowMemError("Create");
	m_spTrack->ReadFromScript(Path.Str());

	// The surfaces sit beside the track: Skies\Sky_Default.xrg -> Skies\Surf_Sky_Default.xtx.
	const CStr SurfScript = Path.GetPath() + CStr("Surf_") + Path.GetFilenameNoExt() + CStr(".xtx");
	m_lspSurfaces = CXW_Surface::ParseScript(SurfScript);
	m_spTrack->InitSurfaces(m_lspSurfaces);
}

int CXR_Model_Sky::GetModelValue(CXR_AnimStateRec* _pAnimState)
{
	// The result is one less than the state's second id, so an id of 0 gives the same -1 as no
	// state.
	return _pAnimState ? int(_pAnimState->m_Anim1) - 1 : -1;
}

fp32 CXR_Model_Sky::GetBound_Sphere(const CXR_AnimStateRec*)
{
	return 1000000.0f;
}

void CXR_Model_Sky::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	_Box.m_Min = CVec3Dfp32(-10000000.0f, -10000000.0f, -10000000.0f);
	_Box.m_Max = CVec3Dfp32(10000000.0f, 10000000.0f, 10000000.0f);
}

void CXR_Model_Sky::OnPrecache(CXR_Engine* _pEngine)
{
	if (m_spTrack)
		m_spTrack->Precache(_pEngine);
}

CXR_SkyInterface* CXR_Model_Sky::Sky_GetInterface()
{
	return this;
}

// -------------------------------------------------------------------------------------
// The visible sky
// -------------------------------------------------------------------------------------
void CXR_Model_Sky::Sky_PrepareFrame(CXR_Engine* _pEngine)
{
	CSky_ViewContext& Rec = GetViewContext(_pEngine);
	CXR_ViewContext* pVC = _pEngine ? _pEngine->GetVC() : nullptr;
	CMat4Dfp32 Camera;
	Camera.Unit();
	if (pVC)
		Camera = pVC->GetCamera();
	// Sky space has the world's axes with the eye at its origin. m_EyeTrans leads from there to
	// the world, and m_SkyToView goes on into the view: the origin moves to the camera position
	// and from there to the view's origin, which leaves a pure rotation.
	Rec.m_EyeTrans = Translation(Camera.GetRow(3));
	Rec.m_EyeTrans.InverseOrthogonal(Rec.m_InvEyeTrans);
	Rec.m_EyeTrans.Multiply(InverseOrthogonal(Camera), Rec.m_SkyToView);
	// The rectangles must be emptied after the last view and before Sky_ExpandFrustrum, which can
	// only widen them and relies on the inverse eye matrix set above.
	Sky_ClearFrustrum(_pEngine);
}

void CXR_Model_Sky::Sky_ClearFrustrum(CXR_Engine* _pEngine)
{
	CSky_ViewContext& Rec = GetViewContext(_pEngine);
	for (CSky_Face& Face : Rec.m_lFaces)
	{
		Face.m_Rect[0] = Face.m_Rect[1] = 2.0f;
		Face.m_Rect[2] = Face.m_Rect[3] = -2.0f;
	}
}

void CXR_Model_Sky::Sky_OpenFrustrum(CXR_Engine* _pEngine)
{
	CSky_ViewContext& Rec = GetViewContext(_pEngine);
	for (CSky_Face& Face : Rec.m_lFaces)
	{
		// The full range of -1 to 1 makes the whole face visible, whatever was collected before.
		Face.m_Rect[0] = Face.m_Rect[1] = -1.0f;
		Face.m_Rect[2] = Face.m_Rect[3] = 1.0f;
	}
}

void CXR_Model_Sky::Sky_ExpandFrustrum(CXR_Engine* _pEngine, const CMat4Dfp32& _Pos, const CMat4Dfp32&,
	const CVec3Dfp32* _pV, int _nV)
{
	if (!_pV || _nV < 3)
		return;
	CSky_ViewContext& Rec = GetViewContext(_pEngine);
	CMat4Dfp32 M;
	// Takes the polygon from its own space to the world and then to sky space, where the face
	// planes pass through the origin.
	_Pos.Multiply(Rec.m_InvEyeTrans, M);

	// The clipper takes at most CUTFENCE_MAXINPUT points: a longer (convex) polygon is
	// given as a fan of pieces that cover it.
	const int PieceLen = CUTFENCE_MAXINPUT - 1;
	// Each piece starts with point 0, and neighbouring pieces share one further point so that no
	// gap opens between them. If the limit were 8, a polygon of 12 points would give 0, 1 to 7 and
	// then 0, 7 to 11. The loop condition leaves no piece with fewer than three points.
	for (int iStart = 1; iStart + 1 < _nV; iStart += PieceLen - 1)
	{
		CVec3Dfp32 lPiece[CUTFENCE_MAXINPUT];
		int nPiece = 0;
		lPiece[nPiece++] = _pV[0];
		for (int i = iStart; i < _nV && nPiece < PieceLen + 1; i++)
			lPiece[nPiece++] = _pV[i];
		for (int i = 0; i < nPiece; i++)
			lPiece[i].MultiplyMatrix(M);

		for (CSky_Face& Face : Rec.m_lFaces)
		{
			// CutFence changes the points it is given, so each face starts from a fresh copy of
			// the piece.
			CVec3Dfp32 lV[CUTFENCE_MAXVERTICES];
			for (int i = 0; i < nPiece; i++)
				lV[i] = lPiece[i];
			const int nClip = CutFence(lV, nPiece, Face.m_Planes, 4, false, nullptr, nullptr, nullptr);
			if (nClip < 3)
				continue;
			for (int i = 0; i < nClip; i++)
			{
				CVec3Dfp32 f;
				lV[i].MultiplyMatrix(Face.m_InvMat, f);
				// Points at the eye itself project nowhere.
				if (!(f.x > 1e-6f))
					continue;
				const fp32 InvX = 1.0f / f.x;
				// Projects onto the plane at distance 1 in front of the face, where the face spans
				// -1 to 1 both ways. A point (10, 5, -2) gives u = 0.5 and w = -0.2.
				const fp32 u = InvX * f.y, w = InvX * f.z;
				Face.m_Rect[0] = (u < Face.m_Rect[0]) ? u : Face.m_Rect[0];
				Face.m_Rect[1] = (w < Face.m_Rect[1]) ? w : Face.m_Rect[1];
				Face.m_Rect[2] = (u > Face.m_Rect[2]) ? u : Face.m_Rect[2];
				Face.m_Rect[3] = (w > Face.m_Rect[3]) ? w : Face.m_Rect[3];
			}
		}
	}
}

// -------------------------------------------------------------------------------------
// Fog and light layers
// -------------------------------------------------------------------------------------
void CXR_Model_Sky::ClearFrame()
{
	// These pointers belong to the caller and are valid for one pass only. The mode and the
	// matrices are plain values and stay until the next pass overwrites them.
	m_pRC = nullptr;
	m_pEngine = nullptr;
	m_pFogState = nullptr;
	m_pAnimState = nullptr;
	m_pVBMViewMat = nullptr;
	m_pVBM = nullptr;
}

void CXR_Model_Sky::PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface*, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32&, const CMat4Dfp32& _VMat, int)
{
	if (!m_spTrack)
		return;
	MSCOPE(CXR_Model_Sky::PreRender, XR_SKY);
	m_pEngine = _pEngine;
	m_pAnimState = _pAnimState;
	// Without a state the mode is -1, and PreRenderSky returns before looking at a layer.
	m_Mode = _pAnimState ? int(_pAnimState->m_Anim1) : -1;
	const fp32 Time = _pAnimState ? _pAnimState->m_AnimTime0 * 0.05f : fp32(MRTC_GetTime());
	_VMat.InverseOrthogonal(m_CameraMat);
	PreRenderSky(m_spTrack, Time);
	ClearFrame();
}

void CXR_Model_Sky::PreRenderSky(CSkySurface* _pTrack, fp32 _Time)
{
	if (m_Mode != 0 || !_pTrack)
		return;
	for (int l = 0; l < _pTrack->m_lspLayers.Len(); l++)
	{
		const CSkyLayer* pLayer = _pTrack->m_lspLayers[l];
		CSkyLayerKey Key;
		pLayer->Eval(_Time, Key);
		// An alpha of 0 switches a layer off at this time; RenderSky applies the same rule.
		if (Key.m_Color[0].GetA() == 0)
			continue;
		const CPixel32 Color = Key.m_Color[0];
		switch (pLayer->m_Type)
		{
		case SKYLAYER_LIGHTSTATE:
		{
			CXR_ViewContext* pVC = m_pEngine ? m_pEngine->GetVC() : nullptr;
			CXR_WorldLightState* pWLS = pVC ? pVC->GetWLS() : nullptr;
			if (pWLS)
				// (A parameter outside the integers addresses no light.)
				pWLS->SetLightIDColor(M_TruncToInt(Key.m_Params[0]),
					CVec3Dfp32(fp32(Color.GetR()) / 255.0f, fp32(Color.GetG()) / 255.0f, fp32(Color.GetB()) / 255.0f));
			break;
		}
		case SKYLAYER_FOGCOLOR:
		{
			CXR_FogState* pFog = m_pEngine ? m_pEngine->GetFogState() : nullptr;
			// Bit 0 of the state's first id leaves the engine's fog as it is.
			if (!pFog || (m_pAnimState && (m_pAnimState->m_Anim0 & 1)))
				break;
			// The fog's own level is handed back to it, so this call does not choose a new one.
			pFog->VertexFog_Init(m_CameraMat, 2048.0f, 1024.0f, Color, pFog->m_VertexFogLevel);
			// A start of 100000 keeps the depth fog off while it takes the colour.
			pFog->DepthFog_Init(100000.0f, 100010.0f, Color, 1.0f);
			break;
		}
		default: break;
		}
	}
}

// -------------------------------------------------------------------------------------
// Drawing
// -------------------------------------------------------------------------------------
void CXR_Model_Sky::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface*, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&,
	const CMat4Dfp32& _VMat, int)
{
	_spWLS = nullptr;
	if (!_pAnimState || !_pEngine || !_pRC || !_pVBM || !m_spTrack)
		return;
	MSCOPE(CXR_Model_Sky::OnRender, XR_SKY);
	m_pRC = _pRC;
	m_pEngine = _pEngine;
	m_pVBM = _pVBM;
	m_pFogState = _pEngine->GetFogState();
	m_pAnimState = _pAnimState;
	m_Mode = _pAnimState->m_Anim1;

	// The sky is drawn about the eye: the view rotation without its translation.
	const CMat4Dfp32 C = InverseOrthogonal(_VMat);
	// With the eye at e, the view matrix is a move by -e followed by a rotation. Putting a move by
	// +e in front cancels the first part, so m_SkyEye comes out at the origin, apart from
	// rounding.
	Translation(C.GetRow(3)).Multiply(_VMat, m_SkyViewMat);
	m_SkyViewMat.InverseOrthogonal(m_InvSkyViewMat);
	m_SkyEye = m_InvSkyViewMat.GetRow(3);
	const fp32 Time = _pAnimState->m_AnimTime0;
	m_pVBMViewMat = _pVBM->Alloc_M4(m_SkyViewMat);
	// This test comes before the pushes below, so leaving here needs no matching pops.
	if (!m_pVBMViewMat)
	{
		ClearFrame();
		return;
	}

	_pRC->Attrib_Push();
	_pRC->Matrix_Push();
	_pRC->Matrix_Set(m_SkyViewMat);
	_pRC->Attrib_Disable(4);
	// Bit 1 of the first id means the collected rectangles are to be used. Without it every face
	// is opened in full, and what Sky_ExpandFrustrum gathered is overwritten.
	if (!(_pAnimState->m_Anim0 & 2))
		Sky_OpenFrustrum(_pEngine);
	CSky_ViewContext& Rec = GetViewContext(_pEngine);
	// Only the low byte selects the mode, and RenderSky draws nothing unless it is 0.
	m_Mode &= 0xFF;
	for (int f = 0; f < Rec.m_nFaces && f < SKY_NUMFACES; f++)
	{
		const CSky_Face& Face = Rec.m_lFaces[f];
		fp32 X0, Y0, X1, Y1;
		if (!ClampRect(Face.m_Rect, X0, Y0, X1, Y1))
			continue;
		// The rectangle is laid on the face 16 units ahead, so an X1 of 0.5 becomes y = 8 before
		// the face matrix turns it into place.
		CVec3Dfp32 lQuad[4] = {CVec3Dfp32(16, 16 * X0, 16 * Y0), CVec3Dfp32(16, 16 * X1, 16 * Y0),
			CVec3Dfp32(16, 16 * X1, 16 * Y1), CVec3Dfp32(16, 16 * X0, 16 * Y1)};
		for (CVec3Dfp32& v : lQuad)
			v.MultiplyMatrix(Face.m_Mat);
		CVec3Dfp32 lPoints[4];
		// A very thin rectangle can lose its corners here and is then skipped, which avoids cut
		// planes built from edges that hardly turn.
		const int nPoints = RemoveColinearPoints(lQuad, 4, lPoints);
		if (nPoints > 2)
		{
			static const int s_liPoints[4] = {0, 1, 2, 3};
			RenderSky(lPoints, s_liPoints, nPoints, m_spTrack, Time);
		}
	}
	_pRC->Matrix_Pop();
	_pRC->Attrib_Pop();
	ClearFrame();
}

void CXR_Model_Sky::RenderSky(const CVec3Dfp32* _pV, const int* _piV, int _nV, CSkySurface* _pTrack, fp32 _Time)
{
	if (!m_pRC)
		return;
	m_pRC->Attrib_Push();
	m_pRC->Attrib_Disable(0x806);
	// lPlanes has room for SKY_MAXPOINTS edges and the near plane, so a longer polygon must stop
	// here, with the push above undone.
	if (_nV > SKY_MAXPOINTS)
	{
		ConsoleWrite("(CXR_Model_Sky::RenderSky) Too many cut-planes.");
		m_pRC->Attrib_Pop();
		return;
	}

	// One plane through the eye and each edge of the face polygon, and a near plane 16
	// units before the eye; a mirrored view turns the edges round.
	CPlane3Dfp32 lPlanes[SKY_MAXPOINTS + 1];
	// A negative determinant means the view swaps left and right, so the cross products below
	// would point outwards. Turning the planes round keeps the visible side positive.
	const bool bMirrored = m_InvSkyViewMat.Determinant3x3() < 0.0f;
	for (int i = 0; i < _nV; i++)
	{
		const CVec3Dfp32& Prev = _pV[_piV[(i == 0) ? _nV - 1 : i - 1]];
		const CVec3Dfp32& Cur = _pV[_piV[i]];
		CVec3Dfp32 n;
		(Prev - m_SkyEye).CrossProduct(Cur - m_SkyEye, n);
		n.Normalize();
		// This distance makes the plane value 0 at the eye, so the plane contains both the eye and
		// the edge.
		lPlanes[i] = CPlane3Dfp32(n, -n.Dot(m_SkyEye));
		if (bMirrored)
			lPlanes[i] = CPlane3Dfp32(-lPlanes[i].n, -lPlanes[i].d);
	}
	const CVec3Dfp32 Fwd = m_InvSkyViewMat.GetRow(2);
	// A point 20 units ahead gives 4 and is kept; one 10 units ahead gives -6 and is cut away.
	lPlanes[_nV] = CPlane3Dfp32(Fwd, -Fwd.Dot(m_SkyEye + Fwd * 16.0f));

	for (int l = 0; _pTrack && l < _pTrack->m_lspLayers.Len(); l++)
	{
		const CSkyLayer* pLayer = _pTrack->m_lspLayers[l];
		CSkyLayerKey Key;
		pLayer->Eval(_Time, Key);
		if (Key.m_Color[0].GetA() == 0 || m_Mode != 0)
			continue;
		switch (pLayer->m_Type)
		{
		case SKYLAYER_SKY: Sky_Plane(lPlanes, _nV + 1, Key); break;
		case SKYLAYER_ENVBOX: Sky_Cube(lPlanes, _nV + 1, Key); break;
		case SKYLAYER_BOX: RenderSkyBox(lPlanes, _nV + 1, Key); break;
		default: break;
		}
	}
	m_pRC->Attrib_Pop();
}

CXW_Surface* CXR_Model_Sky::KeySurface(const CSkyLayerKey& _Key) const
{
	if (!_Key.m_spSurface)
		return nullptr;
	// The engine's surface options and capabilities choose which form of the surface is used;
	// without an engine both count as 0. The callers must handle a null result.
	const int Options = m_pEngine ? m_pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0;
	const int Caps = m_pEngine ? m_pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0;
	return _Key.m_spSurface->GetSurface(Options, Caps);
}

void CXR_Model_Sky::Sky_Plane(const CPlane3Dfp32* _pPlanes, int _nPlanes, const CSkyLayerKey& _Key)
{
	const fp32 Height = _Key.m_Params[0], h = _Key.m_Params[1], Repeat = _Key.m_Params[2];
	// The corners land at 1.95 times the back-plane distance.
	const fp32 Corner = std::sqrt(2.0f * h * h + Height * Height);
	// Written this way, the test also rejects a distance that is not a number, as well as the zero
	// that would be divided by below.
	if (!(Corner > 0.0f))
		return;
	// With h = 200 and a height of 100, the corner is 300 away. A back plane of 3000 then gives a
	// scale of 19.5 and puts the corner at 5850. The scale is applied after the cut, in
	// Sky_RenderPoly_Surface.
	m_PlaneScale = 1.95f * m_pRC->Viewport_Get()->GetBackPlane() / Corner;
	const CVec3Dfp32 lV[4] = {CVec3Dfp32(-h, -h, Height), CVec3Dfp32(h, -h, Height), CVec3Dfp32(h, h, Height),
		CVec3Dfp32(-h, h, Height)};
	const fp32 s = _Key.m_Params[3] * (m_pAnimState ? m_pAnimState->m_AnimTime0 : 0.0f);
	// Keeps the fractional part so that texture coordinates stay small however long the sky runs.
	// For s = 2.25, 1.75 rounds to 2 and leaves 0.25; for s = -0.25, -0.75 rounds to -1 and leaves
	// 0.75. An odd whole s leaves 1 instead of 0, the same spot on a repeating texture.
	const fp32 f = s - fp32(std::nearbyint(s - 0.5f));
	const CVec2Dfp32 lTV[4] = {CVec2Dfp32(f, f), CVec2Dfp32(f + Repeat, f), CVec2Dfp32(f + Repeat, f + Repeat),
		CVec2Dfp32(f, f + Repeat)};
	Sky_RenderPoly_Surface(_pPlanes, _nPlanes, lV, lTV, 4, _Key.m_Priority, _Key);
}

void CXR_Model_Sky::Sky_Cube(const CPlane3Dfp32* _pPlanes, int _nPlanes, const CSkyLayerKey& _Key)
{
	// The box is built at its final size, so a scale left by an earlier plane layer must be reset.
	m_PlaneScale = 1.0f;
	// The corners lie at the back-plane distance.
	const fp32 h = m_pRC->Viewport_Get()->GetBackPlane() / std::sqrt(3.0f);
	// A is the height of the first cap and B that of the opposite one. The half box puts B at eye
	// level, and the upside-down flag mirrors both heights.
	fp32 A = h, B = -h;
	if (_Key.m_Flags & SKYENVBOX_HALF)
		B = 0.0f;
	if (_Key.m_Flags & SKYENVBOX_UPSIDEDOWN)
	{
		A = -h;
		B = -B;
	}
	const CVec3Dfp32& e = m_SkyEye;
	const CVec3Dfp32 lCorners[8] = {e + CVec3Dfp32(-h, -h, A), e + CVec3Dfp32(-h, h, A), e + CVec3Dfp32(h, h, A),
		e + CVec3Dfp32(h, -h, A), e + CVec3Dfp32(-h, -h, B), e + CVec3Dfp32(-h, h, B), e + CVec3Dfp32(h, h, B),
		e + CVec3Dfp32(h, -h, B)};
	static const int s_lFaces[6][4] = {{3, 2, 1, 0}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
	// The cap at B is the last entry of the table, so the half box drops it by stopping one face
	// early.
	const int nFaces = (_Key.m_Flags & SKYENVBOX_HALF) ? 5 : 6;
	const fp32 t = fp32(M_TruncToInt(_Key.m_Params[0]));
	for (int f = 0; f < nFaces; f++)
	{
		CVec2Dfp32 lTV[4] = {CVec2Dfp32(0, t), CVec2Dfp32(t, t), CVec2Dfp32(t, 0), CVec2Dfp32(0, 0)};
		if (f > 0)
		{
			if (_Key.m_Flags & SKYENVBOX_HALF)
				lTV[0].y = lTV[1].y = t * 0.5f;
			if (_Key.m_Flags & SKYENVBOX_UPSIDEDOWN)
				lTV[0].y = lTV[1].y = 0.0f;
		}
		const CVec3Dfp32 lV[4] = {lCorners[s_lFaces[f][0]], lCorners[s_lFaces[f][1]], lCorners[s_lFaces[f][2]],
			lCorners[s_lFaces[f][3]]};
		Sky_RenderPoly_Surface(_pPlanes, _nPlanes, lV, lTV, 4, _Key.m_Priority, _Key);
	}
}

void CXR_Model_Sky::RenderSkyBox(const CPlane3Dfp32*, int, const CSkyLayerKey& _Key)
{
	if (!m_pEngine || !m_pVBM)
		return;
	// One index list serves the buffers of all faces, since each is a quad with the same point
	// order.
	uint16* piTri = m_pVBM->Alloc_Int16(6);
	if (!piTri)
		return;
	static const uint16 s_liTri[6] = {0, 1, 2, 0, 2, 3};
	for (int i = 0; i < 6; i++)
		piTri[i] = s_liTri[i];

	CSky_ViewContext& Rec = GetViewContext(m_pEngine);
	for (int f = 0; f < Rec.m_nFaces && f < SKY_NUMFACES; f++)
	{
		const CSky_Face& Face = Rec.m_lFaces[f];
		fp32 X0, Y0, X1, Y1;
		if (!ClampRect(Face.m_Rect, X0, Y0, X1, Y1))
			continue;
		CMat4Dfp32 M;
		// The vertices go from face space through sky space straight into view space, which is why
		// Render_Surface gets no matrix further down.
		Face.m_Mat.Multiply(Rec.m_SkyToView, M);
		CXR_VertexBuffer* pVB = m_pVBM->Alloc_VB_2(CXR_VB_VERTICES | CXR_VB_TVERTICES0, 4);
		if (!pVB)
			return;
		CXW_Surface* pSurf = KeySurface(_Key);
		if (!pSurf)
		{
			ConsoleWrite(CStr("(CXR_Model_Sky::RenderSkyBox) Surface not found: ") + _Key.m_SurfaceName);
			return;
		}
		// Face f shows frame f of the surface.
		CXW_SurfaceKeyFrame* pFrame = pSurf->GetFrame(0, fp32(f), m_spKeyFrame);
		const fp32 lX[4] = {X0, X1, X1, X0}, lY[4] = {Y0, Y0, Y1, Y1};
		fp32* pTV = pVB->m_pTV[0];
		for (int v = 0; v < 4; v++)
		{
			CVec3Dfp32(256.0f, 256.0f * lX[v], 256.0f * lY[v]).MultiplyMatrix(M, pVB->m_pV[v]);
			// The coordinates follow the clamped rectangle, so a partly visible face shows the
			// matching part of its image: X = -1 gives 1, X = 0 gives 0.5 and X = 1 gives 0.
			pTV[2 * v] = (1.0f - lX[v]) * 0.5f;
			pTV[2 * v + 1] = (1.0f - lY[v]) * 0.5f;
		}
		pVB->Render_IndexedTriangles(piTri, 2);
		CXR_RenderSurfExtParam Params;
		Params.m_DepthFogScale = _Key.m_DepthFogScale;
		CXR_Util::Render_Surface(0x300, pSurf, pFrame, m_pEngine, m_pVBM, nullptr, nullptr, nullptr, pVB,
			_Key.m_Priority, 0.0001f, &Params);
	}
}

void CXR_Model_Sky::Sky_RenderPoly_Surface(const CPlane3Dfp32* _pPlanes, int _nPlanes, const CVec3Dfp32* _pV,
	const CVec2Dfp32* _pTV, int _nV, fp32 _Priority, const CSkyLayerKey& _Key)
{
	// The arrays below are sized for the clipper, so the input must not exceed what it accepts.
	if (_nV < 3 || _nV > CUTFENCE_MAXINPUT || !m_pVBM)
		return;
	CVec3Dfp32 lV[CUTFENCE_MAXVERTICES];
	CVec2Dfp32 lTV[CUTFENCE_MAXVERTICES];
	for (int i = 0; i < _nV; i++)
	{
		lV[i] = _pV[i];
		lTV[i] = _pTV[i];
	}
	int nV = _nV;
	// Portal and mirror views see the sky through their own opening: no cut.
	if (!m_pEngine || m_pEngine->GetVCDepth() == 0)
		nV = CutFence(lV, nV, _pPlanes, _nPlanes, false, lTV, nullptr, nullptr);
	if (nV < 3)
		return;
	// Moving points along their line from the eye changes their depth but not where they appear,
	// so the cut made at the original size still fits the opening.
	for (int i = 0; i < nV; i++)
		lV[i] = m_SkyEye + (lV[i] - m_SkyEye) * m_PlaneScale;

	// The sizes use the count after the cut, which can differ from _nV. If one of the three
	// allocations fails, the polygon is left out for this frame.
	CXR_VertexBuffer* pVB = m_pVBM->Alloc_VB_2(CXR_VB_VERTICES | CXR_VB_TVERTICES0, nV);
	CVec3Dfp32* pN = m_pVBM->Alloc_V3(nV);
	uint16* piPrim = m_pVBM->Alloc_Int16(nV + 3);
	if (!pVB || !pN || !piPrim)
		return;
	CXW_Surface* pSurf = KeySurface(_Key);
	if (!pSurf)
	{
		ConsoleWrite(CStr("(CXR_Model_Sky::Sky_RenderPoly_Surface) Surface not found: ") + _Key.m_SurfaceName);
		return;
	}
	CXW_SurfaceKeyFrame* pFrame = pSurf->GetFrame(0, m_pAnimState ? m_pAnimState->m_AnimTime0 : 0.0f, m_spKeyFrame);

	fp32* pTV = pVB->m_pTV[0];
	for (int i = 0; i < nV; i++)
	{
		pVB->m_pV[i] = lV[i];
		pTV[2 * i] = lTV[i].x;
		pTV[2 * i + 1] = lTV[i].y;
		pN[i] = CVec3Dfp32(0, 0, -1);
	}
	pVB->m_pN = pN;
	// The high byte holds the length in words, counting this word, the count and the indices; the
	// low byte holds 4. For nV = 4 the stream is 0x0604, 4, 0, 1, 2, 3, 0x100, seven words in all,
	// which matches the nV + 3 allocated.
	piPrim[0] = uint16((nV + 2) * 256 + 4);
	piPrim[1] = uint16(nV);
	for (int i = 0; i < nV; i++)
		piPrim[2 + i] = uint16(i);
	piPrim[2 + nV] = 0x100;
	pVB->Render_IndexedPrimitives(piPrim, nV + 3);
	// The vertices are still in sky space. This matrix, allocated by OnRender for the current
	// pass, takes them into the view.
	pVB->m_pTransform[0] = m_pVBMViewMat;

	CXR_RenderSurfExtParam Params;
	Params.m_DepthFogScale = 0.6f;
	CXR_Util::Render_Surface(0x300, pSurf, pFrame, m_pEngine, m_pVBM, nullptr, nullptr, m_pVBMViewMat, pVB, _Priority,
		0.0001f, &Params);
}
