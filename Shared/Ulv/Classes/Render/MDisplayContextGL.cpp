/*
 * Plays the part of a graphics device with images and prepared answers. The display context owns
 * the mode list and the windows; each window pairs a frame image with a render context that draws
 * into it, and SizeWindow renews the image and hands it to the context when the mode or placement
 * changes. A window handle is its index in the list, and Window turns it into a pointer, or null
 * once the window is closed. Create has to fill the mode list before SpawnWindow can succeed.
 */
#include "MDisplayContextGL.h"

#include "Raster/MTexture.h"
#include "Raster/MTextureContext.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>

MRTC_IMPLEMENT_DYNAMIC(CDisplayContextGL, CReferenceCount);

// ---------------------------------------------------------------------------------
// CRenderContextGL
// ---------------------------------------------------------------------------------
CRenderContextGL::CRenderContextGL()
	: m_nTextureUnits(4), m_OcclusionDefault(0x7fffffff), m_DepthDefault(1.0f), m_iQuery(-1)
{
}

void CRenderContextGL::Create(CObj* _pOwner, const char* _pParams)
{
	CRenderContextCapture::Create(_pOwner, _pParams);
	int Caps = CRC_CAPS_FLAGS_OCCLUSIONQUERY | CRC_CAPS_FLAGS_READDEPTH;
	int TextureFormats = IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_RGB32;
	int DisplayFormats = IMAGE_FORMAT_RGB32;
	int StencilDepth = 8;
	int nUnits = 4;
	ISystemServices* pSys = MSystem_GetServices();
	CRegistry* pEnv = pSys ? pSys->GetEnvironment() : nullptr;
	if (pEnv)
	{
		Caps = pEnv->GetValuei("GL_CAPS", Caps);
		TextureFormats = pEnv->GetValuei("GL_TEXTUREFORMATS", TextureFormats);
		DisplayFormats = pEnv->GetValuei("GL_DISPLAYFORMATS", DisplayFormats);
		StencilDepth = pEnv->GetValuei("GL_STENCILDEPTH", StencilDepth);
		nUnits = pEnv->GetValuei("GL_TEXTUREUNITS", nUnits);
	}
	// An environment value replaces the whole mask. A "GL_CAPS" without the depth-read bit
	// therefore makes ReadDepthPixels answer false.
	m_Caps_Flags = uint32(Caps);
	m_Caps_TextureFormats = uint32(TextureFormats);
	m_Caps_DisplayFormats = uint32(DisplayFormats);
	m_Caps_StencilDepth = uint32(StencilDepth);
	// The render state describes four units.
	m_nTextureUnits = std::clamp(nUnits, 1, int(CRC_MAXTEXTURES));
}

void CRenderContextGL::Texture_Precache(int _TextureID)
{
	CTextureContext* pTC = Texture_GetTC();
	if (!pTC || _TextureID <= 0 || _TextureID >= pTC->GetIDCapacity())
		return;
	CImage Desc;
	int nMipmaps = 0;
	pTC->GetTextureDesc(_TextureID, &Desc, nMipmaps);
	CPnt Size(Desc.GetWidth(), Desc.GetHeight());
	CTC_TextureProperties Properties;
	pTC->GetTextureProperties(_TextureID, Properties);
	if (Properties.m_Flags & CTC_TEXTUREFLAGS_RENDER)
	{
		// A render texture has no pixels to convert: its container draws it through
		// this context (a portal's view, a shadow decal, a blur level).
		pTC->BuildInto(_TextureID, this);
	}
	else if (Size.x > 0 && Size.y > 0 && nMipmaps > 0)
	{
		// The image only lives for this call: the build is exercised, and just the ID and size are
		// kept.
		TPtr<CImage> spLevel = new CImage;
		if (!spLevel)
			ThrowMemError("Texture_Precache");
		spLevel->Create(Size.x, Size.y, IMAGE_FORMAT_RGBA32, IMAGE_MEM_OFFSCREEN);
		CImage* pLevel = spLevel;
		pTC->BuildInto(_TextureID, &pLevel, 1, IMAGE_CONVERT_RGBA, 0);
	}
	// The rasteriser builds its copy again.
	if (size_t(_TextureID) < m_lRasterTextures.size())
		m_lRasterTextures[size_t(_TextureID)] = CRasterTexture();
	// The two lists grow together, so entry i of one belongs to entry i of the other. A repeated
	// ID is appended again, and a texture with nothing to build is recorded too.
	m_lPrecached.push_back(_TextureID);
	m_lPrecacheSize.push_back(Size);
	// The device holds the texture now.
	if (CRC_TCIDInfo* pInfo = Texture_GetTCIDInfo(); pInfo && _TextureID < pInfo->Len())
		pInfo->m_lEntries[_TextureID] |= CRC_TCIDINFO_HELD;
}

void CRenderContextGL::ScriptOcclusion(const std::vector<int>& _lPixels, int _Default)
{
	// Replaces answers not yet used instead of queueing behind them.
	m_lOcclusionScript.assign(_lPixels.begin(), _lPixels.end());
	m_OcclusionDefault = _Default;
}

void CRenderContextGL::ScriptDepth(const std::vector<fp32>& _lDepths, fp32 _Default)
{
	m_lDepthScript.assign(_lDepths.begin(), _lDepths.end());
	m_DepthDefault = _Default;
}

void CRenderContextGL::OcclusionQuery_Begin(int _QueryID)
{
	m_iQuery = _QueryID;
}

void CRenderContextGL::OcclusionQuery_End()
{
	// An End without a Begin returns before the script is read, so it uses up no answer.
	if (m_iQuery < 0)
		return;
	// With a script of 5 and 0, three ended queries get 5, then 0, then the default.
	int Pixels = m_OcclusionDefault;
	if (!m_lOcclusionScript.empty())
	{
		Pixels = m_lOcclusionScript.front();
		m_lOcclusionScript.pop_front();
	}
	// Each ID keeps one entry, overwritten when its query ends again, so the lookup can stop at
	// its first match.
	for (auto& Answer : m_lQueryAnswers)
		if (Answer.first == m_iQuery)
		{
			Answer.second = Pixels;
			m_iQuery = -1;
			return;
		}
	m_lQueryAnswers.emplace_back(m_iQuery, Pixels);
	m_iQuery = -1;
}

int CRenderContextGL::OcclusionQuery_GetVisiblePixelCount(int _QueryID)
{
	for (const auto& Answer : m_lQueryAnswers)
		if (Answer.first == _QueryID)
			return Answer.second;
	return 0;
}

bool CRenderContextGL::ReadDepthPixels(int _x, int _y, int _Width, int _Height, fp32* _pDepth)
{
	// The product is taken in 64 bits so a large rectangle cannot overflow it. An empty rectangle
	// is valid even with a null pointer: it answers true and uses no scripted depth.
	if (!(m_Caps_Flags & CRC_CAPS_FLAGS_READDEPTH) || _x < 0 || _y < 0 || _Width < 0 || _Height < 0 ||
		(int64(_Width) * _Height > 0 && !_pDepth))
		return false;
	const int64 n = int64(_Width) * _Height;
	for (int64 i = 0; i < n; i++)
	{
		// One scripted value goes to each pixel, row by row, and what is left serves the next
		// read. A 2 by 2 read with three values queued takes all three and gives the fourth pixel
		// the default.
		fp32 Depth = m_DepthDefault;
		if (!m_lDepthScript.empty())
		{
			Depth = m_lDepthScript.front();
			m_lDepthScript.pop_front();
		}
		_pDepth[i] = Depth;
	}
	return true;
}

// ---------------------------------------------------------------------------------
// CDisplayContextGL
// ---------------------------------------------------------------------------------
CDisplayContextGL::CDisplayContextGL() : m_iMode(-1), m_iCurrentWindow(-1)
{
}

void CDisplayContextGL::Create()
{
	static const int s_lSizes[5][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
	m_lModes.clear();
	for (const auto& Size : s_lSizes)
		m_lModes.push_back(CMode{Size[0], Size[1], IMAGE_FORMAT_RGB32, 60});
	SetPixelAspect(1.0f);
	SetRefreshRate(60);
}

int CDisplayContextGL::FindBestMode(int _Width, int _Height, int _Format, int _RefreshRate)
{
	// The format is a mask, so one shared bit is enough. The refresh rate must match in both
	// passes; only the size is relaxed in the second.
	auto Fits = [&](const CMode& _M, bool _bExact) {
		if (_Format != -1 && !(_M.m_Format & _Format))
			return false;
		if (_RefreshRate != -1 && _M.m_RefreshRate != _RefreshRate)
			return false;
		if (_bExact)
			return (_Width == -1 || _M.m_Width == _Width) && (_Height == -1 || _M.m_Height == _Height);
		return (_Width == -1 || _M.m_Width >= _Width) && (_Height == -1 || _M.m_Height >= _Height);
	};
	// The first fit in list order wins, which is the smallest because Create lists its modes in
	// ascending size. Asking for 900x700 finds no exact mode and then gets 1024x768.
	for (int i = 0; i < GetNumModes(); i++)
		if (Fits(m_lModes[i], true))
			return i;
	for (int i = 0; i < GetNumModes(); i++)
		if (Fits(m_lModes[i], false))
			return i;
	return -1;
}

void CDisplayContextGL::SizeWindow(CWindow& _Window)
{
	// A mode must be current here; SpawnWindow sets mode 0 when there is none.
	const CMode& M = m_lModes[m_iMode];
	if (!_Window.m_spFrame)
	{
		_Window.m_spFrame = new CImage;
		if (!_Window.m_spFrame)
			ThrowMemError("SizeWindow");
	}
	// A placed window keeps its own size over a mode change and takes only the format from the
	// mode. Placed at 320x240 it stays so in 1024x768, while an unplaced one becomes 1024x768.
	const bool bPlaced = _Window.m_Rect.GetWidth() > 0 && _Window.m_Rect.GetHeight() > 0;
	_Window.m_spFrame->Create(bPlaced ? _Window.m_Rect.GetWidth() : M.m_Width, bPlaced ? _Window.m_Rect.GetHeight() : M.m_Height,
		M.m_Format, IMAGE_MEM_OFFSCREEN);
	_Window.m_spFrame->Fill(_Window.m_spFrame->GetClipRect(), 0);
	// The context's depth plane is sized to its target, so the target is set again after each
	// resize. A window being spawned has no context yet, and SpawnWindow sets the target itself.
	if (_Window.m_spRC)
		_Window.m_spRC->SetTarget(_Window.m_spFrame);
}

void CDisplayContextGL::SetMode(int _iMode)
{
	if (_iMode < 0 || _iMode >= GetNumModes())
		ThrowError("SetMode", CStr("Invalid mode %d.", _iMode).Str());
	// Stored before the windows are resized, as SizeWindow reads the current mode.
	m_iMode = _iMode;
	const CMode& M = m_lModes[m_iMode];
	SetRefreshRate(M.m_RefreshRate);
	// 640x480 gives 1.0; 1280x1024 has a ratio of 1.25 and gives about 1.067.
	SetPixelAspect((4.0f / 3.0f) / (fp32(M.m_Width) / fp32(M.m_Height)));
	for (CWindow& W : m_lWindows)
		if (W.m_spFrame)
			SizeWindow(W);
}

// The pointer goes into the window vector, so it must not be held across SpawnWindow, whose append
// can move the elements.
CDisplayContextGL::CWindow* CDisplayContextGL::Window(int _iWnd)
{
	if (_iWnd < 0 || _iWnd >= int(m_lWindows.size()) || !m_lWindows[_iWnd].m_spFrame)
		return nullptr;
	return &m_lWindows[_iWnd];
}

int CDisplayContextGL::SpawnWindow(int _Flags)
{
	if (m_lModes.empty())
		return -1;
	if (m_iMode < 0)
		SetMode(0);
	CWindow W;
	W.m_Flags = _Flags;
	W.m_Rect = CRct(0, 0, 0, 0);
	SizeWindow(W);
	W.m_spRC = new CRenderContextGL;
	if (!W.m_spRC)
		ThrowMemError("SpawnWindow");
	W.m_spRC->Create(this, "");
	W.m_spRC->SetTarget(W.m_spFrame);
	m_lWindows.push_back(W);
	m_iCurrentWindow = int(m_lWindows.size()) - 1;
	return m_iCurrentWindow;
}

void CDisplayContextGL::DeleteWindow(int _iWnd)
{
	CWindow* pW = Window(_iWnd);
	if (!pW)
		return;
	// A null frame marks the slot as closed. The slot stays in the list so the handles of later
	// windows remain valid.
	pW->m_spFrame = nullptr;
	if (pW->m_spRC)
		pW->m_spRC->SetTarget(nullptr);
	pW->m_spRC = nullptr;
	// No other window takes over: calls on the current window find none until one is selected or
	// spawned.
	if (m_iCurrentWindow == _iWnd)
		m_iCurrentWindow = -1;
}

void CDisplayContextGL::SelectWindow(int _iWnd)
{
	if (!Window(_iWnd))
		ThrowError("SelectWindow", CStr("No window %d.", _iWnd).Str());
	m_iCurrentWindow = _iWnd;
}

CImage* CDisplayContextGL::GetFrameBuffer(CClipRect& _Clip)
{
	CWindow* pW = Window(m_iCurrentWindow);
	if (!pW)
		return nullptr;
	_Clip = pW->m_spFrame->GetClipRect();
	return pW->m_spFrame;
}

CRenderContext* CDisplayContextGL::GetRenderContext(int _iWnd)
{
	CWindow* pW = Window(_iWnd < 0 ? m_iCurrentWindow : _iWnd);
	return pW ? pW->m_spRC.Get() : nullptr;
}

void CDisplayContextGL::ClearFrameBuffer(int _Mode, CPixel32 _Color)
{
	CWindow* pW = Window(m_iCurrentWindow);
	if (!pW)
		return;
	if (_Mode & 1)
		pW->m_spFrame->Fill(pW->m_spFrame->GetClipRect(), int32(uint32(_Color)));
	if ((_Mode & 2) && pW->m_spRC)
		std::fill(pW->m_spRC->GetDepthPlane().begin(), pW->m_spRC->GetDepthPlane().end(), 1.0f);
}

const fp32* CDisplayContextGL::GetDepthBuffer(int _iWnd)
{
	CWindow* pW = Window(_iWnd);
	// Points into the context's own vector, so it must be fetched again after the window is
	// resized or closed.
	return (pW && pW->m_spRC && !pW->m_spRC->GetDepthPlane().empty()) ? pW->m_spRC->GetDepthPlane().data() : nullptr;
}

void CDisplayContextGL::SetWindowPosition(int _iWnd, const CRct& _Rect)
{
	CWindow* pW = Window(_iWnd);
	if (!pW)
		ThrowError("SetWindowPosition", CStr("No window %d.", _iWnd).Str());
	// An empty rectangle has to be refused, because SizeWindow would take it to mean an unplaced
	// window and use the mode's size.
	if (_Rect.GetWidth() <= 0 || _Rect.GetHeight() <= 0)
		ThrowError("SetWindowPosition", CStr("Invalid window rectangle (%d, %d)-(%d, %d).", _Rect.x0, _Rect.y0, _Rect.x1, _Rect.y1).Str());
	pW->m_Rect = _Rect;
	// The frame is created again and filled with 0 even when only the position changed.
	SizeWindow(*pW);
}

CRct CDisplayContextGL::GetWindowPosition(int _iWnd)
{
	CWindow* pW = Window(_iWnd);
	return pW ? pW->m_Rect : CRct(0, 0, 0, 0);
}

void CDisplayContextGL::BeginFrame()
{
	// Resets only the pixel count; the image and depth plane keep their contents until
	// ClearFrameBuffer.
	if (CWindow* pW = Window(m_iCurrentWindow); pW && pW->m_spRC)
		pW->m_spRC->ResetPixelsDrawn();
}

bool CDisplayContextGL::Frame_IsDrawn()
{
	CWindow* pW = Window(m_iCurrentWindow);
	return pW && pW->m_spRC && pW->m_spRC->GetPixelsDrawn() > 0;
}
