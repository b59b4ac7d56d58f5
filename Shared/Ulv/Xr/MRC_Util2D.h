// CRC_Util2D: flat drawing on a virtual screen (usually 640 x 480) between Begin and
// End. Every primitive is given in integer pixels with a clip rectangle: it is moved by
// the clip offset, clipped to the clip area, placed on a plane 16 units in front of the
// viewport's back plane, and either queued in the frame's vertex-buffer manager with a
// priority that grows by a fixed step per primitive (so later primitives lie on top)
// or, without a manager, drawn at once through the render context.
//
// Rectangles, frames, lines, textures and surfaces are in MRC_Util2D.cpp; text lines,
// word wrap, text boxes and shadowed text in MRC_Util2D_Text.cpp; 3-D models centred
// in a rectangle, with this object as their view-clip interface so their records sort
// among the flat ones, in MRC_Util2D_Model.cpp. Main thread only.
#ifndef MRC_UTIL2D_H
#define MRC_UTIL2D_H

#include "MMath.h"
#include "MMath_Shapes.h"
#include "MDA_Vector.h"
#include "Mrtc.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MTexture.h"
#include "XRModel.h"

class CRC_Font;
class CRenderContext;
class CTextureContext;
class CXR_AnimStateRec;
class CXR_Anim_Base;
class CXR_Engine;
class CXR_SurfaceContext;
class CXR_VBManager;
class CXR_VertexBuffer;
class CXR_WorldLightState;
class CXW_Surface;
class CXW_SurfaceKeyFrame;

// Flags of Text_Box, Text_BoxProgress and Text_Shadowed.
enum
{
	WSTYLE_TEXT_SWAPSHADOW = 1,  // Text_Shadowed: the two extra copies change places
	WSTYLE_TEXT_SHADOW = 2,      // a copy in colour 3
	WSTYLE_TEXT_HIGHLIGHT = 4,   // a copy in colour 2
	WSTYLE_TEXT_CENTER = 8,      // centred horizontally (one line of a box)
	WSTYLE_TEXT_CENTERY = 16,    // centred vertically
	WSTYLE_TEXT_WORDWRAP = 32,   // box lines come from Text_WordWrap
	WSTYLE_TEXT_RIGHTALIGN = 64, // right-aligned (one line of a box)
};

class CRC_Util2D : public CReferenceCount, public CXR_ViewClipInterface
{
	TList_Vector<spCTextureContainer> m_lspTextureContainers;
	TList_Vector<int> m_lTextureContainerCounts;
	CTextureContext* m_pTC;
	CXR_SurfaceContext* m_pSC;
	CRenderContext* m_pRC;
	CXR_VBManager* m_pVBM;
	TPtr<CXW_SurfaceKeyFrame> m_spTmpSurfKey;
	CXW_Surface* m_pSurf;
	CXW_SurfaceKeyFrame* m_pSurfKeyFrame;
	TPtr<CXR_WorldLightState> m_spWLS;
	fp32 m_BasePriority;
	fp32 m_PriorityStep;
	fp32 m_CurPriority;
	fp32 m_TextOffset;
	bool m_bImmediate;
	int32 m_SurfOptions;
	int32 m_SurfCaps;
	int32 m_TextureID;
	int32 m_TextureOriginX;
	int32 m_TextureOriginY;
	fp32 m_TextureScaleX;
	fp32 m_TextureScaleY;
	int32 m_TextureWidth;
	int32 m_TextureHeight;
	CMat4Dfp32 m_Transform;
	bool m_bPixelPlane; // the viewport has a scale and an area: 2-D drawing has somewhere to go
	CVec2Dfp32 m_CoordScale;
	CRC_Viewport m_CurVP;
	fp32 m_AlphaFade;
	fp32 m_Depth;

	void UpdateTransform();
	fp32 NextPriority() { return m_CurPriority += m_PriorityStep; }
	// The colour with the alpha fade applied (the fade clamped and stored back).
	CPixel32 Fade(CPixel32 _Color);
	// _pCorners: null, or four colours (top-left, top-right, bottom-right, bottom-left)
	// that replace _Color.
	void DoRect(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color, bool _bAlphaCompare, int _Compare, int _Ref,
		const CPixel32* _pCorners = nullptr);
	// Queues a record (and flushes with the immediate flag).
	void AddVB(CXR_VertexBuffer* _pVB);
	// Flush of the manager with the render context, flags 0, nothing left out.
	void FlushVBM();
	// The clip rectangle and rectangle of a model view in pixels of the viewport.
	void ScaleModelRect(CClipRect& _Clip, CRct& _Rect);
	void RenderModel(CXR_Engine* _pEngine, CXR_Model* _pModel, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _ModelMat, const CMat4Dfp32& _CameraMat);
	bool FillRenderInfo(CXR_RenderInfo* _pInfo);
	bool BoxLines(CRC_Font* _pFont, const CStr& _Text, wchar* _pBuf, int _Len, int _Flags, int _Width,
		wchar (*_pLines)[512], wchar** _ppLines, int _MaxLines, int& _nLines);
	static fp32 BoxTop(CRC_Font* _pFont, const wchar* _pText, int _nLines, int _Flags, int _Height);
	template <class TText>
	void TextImp(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, TText _Text, CPixel32 _Color, fp32 _Size);

public:
	CRC_Util2D();
	~CRC_Util2D();

	void Clear();

	void AddTextureContainer(spCTextureContainer _spTC);
	void RemoveTextureContainer(spCTextureContainer _spTC);
	int GetTextureContainerCount() const { return m_lspTextureContainers.Len(); }

	void Begin(CRenderContext* _pRC, const CRC_Viewport* _pVP, CXR_VBManager* _pVBM = nullptr);
	void End();
	CRenderContext* GetRC();
	CXR_VBManager* GetVBM();

	void SetCoordinateScale(const CVec2Dfp32& _Scale);
	CVec2Dfp32 GetCoordinateScale() const { return m_CoordScale; }
	// The base priority is read by Begin only; the step applies at once.
	void SetPriority(fp32 _Base, fp32 _Step);
	fp32 GetCurrentPriority() const { return m_CurPriority; }
	CMat4Dfp32* GetTransform() { return &m_Transform; }
	// Every queued primitive is flushed at once when set.
	void SetImmediate(bool _b) { m_bImmediate = _b; }
	// The alpha fade: -1.0 is off; other values are clamped into 0..1 at the next draw.
	void SetAlphaFade(fp32 _Fade) { m_AlphaFade = _Fade; }
	fp32 GetAlphaFade() const { return m_AlphaFade; }
	// The drawing depth: a level that windows set and read back for what they draw in
	// the pass (the game's fading message window keeps its fade level here). The
	// utility's own geometry does not read it; Begin and End reset it to 0.
	void SetDepth(fp32 _Depth) { m_Depth = _Depth; }
	fp32 GetDepth() const { return m_Depth; }

	void SetSurfaceOptions(int _Options) { m_SurfOptions = _Options; }
	int GetSurfaceCaps() const { return m_SurfCaps; }
	void SetSurface(int _SurfaceID, fp32 _Time, int _iSeq = 0);
	void SetSurface(const char* _pName, fp32 _Time, int _iSeq = 0);
	void SetSurface(CXW_Surface* _pSurf, fp32 _Time, int _iSeq = 0);
	CXW_Surface* GetSurface() const { return m_pSurf; }
	bool SetTexture(const char* _pName);
	void SetTexture(int _TextureID);
	int GetTextureID() const { return m_TextureID; }
	int GetTextureWidth() const { return m_TextureWidth; }
	int GetTextureHeight() const { return m_TextureHeight; }
	void SetTextureOrigin(const CClipRect& _Clip, const CPnt& _Origin);
	void SetTextureScale(fp32 _sx, fp32 _sy);
	void SetWorldLightState(TPtr<CXR_WorldLightState> _spWLS);
	CXR_WorldLightState* GetWorldLightState() { return m_spWLS; }

	void Pixel(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color);
	void Rect(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color);
	// The rectangle filled with one colour per corner, blended across it (top-left,
	// top-right, bottom-right, bottom-left), with the current texture; the alpha fade
	// applies to each. A clipped rectangle keeps the corner colours of the clipped edges.
	void ShadedRect(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _TopLeft, CPixel32 _TopRight, CPixel32 _BottomRight,
		CPixel32 _BottomLeft);
	// A 32 x 32 rectangle at the point with the current texture over it from its top-left
	// corner, at the current texture scale (a cursor sprite).
	void Sprite(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color);
	void Rect_AlphaCompare(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color, int _Compare, int _Ref);
	void TextureRect(const CClipRect& _Clip, const CPnt& _Pos, const char* _pTexture, CPixel32 _Color, int _sx, int _sy);
	// Not available: always throws "TODO".
	void DrawSurface();
	void Rect3D(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Light, CPixel32 _Face, CPixel32 _Dark);
	void DrawTexture(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color);
	void DrawTextureStretched(const CClipRect& _Clip, const CPnt& _Pos, int _w, int _h, CPixel32 _Color);
	void Line(const CClipRect& _Clip, const CPnt& _From, const CPnt& _To, CPixel32 _Color);
	void Frame(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Light, CPixel32 _Dark, bool _bCornersLight = false);

	// One line of text; a size below 0 means the font's own size.
	void Text(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const CStr& _Text, CPixel32 _Color, fp32 _Size = -1.0f);
	void Text(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const wchar* _pText, CPixel32 _Color, fp32 _Size = -1.0f);
	void Text(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const char* _pText, CPixel32 _Color, fp32 _Size = -1.0f);
	void Text_Localized(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const CStr& _Text, CPixel32 _Color, fp32 _Size = -1.0f);
	void Text_Localized(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const wchar* _pText, CPixel32 _Color, fp32 _Size = -1.0f);
	void Text_Localized(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const char* _pText, CPixel32 _Color, fp32 _Size = -1.0f);
	// Leading part of a box given by the progress (0..1); the position is read and
	// advanced through the pointers. Returns the number of lines.
	int Text_BoxProgress(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int* _px, int* _py, int _Flags,
		CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height, fp32 _Progress);
	int Text_Box(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x, int _y, int _Flags,
		CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height);
	int Text_Box(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, fp32 _x, fp32 _y, int _Flags,
		CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height);
	// Splits the text into lines that fit the width (each line buffer holds 512
	// characters); returns the number of lines.
	int Text_WordWrap(CRC_Font* _pFont, int _Width, const wchar* _pText, int _Len, wchar** _ppLines, int _MaxLines);
	void Text_Shadowed(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x, int _y, int _Flags,
		CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height);
	void Text_Shadowed(const CClipRect& _Clip, CRC_Font* _pFont, const wchar* _pText, int _x, int _y, int _Flags,
		CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3);

	// Font measurements at the font's own size.
	static int GetWidth(CRC_Font* _pFont, const wchar* _pText);
	static int GetWidth(CRC_Font* _pFont, const char* _pText);
	static int GetWidth(CRC_Font* _pFont, const CStr& _Text);
	static int GetHeight(CRC_Font* _pFont, const wchar* _pText);
	static int GetHeight(CRC_Font* _pFont, const char* _pText);
	static int GetHeight(CRC_Font* _pFont, const CStr& _Text);
	static int GetFit(CRC_Font* _pFont, const wchar* _pText, int _Width, bool _bWordBreak);
	static int GetFit(CRC_Font* _pFont, const char* _pText, int _Width, bool _bWordBreak);
	static int GetFit(CRC_Font* _pFont, const CStr& _Text, int _Width, bool _bWordBreak);

	// A model centred in the rectangle (needs a manager); nothing without a model or a
	// skeleton. _pAnimSet may be null.
	void DrawModel(CXR_Engine* _pEngine, const CClipRect& _Clip, const CRct& _Rect, CXR_Anim_Base* _pAnimSet,
		CXR_Model* _pModel, CXR_AnimStateRec* _pAnimState);
	void DrawModelView(const CClipRect& _Clip, const CRct& _Rect, CXR_Model* _pModel, CXR_AnimStateRec* _pAnimState,
		fp32 _CamX, fp32 _CamY, fp32 _CamZ, const CMat4Dfp32* _pModelMat = nullptr);
	void DrawModelView(CXR_Engine* _pEngine, const CClipRect& _Clip, const CRct& _Rect, CXR_Model* _pModel,
		CXR_AnimStateRec* _pAnimState, fp32 _CamX, fp32 _CamY, fp32 _CamZ, const CMat4Dfp32* _pModelMat = nullptr);

	// The view-clip interface: nothing is culled; a given render info takes the next
	// 2-D priority.
	void View_Init_2(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC, const CVec3Dfp32* _pVertices,
		int _nVertices, const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera) override;
	void View_Init(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_ViewClipInterface* _pParent,
		const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera) override;
	void View_SetCurrent(int _iView, CXR_SceneGraphInstance* _pSceneGraph) override;
	bool View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) override;
	bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) override;
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement) override;
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement) override;
};

typedef TPtr<CRC_Util2D> spCRC_Util2D;

#endif
