// CDisplayContextGL: the "OpenGL" entry of the display-context list as a headless
// display context. Its video modes are a fixed list, every window draws into an image
// of the mode's size (the frame buffer, with a depth plane), and a window's render
// context is a recording one: it records what the capture context records, and also
// the textures it is asked to precache (each built into an image through the
// texture's BuildInto; a render texture is drawn through the context). Occlusion
// queries and depth reads answer from scripts the owner sets; capabilities and the
// texture-unit count come from the environment
// ("GL_CAPS", "GL_TEXTUREFORMATS", "GL_DISPLAYFORMATS", "GL_STENCILDEPTH",
// "GL_TEXTUREUNITS").
//
// The render context also rasterises what it records into its window's frame image
// (MDisplayContextGL_Raster.cpp): a small deterministic software rasteriser with a
// depth plane of one float a pixel (0 at the front plane, 1 at the back plane), near-
// plane clipping, perspective-correct texturing with point sampling and wrapping from
// the texture context, four texture units with the "mul", "blend", "decal", "add" and
// "sub" environments, vertex colours, the alpha test, the depth test and every raster
// mode and blend-factor pair of the attribute block. Fog, stencil and polygon offset
// are not drawn. The same calls give the same bytes on every run.
#ifndef MDISPLAYCONTEXTGL_H
#define MDISPLAYCONTEXTGL_H

#include "MSystem_Core.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Capture.h"

#include <deque>
#include <vector>

class CRenderContextGL : public CRenderContextCapture
{
protected:
	int m_nTextureUnits;
	std::vector<int> m_lPrecached;     // texture IDs in precache order
	std::vector<CPnt> m_lPrecacheSize; // the size each was built at
	std::deque<int> m_lOcclusionScript;
	std::deque<fp32> m_lDepthScript;
	int m_OcclusionDefault;
	fp32 m_DepthDefault;
	int m_iQuery;        // the query between Begin and End, -1 outside
	std::vector<std::pair<int, int>> m_lQueryAnswers; // (query ID, pixels) of ended queries

	// The rasteriser's target and state (MDisplayContextGL_Raster.cpp).
	TPtr<CImage> m_spTarget;     // the window's frame; null: nothing is rasterised
	std::vector<fp32> m_lDepth;  // one value per pixel of the target
	int64 m_nPixelsDrawn = 0;
	struct CRasterTexture
	{
		int m_Width = 0;
		int m_Height = 0;
		std::vector<uint32> m_lTexels; // 0xAARRGGBB, row by row; empty: not built
	};
	std::vector<CRasterTexture> m_lRasterTextures; // by texture ID
	const CRasterTexture* RasterTexture(int _TextureID);
	void RasterTriangle(const struct CRasterVertex* _pV0, const struct CRasterVertex* _pV1, const struct CRasterVertex* _pV2,
		const CRct& _Area);

public:
	CRenderContextGL();

	// The capture context's Create, then the capabilities from the environment of
	// "SYSTEM" (defaults: occlusion queries and depth reads, 8 stencil bits, 4 units).
	void Create(CObj* _pOwner, const char* _pParams) override;
	TFStr<252> GetName() override { return TFStr<252>("OpenGL"); }

	// Records the ID and builds level 0 of the texture into an image of its size; a
	// render texture (CTC_TEXTUREFLAGS_RENDER) is built through this context instead.
	void Texture_Precache(int _TextureID) override;
	// The next scripted pixel count is the answer of the query ended next.
	void OcclusionQuery_Begin(int _QueryID) override;
	void OcclusionQuery_End() override;
	// The answer of the last ended query of that ID (0 when none ended).
	int OcclusionQuery_GetVisiblePixelCount(int _QueryID) override;
	// Fills the rectangle with scripted depths (the default once the script is used
	// up); false without CRC_CAPS_FLAGS_READDEPTH or with a bad rectangle.
	bool ReadDepthPixels(int _x, int _y, int _Width, int _Height, fp32* _pDepth) override;

	// Records the polygon (the capture context's record), then rasterises it into the
	// target with the applied attribute block through the current viewport.
	void Internal_RenderPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
		const CVec4Dfp32* _pSpec, const fp32* _pFog, const fp32* _pTV0, const fp32* _pTV1, const fp32* _pTV2,
		const fp32* _pTV3, CPixel32 _Color) override;
	// The image the context rasterises into (null: none) and its depth plane, sized to
	// the image and set to 1.0.
	void SetTarget(CImage* _pTarget);
	// Pixels written into the target since the count was last reset.
	int64 GetPixelsDrawn() const { return m_nPixelsDrawn; }
	void ResetPixelsDrawn() { m_nPixelsDrawn = 0; }
	CImage* GetTarget() const { return m_spTarget; }
	std::vector<fp32>& GetDepthPlane() { return m_lDepth; }

	int GetTextureUnits() const { return m_nTextureUnits; }
	const std::vector<int>& GetPrecached() const { return m_lPrecached; }
	const std::vector<CPnt>& GetPrecacheSizes() const { return m_lPrecacheSize; }
	void ClearPrecached() { m_lPrecached.clear(); m_lPrecacheSize.clear(); }
	// Answers used in order; once used up, the default (all visible: 0x7fffffff; depth 1.0).
	void ScriptOcclusion(const std::vector<int>& _lPixels, int _Default = 0x7fffffff);
	void ScriptDepth(const std::vector<fp32>& _lDepths, fp32 _Default = 1.0f);
};

class CDisplayContextGL : public CDisplayContext
{
	MRTC_DECLARE;

public:
	struct CMode
	{
		int m_Width;
		int m_Height;
		int m_Format; // IMAGE_FORMAT_*
		int m_RefreshRate;
		int m_Flags = 0; // DC_MODEFLAGS_*
	};
	enum
	{
		DC_MODEFLAGS_DESKTOP = 0x80, // the mode of the desktop the program started on
	};
	// Set to 1 by a movie window while it plays a clip, back to 0 when it is done.
	uint8 m_bVideoPlaying = 0;

protected:
	struct CWindow
	{
		TPtr<CImage> m_spFrame;
		TPtr<CRenderContextGL> m_spRC; // rasterises into the frame and holds its depth plane
		int m_Flags;
		CRct m_Rect;   // placement on the screen; empty: the mode's size at (0, 0)
	};
	std::vector<CMode> m_lModes;
	int m_iMode;
	std::vector<CWindow> m_lWindows; // closed windows have no frame
	int m_iCurrentWindow;
	int m_nPageFlips = 0;

	void SizeWindow(CWindow& _Window);
	CWindow* Window(int _iWnd);

public:
	CDisplayContextGL();

	// The fixed modes: 640x480, 800x600, 1024x768, 1280x1024, 1600x1200, 32 bits, 60 Hz.
	void Create() override;
	// The mode of exactly that size, format and rate (-1 for any); failing that the
	// smallest mode at least as large; -1 when none is.
	int FindBestMode(int _Width, int _Height, int _Format, int _RefreshRate) override;
	// "Invalid mode %d." outside the list; windows take the new size; the pixel aspect
	// becomes (4 / 3) / (width / height).
	void SetMode(int _iMode) override;
	int GetMode() override { return m_iMode; }
	// A window with a frame buffer of the mode's size (mode 0 when none is set) and a
	// created render context; the new window becomes the current one.
	int SpawnWindow(int _Flags) override;
	void DeleteWindow(int _iWnd) override;
	// No platform window exists: null.
	void* GetWindowHandle(int) override { return nullptr; }
	CImage* GetFrameBuffer(CClipRect& _Clip) override;
	void CaptureScreenshot() override {}
	CRenderContext* GetRenderContext(int _iWnd) override;
	// Mode bit 1 fills the current window's image with the colour, bit 2 its depth plane
	// with 1.0.
	void ClearFrameBuffer(int _Mode, CPixel32 _Color) override;
	// The window's frame becomes the rectangle's size (its position is kept); "No window
	// %d." and "Invalid window rectangle (x0, y0)-(x1, y1)." (an empty or inverted one)
	// are raised.
	void SetWindowPosition(int _iWnd, const CRct& _Rect) override;
	// The current window's frame starts with nothing drawn.
	void BeginFrame() override;
	// Whether the current window's render context has written a pixel of its frame
	// since BeginFrame (or since the window was made). No window: no.
	bool Frame_IsDrawn() override;
	CRct GetWindowPosition(int _iWnd);
	// Counts the frames shown (nothing is shown anywhere).
	void PageFlip() override { m_nPageFlips++; }
	int GetNumPageFlips() const { return m_nPageFlips; }

	int GetNumModes() const { return int(m_lModes.size()); }
	// Replaces the mode list (a platform's own modes, or a test's); the current mode is
	// cleared when it no longer exists.
	void SetModes(const std::vector<CMode>& _lModes)
	{
		m_lModes = _lModes;
		if (m_iMode >= int(m_lModes.size()))
			m_iMode = -1;
	}
	const CMode& GetModeDesc(int _iMode) const { return m_lModes[_iMode]; }
	const fp32* GetDepthBuffer(int _iWnd);
	// "No window %d." for a closed or unknown window.
	void SelectWindow(int _iWnd) override;
};

#endif
