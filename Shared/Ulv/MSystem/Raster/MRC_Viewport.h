// CRC_Viewport: the camera lens of a render context. It holds where on the screen the
// view goes (view rectangle and clip rectangle), how wide it sees (a field of view or
// a fixed scale), how deep (front and back plane), and derives from them the
// projection matrix, the corners of the view volume and its four side planes.
//
// View space: x right, y down, z forward; vectors are rows. A point is outside a view
// plane (n, d) when n . p + d > 0. The derived values are recomputed by Update, which
// every derived getter runs; setters only mark the viewport out of date. A viewport is
// plain data: copies (also inside the render context's viewport stack) are made by
// assignment.
#ifndef MRC_VIEWPORT_H
#define MRC_VIEWPORT_H

#include "MMath.h"
#include "MMath_Shapes.h"

#include <cstddef>

class CImage;
class CRC_ClipVolume;

class CRC_Viewport
{
public:
	enum
	{
		MODE_FOV = 0,   // scale from the field of view
		MODE_SCALE = 1, // the scale as set
		MAXVIEWVERTICES = 8,
	};

	int32 m_Mode;
	fp32 m_FOV;          // horizontal opening in degrees (mode 0)
	fp32 m_FOVAspect;    // width / height for which the field of view holds
	fp32 m_Scale;        // projection scale; mode 0 stores the derived one
	fp32 m_AspectRatio;  // pixel aspect: x scale = y scale / aspect ratio
	fp32 m_xScale;       // derived: pixels per unit of x / z, times 2
	fp32 m_yScale;
	fp32 m_FrontPlane;
	fp32 m_BackPlane;
	CClipRect m_ViewClip;
	CRct m_ViewRect;
	uint8 m_bOutOfDate;
	CMat4Dfp32 m_PMat;   // derived projection matrix
	int32 m_nViewVertices;
	CVec3Dfp32 m_ViewVertices[MAXVIEWVERTICES]; // the eye, then the four far corners
	CPlane3Dfp32 m_ViewPlanes[4];

	// Mode 0, 90 degrees, aspect 4/3, scale 1, aspect ratio 1, front plane 4, back plane
	// 2048, view clip and rectangle zero, out of date.
	CRC_Viewport();
	~CRC_Viewport() {}

	// Allocated through the engine's memory manager.
	static void* operator new(size_t _Size) { return ::operator new(_Size); }
	static void operator delete(void* _p) noexcept { ::operator delete(_p); }
	// In place, as the render context's viewport stack constructs its entries.
	static void* operator new(size_t, void* _pWhere) noexcept { return _pWhere; }
	static void operator delete(void*, void*) noexcept {}

	void SetFOV(fp32 _FOV);             // and mode 0
	void SetFOVAspect(fp32 _Aspect);    // mode unchanged
	void SetScale(fp32 _Scale);         // and mode 1
	void SetAspectRatio(fp32 _Aspect);
	// A front plane at or beyond the back plane is ignored (the old value stays), since
	// the depth range would be empty or inverted.
	void SetFrontPlane(fp32 _FrontPlane);
	// Values below 16 are ignored, and so is a back plane at or before the front plane.
	void SetBackPlane(fp32 _BackPlane);
	void SetView(const CClipRect& _Clip, const CRct& _Rect);
	// The view and clip rectangles become the whole image, offset (0, 0). A null image
	// gives an empty view.
	void SetView(CImage* _pImage);
	// Shrinks the view rectangle by the border fractions (bx, by) of the clip
	// rectangle, or grows it back with _bExpand; shrinking and then expanding with the
	// same border gives back the rectangle up to truncation. A fraction of 1 or more
	// cannot be expanded and leaves the viewport as it is.
	void SetBorder(const CVec2Dfp32& _Border, bool _bExpand);

	// The view rectangle intersected with the clip rectangle.
	CRct GetViewArea() const;

	// Recomputes the derived values when the viewport is out of date. An empty view
	// rectangle gives scales 0 and an empty view volume: every view vertex at the eye,
	// side planes that hold nothing, SphereInView 0 for every sphere and a clip volume
	// that holds nothing. "Invalid mode." (CCException) for a mode other than 0 and 1.
	void Update();

	fp32 GetFOV() const { return m_FOV; }
	fp32 GetFOVAspect() const { return m_FOVAspect; }
	fp32 GetAspectRatio() const { return m_AspectRatio; }
	fp32 GetFrontPlane() const { return m_FrontPlane; }
	fp32 GetBackPlane() const { return m_BackPlane; }
	const CRct& GetViewRect() const { return m_ViewRect; }
	const CClipRect& GetViewClip() const { return m_ViewClip; }
	// These run Update first.
	fp32 GetScale()
	{
		Update();
		return m_Scale;
	}
	fp32 GetXScale()
	{
		Update();
		return m_xScale;
	}
	fp32 GetYScale()
	{
		Update();
		return m_yScale;
	}
	const CMat4Dfp32& GetProjectionMatrix()
	{
		Update();
		return m_PMat;
	}
	int GetNumViewVertices()
	{
		Update();
		return m_nViewVertices;
	}
	const CVec3Dfp32* GetViewVertices()
	{
		Update();
		return m_ViewVertices;
	}
	const CPlane3Dfp32* GetViewPlanes()
	{
		Update();
		return m_ViewPlanes;
	}

	// The view frustum as a clip volume: eye at the origin, the four far corners as
	// the outline on the back plane, then transformed by *_pTransform when given.
	void GetClipVolume(CRC_ClipVolume& _Volume, const CMat4Dfp32* _pTransform);
	// Visibility of a sphere in view space: 0 when it lies before the front plane,
	// beyond the back plane or outside a side plane; otherwise 256 plus 1 when it
	// reaches before the front plane, 2 beyond the back plane, and 4, 8, 16, 32 for
	// side planes 1 to 4 it touches. An empty view sees no sphere. Inline: the renderer
	// tests every model it is given.
	int SphereInView(const CVec3Dfp32& _Centre, fp32 _Radius)
	{
		if (m_bOutOfDate)
			Update();
		const fp32 z = _Centre.z;
		if (z + _Radius < m_FrontPlane || z - _Radius > m_BackPlane)
			return 0;
		// The side planes pass through the eye (d = 0) and have no y (planes 1 and 2) or
		// no x (planes 3 and 4) component; an empty view's planes hold nothing through
		// their distance.
		const CPlane3Dfp32* p = m_ViewPlanes;
		const fp32 d0 = p[0].n.x * _Centre.x + p[0].n.z * z + p[0].d;
		const fp32 d1 = p[1].n.x * _Centre.x + p[1].n.z * z + p[1].d;
		const fp32 d2 = p[2].n.y * _Centre.y + p[2].n.z * z + p[2].d;
		const fp32 d3 = p[3].n.y * _Centre.y + p[3].n.z * z + p[3].d;
		if (d0 > _Radius || d1 > _Radius || d2 > _Radius || d3 > _Radius)
			return 0;
		return 256 | ((z - _Radius < m_FrontPlane) ? 1 : 0) | ((z + _Radius > m_BackPlane) ? 2 : 0) |
			   ((d0 > -_Radius) ? 4 : 0) | ((d1 > -_Radius) ? 8 : 0) | ((d2 > -_Radius) ? 16 : 0) |
			   ((d3 > -_Radius) ? 32 : 0);
	}

	// Moves a camera matrix: translation row += _dx row 0 + _dy row 2 + _dz row 1. The
	// last three values are not read.
	static void DebugViewControl(CMat4Dfp32& _Camera, fp32 _dx, fp32 _dy, fp32 _dz, fp32 _a0, fp32 _a1, fp32 _a2);

private:
	bool IsEmptyView() const { return m_ViewRect.GetWidth() <= 0 || m_ViewRect.GetHeight() <= 0; }
};

#endif
