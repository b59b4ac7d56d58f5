// The render-target texture containers: portal, shadow-decal, screen and blur
// textures whose pixels the render context produces.
#include "XREngine_RenderTargets.h"

#include "XREngine.h"
#include "XREngineImpl.h"
#include "MSystem_Core.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_ClipVolume.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"

#include <cmath>

// Manages textures whose pixels are drawn on demand instead of loaded. A shared base owns the
// texture IDs and sizes; to refresh a texture, code marks it dirty and precaches it, and BuildInto
// supplies the pixels by rendering the engine's current view or one step of a blur chain. Shadow
// decals add a cache of textures, aged by a frame counter that SetTextureSize advances, and use
// Shadow_Begin, Shadow_AddModel and Shadow_End in that order. The blur and decal code pass their
// inputs to BuildInto through members and the engine's current view, so these must stay in place
// until the precache is done.
MRTC_IMPLEMENT(CTextureContainer_Render, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_EnginePortals, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_ShadowDecals, CTextureContainer_Render);
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_Screen, CTextureContainer_Render);
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_Blur, CTextureContainer_Render);

namespace
{
// The creation frame of a cache entry that holds no decal.
constexpr int32 XR_SHADOWDECAL_NEVER = -0x40000000;
// The capability of register combiners, and the combiner registers the blur reads
// (OpenGL tokens for the back end).
constexpr int XR_BLUR_CAPS_COMBINERS = 0x40000;
constexpr int XR_NV_CONSTANT_COLOR0 = 0x852A;
constexpr int XR_NV_CONSTANT_COLOR1 = 0x852B;
constexpr int XR_NV_PRIMARY_COLOR = 0x852C;
constexpr int XR_NV_SPARE0 = 0x852E;
// Image format and memory model of a render texture's description.
constexpr int RENDERTEXTURE_IMAGEFORMAT = 32;
// Both numbers only describe the texture in GetTextureDesc; no pixel memory is supplied with them.
constexpr int RENDERTEXTURE_MEMMODEL = 36;

// The display context the system object holds, or null.
CDisplayContext* SystemDisplayContext()
{
	ISystemServices* pServices = MSystem_GetServices();
	// The cast gives null for a display context of another type, so callers have to deal with one
	// null case only.
	return pServices ? dynamic_cast<CDisplayContext*>(pServices->GetDisplayContext()) : nullptr;
}
} // namespace

CImage* XREngine_GetFrameBuffer(CClipRect& _Clip)
{
	CDisplayContext* pDC = SystemDisplayContext();
	return pDC ? pDC->GetFrameBuffer(_Clip) : nullptr;
}

void XREngine_ClearFrameBuffer(int _Mode, CPixel32 _Color)
{
	// Does nothing when the system has no display context.
	if (CDisplayContext* pDC = SystemDisplayContext())
		pDC->ClearFrameBuffer(_Mode, _Color);
}

// ---------------------------------------------------------------------------------
// CTextureContainer_Render
// ---------------------------------------------------------------------------------
CTextureContainer_Render::CTextureContainer_Render() : m_pEngine(nullptr)
{
}

CTextureContainer_Render::~CTextureContainer_Render()
{
	CTextureContext* pTC = GetTextureContext();
	for (int i = 0; i < m_lTextures.Len(); i++)
	{
		// An ID of 0 means that the slot holds no texture. Without a texture context the IDs are
		// only cleared.
		if (m_lTextures[i].m_TextureID && pTC)
			pTC->FreeID(m_lTextures[i].m_TextureID);
		m_lTextures[i].m_TextureID = 0;
	}
}

int CTextureContainer_Render::GetNumLocal()
{
	return m_lTextures.Len();
}

int CTextureContainer_Render::GetTextureID(int _iLocal)
{
	return Entry(_iLocal).m_TextureID;
}

int CTextureContainer_Render::GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps)
{
	const CRenderTextureInfo& Info = Entry(_iLocal);
	_nMipmaps = 1;
	// Creates a description without pixels, since the image never exists in main memory. The
	// caller may pass null to ask for the mipmap count alone, which is always 1 here.
	if (_pDesc)
		_pDesc->CreateVirtual(Info.m_Width, Info.m_Height, RENDERTEXTURE_IMAGEFORMAT, RENDERTEXTURE_MEMMODEL, nullptr);
	return 0;
}

void CTextureContainer_Render::GetTextureProperties(int, CTC_TextureProperties& _Properties)
{
	_Properties = CTC_TextureProperties();
	_Properties.m_Flags = 127;
}

void CTextureContainer_Render::BuildInto(int _iLocal, CRenderContext*)
{
	// A derived class that draws its pixels overrides this method; arriving here means that it did
	// not, and the error names the texture.
	ThrowError("BuildInto", CStr("Invalid call. This texture is a render-texture. Local %d, TextureID %d", _iLocal,
		Entry(_iLocal).m_TextureID).Str());
}

void CTextureContainer_Render::BuildInto(int, CImage**, int, int, int)
{
}

void CTextureContainer_Render::CreateTextures(int _nTextures, CXR_Engine* _pEngine)
{
	m_pEngine = _pEngine;
	CTextureContext* pTC = GetTextureContext();
	// The old IDs are released before the records are thrown away, otherwise nothing would
	// remember them. Every record then starts from its default, so sizes must be set again after
	// this call.
	for (int i = 0; i < m_lTextures.Len(); i++)
		if (m_lTextures[i].m_TextureID && pTC)
			pTC->FreeID(m_lTextures[i].m_TextureID);
	m_lTextures.SetLen(0);
	m_lTextures.SetLen(_nTextures);
	for (int i = 0; i < _nTextures; i++)
	{
		CRenderTextureInfo& Info = m_lTextures[i];
		Info = CRenderTextureInfo();
		// The ID is tied to this container's class index and the local index i, so a record's
		// position in the list must not change while its ID is in use.
		Info.m_TextureID = pTC->AllocID(m_iTextureClass, i, (const char*)nullptr);
	}
}

void CTextureContainer_Render::SetTextureSize(int _Width, int _Height)
{
	for (int i = 0; i < m_lTextures.Len(); i++)
	{
		// Sizes are stored in 16 bits: a width of 65536 would become 0.
		m_lTextures[i].m_Width = uint16(_Width);
		m_lTextures[i].m_Height = uint16(_Height);
	}
}

// ---------------------------------------------------------------------------------
// CTextureContainer_EnginePortals
// ---------------------------------------------------------------------------------
CTextureContainer_EnginePortals::CTextureContainer_EnginePortals() : m_iCurrentLocal(-1)
{
}

void CTextureContainer_EnginePortals::BuildInto(int _iLocal, CRenderContext*)
{
	// Only the portal texture selected by m_iCurrentLocal may render, since the engine can draw
	// just its current view. The initial -1 matches no texture, so nothing is drawn until one is
	// selected.
	if (_iLocal == m_iCurrentLocal && m_pEngine)
		m_pEngine->Engine_RenderViewContext();
}

// ---------------------------------------------------------------------------------
// CTextureContainer_ShadowDecals
// ---------------------------------------------------------------------------------
CTextureContainer_ShadowDecals::CTextureContainer_ShadowDecals() : m_State(0), m_Frame(0)
{
}

void CTextureContainer_ShadowDecals::BuildInto(int, CRenderContext* _pRC)
{
	if (!m_pEngine || !_pRC)
		return;
	// The index is not needed: Shadow_Begin has already made the decal's view current. The quad
	// clears colour, alpha and depth, and the scale of 0.99 puts it slightly in front of the far
	// corners.
	XREngine_ClearViewport(_pRC, CPixel32(0), 0.99f, 0, 7);
	m_pEngine->Engine_RenderViewContext();
}

void CTextureContainer_ShadowDecals::SetTextureSize(int _Width, int _Height)
{
	// This call doubles as the frame tick of the decal cache. It must run once per frame: without
	// it entries never age and a full cache stays closed, and with extra calls decals expire too
	// early.
	CTextureContainer_Render::SetTextureSize(_Width, _Height);
	// The frame's pending count moves up a byte; the no-free mark holds for one frame.
	m_State = (m_State & ~0xff00u) | ((m_State & 0xffu) << 8);
	m_State &= ~uint32(XR_SHADOWDECAL_STATE_NOFREE);
	// The cache runs parallel to the textures, one entry each, and is rebuilt only when their
	// number changes.
	if (m_lCache.Len() != m_lTextures.Len())
	{
		// Every entry of a new cache counts as used in the frame before this one, so no
		// decal is made before the next frame, and holds no decal a key could find.
		m_lCache.SetLen(m_lTextures.Len());
		for (int i = 0; i < m_lCache.Len(); i++)
		{
			m_lCache[i].m_Key = 0;
			// If m_Frame is 10 here, it becomes 11 below and the difference is 1, which
			// Shadow_Begin does not count as free. One tick later it is 2 and the entry can be
			// taken.
			m_lCache[i].m_LastUsed = m_Frame;
			m_lCache[i].m_Created = XR_SHADOWDECAL_NEVER;
		}
	}
	m_Frame++;
}

int CTextureContainer_ShadowDecals::Shadow_Begin(const CMat4Dfp32& _Camera, fp32 _Size, int _Key, int _MaxAge)
{
	// Decals are made from the main view only. Once the no-free mark is set, every request returns
	// 0 until the next frame tick, even for keys in the cache. A result of 0 means no decal, and
	// such a handle must not be passed on to Shadow_End.
	if (!m_pEngine || m_pEngine->GetVCDepth() != 0 || (m_State & XR_SHADOWDECAL_STATE_NOFREE))
		return 0;

	// A cached decal of this key that is young enough is drawn again as it is.
	for (int i = 0; i < m_lCache.Len(); i++)
	{
		CCacheEntry& Entry = m_lCache[i];
		// Key 0 is not reserved, so an empty entry is recognised by its creation frame. A decal
		// made in frame 10 with a maximum age of 3 is reused in frames 11 and 12 and made anew in
		// frame 13.
		if (Entry.m_Key == _Key && Entry.m_Created != XR_SHADOWDECAL_NEVER && (m_Frame - Entry.m_Created) < _MaxAge)
		{
			Entry.m_LastUsed = m_Frame;
			// The mark turns the following Shadow_AddModel, Shadow_End and Shadow_Abandon calls
			// into no-ops, so the caller runs the same sequence whether the decal is new or
			// cached.
			m_State |= XR_SHADOWDECAL_STATE_REUSE;
			return i + 1;
		}
	}

	int iLocal = -1;
	for (int i = 0; i < m_lCache.Len(); i++)
		if (m_Frame - m_lCache[i].m_LastUsed > 1)
		{
			iLocal = i;
			break;
		}
	if (iLocal < 0)
	{
		m_State |= XR_SHADOWDECAL_STATE_NOFREE;
		return 0;
	}
	m_State &= ~uint32(XR_SHADOWDECAL_STATE_REUSE);

	CClipRect FrameClip;
	// This and the next check come before anything is pushed or written to the cache, so failing
	// here needs no undoing.
	if (!XREngine_GetFrameBuffer(FrameClip))
		return 0;
	CRenderContext* pRC = m_pEngine->GetRenderContext();
	if (!pRC)
		return 0;

	// The decal's viewport and camera: backed off along the view axis until a square of
	// _Size fills the (narrow) field of view.
	CImage Desc;
	int nMip = 0;
	GetTextureDesc(iLocal, &Desc, nMip);
	CRC_Viewport VP;
	VP.SetView(CClipRect(CRct(0, 0, Desc.GetWidth(), Desc.GetHeight()), CPnt(0, 0)),
		CRct(0, 0, Desc.GetWidth(), Desc.GetHeight()));
	VP.SetFOV(1.0f);
	VP.SetBackPlane(100000.0f);
	// 0.0055555557 is 1/180, so the field of view of 1 becomes one degree in radians. Its
	// cotangent is about 57.29: a _Size of 100 moves the camera back by about 5729 units, where a
	// one-degree view is about 100 units wide. So narrow a view comes close to a parallel
	// projection.
	const fp64 a = fp64(VP.GetFOV()) * 0.0055555557 * 3.14159265358979323846;
	const fp32 Back = fp32(_Size * std::cos(a) / std::sin(a));
	CMat4Dfp32 Camera = _Camera;
	const CVec3Dfp32 Fwd = Camera.GetRow(2);
	Camera.SetRow(3, Camera.GetRow(3) - Fwd * Back);

	// A plane at the back distance of 100000 along the view axis, built in camera space and then
	// moved to world space with the backed-off camera.
	CPlane3Dfp32 ClipPlane(CVec3Dfp32(0, 0, 1), -VP.GetBackPlane());
	ClipPlane.Transform(Camera);
	CRC_ClipVolume Clip;
	VP.GetClipVolume(Clip, nullptr);

	m_pEngine->Engine_PushViewContext(Camera, Camera.GetRow(3), Clip, ClipPlane, XR_VIEWKIND_SHADOWDECAL);
	// Recorded after the push, so that Shadow_End and Shadow_Abandon can tell whether this decal's
	// view is still the current one.
	Entry(iLocal).m_ViewDepth = m_pEngine->GetVCDepth();
	pRC->Viewport_Push();
	pRC->Viewport_Set(&VP);

	CCacheEntry& Entry = m_lCache[iLocal];
	Entry.m_Key = _Key;
	Entry.m_LastUsed = m_Frame;
	// The entry counts as a valid decal from here on, although nothing is drawn before Shadow_End.
	// If the drawing is given up, Shadow_Abandon must take this back.
	Entry.m_Created = m_Frame;
	return iLocal + 1;
}

void CTextureContainer_ShadowDecals::Shadow_AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos,
	const CXR_AnimStateRec* _pAnimState)
{
	if ((m_State & XR_SHADOWDECAL_STATE_REUSE) || !m_pEngine)
		return;
	// Goes into the view pushed by Shadow_Begin and is culled against the decal's own volume.
	m_pEngine->Render_AddModel(_pModel, _Pos, _pAnimState, XR_MODEL_STANDARD);
}

void CTextureContainer_ShadowDecals::Shadow_End(int _Handle)
{
	if ((m_State & XR_SHADOWDECAL_STATE_REUSE) || !m_pEngine)
		return;
	const int iLocal = _Handle - 1;
	CRenderTextureInfo& Info = Entry(iLocal);
	// A different depth means that a view was pushed or popped in between; going on would render
	// and pop the wrong one.
	if (Info.m_ViewDepth != m_pEngine->GetVCDepth())
		ThrowError("Shadow_End", "Recursion level missmatch.");
	CTextureContext* pTC = GetTextureContext();
	CRenderContext* pRC = m_pEngine->GetRenderContext();
	// Marking the texture dirty makes the precache build it again. This has to happen while the
	// decal's view and viewport are still in place, because BuildInto renders whatever view is
	// current; only then are both popped.
	pTC->MakeDirty(Info.m_TextureID);
	if (pRC)
		pRC->Texture_Precache(Info.m_TextureID);
	pTC->SetTextureParam(Info.m_TextureID, CTC_TEXTUREPARAM_FLAGS, 1);
	m_pEngine->Engine_PopViewContext();
	if (pRC)
		pRC->Viewport_Pop();
}

void CTextureContainer_ShadowDecals::Shadow_Abandon(int _Handle)
{
	if ((m_State & XR_SHADOWDECAL_STATE_REUSE) || !m_pEngine)
		return;
	const int iLocal = _Handle - 1;
	if (iLocal < 0 || iLocal >= m_lCache.Len())
		return;
	// The key can no longer find this entry, but m_LastUsed stays, so the texture is not handed
	// out again at once.
	m_lCache[iLocal].m_Created = XR_SHADOWDECAL_NEVER;
	if (Entry(iLocal).m_ViewDepth != m_pEngine->GetVCDepth())
		return; // the engine has unwound the view itself
	m_pEngine->Engine_PopViewContext();
	if (CRenderContext* pRC = m_pEngine->GetRenderContext())
		pRC->Viewport_Pop();
}

int CTextureContainer_ShadowDecals::Shadow_GetTextureID(int _Handle)
{
	// Handles are the local index plus one, which leaves 0 free to mean no decal.
	return Entry(_Handle - 1).m_TextureID;
}

int CTextureContainer_ShadowDecals::Shadow_GetPending()
{
	return int(int8(m_State & XR_SHADOWDECAL_STATE_PENDINGMASK));
}

// ---------------------------------------------------------------------------------
// CTextureContainer_Screen
// ---------------------------------------------------------------------------------
void CTextureContainer_Screen::GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties)
{
	// The base fills in the defaults and only the flags are replaced.
	CTextureContainer_Render::GetTextureProperties(_iLocal, _Properties);
	_Properties.m_Flags = 2175;
}

// Draws nothing, and overrides the base version so that a build request does not end in its error.
void CTextureContainer_Screen::BuildInto(int, CRenderContext*)
{
}

bool CTextureContainer_Screen::GrabScreen(int _iLocal)
{
	CRenderContext* pRC = m_pEngine ? m_pEngine->GetRenderContext() : nullptr;
	if (!pRC)
		return false;
	const int TextureID = Entry(_iLocal).m_TextureID;
	// Without the dirty mark a texture that is already resident could be left with its earlier
	// content.
	GetTextureContext()->MakeDirty(TextureID);
	pRC->Texture_Precache(TextureID);
	return true;
}

// ---------------------------------------------------------------------------------
// CTextureContainer_Blur
// ---------------------------------------------------------------------------------
CTextureContainer_Blur::CTextureContainer_Blur() : m_SourceTextureID(0)
{
	// The default rectangle covers the whole source texture, from 0 to 1 in both directions.
	m_SourceRect[0] = m_SourceRect[1] = 0.0f;
	m_SourceRect[2] = m_SourceRect[3] = 1.0f;
	m_Param[0] = m_Param[1] = 0;
}

void CTextureContainer_Blur::CreateTextures(int _nTextures, CXR_Engine* _pEngine)
{
	CTextureContainer_Render::CreateTextures(_nTextures, _pEngine);
	SetTextureSize(256, 256);
}

void CTextureContainer_Blur::SetTextureSize(int, int)
{
	for (int i = 0; i < m_lTextures.Len(); i++)
	{
		// Each level has half the size of the one before: 256, 128, 64 and so on down to 1 at
		// index 8, then 0. The limit of 16 keeps the shift count within the width of an int. The
		// arguments are ignored because the chain fixes the sizes.
		const int Size = (i < 16) ? (256 >> i) : 0;
		m_lTextures[i].m_Width = uint16(Size);
		m_lTextures[i].m_Height = uint16(Size);
	}
}

int CTextureContainer_Blur::Blur(int _SourceTextureID, const CVec2Dfp32& _UV0, const CVec2Dfp32& _UV1, int _Param0,
	int _Param1)
{
	m_SourceTextureID = _SourceTextureID;
	m_Param[0] = _Param0;
	m_Param[1] = _Param1;
	CRenderContext* pRC = m_pEngine ? m_pEngine->GetRenderContext() : nullptr;
	CTextureContext* pTC = GetTextureContext();
	for (int i = 0; i < m_lTextures.Len(); i++)
	{
		// Only the first level reads the caller's texture and rectangle. Later levels read the
		// whole of the level before, so the order of the loop must not change. BuildInto reads
		// m_SourceRect, which the next iteration overwrites, so each level has to be built within
		// its precache call.
		if (i == 0)
		{
			m_SourceRect[0] = _UV0.x;
			m_SourceRect[1] = _UV0.y;
			m_SourceRect[2] = _UV1.x;
			m_SourceRect[3] = _UV1.y;
		}
		else
		{
			m_SourceRect[0] = m_SourceRect[1] = 0.0f;
			m_SourceRect[2] = m_SourceRect[3] = 1.0f;
		}
		pTC->MakeDirty(m_lTextures[i].m_TextureID);
		if (pRC)
			pRC->Texture_Precache(m_lTextures[i].m_TextureID);
	}
	// The source is only valid during the call. The result is the last and smallest level, or 0
	// when there are no textures.
	m_SourceTextureID = 0;
	return m_lTextures.Len() ? m_lTextures[m_lTextures.Len() - 1].m_TextureID : 0;
}

namespace
{
// One full-viewport quad of the blur: the four far view vertices scaled by 0.99 with
// the source rectangle's coordinates moved by (_dU, _dV), as two indexed triangles.
void DrawBlurQuad(CRenderContext* _pRC, const CVec3Dfp32* _pFar, const fp32* _pRect, fp32 _dU, fp32 _dV)
{
	CVec3Dfp32 lV[4];
	CVec2Dfp32 lTV[4];
	for (int i = 0; i < 4; i++)
		lV[i] = _pFar[i] * 0.99f;
	// The coordinates run round the rectangle in the same order as the far corners, so that the
	// indices fit both arrays.
	lTV[0] = CVec2Dfp32(_pRect[0] + _dU, _pRect[1] + _dV);
	lTV[1] = CVec2Dfp32(_pRect[2] + _dU, _pRect[1] + _dV);
	lTV[2] = CVec2Dfp32(_pRect[2] + _dU, _pRect[3] + _dV);
	lTV[3] = CVec2Dfp32(_pRect[0] + _dU, _pRect[3] + _dV);
	uint16 lIndices[6] = {0, 1, 2, 0, 2, 3};
	_pRC->Geometry_VertexArray(lV, 4, 1);
	_pRC->Geometry_TVertexArray(lTV, 0);
	_pRC->Render_IndexedTriangles(lIndices, 2);
	// Both arrays are locals, so the geometry is cleared before they go out of scope.
	_pRC->Geometry_Clear();
}
} // namespace

void CTextureContainer_Blur::BuildInto(int _iLocal, CRenderContext* _pRC)
{
	if (!_pRC)
		return;
	const CRenderTextureInfo& Info = Entry(_iLocal);
	// Level 0 samples the texture given to Blur and each later level its predecessor, which must
	// already be built.
	const int SourceID = (_iLocal == 0) ? m_SourceTextureID : Entry(_iLocal - 1).m_TextureID;

	_pRC->Attrib_Push();
	CRC_Attributes Attr;
	Attr.SetDefault();
	Attr.Attrib_Disable(CRC_FLAGS_ZCOMPARE | CRC_FLAGS_ZWRITE | CRC_FLAGS_CULL | 0x4000);
	_pRC->Viewport_Push();
	// A copy of the current viewport with its rectangle set to the target's size. The view
	// vertices are read only after it is set, so that they belong to the resized view.
	CRC_Viewport VP = *_pRC->Viewport_Get();
	VP.SetView(CClipRect(CRct(0, 0, Info.m_Width, Info.m_Height), CPnt(0, 0)), CRct(0, 0, Info.m_Width, Info.m_Height));
	_pRC->Viewport_Set(&VP);
	CRC_Viewport* pVP = _pRC->Viewport_Get();
	if (pVP->GetNumViewVertices() != 5)
	{
		// Undoes the two pushes made so far in reverse order; the matrix has not been pushed yet.
		_pRC->Viewport_Pop();
		_pRC->Attrib_Pop();
		return;
	}
	const CVec3Dfp32* pFar = pVP->GetViewVertices() + 1;
	_pRC->Matrix_Push();
	_pRC->Matrix_SetUnit();

	// A white base with no texture, then the source added at texel offsets.
	_pRC->Attrib_Set(Attr);
	_pRC->Geometry_Color(CPixel32(0xFFFFFFFF));
	DrawBlurQuad(_pRC, pFar, m_SourceRect, 0.0f, 0.0f);

	CRC_Attributes Pass = Attr;
	Pass.Attrib_TextureID(0, SourceID);
	Pass.Attrib_Enable(CRC_FLAGS_BLEND);
	Pass.Attrib_SourceBlend(2);
	Pass.Attrib_DestBlend(2);
	CRC_ExtAttributes_TexEnv Program; // both live until the attributes are popped
	CRC_ExtAttributes_NV10 Combiners;
	// One texel of the target, not of the source: level 1 is 128 wide, so its offset of 1/128
	// spans two texels of the 256 wide level 0. A level of width 0 gets no offset.
	const fp32 Texel = Info.m_Width ? 1.0f / fp32(Info.m_Width) : 0.0f;
	if (_iLocal == 0)
	{
		// Five taps: the centre and its four neighbours.
		// With named programs the back end blurs with "XREngine_Blur" and the two
		// parameters.
		if (_pRC->Caps_Flags() & CRC_CAPS_FLAGS_TEXENVPROGRAMS)
		{
			Program.Clear();
			Program.m_pProgramName = "XREngine_Blur";
			Program.m_lParams[0] = m_Param[0];
			Program.m_lParams[1] = m_Param[1];
			Pass.m_pExtAttrib = &Program;
		}
		else if (_pRC->Caps_Flags() & XR_BLUR_CAPS_COMBINERS)
		{
			// One combiner stage: texture 0 x constant 0 + primary colour x constant 1,
			// the two parameters being the constants; the final combiner passes it on.
			Combiners.Clear();
			Combiners.ClearCombiner(0);
			CRC_NV10CombinerStage& Stage = Combiners.m_lCombiners[0];
			auto Input = [](CRC_NV10CombinerInput& _In, int _Register) {
				_In.m_Register = uint16(_Register);
				_In.m_Mapping = CRC_NV_UNSIGNED_IDENTITY;
				_In.m_ComponentUsage = CRC_NV_RGB;
			};
			Input(Stage.m_lRGBInputs[0], CRC_NV_TEXTURE0);
			Input(Stage.m_lRGBInputs[1], XR_NV_CONSTANT_COLOR0);
			Input(Stage.m_lRGBInputs[2], XR_NV_PRIMARY_COLOR);
			Input(Stage.m_lRGBInputs[3], XR_NV_CONSTANT_COLOR1);
			CRC_ExtAttributes_NV10::SetCombinerOutput(
				Stage.m_RGBOutput, CRC_NV_DISCARD, CRC_NV_DISCARD, XR_NV_SPARE0, 0, 0, false, false, false);
			Combiners.ClearFinalCombiner();
			Input(Combiners.m_lFinalCombiner[3], XR_NV_SPARE0);
			Combiners.m_lConst0[0] = CPixel32(uint32(m_Param[0]));
			Combiners.m_lConst1[0] = CPixel32(uint32(m_Param[1]));
			Combiners.SetControlWord((Combiners.m_Control & ~0xffu) | 1);
			Pass.m_pExtAttrib = &Combiners;
		}
		_pRC->Attrib_Set(Pass);
		// Each tap has a colour of 0x30, or 48, so five taps weigh 240 of 255 together.
		_pRC->Geometry_Color(CPixel32(0xFF303030));
		static const int s_lTaps[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
		for (const auto& Tap : s_lTaps)
			DrawBlurQuad(_pRC, pFar, m_SourceRect, Tap[0] * Texel, Tap[1] * Texel);
	}
	else
	{
		// A 3 x 3 texel neighbourhood.
		_pRC->Attrib_Set(Pass);
		// Nine taps at 0x1C, or 28, weigh 252 of 255. The parameters and extended attributes
		// belong to level 0 only.
		_pRC->Geometry_Color(CPixel32(0xFF1C1C1C));
		for (int y = -1; y <= 1; y++)
			for (int x = -1; x <= 1; x++)
				DrawBlurQuad(_pRC, pFar, m_SourceRect, x * Texel, y * Texel);
	}
	_pRC->Matrix_Pop();
	_pRC->Viewport_Pop();
	_pRC->Attrib_Pop();
}
