// Water tiles.
#include "WModel_WaterTile.h"
#include "GridStrips.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XREngineImpl.h"
#include "XRFogState.h"
#include "XRMediumDesc.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <cmath>

namespace
{
constexpr fp32 kTwoPi = 6.2831853f;
// Surface flags tested on the chosen variant: the first two make PreRender request portal textures
// and OnRender insist on having them, the third adds two tangent vectors per vertex.
constexpr uint32 kSurfFlagMirror = 0x10000;
constexpr uint32 kSurfFlagSeeThrough = 0x20000;
constexpr uint32 kSurfFlagTangents = 0x100000;

// Sine and cosine from the engine's 256-entry table: the angle as a 16-bit value, the
// high byte indexes, the low byte interpolates; the cosine is a quarter turn on.
void TableSinCos(fp32 _Angle, fp32& _Sin, fp32& _Cos)
{
	static fp32* s_pTable = nullptr;
	if (!s_pTable)
		MFloat_GetSineTable(s_pTable);
	// floor and the narrowing to 16 bits wrap any angle into one turn, negative ones included:
	// minus a quarter turn is -16384, which becomes 49152 and so index 192. The scaled angle must
	// still fit an int32.
	const uint16 a = uint16(int32(std::floor(_Angle * (65536.0f / kTwoPi))));
	const int i = a >> 8;
	const fp32 f = fp32(a & 255) * (1.0f / 256.0f);
	_Sin = s_pTable[i] + (s_pTable[(i + 1) & 255] - s_pTable[i]) * f;
	const int j = (i + 64) & 255;
	_Cos = s_pTable[j] + (s_pTable[(j + 1) & 255] - s_pTable[j]) * f;
}

// Takes the next comma field off the front of _Text, so the order of the calls is the order of the
// fields. An empty field keeps the default, while a written 0 is returned as 0.
fp32 ReadField(CStr& _Text, fp32 _Default)
{
	CStr Field = _Text.GetStrSep(",");
	Field.Trim();
	return (Field.Len() == 0) ? _Default : fp32(Field.Val_fp8());
}

// A name that is given comes back in upper case; the default is returned unchanged.
CStr ReadName(CStr& _Text, const CStr& _Default)
{
	CStr Field = _Text.GetStrSep(",");
	Field.Trim();
	if (Field.Len() == 0)
		return _Default;
	Field.MakeUpperCase();
	return Field;
}
} // namespace

CXR_Model_WaterTile::CXR_Model_WaterTile()
	: m_SurfaceID(0), m_MediumFlags(0), m_Width(512.0f), m_Height(512.0f), m_InvWidth(0.0f), m_InvHeight(0.0f),
	  m_TexScaleU(1.0f), m_TexScaleV(1.0f), m_WaveScaleU(2.0f), m_WaveScaleV(2.0f), m_MaxSubdivX(12.0f),
	  m_MaxSubdivY(12.0f), m_MinSubdivX(4.0f), m_MinSubdivY(4.0f), m_lFreqU{0, 0, 0}, m_lFreqV{0, 0, 0},
	  m_lAmp{15.0f, 4.95f, 3.0f}, m_lSpeed{0.5f, -0.3f, 1.0f}, m_pPhysAnimState(nullptr)
{
	// With identity matrices the medium queries treat the tile as lying at the origin until
	// Phys_Init places it.
	m_PhysMatrix.Unit();
	m_PhysInvMatrix.Unit();
	if (!MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT"))
		ThrowError("CXR_Model_WaterTile", "No texture-context.");
}

// The three waves together reach at most 1.53 times _a, so the fixed 48 units of the bounds cover
// amplitudes up to about 31. The constructor's 15, 4.95 and 3 are what this gives for 15.
void CXR_Model_WaterTile::SetAmplitude(fp32 _a)
{
	m_lAmp[0] = _a;
	m_lAmp[1] = 0.33f * _a;
	m_lAmp[2] = 0.2f * _a;
}

// Fields in order: size, amplitude, surface, least and most subdivisions, wave scale; each number
// serves both axes. "256,10,,0,20" gives a 256 square with amplitudes 10, 3.3 and 2, the default
// surface, and 4 to 20 subdivisions, the 0 having been replaced by 4.
void CXR_Model_WaterTile::Create(const char* _pParam)
{
	if (_pParam && _pParam[0])
	{
		CStr Text(_pParam);
		m_Width = m_Height = ReadField(Text, m_Width);
		CStr Amp = Text.GetStrSep(",");
		Amp.Trim();
		if (Amp.Len())
			SetAmplitude(fp32(Amp.Val_fp8()));
		m_SurfaceName = ReadName(Text, m_SurfaceName);
		m_MinSubdivX = m_MinSubdivY = ReadField(Text, m_MinSubdivX);
		if (m_MinSubdivX == 0.0f && m_MinSubdivY == 0.0f)
			m_MinSubdivX = m_MinSubdivY = 4.0f;
		m_MaxSubdivX = m_MaxSubdivY = ReadField(Text, m_MaxSubdivX);
		if (m_MaxSubdivX == 0.0f && m_MaxSubdivY == 0.0f)
			m_MaxSubdivX = m_MaxSubdivY = 12.0f;
		m_WaveScaleU = m_WaveScaleV = ReadField(Text, m_WaveScaleU);
	}
	OnPostCreate();
}

// Unlike the base class, the surface name comes first and the sizes, scales and subdivisions have
// separate x and y fields. Amplitude remains one number, from which the three wave amplitudes
// follow.
void CXR_Model_WaterTile2::Create(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_WaterTile2::Create", "CUSTOMMODELS");
	if (_pParam && _pParam[0])
	{
		CStr Text(_pParam);
		m_SurfaceName = ReadName(Text, m_SurfaceName);
		CStr Amp = Text.GetStrSep(",");
		Amp.Trim();
		if (Amp.Len())
			SetAmplitude(fp32(Amp.Val_fp8()));
		m_Width = ReadField(Text, m_Width);
		m_Height = ReadField(Text, m_Height);
		m_TexScaleU = ReadField(Text, m_TexScaleU);
		m_TexScaleV = ReadField(Text, m_TexScaleV);
		m_WaveScaleU = ReadField(Text, m_WaveScaleU);
		m_WaveScaleV = ReadField(Text, m_WaveScaleV);
		m_MinSubdivX = ReadField(Text, m_MinSubdivX);
		m_MinSubdivY = ReadField(Text, m_MinSubdivY);
		m_MaxSubdivX = ReadField(Text, m_MaxSubdivX);
		m_MaxSubdivY = ReadField(Text, m_MaxSubdivY);
		if (m_MinSubdivX == 0.0f)
			m_MinSubdivX = m_MinSubdivY = 4.0f;
		if (m_MaxSubdivX == 0.0f)
			m_MaxSubdivX = m_MaxSubdivY = 12.0f;
	}
	OnPostCreate();
}

void CXR_Model_WaterTile::OnPostCreate()
{
	MRTC_ProfileScope Scope("CXR_Model_WaterTile::OnPostCreate", "CUSTOMMODELS");
	// A size of 0 or below would make 1 / size infinite.
	if (!(m_Width > 0.0f) || !(m_Height > 0.0f))
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Model_WaterTile::OnPostCreate) Tile size %.2f x %.2f, using 512",
			m_Width, m_Height));
		if (!(m_Width > 0.0f))
			m_Width = 512.0f;
		if (!(m_Height > 0.0f))
			m_Height = 512.0f;
	}
	m_InvWidth = 1.0f / m_Width;
	m_InvHeight = 1.0f / m_Height;
	// The lower limits are settled first because the upper ones are raised to them: 8 and 4 become
	// 8 and 8. OnRender narrows the vertex count to uint16, so keep that in mind before raising
	// the cap of 64.
	m_MinSubdivX = std::clamp(m_MinSubdivX, 2.0f, 64.0f);
	m_MinSubdivY = std::clamp(m_MinSubdivY, 2.0f, 64.0f);
	m_MaxSubdivX = std::min(std::max(m_MaxSubdivX, m_MinSubdivX), 64.0f);
	m_MaxSubdivY = std::min(std::max(m_MaxSubdivY, m_MinSubdivY), 64.0f);
	const fp32 su = m_WaveScaleU, sv = m_WaveScaleV;
	// Frequencies count wave cycles across one tile. At the default scale of 2 the first wave has
	// 0.2 cycles along x and 1.8 along y; the mixed signs send the waves in different directions.
	m_lFreqU[0] = 0.1f * su;
	m_lFreqU[1] = 0.65f * su;
	m_lFreqU[2] = -0.69f * su;
	m_lFreqV[0] = 0.9f * sv;
	m_lFreqV[1] = -1.78f * sv;
	m_lFreqV[2] = 3.3f * sv;
	if (m_SurfaceName.Len() == 0)
		m_SurfaceName = "WATERTILE3";

	// OnRender passes this one object to GetFrame each time, so it is made once here. Creation by
	// class name can fail, which the cast turns into null.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXW_SurfaceKeyFrame");
	m_spKeyFrame = TPtr<CXW_SurfaceKeyFrame>(dynamic_cast<CXW_SurfaceKeyFrame*>(spObj.Get()));
	if (!m_spKeyFrame)
		ThrowError("OnPostCreate", "No CXW_SurfaceKeyFrame available.");
	m_LightState.Create(256, 4, 4);
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		ThrowError("OnPostCreate", "No surface-context.");
	// An undefined surface only warns; creation goes on with id 0. The medium flags come from the
	// base frame, or are 0 without one.
	m_SurfaceID = spSC->GetSurfaceID(m_SurfaceName.Str());
	if (m_SurfaceID == 0)
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Model_WaterTile::OnPostCreate) Undefined surface ") + m_SurfaceName);
	CXW_Surface* pSurf = spSC->GetSurface(m_SurfaceID);
	CXW_SurfaceKeyFrame* pBase = pSurf ? pSurf->GetBaseFrame() : nullptr;
	m_MediumFlags = pBase ? pBase->m_Medium.m_MediumFlags : 0;
}

// 2304 is 48 squared, the half height of the box, so the sphere encloses the box corners. A 512
// square gives about 365.
fp32 CXR_Model_WaterTile::GetBound_Sphere(const CXR_AnimStateRec*)
{
	const fp32 hw = m_Width * 0.5f, hh = m_Height * 0.5f;
	return std::sqrt(hw * hw + hh * hh + 2304.0f);
}

void CXR_Model_WaterTile::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	_Box.m_Min = CVec3Dfp32(-m_Width * 0.5f, -m_Height * 0.5f, -48.0f);
	_Box.m_Max = CVec3Dfp32(m_Width * 0.5f, m_Height * 0.5f, 48.0f);
}

void CXR_Model_WaterTile::Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius)
{
	_Centre = _Pos.GetRow(3);
	_Radius = GetBound_Sphere();
}

// Applies the translation only; the extents keep the tile's own axes.
void CXR_Model_WaterTile::Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box)
{
	GetBound_Box(_Box);
	const CVec3Dfp32 t = _Pos.GetRow(3);
	_Box.m_Min = _Box.m_Min + t;
	_Box.m_Max = _Box.m_Max + t;
}

// The inverse relies on _Pos being orthogonal. The anim state is borrowed, not copied, and must
// live as long as medium queries are made, since they read its time.
void CXR_Model_WaterTile::Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext*)
{
	m_PhysMatrix = _Pos;
	_Pos.InverseOrthogonal(m_PhysInvMatrix);
	m_pPhysAnimState = _pAnimState;
}

// Adding the tile's position in units of its size lets waves run on across neighbours: with a
// width of 512, u = 1 on a tile at x = 0 and u = 0 on one at x = 512 both give 1. OnRender
// computes the same sum from the sine table; change both together or the medium will not match the
// drawn surface.
fp32 CXR_Model_WaterTile::WaveHeight(fp32 _u, fp32 _v, fp32 _e, fp32 _tx, fp32 _ty) const
{
	fp32 h = 0.0f;
	for (int k = 0; k < 3; k++)
		h += m_lAmp[k] *
			std::sin(kTwoPi * (m_lFreqU[k] * (_u + _tx * m_InvWidth) + m_lFreqV[k] * (_v + _ty * m_InvHeight) +
								  _e * m_lSpeed[k]));
	return h;
}

int CXR_Model_WaterTile::Phys_GetMedium(const CVec3Dfp32& _Point)
{
	if (m_MediumFlags == XW_MEDIUM_AIR)
		return XW_MEDIUM_AIR;
	// The point is taken into tile space and scaled to 0..1 across the tile: x = 128 on a width of
	// 512 gives u = 0.75.
	CVec3Dfp32 p;
	_Point.MultiplyMatrix(m_PhysInvMatrix, p);
	const fp32 u = p.k[0] * m_InvWidth + 0.5f, v = p.k[1] * m_InvHeight + 0.5f;
	// Written as a negated range test so that NaN coordinates count as outside.
	if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
		return XW_MEDIUM_AIR;
	const fp32 e = m_pPhysAnimState ? PhaseTime(m_pPhysAnimState->m_AnimTime0) : 0.0f;
	const CVec3Dfp32 t = m_PhysMatrix.GetRow(3);
	// Within the tile's outline any point below the wave counts as in the medium, however deep it
	// lies.
	return (WaveHeight(u, v, e, t.k[0], t.k[1]) > p.k[2]) ? m_MediumFlags : int(XW_MEDIUM_AIR);
}

// Returns the surface's whole medium description only if the flags contain the liquid bit; a
// missing context, surface or base frame falls back to air.
void CXR_Model_WaterTile::Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium)
{
	if (Phys_GetMedium(_Point) & XW_MEDIUM_LIQUID)
	{
		TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
		CXW_Surface* pSurf = spSC ? spSC->GetSurface(m_SurfaceID) : nullptr;
		CXW_SurfaceKeyFrame* pBase = pSurf ? pSurf->GetBaseFrame() : nullptr;
		if (pBase)
		{
			_Medium = pBase->m_Medium;
			return;
		}
	}
	_Medium.SetAir();
}

// The tile is no obstacle: the line, sphere and box tests report no hit and leave the collision
// info alone. It acts on physics through its medium only.
bool CXR_Model_WaterTile::Phys_IntersectLine(const CVec3Dfp32&, const CVec3Dfp32&, int, CCollisionInfo*) { return false; }
bool CXR_Model_WaterTile::Phys_IntersectSphere(const CMat4Dfp32&, const CVec3Dfp32&, fp32, int, CCollisionInfo*)
{
	return false;
}
bool CXR_Model_WaterTile::Phys_IntersectBox(const CPhysOBB&, const CPhysOBB&, int, CCollisionInfo*) { return false; }
void CXR_Model_WaterTile::CollectPCS(uint8, CPotColSet*, int, int) {}

// Precaching, PreRender and OnRender all choose the variant here, so they agree on its flags for
// the same engine settings. Without an engine the choice is made with options and caps of 0.
CXW_Surface* CXR_Model_WaterTile::GetSurfaceVariant(CXR_Engine* _pEngine)
{
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	CXW_Surface* pSurf = spSC ? spSC->GetSurface(m_SurfaceID) : nullptr;
	if (!pSurf)
		return nullptr;
	const int Options = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0;
	const int Caps = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0;
	return pSurf->GetSurface(Options, Caps);
}

void CXR_Model_WaterTile::OnPrecache(CXR_Engine* _pEngine)
{
	MRTC_ProfileScope Scope("CXR_Model_WaterTile::OnPrecache", "CUSTOMMODELS");
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		ThrowError("OnPrecache", "No surface-context.");
	// The id is looked up again by name, replacing the one from creation; an undefined name ends
	// the precache with a warning.
	m_SurfaceID = spSC->GetSurfaceID(m_SurfaceName.Str());
	if (m_SurfaceID == 0)
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Model_WaterTile::OnPrecache) Undefined surface ") + m_SurfaceName);
		return;
	}
	CXW_Surface* pVariant = GetSurfaceVariant(_pEngine);
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (pVariant && spTC)
	{
		pVariant->InitTextures(spTC, false);
		pVariant->SetTextureFlags(1, 1);
	}
}

void CXR_Model_WaterTile::PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip,
	CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32&, int)
{
	MRTC_ProfileScope Scope("CXR_Model_WaterTile::PreRender", "CUSTOMMODELS");
	if (!_pAnimState)
		return;
	// Reset before any early return, so that OnRender cannot pick up a portal index left from an
	// earlier frame; -1 means none.
	_pAnimState->m_Word0 = -1;
	_pAnimState->m_Word1 = -1;
	CXW_Surface* pVariant = GetSurfaceVariant(_pEngine);
	if (!pVariant || !(pVariant->m_Flags & (kSurfFlagMirror | kSurfFlagSeeThrough)) || !_pEngine)
		return;
	const fp32 hw = m_Width * 0.5f, hh = m_Height * 0.5f;
	// The corners of the tile at rest, with the waves left out. They run clockwise seen from the
	// tile's +z side.
	const CVec3Dfp32 lLocal[4] = {CVec3Dfp32(hw, -hh, 0), CVec3Dfp32(-hw, -hh, 0), CVec3Dfp32(-hw, hh, 0), CVec3Dfp32(hw, hh, 0)};
	CVec3Dfp32 lCorners[4];
	for (int i = 0; i < 4; i++)
		lLocal[i].MultiplyMatrix(_WMat, lCorners[i]);
	if (_pViewClip)
	{
		CBox3Dfp32 Box;
		Phys_GetBound_Box(_WMat, Box);
		// A tile out of view requests no portal textures. Both words then stay -1.
		if (!_pViewClip->View_GetClip_Box(Box.m_Min, Box.m_Max, 0, 0, nullptr, nullptr))
			return;
	}
	if (pVariant->m_Flags & kSurfFlagMirror)
		_pAnimState->m_Word0 = int16(_pEngine->Render_AddMirrorTexture(lCorners, 4));
	if (pVariant->m_Flags & kSurfFlagSeeThrough)
	{
		// The identity leaves the view through the tile unmoved, so what shows is the scene behind
		// it.
		CMat4Dfp32 Identity;
		Identity.Unit();
		_pAnimState->m_Word1 = int16(_pEngine->Render_AddPortalTexture(lCorners, 4, Identity));
	}
}

void CXR_Model_WaterTile::OnRender(CXR_Engine* _pEngine, CRenderContext*, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int)
{
	MRTC_ProfileScope Scope("CXR_Model_WaterTile::OnRender", "CUSTOMMODELS");
	TPtr<CXR_WorldLightState> spWLS = _spWLS;
	_spWLS = nullptr;
	if (!_pEngine || !_pAnimState || !_pVBM)
		return;
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	CXW_Surface* pVariant = GetSurfaceVariant(_pEngine);
	if (!pVariant)
		return;
	// The indices were stored by PreRender for this same anim state, so it has to run before this
	// method in a frame.
	CXR_Portal* pMirror = (_pAnimState->m_Word0 >= 0) ? _pEngine->GetPortal(_pAnimState->m_Word0) : nullptr;
	CXR_Portal* pSeeThrough = (_pAnimState->m_Word1 >= 0) ? _pEngine->GetPortal(_pAnimState->m_Word1) : nullptr;
	// A portal texture refused or not rendered this frame: nothing is drawn.
	if ((pVariant->m_Flags & kSurfFlagMirror) && !pMirror)
		return;
	if ((pVariant->m_Flags & kSurfFlagSeeThrough) && !pSeeThrough)
		return;
	if ((pMirror && pMirror->m_TextureID == 0) || (pSeeThrough && pSeeThrough->m_TextureID == 0))
		return;

	CXR_RenderInfo Info;
	CBox3Dfp32 Box;
	Phys_GetBound_Box(_WMat, Box);
	// The clip test also fills Info, from which the light volume, fog flag and draw priorities are
	// read below.
	if (_pViewClip && !_pViewClip->View_GetClip_Box(Box.m_Min, Box.m_Max, 0, 0, nullptr, &Info))
		return;
	if (pVariant->GetNumSequences() <= 0 || !m_spKeyFrame)
		return;
	CXW_SurfaceKeyFrame* pKey = pVariant->GetFrame(0, _pAnimState->m_AnimTime0, m_spKeyFrame);
	if (!pKey)
		return;

	const CVec3Dfp32 Pos = _WMat.GetRow(3);
	const bool bLit = (pVariant->m_Flags & XW_SURFFLAGS_LIGHTING) != 0;
	if (bLit)
	{
		// The light state is a member reused by every draw, so the lights of the previous one must
		// be cleared first.
		m_LightState.Clear();
		if (spWLS)
		{
			m_LightState.CopyAndCull(spWLS.Get(), GetBound_Sphere(), Pos, 4, 3);
			m_LightState.AddLightVolume(Info.m_pLightVolume, Pos);
		}
		m_LightState.Optimize(Pos, GetBound_Sphere(), 0.8f, nullptr);
	}

	// Level of detail per edge.
	const fp32 hw = m_Width * 0.5f, hh = m_Height * 0.5f;
	// The distance is measured from the eye to each edge's midpoint, less this radius and never
	// below 0. For a 512 square it is about 363, so edges closer than that count as distance 0.
	const fp32 R = std::sqrt(hw * hw + hh * hh + 1024.0f);
	const CVec3Dfp32 lMid[4] = {CVec3Dfp32(0, -hh, 0), CVec3Dfp32(0, hh, 0), CVec3Dfp32(hw, 0, 0), CVec3Dfp32(-hw, 0, 0)};
	fp32 lSeg[4];
	for (int i = 0; i < 4; i++)
	{
		CVec3Dfp32 v;
		lMid[i].MultiplyMatrix(M, v);
		const fp32 d = std::max(0.0f, v.Length() - R);
		// The first two edges run along x and take the x limits, the others the y limits. Choosing
		// per edge gives two equal tiles that share an edge the same count on it, so no cracks
		// open between them.
		lSeg[i] = (i < 2) ? EdgeSegments(m_MinSubdivX, m_MaxSubdivX, d) : EdgeSegments(m_MinSubdivY, m_MaxSubdivY, d);
	}
	const fp32 nLower = lSeg[0], nUpper = lSeg[1], nRight = lSeg[2], nLeft = lSeg[3];
	// The grid is sized for the finer of two opposite edges; the coarser one uses up its surplus
	// points at its end.
	const int NX = GridSide(std::max(nLower, nUpper));
	const int NY = GridSide(std::max(nRight, nLeft));
	m_LastNX = NX;
	m_LastNY = NY;
	const int V = NX * NY;

	const bool bTangents = (pVariant->m_Flags & kSurfFlagTangents) != 0;
	CVec3Dfp32* pN = _pVBM->Alloc_V3(V);
	CVec3Dfp32* pV = _pVBM->Alloc_V3(V);
	CVec2Dfp32* pTV = _pVBM->Alloc_V2(V);
	CVec3Dfp32* pTan0 = bTangents ? _pVBM->Alloc_V3(V) : nullptr;
	CVec3Dfp32* pTan1 = bTangents ? _pVBM->Alloc_V3(V) : nullptr;
	if (!pN || !pV || !pTV || (bTangents && (!pTan0 || !pTan1)))
		return;

	const fp32 e = PhaseTime(_pAnimState->m_AnimTime0);
	fp32 lBase[3];
	// The part of each wave's phase that is the same for all vertices, worked out once: the tile's
	// position and the time.
	for (int k = 0; k < 3; k++)
		lBase[k] = Pos.k[0] * m_InvWidth * m_lFreqU[k] + Pos.k[1] * m_InvHeight * m_lFreqV[k] + e * m_lSpeed[k];

	fp32 a = 0.0f, b = 0.0f;
	for (int ix = 0; ix < NX; ix++)
	{
		fp32 c = 0.0f, r = 0.0f;
		for (int iy = 0; iy < NY; iy++)
		{
			const int iV = ix + iy * NX;
			// The vertex is where the line from (a, 0) to (b, 1) meets the line from (0, c) to (1,
			// r). With a = 0.25, b = 0.5, c = 0.5 and r = 1, u is 0.375 / 0.875, about 0.43, and v
			// about 0.71. a and b leave 0 on the same step, so they differ by less than 1 and the
			// divisor stays above 0.
			const fp32 u = (c * (b - a) + a) / (1.0f - (b - a) * (r - c));
			const fp32 v = c + (r - c) * u;
			pTV[iV] = CVec2Dfp32(u * m_TexScaleU, v * m_TexScaleV);
			fp32 h = 0.0f, gx = 0.0f, gy = 0.0f;
			for (int k = 0; k < 3; k++)
			{
				fp32 s, co;
				TableSinCos(kTwoPi * (m_lFreqU[k] * u + m_lFreqV[k] * v + lBase[k]), s, co);
				h += m_lAmp[k] * s;
				// The cosines collect the slope of the surface; the common factor of a full turn
				// over the tile size is applied after the loop.
				gx += m_lAmp[k] * m_lFreqU[k] * co;
				gy += m_lAmp[k] * m_lFreqV[k] * co;
			}
			gx *= kTwoPi * m_InvWidth;
			gy *= kTwoPi * m_InvHeight;
			// Positions go out in world space, which lighting and fog rely on; the vertex buffer
			// therefore needs just the view matrix as its transform.
			CVec3Dfp32((u - 0.5f) * m_Width, (v - 0.5f) * m_Height, h).MultiplyMatrix(_WMat, pV[iV]);
			// The normal of a height field is (-gx, -gy, 1) scaled to length 1: a flat spot gives
			// (0, 0, 1). It is turned by the 3x3 part alone because a direction has no position.
			const CVec3Dfp32 n = CVec3Dfp32(-gx, -gy, 1.0f) * (1.0f / std::sqrt(gx * gx + gy * gy + 1.0f));
			n.MultiplyMatrix3x3(_WMat, pN[iV]);
			if (bTangents)
			{
				(CVec3Dfp32(1.0f, 0.0f, gx) * (1.0f / std::sqrt(1.0f + gx * gx))).MultiplyMatrix3x3(_WMat, pTan0[iV]);
				(CVec3Dfp32(0.0f, 1.0f, gy) * (1.0f / std::sqrt(1.0f + gy * gy))).MultiplyMatrix3x3(_WMat, pTan1[iV]);
			}
			// Left and right advance at their own pace and stop at 1. With 4 segments on one side
			// and 8 on the other, the first reaches 1 after 4 steps and repeats it, which folds
			// the spare triangles flat.
			c = std::clamp(c + 1.0f / nLeft, 0.0f, 1.0f);
			r = std::clamp(r + 1.0f / nRight, 0.0f, 1.0f);
		}
		a = std::clamp(a + 1.0f / nLower, 0.0f, 1.0f);
		b = std::clamp(b + 1.0f / nUpper, 0.0f, 1.0f);
	}

	// Vertex lighting: diffuse and specular colours from the culled copy of the world's
	// lights.
	CPixel32* pDiffuse = nullptr;
	CPixel32* pSpecular = nullptr;
	if (bLit && spWLS)
	{
		pDiffuse = _pVBM->Alloc_CPixel32(V);
		pSpecular = _pVBM->Alloc_CPixel32(V);
		if (!pDiffuse || !pSpecular)
			return;
		const fp32 LightScale = _pEngine->GetLightScale();
		const CXR_Light* pFirst = m_LightState.GetFirst();
		CXR_WorldLightState::LightDiffuse(pFirst, V, pV, pN, 0, pDiffuse, 255, LightScale);
		CXR_WorldLightState::LightSpecular(pFirst, V, pV, pN, 2, pSpecular, CVec3Dfp32(0.0f, 0.0f, 0.0f), 255,
			1.5f * LightScale);
	}

	int iW = 0;
	// The strips are built once and shared by the surface and the fog pass.
	uint16* pPrim = GridStrips_Alloc(_pVBM, NX, NY, iW);
	if (!pPrim)
		return;

	// Screen-space coordinates into the portal textures, pushed aside by the tilt of
	// each vertex normal against the tile's own: a little for the mirror, four times as
	// much the other way for what shows through.
	CVec2Dfp32* pMirrorTV = nullptr;
	CVec2Dfp32* pSeeThroughTV = nullptr;
	if (pMirror || pSeeThrough)
	{
		CVec3Dfp32 N0;
		CVec3Dfp32(0.0f, 0.0f, 1.0f).MultiplyMatrix3x3(_WMat, N0);
		if (pMirror && !(pMirrorTV = _pVBM->Alloc_V2(V)))
			return;
		if (pSeeThrough && !(pSeeThroughTV = _pVBM->Alloc_V2(V)))
			return;
		const auto Fill = [&](CXR_Portal* _pPortal, CVec2Dfp32* _pOut, fp32 _Push) {
			// A vertex on the view axis with an untilted normal lands at (0.5, 0.5), the texture's
			// centre. The y term is subtracted because texture rows run downwards, and the push
			// shrinks with distance like the projection.
			const fp32 H = _pPortal->m_Viewport.GetScale() * 0.25f;
			const fp32 A = _pPortal->m_Viewport.GetAspectRatio() * H;
			for (int i = 0; i < V; i++)
			{
				CVec3Dfp32 P;
				pV[i].MultiplyMatrix(_VMat, P);
				// A vertex in the eye's plane has no projection: it keeps the centre.
				const fp32 q = (P.k[2] != 0.0f) ? 1.0f / P.k[2] : 0.0f;
				const fp32 dx = (pN[i].k[0] - N0.k[0]) * q * _Push;
				const fp32 dy = (pN[i].k[1] - N0.k[1]) * q * _Push;
				_pOut[i] = CVec2Dfp32(H * q * P.k[0] + 0.5f + dx, 0.5f - A * q * P.k[1] + dy);
			}
		};
		if (pMirror)
			Fill(pMirror, pMirrorTV, 3.2f);
		if (pSeeThrough)
			Fill(pSeeThrough, pSeeThroughTV, -12.8f);
	}

	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB();
	CMat4Dfp32* pVMat = _pVBM->Alloc_M4(_VMat);
	if (!pVB || !pVMat)
		return;
	pVB->m_nV = uint16(V);
	pVB->m_pV = pV;
	pVB->m_pN = pN;
	// Both colour pointers are null for an unlit surface or when no world lights were passed in.
	pVB->m_pCol = pDiffuse;
	pVB->m_pSpec = pSpecular;
	pVB->m_pTV[0] = &pTV[0].k[0];
	pVB->m_nTVComp[0] = 2;
	if (pMirrorTV)
	{
		pVB->m_pTV[1] = &pMirrorTV[0].k[0];
		pVB->m_nTVComp[1] = 2;
	}
	if (pSeeThroughTV)
	{
		pVB->m_pTV[2] = &pSeeThroughTV[0].k[0];
		pVB->m_nTVComp[2] = 2;
	}
	if (bTangents)
	{
		if (!pMirrorTV)
		{
			pVB->m_pTV[1] = &pTan0[0].k[0];
			pVB->m_nTVComp[1] = 3;
		}
		pVB->m_pTV[2] = &pTan0[0].k[0];
		pVB->m_nTVComp[2] = 3;
		pVB->m_pTV[3] = &pTan1[0].k[0];
		pVB->m_nTVComp[3] = 3;
	}
	pVB->Render_IndexedPrimitives(pPrim, iW);
	pVB->m_pTransform[0] = pVMat;

	CXR_RenderSurfExtParam Params;
	Params.m_TextureIDReflectionMap = pMirror ? pMirror->m_TextureID : 0;
	Params.m_TextureIDRefractionMap = pSeeThrough ? pSeeThrough->m_TextureID : 0;
	// Transparent and opaque surfaces have separate base priorities; the fog pass is placed
	// relative to the same value.
	const fp32 Priority = (pVariant->m_Flags & XW_SURFFLAGS_TRANSPARENT) ? Info.m_BasePriority_Transparent
																		 : Info.m_BasePriority_Opaque;
	CMat4Dfp32 Identity;
	Identity.Unit();
	// The vertices are already in world space, so an identity matrix goes in beside the view
	// matrix.
	CXR_Util::Render_Surface(0x280, pVariant, pKey, _pEngine, _pVBM, &Identity, &_VMat, pVMat, pVB, Priority, 0.001f,
		&Params);

	// Fog pass over the same strips, just above the surface's passes. The positions
	// are in world space already, so the fog is traced without a model transform.
	CXR_FogState* pFog = _pEngine->GetFogState();
	if (pFog && (Info.m_Flags & 4))
	{
		pFog->SetTransform(nullptr);
		// Must be paired with TraceBoundRelease below, so do not return from inside this block.
		pFog->TraceBound(Box);
		CPixel32* pFogCol = _pVBM->Alloc_CPixel32(V);
		// A failed allocation or trace from here on only drops the fog; the surface has already
		// been submitted.
		CVec2Dfp32* pFogTV = pFogCol ? _pVBM->Alloc_V2(V) : nullptr;
		if (pFogTV && pFog->Trace_2(V, pV, pFogCol, pFogTV, false))
		{
			CRC_Attributes* pA = _pVBM->Alloc_Attrib();
			CXR_VertexBuffer* pFogVB = pA ? _pVBM->Alloc_VB() : nullptr;
			if (pFogVB)
			{
				pA->SetDefault();
				// Has to follow SetDefault, which would otherwise overwrite the culling set here.
				_pEngine->SetMirrorCull(*pA);
				pA->Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
				pA->Attrib_Disable(0x800 | 0x4);
				pA->Attrib_TextureID(0, pFog->m_TextureID_FogTable);
				pFogVB->m_pAttrib = pA;
				pFogVB->m_nV = uint16(V);
				pFogVB->m_pV = pV;
				pFogVB->m_pCol = pFogCol;
				pFogVB->m_pTV[0] = &pFogTV[0].k[0];
				pFogVB->m_nTVComp[0] = 2;
				pFogVB->Render_IndexedPrimitives(pPrim, iW);
				pFogVB->m_pTransform[0] = pVMat;
				pFogVB->m_Priority = Priority + 0.011f;
				_pVBM->AddVB(pFogVB);
			}
		}
		pFog->TraceBoundRelease();
	}
}

MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_WaterTile, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_WaterTile2, CXR_Model_WaterTile, 0x100);
