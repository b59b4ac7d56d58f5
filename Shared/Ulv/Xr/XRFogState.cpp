// CXR_FogState: set-up, frame state, depth fog and the fog-pass attribute blocks.
// Traced fog is in XRFogState_Trace.cpp, vertex fog in XRFogState_Vertex.cpp.
#include "XRFogState.h"

#include "XREngine.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>

namespace
{
// Depth fog starting this far away or farther is off.
const fp32 DEPTHFOG_OFF_START = 100000.0f;

CTextureContext* FindTextureContext()
{
	return MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT").Get();
}

// Raster modes that add to what is drawn: fog in their colour would be added twice.
bool IsAdditiveRasterMode(int _Mode)
{
	return _Mode == CRC_RASTERMODE_ADD || _Mode == CRC_RASTERMODE_ALPHAADD || _Mode == CRC_RASTERMODE_MULADD;
}
} // namespace

// Both fogs start off although their switches start on, so nothing is fogged until a set-up call.
// The default scale belongs to the default range: 2000 - 500 = 1500.
CXR_FogState::CXR_FogState()
	: m_pMathAccel(GetMathAccel()), m_pEngine(nullptr), m_bDepthFogSwitch(1), m_bVertexFogSwitch(1), m_bFogSwitch3(1),
	  m_FogBufferCap(0), m_pFogBuffer0(nullptr), m_pFogBuffer1(nullptr), m_pFogInterface(nullptr), m_TraceContext(1),
	  m_FogTableLen(0), m_FogTableLenInv(0.0f), m_TextureID_FogTable(0), m_TextureID_DepthFogTable(0),
	  m_TextureID_LinearFogTable(0), m_TextureID_Black(0), m_nFogInterfaces(0), m_bTransformRotation(0),
	  m_bTransformTranslation(0), m_bDepthFog(0), m_DepthFogStart(500.0f), m_DepthFogEnd(2000.0f),
	  m_DepthFogScale(256.0f / 1500.0f), m_DepthFogColor(0xFF000000), m_DepthFogDensity(1.0f), m_bVertexFog(0),
	  m_VertexFogColor(0), m_VertexFogDistScale(0.0f), m_VertexFogHeightScale(0.0f), m_VertexFogHeightRef(0.0f),
	  m_VertexFogLevel(0.0f), m_VertexFogPlane(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f), m_VertexFogCount(0)
{
	m_pFogPassAttrib[0] = nullptr;
	m_pFogPassAttrib[1] = nullptr;
	// The length of this list is the limit AddFogInterface tests, so one interface fits.
	m_lpFogInterfaces.SetLen(1);
	m_lpFogInterfaces[0] = nullptr;
	m_lFogSpheres.SetLen(6);
	m_Transform.Unit();
	m_Camera.Unit();
}

// Throws without a texture context, but a missing texture is only warned about: its ID stays 0 and
// later code has to cope with that.
void CXR_FogState::Create(CXR_Engine* _pEngine)
{
	m_pMathAccel = GetMathAccel();
	m_pEngine = _pEngine;
	CTextureContext* pTC = FindTextureContext();
	if (!pTC)
		ThrowError("Create", "No texture-context.");

	struct CTextureName
	{
		const char* m_pName;
		const char* m_pWarning;
		int32* m_pID;
	};
	const CTextureName lNames[] = {
		{"SPECIAL_FOGTABLE", "\xA7" "cf80WARNING: Could not find fog-table texture. (SPECIAL_FOGTABLE)", &m_TextureID_FogTable},
		{"SPECIAL_DEPTHFOGTABLE", "\xA7" "cf80WARNING: Could not find depth fog-table texture. (SPECIAL_DEPTHFOGTABLE)",
			&m_TextureID_DepthFogTable},
		{"SPECIAL_FOGTABLELINEAR", "\xA7" "cf80WARNING: Could not find linear fog-table texture. (SPECIAL_FOGTABLELINEAR)",
			&m_TextureID_LinearFogTable},
		{"SPECIAL_000000", "\xA7" "cf80WARNING: Could not find linear fog-table texture. (SPECIAL_000000)", &m_TextureID_Black},
	};
	for (const CTextureName& Name : lNames)
	{
		*Name.m_pID = pTC->GetTextureID(Name.m_pName);
		if (!*Name.m_pID)
			ConsoleWriteL(Name.m_pWarning);
	}

	// The fog table is the alpha of the first row of the fog-table texture.
	CImage* pImage = m_TextureID_FogTable ? pTC->GetTexture(m_TextureID_FogTable, 0) : nullptr;
	// A texture that was acquired is released on both branches, also when it turns out to be
	// empty. The alphas are copied out first, so the table does not depend on the image
	// afterwards.
	if (pImage && pImage->GetWidth() > 0 && pImage->GetHeight() > 0)
	{
		const int n = pImage->GetWidth();
		m_FogTableLen = n;
		m_FogTableLenInv = 1.0f / fp32(n);
		m_lFogTable.SetLen(n);
		const CClipRect Clip = pImage->GetClipRect();
		for (int i = 0; i < n; i++)
			m_lFogTable[i] = pImage->GetPixel(Clip, CPnt(i, 0)).GetA();
		pTC->ReleaseTexture(m_TextureID_FogTable, 0);
	}
	else
	{
		if (pImage)
			pTC->ReleaseTexture(m_TextureID_FogTable, 0);
		ConsoleWrite("\xA7" "cf80WARNING: Could not acquire fog-table. Fog-table not built.");
	}
}

// Works on the IDs Create found; those still 0 are skipped.
void CXR_FogState::PrecacheTextures()
{
	CTextureContext* pTC = FindTextureContext();
	if (!pTC)
		ThrowError("PrecacheTextures", "No texture-context.");
	const int32 lIDs[] = {m_TextureID_LinearFogTable, m_TextureID_DepthFogTable, m_TextureID_FogTable, m_TextureID_Black};
	for (int32 ID : lIDs)
		if (ID)
			pTC->SetTextureParam(ID, 1, 1);
}

// Makes room for two float arrays of at least _nV entries each. Growing doubles the need so that
// slowly rising counts seldom reallocate: 100 vertices round up to 112, giving a capacity of 240
// and 1936 bytes. A call that grows may move both arrays, so pointers read before it must be
// fetched again.
void CXR_FogState::InitFogBuffer(int _nV)
{
	const int64 Rounded = (int64(_nV) + 15) & ~int64(15);
	if (Rounded <= m_FogBufferCap)
		return;
	const int64 Cap = 2 * Rounded + 16;
	// Both arrays and the alignment slack must fit the byte list's length.
	if (Cap > (int64(0x7fffffff) - 16) / 8)
		ThrowError("InitFogBuffer", "Internal error.");
	// Eight bytes cover one float in each array; the extra 16 let the start move up to a 16-byte
	// boundary.
	m_lFogBuffer.SetLen(int(8 * Cap + 16));
	uint8* pBase = m_lFogBuffer.GetBasePtr();
	fp32* pAligned = (fp32*)((uintptr_t(pBase) + 15) & ~uintptr_t(15));
	m_FogBufferCap = int(Cap);
	m_pFogBuffer0 = pAligned;
	// The capacity is a multiple of 16 floats, so the second array is 16-byte aligned as well.
	m_pFogBuffer1 = pAligned + Cap;
}

// The range set for this frame and the engine's switch must both allow depth fog. The DepthFog_Set
// functions test this themselves and leave their target untouched when it is off.
bool CXR_FogState::DepthFogEnable()
{
	return m_bDepthFog && m_bDepthFogSwitch;
}

bool CXR_FogState::VertexFogEnable()
{
	return m_bVertexFog && m_bVertexFogSwitch;
}

bool CXR_FogState::GetFogFlag3()
{
	return m_bFogSwitch3 != 0;
}

bool CXR_FogState::ReservedQueryA(int, int)
{
	return true;
}

bool CXR_FogState::ReservedQueryB(int, int)
{
	return false;
}

// Puts the state back to its defaults, so depth fog, the interface and the transform have to be
// set after this call in each frame.
void CXR_FogState::PrepareFrame(CXR_ViewContext* _pVC, const CPlane3Dfp32&)
{
	// A cached block has the mirror cull and depth fog of its first request built in, so it must
	// not outlive the frame's settings.
	ClearAttribCache();
	// Without an engine the switches keep their last values.
	if (m_pEngine)
	{
		m_bDepthFogSwitch = m_pEngine->GetVar(XR_ENGINE_FOGDEPTH) != 0;
		m_bVertexFogSwitch = m_pEngine->GetVar(XR_ENGINE_FOGVERTEX) != 0;
		m_bFogSwitch3 = m_pEngine->GetVar(XR_ENGINE_FOGNH) != 0;
	}

	m_bDepthFog = 0;
	m_bVertexFog = 0;
	// Traced points are world points until the next SetTransform; the matrix is kept.
	m_bTransformRotation = 0;
	m_bTransformTranslation = 0;
	m_pMathAccel = GetMathAccel();
	// The interface of the last frame may belong to a world that is gone.
	m_nFogInterfaces = 0;
	m_pFogInterface = nullptr;
	m_TraceContext = 1;
	m_lFogSpheres.SetLen(6);
	m_lpFogInterfaces.SetLen(1);

	m_DepthFogStart = 500.0f;
	m_DepthFogEnd = 2000.0f;
	m_DepthFogColor = 0xFF000000;
	m_DepthFogDensity = 1.0f;
	m_DepthFogScale = 256.0f / 1500.0f;

	if (_pVC)
		SetCamera(_pVC->GetCamera());
}

void CXR_FogState::ClearAttribCache()
{
	m_pFogPassAttrib[0] = nullptr;
	m_pFogPassAttrib[1] = nullptr;
}

void CXR_FogState::AddSphere(const CVec3Dfp32&, fp32, CPixel32, fp32)
{
	ConsoleWrite("\xA7" "cf80WARNING (CXR_FogState::AddSphere): Ignoring fog-sphere.");
}

// The first interface of a frame wins: once the slot is taken, later ones are ignored and the
// count returned is still 1. Only the pointer is stored, so the interface must live until
// PrepareFrame drops it.
int CXR_FogState::AddFogInterface(CXR_FogInterface* _pInterface, int)
{
	if (m_nFogInterfaces < m_lpFogInterfaces.Len())
	{
		m_lpFogInterfaces[m_nFogInterfaces] = _pInterface;
		m_pFogInterface = _pInterface;
		m_TraceContext = 1;
		m_nFogInterfaces++;
	}
	return m_nFogInterfaces;
}

// Sorts the matrix so that tracing can tell which work it needs. Null means identity.
void CXR_FogState::SetTransform(const CMat4Dfp32* _pMat)
{
	if (!_pMat)
	{
		m_Transform.Unit();
		m_bTransformRotation = 0;
		m_bTransformTranslation = 0;
		return;
	}
	m_Transform = *_pMat;
	bool bRotation = false;
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			if (_pMat->k[r][c] != ((r == c) ? 1.0f : 0.0f))
				bRotation = true;
	// Any difference from the identity 3x3 part counts, scaling included, and the comparison is
	// exact.
	m_bTransformRotation = bRotation;
	// Set only for a pure move, so the two flags are never on together. With the rotation flag on,
	// a clear translation flag does not mean the matrix has no translation.
	m_bTransformTranslation =
		!bRotation && (_pMat->k[3][0] != 0.0f || _pMat->k[3][1] != 0.0f || _pMat->k[3][2] != 0.0f);
}

void CXR_FogState::SetCamera(const CMat4Dfp32& _Camera)
{
	m_Camera = _Camera;
}

// Replaces the alpha by its interpolated table value and keeps the colour bits.
CPixel32& CXR_FogState::ApplyFogTable(CPixel32& _Out, CPixel32 _Color)
{
	const int n = m_lFogTable.Len();
	// Interpolation needs two entries; the table is empty when Create could not read it, and the
	// colour then passes unchanged.
	if (n < 2)
	{
		_Out = _Color;
		return _Out;
	}
	int t = _Color.GetA() * (n - 1);
	// Alpha ends at 255, not 256, so a 256th is added to stretch the 8.8 position. With 256
	// entries, alpha 255 gives 65025 + 254 = 65279: entry 254 with fraction 255, almost the last
	// entry.
	t += t >> 8;
	int i = t >> 8;
	int f = t & 255;
	// Very long tables could reach the last entry; never read past it.
	if (i > n - 2)
	{
		i = n - 2;
		f = 255;
	}
	const int a0 = m_lFogTable[i];
	const int a1 = m_lFogTable[i + 1];
	const int Alpha = a0 + (((a1 - a0) * f) >> 8);
	_Out = CPixel32((uint32(Alpha & 255) << 24) | (uint32(_Color) & 0xffffff));
	return _Out;
}

// Returns 1 when the fog is active. The values are stored either way, but the scale changes only
// for a usable range: 500 to 1000 gives 256 / 500 = 0.512.
int CXR_FogState::DepthFog_Init(fp32 _Start, fp32 _End, CPixel32 _Color, fp32 _Density)
{
	m_DepthFogStart = _Start;
	m_DepthFogEnd = _End;
	m_DepthFogColor = _Color;
	m_DepthFogDensity = std::clamp(_Density, 0.0f, 1.0f);
	// An empty or reversed range has no scale: that fog stays off.
	const bool bActive = _Start < DEPTHFOG_OFF_START && _End > _Start;
	if (bActive)
		m_DepthFogScale = 256.0f / (_End - _Start);
	m_bDepthFog = bActive;
	return bActive ? 1 : 0;
}

// A test value of -1 keeps the fog colour whatever the mode. Any other value only turns the test
// on: the mode examined is the block's own, so it must be set before this call.
void CXR_FogState::DepthFog_SetAttrib(CRC_Attributes* _pAttr, int _RasterModeTest, fp32 _DistScale)
{
	if (!_pAttr || !DepthFogEnable())
		return;
	CPixel32 Color = m_DepthFogColor;
	// Fading to black makes an additive pass add less with distance instead of adding the fog
	// colour a second time.
	if (_RasterModeTest != -1 && IsAdditiveRasterMode(_pAttr->m_RasterMode))
		Color = 0;
	_pAttr->Attrib_FogStart(_DistScale * m_DepthFogStart);
	_pAttr->Attrib_FogEnd(_DistScale * m_DepthFogEnd);
	_pAttr->Attrib_FogDensity(m_DepthFogDensity);
	_pAttr->Attrib_FogColor(Color);
	_pAttr->Attrib_Enable(CRC_FLAGS_FOG);
}

// Sets the render context directly, so the raster mode comes from the argument. The distance scale
// stretches the range: 0.5 turns 500 to 2000 into 250 to 1000.
void CXR_FogState::DepthFog_Set(CRenderContext* _pRC, int, int _RasterMode, fp32 _DistScale)
{
	if (!_pRC || !DepthFogEnable())
		return;
	_pRC->Attrib_FogColor(IsAdditiveRasterMode(_RasterMode) ? CPixel32(0) : m_DepthFogColor);
	_pRC->Attrib_FogStart(_DistScale * m_DepthFogStart);
	_pRC->Attrib_FogEnd(_DistScale * m_DepthFogEnd);
	_pRC->Attrib_FogDensity(1.0f);
	_pRC->Attrib_Enable(CRC_FLAGS_FOG);
}

// For passes that must fade to black whatever their raster mode.
void CXR_FogState::DepthFog_SetAttribBlack(CRC_Attributes* _pAttr, fp32 _DistScale)
{
	if (!_pAttr || !DepthFogEnable())
		return;
	_pAttr->Attrib_FogStart(_DistScale * m_DepthFogStart);
	_pAttr->Attrib_FogEnd(_DistScale * m_DepthFogEnd);
	_pAttr->Attrib_FogDensity(m_DepthFogDensity);
	_pAttr->Attrib_FogColor(0);
	_pAttr->Attrib_Enable(CRC_FLAGS_FOG);
}

void CXR_FogState::DepthFog_SetBlack(CRenderContext* _pRC, fp32 _DistScale)
{
	if (!_pRC || !DepthFogEnable())
		return;
	_pRC->Attrib_FogColor(0);
	_pRC->Attrib_FogStart(_DistScale * m_DepthFogStart);
	_pRC->Attrib_FogEnd(_DistScale * m_DepthFogEnd);
	_pRC->Attrib_FogDensity(m_DepthFogDensity);
	_pRC->Attrib_Enable(CRC_FLAGS_FOG);
}

// Leaves fog enabled but moves it out of reach: an end of 2000 gives a range of 102000 to 102001
// at almost no density. The one-unit gap keeps the range from being empty.
void CXR_FogState::DepthFog_SetAttribNone(CRC_Attributes* _pAttr, int)
{
	if (!_pAttr || !DepthFogEnable())
		return;
	_pAttr->Attrib_FogStart(m_DepthFogEnd + 100000.0f);
	_pAttr->Attrib_FogEnd(m_DepthFogEnd + 100001.0f);
	_pAttr->Attrib_FogDensity(0.0001f);
	_pAttr->Attrib_FogColor(0);
	_pAttr->Attrib_Enable(CRC_FLAGS_FOG);
}

// Builds each of the two blocks on first request and hands out the same pointer until the cache is
// cleared, so a change made through it reaches every later user. A failed allocation returns null
// and is not cached; the next call tries again.
CRC_Attributes* CXR_FogState::GetFogPassAttrib(CXR_VBManager* _pVBM, bool _bSecond)
{
	const int iKind = _bSecond ? 1 : 0;
	if (m_pFogPassAttrib[iKind])
		return m_pFogPassAttrib[iKind];
	CRC_Attributes* pA = _pVBM ? _pVBM->Alloc_Attrib() : nullptr;
	if (!pA)
		return nullptr;
	pA->SetDefault();
	if (m_pEngine)
		m_pEngine->SetMirrorCull(*pA);
	// The pass draws fog itself and must not be fogged by distance on top. This comes after
	// SetDefault, which would otherwise overwrite it.
	if (DepthFogEnable())
		DepthFog_SetAttribNone(pA);
	pA->Attrib_TextureID(0, m_TextureID_LinearFogTable);
	pA->Attrib_Disable(CRC_FLAGS_ZWRITE);
	pA->Attrib_Enable(CRC_FLAGS_CULL);
	pA->Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
	// EQUAL touches only pixels whose depth is already in the depth buffer, so the surface must
	// have been drawn before with the same depths. The second kind also accepts nearer pixels.
	// Neither writes depth.
	pA->Attrib_ZCompare(_bSecond ? CRC_COMPARE_LESSEQUAL : CRC_COMPARE_EQUAL);
	m_pFogPassAttrib[iKind] = pA;
	return pA;
}

void CXR_FogState::ReservedOp(int, int)
{
}
