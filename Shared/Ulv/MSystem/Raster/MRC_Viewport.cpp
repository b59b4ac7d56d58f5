// Viewports: projection, view volume, borders and sphere visibility.
#include "Raster/MRC_Viewport.h"

#include "Raster/MImage.h"
#include "Raster/MRC_ClipVolume.h"
#include "MRTC_Exception.h"

#include <cfloat>
#include <cmath>

namespace
{
// A plane that holds nothing: every point lies outside it, after any transform.
const CPlane3Dfp32 g_EmptyPlane(CVec3Dfp32(0, 0, 0), FLT_MAX);

// trunc(x) as an int32, limited to the int32 range (a NaN gives 0).
int32 TruncToInt(fp64 _x)
{
	// The negated comparison also catches a NaN. Limits are checked before the cast because
	// converting an out-of-range floating value to an integer is undefined.
	if (!(_x > -2147483648.0))
		return (_x != _x) ? 0 : INT32_MIN;
	if (!(_x < 2147483647.0))
		return INT32_MAX;
	return int32(_x);
}
} // namespace

CRC_Viewport::CRC_Viewport()
	: m_Mode(MODE_FOV), m_FOV(90.0f), m_FOVAspect(4.0f / 3.0f), m_Scale(1.0f), m_AspectRatio(1.0f), m_xScale(0.0f),
	  m_yScale(0.0f), m_FrontPlane(4.0f), m_BackPlane(2048.0f), m_ViewClip(), m_ViewRect(), m_bOutOfDate(1),
	  m_nViewVertices(0)
{
	m_PMat.Unit();
	for (int i = 0; i < MAXVIEWVERTICES; i++)
		m_ViewVertices[i] = CVec3Dfp32(0, 0, 0);
	for (int i = 0; i < 4; i++)
		m_ViewPlanes[i] = g_EmptyPlane;
}

void CRC_Viewport::SetFOV(fp32 _FOV)
{
	// The value is stored as given; Update later limits it to 0.1 to 179 degrees and writes the
	// limited value back.
	m_FOV = _FOV;
	m_Mode = MODE_FOV;
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetFOVAspect(fp32 _Aspect)
{
	m_FOVAspect = _Aspect;
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetScale(fp32 _Scale)
{
	m_Scale = _Scale;
	m_Mode = MODE_SCALE;
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetAspectRatio(fp32 _Aspect)
{
	m_AspectRatio = _Aspect;
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetFrontPlane(fp32 _FrontPlane)
{
	// Order matters when both planes move. Going from 4 and 2048 to 3000 and 5000 needs
	// SetBackPlane first, since 3000 is refused while the back plane is 2048; going back needs the
	// front plane first.
	if (!(_FrontPlane < m_BackPlane))
		return;
	m_FrontPlane = _FrontPlane;
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetBackPlane(fp32 _BackPlane)
{
	if (!(_BackPlane >= 16.0f) || !(_BackPlane > m_FrontPlane))
		return;
	m_BackPlane = _BackPlane;
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetView(const CClipRect& _Clip, const CRct& _Rect)
{
	m_ViewClip = _Clip;
	m_ViewRect = _Rect;
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetView(CImage* _pImage)
{
	const int32 w = _pImage ? _pImage->GetWidth() : 0;
	const int32 h = _pImage ? _pImage->GetHeight() : 0;
	m_ViewClip = CClipRect(CRct(0, 0, w, h), CPnt(0, 0));
	m_ViewRect = CRct(0, 0, w, h);
	m_bOutOfDate = 1;
}

void CRC_Viewport::SetBorder(const CVec2Dfp32& _Border, bool _bExpand)
{
	// This refers to the member itself, so every read of the old rectangle has to come before
	// m_Clip is assigned below.
	const CRct& Clip = m_ViewClip.m_Clip;
	const fp64 bx = _Border.x, by = _Border.y;
	const fp64 cw = Clip.GetWidth(), ch = Clip.GetHeight();
	int32 w, h, x0, y0;
	if (_bExpand)
	{
		// Growing by a fraction of 1 or more has no finite size.
		if (!(bx < 1.0) || !(by < 1.0))
			return;
		w = TruncToInt(cw / (1.0 - bx));
		h = TruncToInt(ch / (1.0 - by));
		x0 = TruncToInt(Clip.x0 - bx * w * 0.5);
		y0 = TruncToInt(Clip.y0 - by * h * 0.5);
	}
	else
	{
		// A border of 0.25 on a 640 x 480 clip at (0, 0) gives 480 x 360 at (80, 60). Expanding
		// that gives 480 / 0.75 = 640 and 360 / 0.75 = 480, back at (0, 0).
		w = TruncToInt((1.0 - bx) * cw);
		h = TruncToInt((1.0 - by) * ch);
		x0 = TruncToInt(Clip.x0 + fp64(TruncToInt(bx * cw * 0.5)));
		y0 = TruncToInt(Clip.y0 + fp64(TruncToInt(by * ch * 0.5)));
	}
	const int32 x1 = TruncToInt(fp64(x0) + w), y1 = TruncToInt(fp64(y0) + h);
	m_ViewClip.m_Ofs = CPnt(x0, y0);
	m_ViewClip.m_Clip = CRct(x0, y0, x1, y1);
	// A shrink fraction above 1 makes the size negative; it counts as 0 here, which yields an
	// empty view.
	m_ViewRect = CRct(x0, y0, TruncToInt(fp64(x0) + ((w > 0) ? w : 0)), TruncToInt(fp64(y0) + ((h > 0) ? h : 0)));
	m_bOutOfDate = 1;
}

CRct CRC_Viewport::GetViewArea() const
{
	CRct r = m_ViewRect;
	r.Clip(m_ViewClip.m_Clip);
	return r;
}

void CRC_Viewport::Update()
{
	if (!m_bOutOfDate)
		return;
	if (m_FOV > 179.0f)
		m_FOV = 179.0f;
	if (m_FOV < 0.1f)
		m_FOV = 0.1f;

	const int32 w = m_ViewRect.GetWidth(), h = m_ViewRect.GetHeight();
	const bool bEmpty = IsEmptyView();
	fp64 s = 0.0;
	if (m_Mode == MODE_FOV)
	{
		if (!bEmpty)
		{
			// k = 2 / tan(fov / 2); a view wider than the field-of-view aspect keeps the
			// angle over a width of h x aspect, and so sees more at the sides.
			const fp64 a = fp64(m_FOV) * 0.5 * fp64(0.0055555557f) * MMATH_PI;
			const fp64 c = std::cos(a);
			// 1 / cos² - 1 is tan², so 90 degrees gives k = 2. A 1280 x 720 view with aspect 4/3
			// lowers k to 1.5, and s becomes 1280 * 1.5 / 2 = 960.
			fp64 k = 2.0 / std::sqrt(1.0 / (c * c) - 1.0);
			const fp64 ViewAspect = fp64(w) / fp64(h);
			if (!(fp64(m_FOVAspect) > ViewAspect))
				k = k * fp64(m_FOVAspect) / ViewAspect;
			m_Scale = fp32(k);
			s = fp64(w) * k * 0.5;
		}
	}
	else if (m_Mode == MODE_SCALE)
		s = fp64(w) * fp64(m_Scale) * 0.5;
	else
		MRTC_ThrowError("CRC_Viewport::Update", "Invalid mode.");
	// Cleared only after the mode check, so a throw leaves the viewport out of date.
	m_bOutOfDate = 0;

	if (bEmpty)
		s = 0.0;
	m_yScale = fp32(s);
	m_xScale = fp32(s / fp64(m_AspectRatio));

	// Off-centre shift when the clip rectangle cuts the view.
	const CRct v = GetViewArea();
	// Right cut minus left cut: a view 640 wide clipped to its first 600 columns gives 40.
	// Dividing by w = 2z halves that to 20 pixels, the distance between the two centres.
	const fp32 tx = fp32((fp64(m_ViewRect.x1) - v.x1) - (fp64(v.x0) - m_ViewRect.x0));
	const fp32 ty = fp32((fp64(v.y0) - m_ViewRect.y0) - (fp64(m_ViewRect.y1) - v.y1));

	const fp32 F = m_FrontPlane, B = m_BackPlane;
	m_PMat.Unit();
	m_PMat.k[0][0] = m_xScale;
	m_PMat.k[1][1] = -m_yScale;
	m_PMat.k[2][0] = tx;
	m_PMat.k[2][1] = ty;
	// With w = 2z the depth becomes B / (B - F) * (1 - F / z), which is 0 on the front plane and 1
	// on the back plane.
	m_PMat.k[2][2] = 2.0f * B / (B - F);
	m_PMat.k[2][3] = 2.0f;
	m_PMat.k[3][2] = -2.0f * B * F / (B - F);
	m_PMat.k[3][3] = 0.0f;

	m_nViewVertices = 5;
	m_ViewVertices[0] = CVec3Dfp32(0, 0, 0);
	if (bEmpty)
	{
		// Nothing can be seen through an empty rectangle.
		for (int i = 1; i < 5; i++)
			m_ViewVertices[i] = CVec3Dfp32(0, 0, 0);
		for (int i = 0; i < 4; i++)
			m_ViewPlanes[i] = g_EmptyPlane;
		return;
	}

	// Extents are doubled like the scales. An odd width puts the extra pixel on the right: 5 gives
	// xl = -4 and xr = 6.
	const int32 HalfW = w / 2, HalfH = h / 2;
	const fp32 xl = fp32(-2 * fp64(HalfW)), xr = fp32(2 * (fp64(w) - HalfW));
	const fp32 yt = fp32(-2 * fp64(HalfH)), yb = fp32(2 * (fp64(h) - HalfH));
	const fp32 xs = m_xScale, ys = m_yScale;
	m_ViewVertices[1] = CVec3Dfp32(xr * B / xs, yb * B / ys, B);
	m_ViewVertices[2] = CVec3Dfp32(xl * B / xs, yb * B / ys, B);
	m_ViewVertices[3] = CVec3Dfp32(xl * B / xs, yt * B / ys, B);
	m_ViewVertices[4] = CVec3Dfp32(xr * B / xs, yt * B / ys, B);

	// Outward normals in the order left, right, top, bottom; SphereInView relies on this order and
	// on the zero components.
	const CVec3Dfp32 lNormals[4] = {
		CVec3Dfp32(-1, 0, xl / xs), CVec3Dfp32(1, 0, -xr / xs), CVec3Dfp32(0, -1, yt / ys), CVec3Dfp32(0, 1, -yb / ys)};
	for (int i = 0; i < 4; i++)
	{
		m_ViewPlanes[i].n = lNormals[i];
		// Unit length makes n . p a true distance, which SphereInView compares with the radius.
		m_ViewPlanes[i].n.Normalize();
		// Replaces the FLT_MAX distance that an earlier empty view may have left.
		m_ViewPlanes[i].d = 0.0f;
	}
}

void CRC_Viewport::GetClipVolume(CRC_ClipVolume& _Volume, const CMat4Dfp32* _pTransform)
{
	Update();
	_Volume.Init(CVec3Dfp32(0, 0, 0));
	_Volume.m_nPlanes = 4;
	for (int i = 0; i < 4; i++)
		_Volume.m_Vertices[i] = m_ViewVertices[1 + i];
	// The corners of an empty view all lie at the eye and span no planes, so the planes are set
	// directly.
	if (IsEmptyView())
	{
		for (int i = 0; i < 4; i++)
			_Volume.m_Planes[i] = g_EmptyPlane;
	}
	else
		_Volume.CreateFromVertices3(CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -m_BackPlane));
	if (_pTransform)
		_Volume.Transform(*_pTransform);
}

void CRC_Viewport::DebugViewControl(CMat4Dfp32& _Camera, fp32 _dx, fp32 _dy, fp32 _dz, fp32, fp32, fp32)
{
	// _dy moves along row 2 and _dz along row 1: for a unit camera, _dy = 5 adds 5 to the z
	// translation.
	for (int c = 0; c < 3; c++)
		_Camera.k[3][c] += _dx * _Camera.k[0][c] + _dy * _Camera.k[2][c] + _dz * _Camera.k[1][c];
}
