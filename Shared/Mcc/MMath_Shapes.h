// Small value types and helpers beside the maths templates:
//
// - CPnt, CRct, CClipRect: integer points, rectangles and clip rectangles of 2-D
//   drawing and image access. Rectangles are half-open: x1 and y1 are excluded. A clip
//   rectangle is an offset followed by a clip area: what is drawn through it is first
//   moved by the offset, then cut to the area.
// - TAxisRot: a rotation as an axis and an angle in turns.
// - TVector3Int16: three int16 components (navigation-grid cells and sizes).
// - TVector3Int32: three int32 components (cell and tile coordinates of a navigation grid).
// - CalcBoundBox, CalcBoundBox2D: bounding boxes of point arrays.
// - IsPow2, Log2, Abs16: integer helpers.
//
// All of it is plain data, safe to copy byte for byte; nothing here allocates.
#ifndef MMATH_SHAPES_H
#define MMATH_SHAPES_H

#include "MMath.h"

#include <type_traits>

class CStr;

// ---------------------------------------------------------------------------------
// CPnt: integer point.
// ---------------------------------------------------------------------------------
class CPnt
{
public:
	int32 x;
	int32 y;

	CPnt() : x(0), y(0) {}
	CPnt(int32 _x, int32 _y) : x(_x), y(_y) {}

	CPnt operator+(const CPnt& _p) const { return CPnt(x + _p.x, y + _p.y); }
	CPnt operator-(const CPnt& _p) const { return CPnt(x - _p.x, y - _p.y); }
	CPnt& operator+=(const CPnt& _p)
	{
		x += _p.x;
		y += _p.y;
		return *this;
	}
	CPnt& operator-=(const CPnt& _p)
	{
		x -= _p.x;
		y -= _p.y;
		return *this;
	}
	// Moves the point by (dx, dy).
	void Move(int32 _dx, int32 _dy)
	{
		x += _dx;
		y += _dy;
	}
	bool operator==(const CPnt& _p) const { return x == _p.x && y == _p.y; }
	bool operator!=(const CPnt& _p) const { return !(*this == _p); }
};

// ---------------------------------------------------------------------------------
// CRct: integer rectangle x0, y0 (included) to x1, y1 (excluded).
// ---------------------------------------------------------------------------------
class CRct
{
public:
	int32 x0;
	int32 y0;
	int32 x1;
	int32 y1;

	// The empty rectangle (0, 0, 0, 0).
	CRct() : x0(0), y0(0), x1(0), y1(0) {}
	// Raises x1 to at least x0 and y1 to at least y0, so the rectangle is never inverted.
	CRct(int32 _x0, int32 _y0, int32 _x1, int32 _y1)
		: x0(_x0), y0(_y0), x1((_x1 < _x0) ? _x0 : _x1), y1((_y1 < _y0) ? _y0 : _y1)
	{
	}
	// From two corners, with the same rule.
	CRct(const CPnt& _p0, const CPnt& _p1) : CRct(_p0.x, _p0.y, _p1.x, _p1.y) {}

	CPnt GetP0() const { return CPnt(x0, y0); }
	CPnt GetP1() const { return CPnt(x1, y1); }
	// Width and height (x1 - x0, y1 - y0), computed without overflow and limited to the
	// int32 range; negative for a rectangle whose members were set inverted.
	int32 GetWidth() const { return Span(x0, x1); }
	int32 GetHeight() const { return Span(y0, y1); }
	// True when x0 < x1 and y0 < y1 (the rectangle covers at least one pixel).
	bool IsValid() const { return x0 < x1 && y0 < y1; }
	// True when the point lies inside (far edges excluded).
	bool Contains(const CPnt& _p) const { return _p.x >= x0 && _p.x < x1 && _p.y >= y0 && _p.y < y1; }

	// Clamps each coordinate into the area's range: x0 and x1 into [area.x0, area.x1],
	// y0 and y1 into [area.y0, area.y1]. The result is the intersection; it never
	// inverts, but may become empty.
	void Clip(const CRct& _Area)
	{
		x0 = Clamp(x0, _Area.x0, _Area.x1);
		y0 = Clamp(y0, _Area.y0, _Area.y1);
		x1 = Clamp(x1, _Area.x0, _Area.x1);
		y1 = Clamp(y1, _Area.y0, _Area.y1);
	}

	// Moves the rectangle by a point or by (dx, dy).
	CRct operator+(const CPnt& _p) const
	{
		CRct r(*this);
		r += _p;
		return r;
	}
	CRct& operator+=(const CPnt& _p)
	{
		Move(_p.x, _p.y);
		return *this;
	}
	void Move(int32 _dx, int32 _dy)
	{
		x0 += _dx;
		x1 += _dx;
		y0 += _dy;
		y1 += _dy;
	}

	bool operator==(const CRct& _r) const { return x0 == _r.x0 && y0 == _r.y0 && x1 == _r.x1 && y1 == _r.y1; }
	bool operator!=(const CRct& _r) const { return !(*this == _r); }

private:
	// min(max(v, lo), hi): hi wins over lo, so an inverted area yields an empty result.
	static int32 Clamp(int32 _v, int32 _Lo, int32 _Hi)
	{
		if (_v < _Lo)
			_v = _Lo;
		if (_v > _Hi)
			_v = _Hi;
		return _v;
	}
	static int32 Span(int32 _a, int32 _b)
	{
		int64 d = int64(_b) - int64(_a);
		if (d > int64(INT32_MAX))
			return INT32_MAX;
		if (d < int64(INT32_MIN))
			return INT32_MIN;
		return int32(d);
	}
};

// ---------------------------------------------------------------------------------
// CClipRect: the offset added to everything drawn through it, then the clip area.
// ---------------------------------------------------------------------------------
class CClipRect
{
public:
	CPnt m_Ofs;
	CRct m_Clip;

	// Offset (0, 0) and the empty area.
	CClipRect() {}
	// A clip area and an offset.
	CClipRect(const CRct& _Clip, const CPnt& _Ofs) : m_Ofs(_Ofs), m_Clip(_Clip) {}
	CClipRect(const CRct& _Clip, int32 _OfsX, int32 _OfsY) : m_Ofs(_OfsX, _OfsY), m_Clip(_Clip) {}
	// The area (x0, y0, x1, y1) with offset (0, 0).
	CClipRect(int32 _x0, int32 _y0, int32 _x1, int32 _y1) : m_Ofs(), m_Clip(_x0, _y0, _x1, _y1) {}

	// True when the rectangle, moved by the offset and clipped to the area, still covers
	// a pixel (x1 > x0 and y1 > y0).
	bool Visible(const CRct& _Rect) const
	{
		CRct r = _Rect + m_Ofs;
		r.Clip(m_Clip);
		return r.x1 > r.x0 && r.y1 > r.y0;
	}
	// True when the point, moved by the offset, lies inside the area.
	bool Visible(const CPnt& _Pnt) const { return m_Clip.Contains(_Pnt + m_Ofs); }

	// Nests this clip rectangle in a parent's: the parent's offset is added to this
	// offset and to this area, then this area is clipped to the parent's area. Returns a
	// copy of the result.
	CClipRect operator+=(const CClipRect& _Parent)
	{
		m_Ofs += _Parent.m_Ofs;
		m_Clip += _Parent.m_Ofs;
		m_Clip.Clip(_Parent.m_Clip);
		return *this;
	}

	bool operator==(const CClipRect& _c) const { return m_Ofs == _c.m_Ofs && m_Clip == _c.m_Clip; }
	bool operator!=(const CClipRect& _c) const { return !(*this == _c); }
};

static_assert(sizeof(CPnt) == 8 && sizeof(CRct) == 16 && sizeof(CClipRect) == 24, "integer shapes must stay packed");

// ---------------------------------------------------------------------------------
// TAxisRot: rotation as an axis and an angle in turns (1.0 = a full revolution).
// ---------------------------------------------------------------------------------
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TAxisRot
{
public:
	typedef TVector3<T, TDesc> CVec;
	typedef TMatrix4<T, TDesc> CMat;

	CVec m_Axis;
	T m_Angle;

	// No rotation: axis (1, 0, 0), angle 0.
	TAxisRot() : m_Axis(T(1), T(0), T(0)), m_Angle(T(0)) {}
	TAxisRot(const CVec& _Axis, T _Angle) : m_Axis(_Axis), m_Angle(_Angle) {}

	// Sets no rotation: axis (1, 0, 0), angle 0.
	void Unit()
	{
		m_Axis = CVec(T(1), T(0), T(0));
		m_Angle = T(0);
	}

	// Writes the rotation into the 3x3 part of _Dest (the other elements are left as
	// they are). The rotation is the one of the unit quaternion (axis sin(a/2),
	// cos(a/2)), a = angle x 2 pi, in the quaternion's matrix layout, so a point turns
	// about the axis by the right-hand rule. The axis is normalised first when its
	// squared length differs from 1 by more than 0.0001; a zero axis gives the identity.
	void CreateMatrix(CMat& _Dest) const
	{
		CVec Axis = m_Axis;
		T LenSqr = Axis.LengthSqr();
		if (M_Fabs(LenSqr - T(1)) > T(0.0001))
			Axis.Normalize();
		T Half = m_Angle * T(MMATH_PI);
		T s = T(std::sin(Half));
		T w = T(std::cos(Half));
		T x = Axis.x * s, y = Axis.y * s, z = Axis.z * s;
		const T xx = x * x, yy = y * y, zz = z * z;
		const T xy = x * y, xz = x * z, yz = y * z;
		const T wx = w * x, wy = w * y, wz = w * z;
		_Dest.k[0][0] = T(1) - T(2) * (yy + zz);
		_Dest.k[0][1] = T(2) * (xy - wz);
		_Dest.k[0][2] = T(2) * (xz + wy);
		_Dest.k[1][0] = T(2) * (xy + wz);
		_Dest.k[1][1] = T(1) - T(2) * (xx + zz);
		_Dest.k[1][2] = T(2) * (yz - wx);
		_Dest.k[2][0] = T(2) * (xz - wy);
		_Dest.k[2][1] = T(2) * (yz + wx);
		_Dest.k[2][2] = T(1) - T(2) * (xx + yy);
	}

	// "Axis (%.3f,%.3f,%.3f), Angle %.3f".
	CStr GetString() const;
};

typedef TAxisRot<fp32> CAxisRotfp32;
typedef TAxisRot<fp64> CAxisRotfp64;

// ---------------------------------------------------------------------------------
// TVector3Int: three integer components, stored as file records hold them.
// TVector3Int16 (6 bytes; (-1, -1, -1) is the invalid cell by convention) and
// TVector3Int32 (12 bytes).
// ---------------------------------------------------------------------------------
template <class T>
class TVector3Int
{
public:
	union
	{
		struct
		{
			T x, y, z;
		};
		T k[3];
	};

	// The default constructor leaves the components undefined (zero in static storage).
	TVector3Int() = default;
	TVector3Int(T _x, T _y, T _z)
	{
		x = _x;
		y = _y;
		z = _z;
	}
	// All three components set to _v ((-1) gives the invalid cell).
	explicit TVector3Int(T _v)
	{
		x = _v;
		y = _v;
		z = _v;
	}

	// Component by axis index 0-2 (not range-checked).
	T& operator[](int _i) { return k[_i]; }
	const T& operator[](int _i) const { return k[_i]; }

	// Component-wise sums and differences, wrapping within the component's width.
	TVector3Int operator+(const TVector3Int& _v) const { return TVector3Int(Wrap(U(x) + U(_v.x)), Wrap(U(y) + U(_v.y)), Wrap(U(z) + U(_v.z))); }
	TVector3Int operator-(const TVector3Int& _v) const { return TVector3Int(Wrap(U(x) - U(_v.x)), Wrap(U(y) - U(_v.y)), Wrap(U(z) - U(_v.z))); }
	TVector3Int& operator+=(const TVector3Int& _v)
	{
		*this = *this + _v;
		return *this;
	}
	TVector3Int& operator-=(const TVector3Int& _v)
	{
		*this = *this - _v;
		return *this;
	}
	// Equality of all three components.
	bool operator==(const TVector3Int& _v) const { return x == _v.x && y == _v.y && z == _v.z; }
	bool operator!=(const TVector3Int& _v) const { return !(*this == _v); }

private:
	// Unsigned arithmetic, so the sums wrap without overflowing.
	typedef std::make_unsigned_t<T> U;
	template <class V>
	static T Wrap(V _v)
	{
		return T(U(_v));
	}
};

typedef TVector3Int<int16> TVector3Int16;
typedef TVector3Int<int32> TVector3Int32;
static_assert(sizeof(TVector3Int16) == 6, "TVector3Int16 is stored as three int16");
static_assert(sizeof(TVector3Int32) == 12, "TVector3Int32 is three int32");

// ---------------------------------------------------------------------------------
// Bounding boxes of point arrays. _pV holds _nV points (may be null when _nV <= 0).
// ---------------------------------------------------------------------------------

// Component-wise minimum and maximum of the points; no points give the zero box.
inline void CalcBoundBox(const TVector3<fp32>* _pV, int _nV, TBox<fp32>& _Box)
{
	if (_nV <= 0)
	{
		_Box.m_Min = TVector3<fp32>(0.0f, 0.0f, 0.0f);
		_Box.m_Max = _Box.m_Min;
		return;
	}
	_Box.m_Min = _pV[0];
	_Box.m_Max = _pV[0];
	for (int i = 1; i < _nV; i++)
		_Box.Expand(_pV[i]);
}

// Component-wise minimum and maximum of the points; no points leave _Box untouched.
inline void CalcBoundBox(const TVector3<fp64>* _pV, int _nV, TBox<fp64>& _Box)
{
	if (_nV <= 0)
		return;
	_Box.m_Min = _pV[0];
	_Box.m_Max = _pV[0];
	for (int i = 1; i < _nV; i++)
		_Box.Expand(_pV[i]);
}

// Component-wise minimum and maximum of 2-D points; no points give (0, 0)-(0, 0).
inline void CalcBoundBox2D(const TVector2<fp32>* _pV, int _nV, TVector2<fp32>& _Min, TVector2<fp32>& _Max)
{
	if (_nV <= 0)
	{
		_Min = TVector2<fp32>(0.0f, 0.0f);
		_Max = _Min;
		return;
	}
	_Min = _pV[0];
	_Max = _pV[0];
	for (int i = 1; i < _nV; i++)
		for (int a = 0; a < 2; a++)
		{
			if (_pV[i].k[a] < _Min.k[a])
				_Min.k[a] = _pV[i].k[a];
			if (_pV[i].k[a] > _Max.k[a])
				_Max.k[a] = _pV[i].k[a];
		}
}

// ---------------------------------------------------------------------------------
// Integer helpers
// ---------------------------------------------------------------------------------

// True for 1 and the powers of two; false for 0 and negative values.
inline bool IsPow2(int32 _v)
{
	return _v > 0 && (_v & (_v - 1)) == 0;
}
inline bool IsPow2(uint32 _v)
{
	return _v != 0 && (_v & (_v - 1)) == 0;
}

// The number of halvings until the value is 1 or less: the floor of log2 for values
// above 0; 0 for 1, 0 and negative values.
inline int Log2(int32 _v)
{
	int n = 0;
	while (_v > 1)
	{
		_v >>= 1;
		n++;
	}
	return n;
}
inline int Log2(uint32 _v)
{
	int n = 0;
	while (_v > 1)
	{
		_v >>= 1;
		n++;
	}
	return n;
}

// Absolute value of a 16-bit value, as an int so that -32768 gives 32768.
inline int Abs16(int16 _v)
{
	return (_v < 0) ? -int(_v) : int(_v);
}

#endif
