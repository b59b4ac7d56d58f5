// Render-target texture containers: textures registered in "SYSTEM.TEXTURECONTEXT"
// that have no pixels of their own. The render context produces them when it builds
// the texture (Texture_Precache after MakeDirty): a texture portal's view, a shadow
// decal's casters, a copy of the frame buffer, or a chain of blurred copies.
//
// CTextureContainer_Render is the common base (one entry per texture, each with a
// global ID, a size and, for decals, the view depth it was opened at). The engine
// creates a portal container with 8 textures, a shadow-decal container with 8 and a
// screen container with 2, and resizes them at the start of every frame; the blur
// container is only available by class name. Everything runs on the main thread
// inside the engine's frame.
#ifndef XRENGINE_RENDERTARGETS_H
#define XRENGINE_RENDERTARGETS_H

#include "Raster/MTexture.h"
#include "MMath.h"

class CXR_AnimStateRec;
class CXR_Engine;
class CXR_Model;
class CClipRect;
class CImage;

// ---------------------------------------------------------------------------------
// CTextureContainer_Render
// ---------------------------------------------------------------------------------
class CTextureContainer_Render : public CTextureContainer
{
	MRTC_DECLARE;

public:
	class CRenderTextureInfo
	{
	public:
		int32 m_TextureID = 0; // global ID; 0 after release
		int32 m_ViewDepth = 0; // shadow decals: the engine's view index while the decal's view is open
		uint16 m_Width = 256;
		uint16 m_Height = 256;
	};

protected:
	TList_Vector<CRenderTextureInfo> m_lTextures;
	CXR_Engine* m_pEngine; // owner, not held

	// The entry of a local (range error outside the list).
	CRenderTextureInfo& Entry(int _iLocal) { return m_lTextures[_iLocal]; }

public:
	CTextureContainer_Render();
	// Frees every non-zero texture ID in the texture context.
	~CTextureContainer_Render();

	int GetNumLocal() override;
	int GetTextureID(int _iLocal) override;
	// Mip count 1; with _pDesc a virtual image of the entry's size, image format 32,
	// memory model 36 and no palette.
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override;
	// Flags 127, every other value 0.
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	// A plain render texture cannot be built: CCException "Invalid call. This texture is a
	// render-texture. Local %d, TextureID %d".
	void BuildInto(int _iLocal, CRenderContext* _pRC) override;
	// Render textures have no image data to convert: nothing.
	void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstLevel) override;

	// Remembers the engine and makes _nTextures entries, each with an ID of its own
	// (AllocID with this class and the local, no name) and the size 256 x 256. IDs of
	// an earlier call are freed first.
	virtual void CreateTextures(int _nTextures, CXR_Engine* _pEngine);
	// Every entry gets the size.
	virtual void SetTextureSize(int _Width, int _Height);

	CXR_Engine* GetEngine() const { return m_pEngine; }
	int GetWidth(int _iLocal) { return Entry(_iLocal).m_Width; }
	int GetHeight(int _iLocal) { return Entry(_iLocal).m_Height; }
};

// ---------------------------------------------------------------------------------
// CTextureContainer_EnginePortals: texture portals. While the engine renders a texture
// portal it sets the current local; building that local renders the engine's current
// view context into it.
// ---------------------------------------------------------------------------------
class CTextureContainer_EnginePortals : public CTextureContainer_Render
{
	MRTC_DECLARE;

public:
	int32 m_iCurrentLocal; // -1 while no portal is being rendered

	CTextureContainer_EnginePortals();
	// Engine_RenderViewContext when _iLocal is the current local; nothing otherwise.
	void BuildInto(int _iLocal, CRenderContext* _pRC) override;
	using CTextureContainer_Render::BuildInto;
};

// ---------------------------------------------------------------------------------
// CTextureContainer_ShadowDecals: textures rendered from a decal camera holding the
// casters submitted between Shadow_Begin and Shadow_End. A decal with the same key is
// reused until it is older than the caller's maximum age; a texture becomes free one
// frame after its last use.
// ---------------------------------------------------------------------------------
enum
{
	XR_SHADOWDECAL_STATE_PENDINGMASK = 0xff,
	XR_SHADOWDECAL_STATE_NOFREE = 0x10000, // no free texture this frame
	XR_SHADOWDECAL_STATE_REUSE = 0x20000,  // the current decal reuses its texture
};

class CTextureContainer_ShadowDecals : public CTextureContainer_Render
{
	MRTC_DECLARE;

public:
	class CCacheEntry
	{
	public:
		int32 m_Key = 0;
		int32 m_LastUsed = 0;
		int32 m_Created = 0;
	};

	uint32 m_State;     // XR_SHADOWDECAL_STATE_*; bits 0-7 are copied into 8-15 every frame
	int32 m_Frame;      // incremented by every SetTextureSize (once per frame)
	TList_Vector<CCacheEntry> m_lCache;

	CTextureContainer_ShadowDecals();

	// Clears the decal's viewport with colour 0 (scale 0.99, stencil 0, mask 7) and
	// renders the engine's current view context (the decal's view).
	void BuildInto(int _iLocal, CRenderContext* _pRC) override;
	using CTextureContainer_Render::BuildInto;
	// The size, then the frame's update: the no-free bit cleared, the cache remade
	// when its length differs from the texture count, the frame counter incremented.
	void SetTextureSize(int _Width, int _Height) override;

	// Opens a decal seen from _Camera (moved back so that a square of _Size fills the
	// view) and returns its handle (local + 1), or 0: inside a portal view, with no
	// free texture this frame, or without a frame buffer. A cached decal of _Key
	// younger than _MaxAge frames is reused without rendering.
	virtual int Shadow_Begin(const CMat4Dfp32& _Camera, fp32 _Size, int _Key, int _MaxAge);
	// A caster of the open decal (an ordinary model of its view); nothing while the
	// decal reuses its texture.
	virtual void Shadow_AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec* _pAnimState);
	// Renders the decal and closes its view. "Recursion level missmatch." when the
	// engine is not at the view depth Shadow_Begin opened.
	virtual void Shadow_End(int _Handle);
	// Closes a decal Shadow_Begin opened that will not be ended (its caller is left by
	// an exception): its view and viewport are given back when they are still the
	// current ones, and the decal is not reused. Never throws.
	virtual void Shadow_Abandon(int _Handle);
	virtual int Shadow_GetTextureID(int _Handle);
	// Bits 0-7 of the state word as a signed byte.
	virtual int Shadow_GetPending();
};

// A decal Shadow_Begin opened, for the length of a scope: End renders and closes it; a
// scope left without End (a caster threw) abandons it, so its view and viewport are
// given back.
class CShadowDecalScope
{
	CTextureContainer_ShadowDecals* m_pDecals;
	int m_Handle;

public:
	CShadowDecalScope(CTextureContainer_ShadowDecals* _pDecals, int _Handle) : m_pDecals(_pDecals), m_Handle(_Handle) {}
	~CShadowDecalScope()
	{
		if (m_Handle)
			m_pDecals->Shadow_Abandon(m_Handle);
	}
	void End()
	{
		m_pDecals->Shadow_End(m_Handle);
		m_Handle = 0;
	}
	CShadowDecalScope(const CShadowDecalScope&) = delete;
	CShadowDecalScope& operator=(const CShadowDecalScope&) = delete;
};

// ---------------------------------------------------------------------------------
// CTextureContainer_Screen: copies of the frame buffer, refreshed by GrabScreen.
// ---------------------------------------------------------------------------------
class CTextureContainer_Screen : public CTextureContainer_Render
{
	MRTC_DECLARE;

public:
	// Flags 2175.
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	// The render context copies the frame buffer itself: nothing here.
	void BuildInto(int _iLocal, CRenderContext* _pRC) override;
	using CTextureContainer_Render::BuildInto;
	// Marks the texture dirty and precaches it on the engine's render context, which
	// refreshes it from the frame buffer. False without an engine or render context.
	virtual bool GrabScreen(int _iLocal);
};

// ---------------------------------------------------------------------------------
// CTextureContainer_Blur: a chain of textures, level i (256 >> i) pixels square, each
// a blurred copy of the one before; level 0 blurs a source texture.
// ---------------------------------------------------------------------------------
class CTextureContainer_Blur : public CTextureContainer_Render
{
	MRTC_DECLARE;

public:
	int32 m_SourceTextureID; // 0 outside Blur
	fp32 m_SourceRect[4];    // u0, v0, u1, v1
	int32 m_Param[2];

	CTextureContainer_Blur();

	void CreateTextures(int _nTextures, CXR_Engine* _pEngine) override;
	// Sizes 256, 128, 64 ... whatever is asked.
	void SetTextureSize(int _Width, int _Height) override;
	// Blur level _iLocal (see the source file for the passes).
	void BuildInto(int _iLocal, CRenderContext* _pRC) override;
	using CTextureContainer_Render::BuildInto;
	// Builds every level from _SourceTextureID (rectangle _UV0-_UV1 of it) and returns
	// the last level's texture ID.
	virtual int Blur(int _SourceTextureID, const CVec2Dfp32& _UV0, const CVec2Dfp32& _UV1, int _Param0, int _Param1);
};

// The system's display context's frame buffer and its clip rectangle, or null when
// there is no system, display context or frame buffer.
CImage* XREngine_GetFrameBuffer(CClipRect& _Clip);
// Clears the display context's frame buffer (nothing without one).
void XREngine_ClearFrameBuffer(int _Mode, CPixel32 _Color);

#endif
