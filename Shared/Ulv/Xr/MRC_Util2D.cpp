// CRC_Util2D: state, transform, priorities, rectangles, frames, lines, textures and
// surfaces, and the view-clip interface of the models it draws.
#include "MRC_Util2D.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRLight.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <algorithm>
#include <cstring>

namespace
{
// Two triangles over the corners top-left, top-right, bottom-right, bottom-left.
uint16 g_liQuad[6] = {0, 1, 2, 0, 2, 3};

// Four float lanes, each rounded as the scalar operation would be: a corner worked out
// in lanes has the bits of one worked out component by component.
typedef fp32 TLanes __attribute__((vector_size(16)));
// Integer lanes let the texture origin be subtracted exactly before rounding to float: 16777217 -
// 16777216 gives 1, where the floats would give 0.
typedef int32 TIntLanes __attribute__((vector_size(16)));

inline TLanes Splat(fp32 _x) { return TLanes{_x, _x, _x, _x}; }
// The copy through memcpy allows a source that is not aligned to 16 bytes, which a plain vector
// load would require. Four floats must be readable at the pointer.
inline TLanes LoadLanes(const fp32* _p)
{
	TLanes v;
	memcpy(&v, _p, sizeof(v));
	return v;
}
inline void StoreLanes(fp32* _p, TLanes _v) { memcpy(_p, &_v, sizeof(_v)); }
// Four corners (x, y, z in lanes 0-2) packed as twelve floats.
inline void StoreCorners(fp32* _p, TLanes _a, TLanes _b, TLanes _c, TLanes _d)
{
	// The fourth lane of each corner is dropped. The target must be four tightly packed
	// three-float vectors, 48 bytes in all.
	StoreLanes(_p, TLanes{_a[0], _a[1], _a[2], _b[0]});
	StoreLanes(_p + 4, TLanes{_b[1], _b[2], _c[0], _c[1]});
	StoreLanes(_p + 8, TLanes{_c[2], _d[0], _d[1], _d[2]});
}
} // namespace

// Both contexts must be registered before an object is constructed, or this raises. They are kept
// as raw pointers, so they have to outlive the object. The closing Clear leaves the same drawing
// state that End does.
CRC_Util2D::CRC_Util2D()
	: m_pTC(nullptr), m_pSC(nullptr), m_pRC(nullptr), m_pVBM(nullptr), m_pSurf(nullptr), m_pSurfKeyFrame(nullptr),
	  m_BasePriority(0.0f), m_PriorityStep(0.001f), m_CurPriority(0.0f), m_TextOffset(0.0f), m_bImmediate(false),
	  m_SurfOptions(0), m_SurfCaps(0), m_TextureID(0), m_TextureOriginX(0), m_TextureOriginY(0),
	  m_TextureScaleX(1.0f), m_TextureScaleY(1.0f), m_TextureWidth(1), m_TextureHeight(1), m_bPixelPlane(false),
	  m_CoordScale(1.0f, 1.0f),
	  m_AlphaFade(-1.0f), m_Depth(0.0f)
{
	static const char kFunction[] = "CRC_Util2D";
	m_pTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT").Get();
	if (!m_pTC)
		ThrowError(kFunction, "No texture-context available.");
	m_pSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT").Get();
	if (!m_pSC)
		ThrowError(kFunction, "No surface-context available.");
	m_Transform.Unit();
	Clear();
}

CRC_Util2D::~CRC_Util2D()
{
	Clear();
}

// Resets what belongs to one Begin/End pair. The coordinate scale, the viewport, the immediate
// flag, the texture containers and the scratch key frame are left alone and carry over to the next
// Begin.
void CRC_Util2D::Clear()
{
	m_TextureWidth = 1;
	m_TextureHeight = 1;
	m_pRC = nullptr;
	m_pVBM = nullptr;
	m_pSurf = nullptr;
	m_pSurfKeyFrame = nullptr;
	m_TextureID = 0;
	m_TextOffset = 0.0f;
	m_Transform.Unit();
	m_bPixelPlane = false;
	m_TextureOriginX = 0;
	m_TextureOriginY = 0;
	m_TextureScaleX = 1.0f;
	m_TextureScaleY = 1.0f;
	m_CurPriority = 0.0f;
	m_spWLS = nullptr;
	m_SurfOptions = 0;
	m_SurfCaps = 0;
	SetPriority(0.0f, 0.001f);
	m_AlphaFade = -1.0f;
	m_Depth = 0.0f;
}

// Containers and their counts are parallel lists joined by index. A container added twice is held
// once with count 2, and goes only after two removals.
void CRC_Util2D::AddTextureContainer(spCTextureContainer _spTC)
{
	for (int i = 0; i < m_lspTextureContainers.Len(); i++)
		if (m_lspTextureContainers[i] == _spTC)
		{
			m_lTextureContainerCounts[i]++;
			return;
		}
	m_lspTextureContainers.Add(_spTC);
	try
	{
		m_lTextureContainerCounts.Add(1);
	}
	catch (...)
	{
		// If the count cannot be added, the container just appended is taken out again, so the two
		// lists keep the same length.
		m_lspTextureContainers.Del(m_lspTextureContainers.Len() - 1);
		throw;
	}
}

// Removing a container that is not in the list does nothing. When the count reaches zero both
// lists lose the same index, which keeps the later pairs matched.
void CRC_Util2D::RemoveTextureContainer(spCTextureContainer _spTC)
{
	for (int i = 0; i < m_lspTextureContainers.Len(); i++)
		if (m_lspTextureContainers[i] == _spTC)
		{
			if (--m_lTextureContainerCounts[i] <= 0)
			{
				m_lspTextureContainers.Del(i);
				m_lTextureContainerCounts.Del(i);
			}
			return;
		}
}

void CRC_Util2D::Begin(CRenderContext* _pRC, const CRC_Viewport* _pVP, CXR_VBManager* _pVBM)
{
	// Clear has to come first, since it would wipe the pointers, text offset and capabilities set
	// below.
	Clear();
	m_pRC = _pRC;
	m_TextOffset = _pRC ? _pRC->Caps_TextOffset() : 0.0f;
	m_pVBM = _pVBM;
	// Without a viewport the one from the previous Begin stays in use.
	if (_pVP)
		m_CurVP = *_pVP;
	m_CurPriority = m_BasePriority;
	const int n = _pRC ? _pRC->Attrib_GlobalGetVar(10) : 0;
	// Turns a number into a mask of low bits: n of 1 or less gives 0, 2 gives 1, 3 gives 3, and 4
	// or more gives 7. SetSurface passes the mask on when it picks a surface version.
	m_SurfCaps = (n > 3) * 4 + (n > 2) * 2 + (n > 1);
	// Comes last because the transform is built from the viewport and the text offset.
	UpdateTransform();
}

void CRC_Util2D::End()
{
	Clear();
}

CRenderContext* CRC_Util2D::GetRC()
{
	if (!m_pRC)
		ThrowError("GetRC", "No RC. (Did you call this outside Begin/End?");
	return m_pRC;
}

CXR_VBManager* CRC_Util2D::GetVBM()
{
	if (!m_pVBM)
		ThrowError("GetVBM", "No VBM. (Did you call this outside Begin/End?");
	return m_pVBM;
}

void CRC_Util2D::UpdateTransform()
{
	// The depth at which the pixel plane is placed, 16 units in front of the back plane.
	const fp32 z = m_CurVP.GetBackPlane() - 16.0f;
	const fp32 XScale = m_CurVP.GetXScale();
	m_Transform.Unit();
	// A viewport without a scale or without an area has no pixel plane: the transform
	// stays the identity and rectangles, lines and text draw nothing (as models drawn
	// in an empty rectangle do) instead of landing at raw pixel positions.
	const fp32 w = fp32(m_CurVP.GetViewRect().GetWidth());
	const fp32 h = fp32(m_CurVP.GetViewRect().GetHeight());
	m_bPixelPlane = XScale != 0.0f && w > 0.0f && h > 0.0f;
	if (!m_bPixelPlane)
		return;
	// Pixel positions are scaled by z as well as placed at z, so the perspective divide cancels
	// the depth. With a width and XScale of 640, no text offset and a coordinate scale of 1, k is
	// 1/320: pixel 0 lands at x = -z, pixel 320 at 0 and pixel 640 at z.
	const fp32 k = 1.0f / (0.5f * XScale);
	const fp32 t = m_TextOffset;
	m_Transform.k[0][0] = k * m_CoordScale.k[0] * z;
	m_Transform.k[1][1] = k * m_CoordScale.k[1] * z;
	m_Transform.k[3][0] = (-w * 0.5f - t) * k * z;
	m_Transform.k[3][1] = (-h * 0.5f - t) * k * z;
	m_Transform.k[3][2] = z;
	m_Transform.k[3][3] = 1.0f;
}

// Takes effect at once for the rectangles and lines that follow, and stays for later Begin calls
// because Clear does not reset it.
void CRC_Util2D::SetCoordinateScale(const CVec2Dfp32& _Scale)
{
	m_CoordScale = _Scale;
	UpdateTransform();
}

// Changes the base and the step only. The running m_CurPriority is untouched; Begin is what loads
// it from the base.
void CRC_Util2D::SetPriority(fp32 _Base, fp32 _Step)
{
	m_BasePriority = _Base;
	m_PriorityStep = _Step;
}

CPixel32 CRC_Util2D::Fade(CPixel32 _Color)
{
	// Exactly -1 means no fade. Other values are clamped and stored back, so -0.5 becomes 0 and
	// makes the colour fully transparent.
	if (m_AlphaFade == -1.0f)
		return _Color;
	m_AlphaFade = std::clamp(m_AlphaFade, 0.0f, 1.0f);
	const uint32 c = uint32(_Color);
	// Only the alpha in the top byte is scaled, and the result is truncated: a fade of 0.5 turns
	// 0x80FFFFFF into 0x40FFFFFF, and an alpha of 255 into 127.
	const uint32 a = uint32(fp32(c >> 24) * m_AlphaFade);
	return CPixel32((c & 0x00FFFFFF) | (a << 24));
}

// Needs a manager, which DoRect has checked before it gets here. In immediate mode the manager is
// flushed after each buffer instead of collecting them.
void CRC_Util2D::AddVB(CXR_VertexBuffer* _pVB)
{
	m_pVBM->AddVB(_pVB);
	if (m_bImmediate)
		FlushVBM();
}

void CRC_Util2D::FlushVBM()
{
	if (m_pVBM)
		m_pVBM->Flush(m_pRC, 0, 0);
}

// -------------------------------------------------------------------------------------
// Surfaces and textures
// -------------------------------------------------------------------------------------
void CRC_Util2D::SetSurface(int _SurfaceID, fp32 _Time, int _iSeq)
{
	// The version depends on the capabilities worked out in Begin, so a surface chosen by ID
	// before Begin is picked with a mask of 0.
	SetSurface(m_pSC->GetSurfaceVersion(_SurfaceID, m_SurfOptions, m_SurfCaps), _Time, _iSeq);
}

void CRC_Util2D::SetSurface(const char* _pName, fp32 _Time, int _iSeq)
{
	SetSurface(m_pSC->GetSurfaceID(_pName), _Time, _iSeq);
}

void CRC_Util2D::SetSurface(CXW_Surface* _pSurf, fp32 _Time, int _iSeq)
{
	// The scratch key frame is created on first use and then reused. The object manager creates it
	// by class name, so the cast also catches an object of another class, which ends in the same
	// error as none at all.
	if (!m_spTmpSurfKey)
	{
		TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject("CXW_SurfaceKeyFrame"));
		m_spTmpSurfKey = TPtr<CXW_SurfaceKeyFrame>(dynamic_cast<CXW_SurfaceKeyFrame*>(spObj.Get()));
		if (!m_spTmpSurfKey)
			ThrowError("OnCreate", "No CXW_SurfaceKeyFrame available.");
	}
	m_pSurf = _pSurf;
	m_pSurfKeyFrame = nullptr;
	// A null surface switches back to plain textures: the texture ID and the sizes stay as they
	// were, and DoRect uses them again.
	if (!_pSurf)
		return;
	// The frame is kept as a raw pointer after this call, so the scratch object handed in is a
	// member and not a local.
	m_pSurfKeyFrame = _pSurf->GetFrame(_iSeq, _Time, m_spTmpSurfKey);
	const CVec3Dfp32 Dim = _pSurf->GetTextureMappingReferenceDimensions();
	m_TextureWidth = int(Dim.k[0]);
	m_TextureHeight = int(Dim.k[1]);
}

// Returns false when the name resolves to ID 0. Drawing then goes on untextured with a size of 1 x
// 1.
bool CRC_Util2D::SetTexture(const char* _pName)
{
	SetTexture(m_pTC->GetTextureID(_pName));
	return m_TextureID != 0;
}

void CRC_Util2D::SetTexture(int _TextureID)
{
	if (_TextureID == 0)
	{
		m_TextureWidth = 1;
		m_TextureHeight = 1;
	}
	else
	{
		CImage Desc;
		int nMipmaps = 0;
		m_pTC->GetTextureDesc(_TextureID, &Desc, nMipmaps);
		// Texture coordinates are divided by these sizes, so they are kept at 1 or more.
		m_TextureWidth = std::max(1, Desc.GetWidth());
		m_TextureHeight = std::max(1, Desc.GetHeight());
	}
	m_TextureID = _TextureID;
	// A surface would win over the texture in DoRect, so choosing a texture drops it.
	m_pSurf = nullptr;
	m_pSurfKeyFrame = nullptr;
}

void CRC_Util2D::SetTextureOrigin(const CClipRect& _Clip, const CPnt& _Origin)
{
	// DoRect moves its rectangle by the same clip offset, so the origin must include it for the
	// texture to start at _Origin.
	m_TextureOriginX = _Origin.x + _Clip.m_Ofs.x;
	m_TextureOriginY = _Origin.y + _Clip.m_Ofs.y;
}

void CRC_Util2D::SetTextureScale(fp32 _sx, fp32 _sy)
{
	m_TextureScaleX = _sx;
	m_TextureScaleY = _sy;
}

void CRC_Util2D::SetWorldLightState(TPtr<CXR_WorldLightState> _spWLS)
{
	m_spWLS = _spWLS;
}

// -------------------------------------------------------------------------------------
// Rectangles
// -------------------------------------------------------------------------------------
void CRC_Util2D::DoRect(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color, bool _bAlphaCompare, int _Compare, int _Ref,
	const CPixel32* _pCorners)
{
	// The rectangle moved by the offset and cut to the clip area. It is visible (as
	// CClipRect::Visible tells) exactly when the cut is not empty.
	const CRct& a = _Clip.m_Clip;
	// Cutting does not shift the texture, because coordinates are taken from the cut corners
	// against the unchanged origin. A rectangle from x 10 to 50 with its origin at 10 and a 40
	// wide texture, cut at 20, starts at u = 10 / 40 = 0.25.
	CRct r = _Rect + _Clip.m_Ofs;
	r.x0 = std::max(r.x0, a.x0);
	r.x1 = std::min(r.x1, a.x1);
	r.y0 = std::max(r.y0, a.y0);
	r.y1 = std::min(r.y1, a.y1);
	// Far edges are exclusive, so equal edges mean empty. An empty cut returns before the context
	// check and raises nothing, even outside Begin/End.
	if (!(r.x1 > r.x0 && r.y1 > r.y0))
		return;
	if (!m_pRC)
		CRC_Util2D::GetRC(); // raises
	if (!m_bPixelPlane)
		return;
	// Fades the single colour only. Corner colours are faded where they are copied below, so each
	// is faded once.
	if (m_AlphaFade != -1.0f)
		_Color = Fade(_Color);

	// The corners (x0, y0), (x1, y0), (x1, y1), (x0, y1), each (x, y, 0) times the
	// transform: ((x m00 + y m10) + 0 m20) + m30 per column, as the vector's matrix
	// product rounds it, the three columns in the lanes of one vector. The corners have
	// two x and two y between them, so the products are taken once per value. Texture
	// coordinates are (x - origin) x scale / size.
	auto RectCorners = [this](const CRct& _r, CVec3Dfp32* _pV, CVec2Dfp32* _pTV) {
		const CMat4Dfp32& M = m_Transform;
		const TLanes R0 = LoadLanes(M.k[0]), R1 = LoadLanes(M.k[1]), Z = Splat(0.0f) * LoadLanes(M.k[2]);
		const TLanes R3 = LoadLanes(M.k[3]);
		const TLanes X0 = Splat(fp32(_r.x0)) * R0, X1 = Splat(fp32(_r.x1)) * R0;
		const TLanes Y0 = Splat(fp32(_r.y0)) * R1, Y1 = Splat(fp32(_r.y1)) * R1;
		StoreCorners(_pV[0].k, ((X0 + Y0) + Z) + R3, ((X1 + Y0) + Z) + R3, ((X1 + Y1) + Z) + R3, ((X0 + Y1) + Z) + R3);
		// u0, v0, u1, v1 in the lanes, stored as (u0, v0), (u1, v0), (u1, v1), (u0, v1).
		const TIntLanes Corner = {_r.x0, _r.y0, _r.x1, _r.y1};
		const TIntLanes Origin = {m_TextureOriginX, m_TextureOriginY, m_TextureOriginX, m_TextureOriginY};
		const TLanes Scale = {m_TextureScaleX, m_TextureScaleY, m_TextureScaleX, m_TextureScaleY};
		const TLanes Size = {fp32(m_TextureWidth), fp32(m_TextureHeight), fp32(m_TextureWidth), fp32(m_TextureHeight)};
		// For a corner at x 74, origin 10, scale 1 and a 128 wide texture, u is 64 * 1 / 128 =
		// 0.5.
		const TLanes UV = __builtin_convertvector(Corner - Origin, TLanes) * Scale / Size;
		StoreLanes(_pTV[0].k, __builtin_shufflevector(UV, UV, 0, 1, 2, 1));
		StoreLanes(_pTV[2].k, __builtin_shufflevector(UV, UV, 2, 3, 0, 3));
	};

	// Through the manager: the rectangle as a vertex buffer of the frame's heap.
	auto ToManager = [this, &RectCorners](const CRct& _r, CPixel32 _Color, bool _bAlphaCompare, int _Compare, int _Ref,
						 const CPixel32* _pCorners) __attribute__((noinline)) {
		CVec3Dfp32* pV = m_pVBM->Alloc_V3(4);
		CVec2Dfp32* pTV = m_pVBM->Alloc_V2(4);
		CPixel32* pCol = m_pVBM->Alloc_CPixel32(4);
		// When the manager cannot supply the memory the rectangle is dropped without an error.
		if (!pV || !pTV || !pCol)
			return;
		RectCorners(_r, pV, pTV);
		if (_pCorners)
			for (int i = 0; i < 4; i++)
				pCol[i] = Fade(_pCorners[i]);
		CXR_VertexBuffer* pVB = m_pVBM->Alloc_VB();
		if (!pVB)
			return;
		// Taken only once the buffer exists, so a rectangle dropped above uses up no priority.
		pVB->m_Priority = NextPriority();
		pVB->m_nV = 4;
		pVB->m_pV = pV;
		pVB->m_pTV[0] = pTV[0].k;
		pVB->m_nTVComp[0] = 2;
		pVB->m_Color = _Color;
		if (_pCorners)
			pVB->m_pCol = pCol;
		pVB->Render_IndexedTriangles(g_liQuad, 2);

		// A surface takes the place of the texture ID. Render_Surface gets the buffer as the
		// geometry to draw, and the attributes set up below are not used for it.
		if (m_pSurf)
		{
			CXR_Util::Render_Surface(0, m_pSurf, m_pSurfKeyFrame, nullptr, m_pVBM, nullptr, nullptr, nullptr, pVB,
				pVB->m_Priority, 0.0001f, nullptr);
			return;
		}
		CRC_Attributes* pA = m_pVBM->Alloc_Attrib();
		if (!pA)
			return;
		// Starts from the attributes now set on the render context and overrides only what this
		// rectangle needs, so state the caller has set there carries into the buffer.
		m_pRC->Attrib_Get(*pA);
		pA->m_TextureID[0] = m_TextureID;
		if (_bAlphaCompare)
		{
			pA->Attrib_RasterMode(0);
			pA->Attrib_AlphaCompare(_Compare, _Ref);
		}
		pVB->m_pAttrib = pA;
		AddVB(pVB);
	};
	if (m_pVBM)
	{
		ToManager(r, _Color, _bAlphaCompare, _Compare, _Ref, _pCorners);
		return;
	}

	// At once on the render context, from arrays on the stack.
	CVec3Dfp32 lV[4];
	CVec2Dfp32 lTV[4];
	CPixel32 lCol[4];
	RectCorners(r, lV, lTV);
	if (_pCorners)
		for (int i = 0; i < 4; i++)
			lCol[i] = Fade(_pCorners[i]);
	CRenderContext* pRC = m_pRC;
	// This changes the context itself, unlike the manager path, which changes its own copy.
	// DrawTexture and DrawTextureStretched push and pop the attributes around it.
	pRC->Attrib_TextureID(0, m_TextureID);
	pRC->Geometry_VertexArray(lV, 4, 1);
	pRC->Geometry_TVertexArray(lTV, 0);
	if (_pCorners)
		pRC->Geometry_ColorArray(lCol);
	else
		pRC->Geometry_Color(_Color);
	pRC->Render_IndexedTriangles(g_liQuad, 2);
	// The vertex arrays are locals, so the context must not keep them as its geometry after the
	// return.
	pRC->Geometry_Clear();
}

void CRC_Util2D::Rect(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color)
{
	DoRect(_Clip, _Rect, _Color, false, 0, 0);
}

void CRC_Util2D::Rect_AlphaCompare(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color, int _Compare, int _Ref)
{
	DoRect(_Clip, _Rect, _Color, true, _Compare, _Ref);
}

void CRC_Util2D::ShadedRect(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _TopLeft, CPixel32 _TopRight,
	CPixel32 _BottomRight, CPixel32 _BottomLeft)
{
	// The order has to match g_liQuad and the corners from RectCorners: clockwise on screen from
	// the top left.
	const CPixel32 lCorners[4] = {_TopLeft, _TopRight, _BottomRight, _BottomLeft};
	DoRect(_Clip, _Rect, _TopLeft, false, 0, 0, lCorners);
}

// Draws a fixed 32 x 32 pixel area of the current texture. At scale 1 a 64 wide texture shows its
// left half, and a 16 wide one spans u from 0 to 2.
void CRC_Util2D::Sprite(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color)
{
	SetTextureOrigin(_Clip, _Pos);
	Rect(_Clip, CRct(_Pos.x, _Pos.y, _Pos.x + 32, _Pos.y + 32), _Color);
}

void CRC_Util2D::Pixel(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color)
{
	Rect(_Clip, CRct(_Pos.x, _Pos.y, _Pos.x + 1, _Pos.y + 1), _Color);
}

void CRC_Util2D::TextureRect(const CClipRect& _Clip, const CPnt& _Pos, const char* _pTexture, CPixel32 _Color, int _sx, int _sy)
{
	// Has to come first, because the rectangle is sized from the texture just set. If the name
	// gives no texture the size is 1 x 1, and the area is _sx by _sy pixels. Texture, origin and
	// scale stay set afterwards.
	SetTexture(_pTexture);
	SetTextureOrigin(_Clip, _Pos);
	SetTextureScale(fp32(_sx), fp32(_sy));
	// The constructor from corners raises each far edge to at least the near edge.
	Rect(_Clip, CRct(_Pos.x, _Pos.y, _Pos.x + m_TextureWidth * _sx, _Pos.y + m_TextureHeight * _sy), _Color);
}

void CRC_Util2D::DrawSurface()
{
	ThrowError("DrawSurface", "TODO");
}

void CRC_Util2D::Rect3D(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Light, CPixel32 _Face, CPixel32 _Dark)
{
	const int x0 = _Rect.x0, y0 = _Rect.y0, x1 = _Rect.x1, y1 = _Rect.y1;
	// The face is inset by one pixel per side. For a rectangle one or two pixels wide the max
	// makes the inset empty, so just the edges are drawn.
	DoRect(_Clip, CRct(x0 + 1, y0 + 1, std::max(x0 + 1, x1 - 1), std::max(y0 + 1, y1 - 1)), _Face, false, 0, 0);
	DoRect(_Clip, CRct(x0, y0, x0 + 1, y1), _Light, false, 0, 0);
	DoRect(_Clip, CRct(x0, y0, x1, y0 + 1), _Light, false, 0, 0);
	// The edge bars overlap at the corners. Dark is submitted after light, over the top right and
	// bottom left pixels that both cover.
	DoRect(_Clip, CRct(x1 - 1, y0, x1, y1), _Dark, false, 0, 0);
	DoRect(_Clip, CRct(x0, y1 - 1, x1, y1), _Dark, false, 0, 0);
}

void CRC_Util2D::DrawTexture(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color)
{
	if (!m_TextureID)
		return;
	CRenderContext* pRC = GetRC();
	// DoRect may set the texture on the context, and the push and pop keep that from reaching the
	// caller's later drawing.
	pRC->Attrib_Push();
	SetTextureOrigin(_Clip, _Pos);
	Rect(_Clip, CRct(_Pos.x, _Pos.y, _Pos.x + m_TextureWidth, _Pos.y + m_TextureHeight), _Color);
	pRC->Attrib_Pop();
}

void CRC_Util2D::DrawTextureStretched(const CClipRect& _Clip, const CPnt& _Pos, int _w, int _h, CPixel32 _Color)
{
	// A zero size is turned away before it could divide the scale below.
	if (!_w || !_h || !m_TextureID)
		return;
	CRenderContext* pRC = GetRC();
	pRC->Attrib_Push();
	SetTextureOrigin(_Clip, _Pos);
	// The scale is texels per pixel. A 64 wide texture drawn 128 wide gets 0.5, so the far edge
	// has u = 128 * 0.5 / 64 = 1 and the texture fits exactly once.
	SetTextureScale(fp32(m_TextureWidth) / fp32(_w), fp32(m_TextureHeight) / fp32(_h));
	Rect(_Clip, CRct(_Pos.x, _Pos.y, _Pos.x + _w, _Pos.y + _h), _Color);
	// Sets the scale to 1, not to what it was before the call. A caller using its own scale must
	// set it again.
	SetTextureScale(1.0f, 1.0f);
	pRC->Attrib_Pop();
}

void CRC_Util2D::Line(const CClipRect& _Clip, const CPnt& _From, const CPnt& _To, CPixel32 _Color)
{
	CRenderContext* pRC = GetRC();
	if (!m_bPixelPlane)
		return;
	int x0 = _From.x + _Clip.m_Ofs.x, y0 = _From.y + _Clip.m_Ofs.y;
	int x1 = _To.x + _Clip.m_Ofs.x, y1 = _To.y + _Clip.m_Ofs.y;
	// Clipping is done in whole pixels after the offset is added. It changes the end points in
	// place, and false means nothing of the line is left.
	if (!CImage::ClipLine(_Clip.m_Clip, x0, y0, x1, y1))
		return;
	CVec3Dfp32 p0(fp32(x0), fp32(y0), 0.0f), p1(fp32(x1), fp32(y1), 0.0f);
	p0 *= m_Transform;
	p1 *= m_Transform;
	// Lines are drawn untextured and straight on the render context, even when a manager is set,
	// so they take no priority.
	pRC->Attrib_TextureID(0, 0);
	pRC->Render_Wire(p0, p1, _Color);
}

// Draws four one-pixel bars that do not overlap, so a translucent colour covers each edge pixel
// once. For 10 x 6 pixels without light corners they hold 9 + 4 + 10 + 5 = 28 pixels, the whole
// outline. The flag decides who owns the top right and bottom left corners; the top left is light
// and the bottom right dark either way.
void CRC_Util2D::Frame(const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Light, CPixel32 _Dark, bool _bCornersLight)
{
	const int x0 = _Rect.x0, y0 = _Rect.y0, x1 = _Rect.x1, y1 = _Rect.y1;
	if (!_bCornersLight)
	{
		DoRect(_Clip, CRct(x0, y0, std::max(x0, x1 - 1), y0 + 1), _Light, false, 0, 0);
		DoRect(_Clip, CRct(x0, y0 + 1, x0 + 1, std::max(y0 + 1, y1 - 1)), _Light, false, 0, 0);
		DoRect(_Clip, CRct(x0, y1 - 1, x1, y1), _Dark, false, 0, 0);
		DoRect(_Clip, CRct(x1 - 1, y0, x1, y1 - 1), _Dark, false, 0, 0);
	}
	else
	{
		DoRect(_Clip, CRct(x0, y0, x1, y0 + 1), _Light, false, 0, 0);
		DoRect(_Clip, CRct(x0, y0 + 1, x0 + 1, y1), _Light, false, 0, 0);
		DoRect(_Clip, CRct(x0 + 1, y1 - 1, x1, y1), _Dark, false, 0, 0);
		DoRect(_Clip, CRct(x1 - 1, y0 + 1, x1, y1 - 1), _Dark, false, 0, 0);
	}
}

// -------------------------------------------------------------------------------------
// View-clip interface: nothing is culled; render infos take consecutive priorities.
// -------------------------------------------------------------------------------------
void CRC_Util2D::View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&, const CMat4Dfp32&)
{
}

// The view calls can stay empty because the clip answers below depend on no view state.
void CRC_Util2D::View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&, const CMat4Dfp32&)
{
}

void CRC_Util2D::View_SetCurrent(int, CXR_SceneGraphInstance*)
{
}

bool CRC_Util2D::FillRenderInfo(CXR_RenderInfo* _pInfo)
{
	// Without an info the answer is still visible, and no priority is used up. Clear must run
	// before the priorities are stored. Opaque and transparent parts share one value.
	if (_pInfo)
	{
		_pInfo->Clear();
		const fp32 Prio = NextPriority();
		_pInfo->m_BasePriority_Opaque = Prio;
		_pInfo->m_BasePriority_Transparent = Prio;
	}
	return true;
}

// The bounds are ignored here and in the three variants below, and the clip volume is left
// unwritten, so a caller must not expect planes in it.
bool CRC_Util2D::View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo)
{
	return FillRenderInfo(_pInfo);
}

bool CRC_Util2D::View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo)
{
	return FillRenderInfo(_pInfo);
}

bool CRC_Util2D::View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo, int)
{
	return FillRenderInfo(_pInfo);
}

bool CRC_Util2D::View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo, int)
{
	return FillRenderInfo(_pInfo);
}
