// The maths types of the engine: vectors, matrices, planes, quaternions and boxes as
// class templates over a scalar type (float or double) and its type descriptor, plus
// the packed colour CPixel32 and a few scalar helpers.
//
// Conventions shared by every member:
// - Vectors are rows multiplied on the left of a matrix: v' = v M. A point transforms
//   as x' = x m00 + y m10 + z m20 + m30 (and likewise for y', z').
// - TMatrix4 is row-major, element k[r][c] is row r, column c. The translation is the
//   fourth row (k[3][0..2]); an affine matrix has k[0][3], k[1][3], k[2][3] = 0 and
//   k[3][3] = 1. Rows 0-2 of an orthonormal matrix are its x, y and z axes.
// - A plane (n, d) holds the points p with n . p + d = 0; positive values are in front.
// - Angles inside the engine are in turns (1.0 = a full revolution).
//
// The header is included nearly everywhere: it holds small inline members only and
// needs no more than <cmath>. Members that format or parse text or raise exceptions
// are defined in MMath.cpp for the float and double forms.
#ifndef MMATH_H
#define MMATH_H

#include "MRTC_Types.h"

#include <cmath>

class CStr;

constexpr fp64 MMATH_PI = 3.14159265358979323846;
constexpr fp64 MMATH_2PI = 6.28318530717958647692;

// ---------------------------------------------------------------------------------
// Scalar helpers
// ---------------------------------------------------------------------------------

// Square root, correctly rounded (the same value an extended-precision root rounded
// to single precision gives). Negative input gives NaN.
inline fp32 M_Sqrt(fp32 _x)
{
	return std::sqrt(_x);
}
inline fp64 M_Sqrt(fp64 _x)
{
	return std::sqrt(_x);
}
inline fp64 M_Sin(fp64 _x)
{
	return std::sin(_x);
}
inline fp64 M_Cos(fp64 _x)
{
	return std::cos(_x);
}
inline fp32 M_Fabs(fp32 _x)
{
	return std::fabs(_x);
}
inline fp64 M_Fabs(fp64 _x)
{
	return std::fabs(_x);
}
// Minimum as (a + b - |a - b|) / 2, branch-free; rounding may differ from a plain
// comparison in the last bit for operands of very different size.
inline fp32 M_FMin(fp32 _a, fp32 _b)
{
	return (_a + _b - M_Fabs(_a - _b)) * 0.5f;
}
// A 64-bit sum or difference held to the 32-bit range: coordinates from outside data
// end at the edge of the range instead of wrapping to the other side.
inline int32 M_ClampToInt32(int64 _x)
{
	return int32(_x < INT32_MIN ? INT32_MIN : (_x > INT32_MAX ? INT32_MAX : _x));
}
// Nearest integer, ties to even. Values outside the 32-bit range give an unspecified
// value (never undefined behaviour).
inline int32 M_RoundToInt(fp32 _x)
{
	return int32(std::lrint(_x));
}
// Truncation toward zero, as int32(x) for x within the 32-bit range; NaN and values
// outside it give INT32_MIN, the x86 conversion's "indefinite integer" (a plain cast
// would be undefined behaviour there). For floats from outside data.
inline int32 M_TruncToInt(fp32 _x)
{
	return (_x > -2147483648.0f && _x < 2147483648.0f) ? int32(_x) : INT32_MIN;
}
// Nearest integer of x - 0.5 (ties to even): the floor of a non-integer x. For a whole
// number n it gives n or n - 1, whichever is even after the shift.
inline int32 M_FloorToInt(fp32 _x)
{
	return int32(std::lrint(_x - 0.5f));
}
// Nearest integer of x + 0.5 (ties to even): the ceiling of a non-integer x.
inline int32 M_CeilToInt(fp32 _x)
{
	return int32(std::lrint(_x + 0.5f));
}
// Nearest integer of x - 0.5 for x >= 0 and of x + 0.5 below (ties to even): the
// truncation toward zero of a value that is not whole. An exact odd whole number moves
// one step toward zero, so a coordinate exactly on an odd cell boundary goes to the
// cell below it; grid and octree code depends on that.
inline int32 M_TruncBiasToInt(fp32 _x)
{
	return int32(std::lrint(_x >= 0.0f ? _x - 0.5f : _x + 0.5f));
}
// Rounds up, but a value that passes a whole number by less than 2^-23 stays that
// number: nearest integer of (x - 2^-23) + 0.5, ties to even. The sum is formed in
// double precision: in single precision the shift is lost above 2, and every odd whole
// number from 3 up would round one too high.
inline int32 M_CeilTolToInt(fp32 _x)
{
	return int32(std::lrint(fp64(_x) - 1.0 / 8388608.0 + 0.5));
}
inline void M_Swap(int32& _a, int32& _b)
{
	int32 t = _a;
	_a = _b;
	_b = t;
}
inline void M_Swap(uint32& _a, uint32& _b)
{
	uint32 t = _a;
	_a = _b;
	_b = t;
}
inline void M_Swap(fp32& _a, fp32& _b)
{
	fp32 t = _a;
	_a = _b;
	_b = t;
}

// ---------------------------------------------------------------------------------
// Type descriptors: what the templates need to know about their scalar type.
// ---------------------------------------------------------------------------------
class CTypeDesc_fp4
{
public:
	typedef fp32 CType;
	static constexpr int Size = 4;
	static const char* GetName() { return "fp32"; }
};

class CTypeDesc_fp8
{
public:
	typedef fp64 CType;
	static constexpr int Size = 8;
	static const char* GetName() { return "fp64"; }
};

// The descriptor that goes with a scalar type, so TVector3<float> names the float form.
template <class T>
struct TMathTypeDesc;
template <>
struct TMathTypeDesc<fp32>
{
	typedef CTypeDesc_fp4 CDesc;
};
template <>
struct TMathTypeDesc<fp64>
{
	typedef CTypeDesc_fp8 CDesc;
};

template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TVector2;
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TVector3;
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TVector4;
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TMatrix2;
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TMatrix4;
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TPlane3;
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TQuaternion;
template <class T, class TDesc = typename TMathTypeDesc<T>::CDesc>
class TBox;

// ---------------------------------------------------------------------------------
// TVector2
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TVector2
{
public:
	union
	{
		struct
		{
			T x, y;
		};
		T k[2];
	};

	// The default constructor leaves the components undefined (zero in static storage).
	TVector2() = default;
	TVector2(T _x, T _y)
	{
		x = _x;
		y = _y;
	}

	T& operator[](int _i) { return k[_i]; }
	const T& operator[](int _i) const { return k[_i]; }

	TVector2 operator+(const TVector2& _v) const { return TVector2(x + _v.x, y + _v.y); }
	TVector2 operator-(const TVector2& _v) const { return TVector2(x - _v.x, y - _v.y); }
	TVector2 operator-() const { return TVector2(-x, -y); }
	TVector2 operator*(T _s) const { return TVector2(x * _s, y * _s); }
	TVector2& operator+=(const TVector2& _v)
	{
		x += _v.x;
		y += _v.y;
		return *this;
	}
	TVector2& operator-=(const TVector2& _v)
	{
		x -= _v.x;
		y -= _v.y;
		return *this;
	}
	T Dot(const TVector2& _v) const { return x * _v.x + y * _v.y; }
	// Reads two numbers as TVector3::ParseString reads three. Safe on any text.
	void ParseString(const char* _pText);
	void ParseString(const CStr& _Text);
	T LengthSqr() const { return x * x + y * y; }
	T Length() const { return M_Sqrt(LengthSqr()); }
	// out = this + (b - this) t.
	void Lerp(const TVector2& _b, T _t, TVector2& _Out) const
	{
		_Out.x = x + (_b.x - x) * _t;
		_Out.y = y + (_b.y - y) * _t;
	}
	// The direction of (x, y) as a fraction of a turn in [0, 1), counter-clockwise from
	// +x: atan2 for x != 0; x = 0 gives 0.25 for y > 0, 0.75 for y < 0 and 0 for y = 0.
	T GetAngle() const
	{
		if (x == T(0))
			return (y > T(0)) ? T(0.25) : ((y < T(0)) ? T(0.75) : T(0));
		fp64 a = std::atan2(fp64(y), fp64(x)) / MMATH_2PI;
		if (a < 0.0)
			a += 1.0;
		T r = T(a);
		// A tiny negative angle rounds up to a whole turn in float.
		return (r >= T(1)) ? T(0) : r;
	}
};

// ---------------------------------------------------------------------------------
// TVector3
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TVector3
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

	typedef TMatrix4<T, TDesc> CMat;

	// The default constructor leaves the components undefined (zero in static storage).
	TVector3() = default;
	TVector3(T _x, T _y, T _z)
	{
		x = _x;
		y = _y;
		z = _z;
	}

	// Component access by axis index 0-2 (not range-checked).
	T& operator[](int _i) { return k[_i]; }
	const T& operator[](int _i) const { return k[_i]; }

	TVector3 operator+(const TVector3& _v) const { return TVector3(x + _v.x, y + _v.y, z + _v.z); }
	TVector3 operator-(const TVector3& _v) const { return TVector3(x - _v.x, y - _v.y, z - _v.z); }
	TVector3 operator-() const { return TVector3(-x, -y, -z); }
	TVector3 operator*(T _s) const { return TVector3(x * _s, y * _s, z * _s); }
	TVector3& operator+=(const TVector3& _v)
	{
		x += _v.x;
		y += _v.y;
		z += _v.z;
		return *this;
	}
	TVector3& operator-=(const TVector3& _v)
	{
		x -= _v.x;
		y -= _v.y;
		z -= _v.z;
		return *this;
	}
	TVector3& operator*=(T _s)
	{
		x *= _s;
		y *= _s;
		z *= _s;
		return *this;
	}
	// Transforms the vector in place as a point (row vector, translation included).
	TVector3& operator*=(const CMat& _M);

	// out = this M as a point (translation included); out may be this vector.
	void MultiplyMatrix(const CMat& _M, TVector3& _Out) const;
	// out = this M as a direction (3x3 part only); out may be this vector.
	void MultiplyMatrix3x3(const CMat& _M, TVector3& _Out) const;

	// out = this + b; out = this - b; out = this x s. out may be an operand.
	void Add(const TVector3& _b, TVector3& _Out) const
	{
		_Out.x = x + _b.x;
		_Out.y = y + _b.y;
		_Out.z = z + _b.z;
	}
	void Sub(const TVector3& _b, TVector3& _Out) const
	{
		_Out.x = x - _b.x;
		_Out.y = y - _b.y;
		_Out.z = z - _b.z;
	}
	void Scale(T _s, TVector3& _Out) const
	{
		_Out.x = x * _s;
		_Out.y = y * _s;
		_Out.z = z * _s;
	}
	// out = this + (b - this) t, per component; out may be an operand.
	void Lerp(const TVector3& _b, T _t, TVector3& _Out) const
	{
		_Out.x = x + (_b.x - x) * _t;
		_Out.y = y + (_b.y - y) * _t;
		_Out.z = z + (_b.z - z) * _t;
	}
	// out = this x b (right-handed); out may be an operand.
	void CrossProduct(const TVector3& _b, TVector3& _Out) const
	{
		T cx = y * _b.z - _b.y * z;
		T cy = _b.x * z - x * _b.z;
		T cz = _b.y * x - _b.x * y;
		_Out.x = cx;
		_Out.y = cy;
		_Out.z = cz;
	}
	T Dot(const TVector3& _b) const { return x * _b.x + y * _b.y + z * _b.z; }
	T LengthSqr() const { return x * x + y * y + z * z; }
	T Length() const { return M_Sqrt(LengthSqr()); }
	T DistanceSqr(const TVector3& _b) const { return (*this - _b).LengthSqr(); }
	T Distance(const TVector3& _b) const { return M_Sqrt(DistanceSqr(_b)); }
	// Distance from _p to the segment _a-_b: |p - a| when (p - a) . (b - a) <= 0, |p - b|
	// when (p - b) . (b - a) >= 0, else |(p - a) x (b - a)| / |b - a|. A segment of length
	// 0 gives |p - a|.
	static T DistanceToSegment(const TVector3& _p, const TVector3& _a, const TVector3& _b)
	{
		TVector3 e = _b - _a;
		TVector3 pa = _p - _a;
		if (pa.Dot(e) <= T(0))
			return pa.Length();
		TVector3 pb = _p - _b;
		if (pb.Dot(e) >= T(0))
			return pb.Length();
		TVector3 c;
		pa.CrossProduct(e, c);
		return c.Length() / e.Length();
	}
	// Divides by the length (multiplying by its reciprocal); a vector of length 0
	// becomes (0, 0, 0). Returns this vector.
	TVector3& Normalize()
	{
		T Len = Length();
		if (Len == T(0))
		{
			x = y = z = T(0);
			return *this;
		}
		T Inv = T(1) / Len;
		x *= Inv;
		y *= Inv;
		z *= Inv;
		return *this;
	}

	// Reads three numbers: for each component the text is searched for the next
	// character that is a digit, '-' or '.', a number is read there and skipped.
	// When the text ends early the remaining components repeat the last value read
	// (0 when none). A null text gives (0, 0, 0). Safe on any text.
	void ParseString(const char* _pText);
	void ParseString(const CStr& _Text);
	// Colour text: "0xRRGGBB" gives (RR, GG, BB), each times 1/255 when _bScale is set;
	// otherwise up to three numbers as ParseString reads them (components without a
	// number keep their value) and one number alone sets all three. A null text gives
	// (0, 0, 0). Safe on any text.
	void ParseColor(const char* _pText, bool _bScale);
	void ParseColor(const CStr& _Text, bool _bScale);

	// ----- further members -----

	// Division by a scalar (each component divided; a zero divisor gives infinities).
	TVector3 operator/(T _s) const { return TVector3(x / _s, y / _s, z / _s); }
	TVector3& operator/=(T _s)
	{
		x /= _s;
		y /= _s;
		z /= _s;
		return *this;
	}
	// Component-wise product.
	TVector3 CompMul(const TVector3& _v) const { return TVector3(x * _v.x, y * _v.y, z * _v.z); }
	// Exact equality of all three components.
	bool operator==(const TVector3& _v) const { return x == _v.x && y == _v.y && z == _v.z; }
	bool operator!=(const TVector3& _v) const { return !(*this == _v); }
	// True when every component differs from _v's by at most _Epsilon.
	bool AlmostEqual(const TVector3& _v, T _Epsilon) const
	{
		return M_Fabs(x - _v.x) <= _Epsilon && M_Fabs(y - _v.y) <= _Epsilon && M_Fabs(z - _v.z) <= _Epsilon;
	}
	// The other precision's vector, component by component.
	template <class T2, class TDesc2>
	void Assign(const TVector3<T2, TDesc2>& _v)
	{
		x = T(_v.x);
		y = T(_v.y);
		z = T(_v.z);
	}

	// this + (b - this) t as a new vector.
	TVector3 Lerp(const TVector3& _b, T _t) const
	{
		return TVector3(x + (_b.x - x) * _t, y + (_b.y - y) * _t, z + (_b.z - z) * _t);
	}
	// out = a + (b - a) t; out may be a or b.
	static void Lerp(const TVector3& _a, const TVector3& _b, T _t, TVector3& _Out) { _a.Lerp(_b, _t, _Out); }
	// out = this + v t; out may be an operand.
	void Combine(const TVector3& _v, T _t, TVector3& _Out) const
	{
		_Out.x = x + _v.x * _t;
		_Out.y = y + _v.y * _t;
		_Out.z = z + _v.z * _t;
	}
	// out = b (this . b) / (b . b), the projection onto b; (0, 0, 0) for a zero b.
	void Project(const TVector3& _b, TVector3& _Out) const
	{
		T bb = _b.Dot(_b);
		if (bb == T(0))
		{
			_Out = TVector3(T(0), T(0), T(0));
			return;
		}
		T f = Dot(_b) / bb;
		_Out = _b * f;
	}

	// In place: as a point (translation included) and as a direction (3x3 part only).
	void MultiplyMatrix(const CMat& _M) { MultiplyMatrix(_M, *this); }
	void MultiplyMatrix3x3(const CMat& _M) { MultiplyMatrix3x3(_M, *this); }
	// _pDest[i] = _pSrc[i] M as points, for i < _n; _pDest may be _pSrc.
	static void MultiplyArray(const TVector3* _pSrc, const CMat& _M, TVector3* _pDest, int _n)
	{
		for (int i = 0; i < _n; i++)
			_pSrc[i].MultiplyMatrix(_M, _pDest[i]);
	}
	// Adds this vector to the first three elements of row _Row (0-3, not range-checked)
	// of the matrix; row 3 translates it.
	void AddMatrixRow(CMat& _M, int _Row) const
	{
		_M.k[_Row][0] += x;
		_M.k[_Row][1] += y;
		_M.k[_Row][2] += z;
	}

	// Each component x becomes round(x / step) x step unless that moves it by more than
	// _Tolerance. A step of 0 or less changes nothing.
	void SnapGrid(T _Step, T _Tolerance)
	{
		if (!(_Step > T(0)))
			return;
		for (int i = 0; i < 3; i++)
		{
			T Snapped = T(std::round(k[i] / _Step)) * _Step;
			if (M_Fabs(Snapped - k[i]) <= _Tolerance)
				k[i] = Snapped;
		}
	}

	// The rotation about this axis by _Angle turns, with zero translation and last
	// column (0, 0, 0, 1): the matrix of TQuaternion::Create(this axis, _Angle) in the
	// layout of TQuaternion::CreateMatrix3x3 (an axis that is not of unit length is
	// normalised; a zero axis gives the identity).
	void CreateAxisRotateMatrix(T _Angle, CMat& _Out) const
	{
		TQuaternion<T, TDesc> q;
		q.Create(*this, _Angle);
		_Out.Unit();
		q.CreateMatrix3x3(_Out);
	}

	// Packs the vector into 32 bits for lengths up to _MaxLen (L): with s = 1 / (2L),
	// x goes to bits 21-31 as trunc((s x + 0.5) 2^32), y to bits 10-20 as
	// trunc((s y + 0.5) 2^21) and z to bits 0-9 as trunc((s z + 0.5) 1024), each masked
	// to its field, so components outside -L..L wrap within their field. Non-finite or
	// huge values give 0 in their field.
	uint32 Pack32(T _MaxLen) const
	{
		fp64 s = 1.0 / (2.0 * fp64(_MaxLen));
		return (PackField(s * x, 4294967296.0) & 0xFFE00000u) | (PackField(s * y, 2097152.0) & 0x001FFC00u) |
			   (PackField(s * z, 1024.0) & 0x000003FFu);
	}
	// The inverse of Pack32: x = 2L ((word & 0xFFE00000) / 2^32 - 0.5), y = 2L ((word &
	// 0x1FFC00) / 2^21 - 0.5), z = 2L ((word & 0x3FF) / 1024 - 0.5).
	void Unpack32(uint32 _Packed, T _MaxLen)
	{
		fp64 L2 = 2.0 * fp64(_MaxLen);
		x = T(L2 * (fp64(_Packed & 0xFFE00000u) / 4294967296.0 - 0.5));
		y = T(L2 * (fp64(_Packed & 0x001FFC00u) / 2097152.0 - 0.5));
		z = T(L2 * (fp64(_Packed & 0x000003FFu) / 1024.0 - 0.5));
	}
	// Packs the vector into 24 bits for lengths up to _Range: each component c becomes
	// the byte trunc((c / (2 _Range) + 0.5) 128), x in bits 16-23, y in 8-15, z in 0-7.
	// Each byte is clamped to 0..255 (not-a-number gives 0), so a component far out of
	// range saturates instead of wrapping into a wrong value; values within the range
	// are unchanged by the clamp.
	uint32 Pack24(T _Range) const
	{
		const fp64 s = 1.0 / (2.0 * fp64(_Range));
		auto Byte = [s](T _c) -> uint32 {
			const fp64 v = (fp64(_c) * s + 0.5) * 128.0;
			if (!(v > 0.0))
				return 0;
			return (v >= 255.0) ? 255u : uint32(v);
		};
		return (Byte(x) << 16) | (Byte(y) << 8) | Byte(z);
	}
	// From a 24-bit value: each byte b (bits 16-23 for x, 8-15 for y, 0-7 for z) gives
	// 2 scale (b / 128 - 0.5).
	void UnpackFromInt24(uint32 _Packed, T _Scale)
	{
		x = T(2) * _Scale * (T((_Packed >> 16) & 255) / T(128) - T(0.5));
		y = T(2) * _Scale * (T((_Packed >> 8) & 255) / T(128) - T(0.5));
		z = T(2) * _Scale * (T(_Packed & 255) / T(128) - T(0.5));
	}

	// Euler angles in turns held in x, y, z (the angles about X, Y and Z). The priority
	// 0-5 gives the order of the rotations: 0 X,Y,Z; 1 Y,X,Z; 2 X,Z,Y; 3 Z,X,Y; 4 Y,Z,X;
	// 5 Z,Y,X. CreateMatrixFromAngles starts from the identity and turns the rows about
	// each axis in that order (TMatrix4::M_x_RotX and its siblings); for X the rows
	// change as y' = y cos + z sin, z' = z cos - y sin. CreateAnglesFromMatrix is its
	// inverse for the 3x3 part of _M (middle angle in -0.25..0.25 turn); near the poles
	// (the two elements that give the last angle both below 0.00001 in sum of
	// magnitudes) the middle angle is a quarter turn, the last angle 0 and the first
	// takes the whole rotation. A priority outside 0-5 throws CCException
	// "Invalid angle-priority." under "TVector3::CreateMatrixFromAngles" /
	// "TVector3::CreateAnglesFromMatrix".
	void CreateMatrixFromAngles(int _Priority, CMat& _Out) const;
	void CreateAnglesFromMatrix(int _Priority, const CMat& _M);

	// "(%.3f,%.3f,%.3f)".
	CStr GetString() const;
	// The components through MRTC_FloatToStr with -1 decimals ("%f", trailing zeros and
	// point dropped), joined as "%s,%s,%s" for mode 0 and "%s %s %s" for mode 1; any
	// other mode gives an empty string.
	CStr GetFilteredString(int _Mode = 0) const;

private:
	// trunc((v + 0.5) scale) as the low 32 bits of a 64-bit integer; 0 when not finite
	// or beyond the 64-bit range.
	static uint32 PackField(fp64 _v, fp64 _Scale)
	{
		fp64 f = (_v + 0.5) * _Scale;
		if (!(f > -9.0e18 && f < 9.0e18))
			return 0;
		return uint32(uint64(int64(f)));
	}

public:
};

// ---------------------------------------------------------------------------------
// TVector4
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TVector4
{
public:
	union
	{
		struct
		{
			T x, y, z, w;
		};
		T k[4];
	};

	// The default constructor leaves the components undefined (zero in static storage).
	TVector4() = default;
	TVector4(T _x, T _y, T _z, T _w)
	{
		x = _x;
		y = _y;
		z = _z;
		w = _w;
	}

	T& operator[](int _i) { return k[_i]; }
	const T& operator[](int _i) const { return k[_i]; }

	TVector4 operator+(const TVector4& _v) const { return TVector4(x + _v.x, y + _v.y, z + _v.z, w + _v.w); }
	TVector4 operator-(const TVector4& _v) const { return TVector4(x - _v.x, y - _v.y, z - _v.z, w - _v.w); }
	TVector4 operator*(T _s) const { return TVector4(x * _s, y * _s, z * _s, w * _s); }
	TVector4& operator+=(const TVector4& _v)
	{
		x += _v.x;
		y += _v.y;
		z += _v.z;
		w += _v.w;
		return *this;
	}
	T Dot(const TVector4& _v) const { return x * _v.x + y * _v.y + z * _v.z + w * _v.w; }
	// out = this + (b - this) t, per component.
	void Lerp(const TVector4& _b, T _t, TVector4& _Out) const
	{
		for (int i = 0; i < 4; i++)
			_Out.k[i] = k[i] + (_b.k[i] - k[i]) * _t;
	}

	// Reads four numbers, each found at the next digit, '-' or '.' and skipped past its
	// digits and points; a component without a number is 0 (so "5" gives (5, 0, 0, 0)).
	// A null or empty text gives (0, 0, 0, 0). Safe on any text.
	void ParseString(const char* _pText);
	void ParseString(const CStr& _Text);

	// Colour text into red, green, blue, alpha (x, y, z, w). "0xAARRGGBB" (hexadecimal,
	// modulo 2^32) is split into its bytes, each times 1/255 when _bScale is set.
	// Otherwise up to four numbers, each found at the next digit, '-' or '.': one
	// number is copied into all four components, three get alpha 255 (1.0 with
	// _bScale), two or four are used as read, and components without a number keep
	// their value. Empty or null text gives (0, 0, 0, 0). Safe on any text.
	void ParseColor(const char* _pText, bool _bScale);
	void ParseColor(const CStr& _Text, bool _bScale);
};

// ---------------------------------------------------------------------------------
// TMatrix2: 2x2, row-major, rows multiplied on the left like TMatrix4.
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TMatrix2
{
public:
	T k[2][2];

	void Unit()
	{
		k[0][0] = T(1);
		k[0][1] = T(0);
		k[1][0] = T(0);
		k[1][1] = T(1);
	}
	// dest = this x m; dest may be an operand.
	void Multiply(const TMatrix2& _m, TMatrix2& _Dest) const
	{
		T r[2][2];
		for (int i = 0; i < 2; i++)
			for (int j = 0; j < 2; j++)
				r[i][j] = k[i][0] * _m.k[0][j] + k[i][1] * _m.k[1][j];
		for (int i = 0; i < 2; i++)
			for (int j = 0; j < 2; j++)
				_Dest.k[i][j] = r[i][j];
	}
};

// ---------------------------------------------------------------------------------
// TMatrix4
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TMatrix4
{
public:
	T k[4][4];

	typedef TVector3<T, TDesc> CVec;

	// Sets the identity.
	void Unit()
	{
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
				k[r][c] = (r == c) ? T(1) : T(0);
	}

	// Reads sixteen numbers row by row, each found as TVector3::ParseString finds its
	// components (missing ones repeat the last value read). Safe on any text.
	void ParseString(const char* _pText);
	void ParseString(const CStr& _Text);

	// Row r's first three elements as a vector (r 0-3, not range-checked).
	CVec GetRow(int _r) const { return CVec(k[_r][0], k[_r][1], k[_r][2]); }
	void SetRow(int _r, const CVec& _v)
	{
		k[_r][0] = _v.x;
		k[_r][1] = _v.y;
		k[_r][2] = _v.z;
	}

	// dest = this x m in the row-vector convention (this first, then m). dest may be
	// an operand.
	void Multiply(const TMatrix4& _m, TMatrix4& _Dest) const
	{
		T r[4][4];
		for (int i = 0; i < 4; i++)
			for (int j = 0; j < 4; j++)
				r[i][j] = k[i][0] * _m.k[0][j] + k[i][1] * _m.k[1][j] + k[i][2] * _m.k[2][j] + k[i][3] * _m.k[3][j];
		for (int i = 0; i < 4; i++)
			for (int j = 0; j < 4; j++)
				_Dest.k[i][j] = r[i][j];
	}

	// Writes the transpose of the 3x3 part into out's 3x3 part; out's other elements
	// are left as they are. out may be this matrix.
	void Transpose3x3(TMatrix4& _Out) const
	{
		T t01 = k[0][1], t02 = k[0][2], t12 = k[1][2];
		_Out.k[0][0] = k[0][0];
		_Out.k[1][1] = k[1][1];
		_Out.k[2][2] = k[2][2];
		_Out.k[0][1] = k[1][0];
		_Out.k[0][2] = k[2][0];
		_Out.k[1][2] = k[2][1];
		_Out.k[1][0] = t01;
		_Out.k[2][0] = t02;
		_Out.k[2][1] = t12;
	}

	// Inverse of an orthonormal affine matrix: the transposed 3x3 part and the
	// translation -(t . row 0, t . row 1, t . row 2) of this matrix's translation t and
	// rows; out's elements 3, 7, 11 = 0 and 15 = 1. out may be this matrix.
	void InverseOrthogonal(TMatrix4& _Out) const
	{
		T tx = k[3][0], ty = k[3][1], tz = k[3][2];
		T nx = -(tx * k[0][0] + ty * k[0][1] + tz * k[0][2]);
		T ny = -(tx * k[1][0] + ty * k[1][1] + tz * k[1][2]);
		T nz = -(tx * k[2][0] + ty * k[2][1] + tz * k[2][2]);
		Transpose3x3(_Out);
		_Out.k[3][0] = nx;
		_Out.k[3][1] = ny;
		_Out.k[3][2] = nz;
		_Out.k[0][3] = T(0);
		_Out.k[1][3] = T(0);
		_Out.k[2][3] = T(0);
		_Out.k[3][3] = T(1);
	}

	// Inverse of the 3x3 part by cofactors and determinant, with zero translation,
	// elements 3, 7, 11 = 0 and 15 = 1; returns true. A determinant of 0 writes the
	// identity and returns false. out may be this matrix.
	bool Inverse3x3(TMatrix4& _Out) const
	{
		T c00 = k[1][1] * k[2][2] - k[1][2] * k[2][1];
		T c01 = k[1][2] * k[2][0] - k[1][0] * k[2][2];
		T c02 = k[1][0] * k[2][1] - k[1][1] * k[2][0];
		T Det = k[0][0] * c00 + k[0][1] * c01 + k[0][2] * c02;
		if (Det == T(0))
		{
			_Out.Unit();
			return false;
		}
		T Inv = T(1) / Det;
		T r[3][3];
		r[0][0] = c00 * Inv;
		r[1][0] = c01 * Inv;
		r[2][0] = c02 * Inv;
		r[0][1] = (k[0][2] * k[2][1] - k[0][1] * k[2][2]) * Inv;
		r[1][1] = (k[0][0] * k[2][2] - k[0][2] * k[2][0]) * Inv;
		r[2][1] = (k[0][1] * k[2][0] - k[0][0] * k[2][1]) * Inv;
		r[0][2] = (k[0][1] * k[1][2] - k[0][2] * k[1][1]) * Inv;
		r[1][2] = (k[0][2] * k[1][0] - k[0][0] * k[1][2]) * Inv;
		r[2][2] = (k[0][0] * k[1][1] - k[0][1] * k[1][0]) * Inv;
		for (int i = 0; i < 3; i++)
		{
			for (int j = 0; j < 3; j++)
				_Out.k[i][j] = r[i][j];
			_Out.k[i][3] = T(0);
			_Out.k[3][i] = T(0);
		}
		_Out.k[3][3] = T(1);
		return true;
	}

	// Re-orthonormalises rows 0-2 keeping row a's direction and the plane of rows a
	// and b (a right-handed frame). a and b must be different rows in 0-2, else
	// CCException "Invalid parameters" under "RecreateMatrix".
	void RecreateMatrix(int _a, int _b);

	// "(" then the four rows as GetStringRow formats them, then ")".
	CStr GetString() const;
	// "(" then the row's four elements as "%.3f," with the last comma replaced by ")".
	// A row outside 0-3 raises CCException "Invalid row.".
	CStr GetStringRow(int _Row) const;

	// ----- further members -----

	// dest = the product of the 3x3 parts (this first, then m) with zero translation,
	// elements 3, 7, 11 = 0 and 15 = 1. dest may be an operand.
	void Multiply3x3(const TMatrix4& _m, TMatrix4& _Dest) const
	{
		T r[3][3];
		for (int i = 0; i < 3; i++)
			for (int j = 0; j < 3; j++)
				r[i][j] = k[i][0] * _m.k[0][j] + k[i][1] * _m.k[1][j] + k[i][2] * _m.k[2][j];
		for (int i = 0; i < 3; i++)
		{
			for (int j = 0; j < 3; j++)
				_Dest.k[i][j] = r[i][j];
			_Dest.k[i][3] = T(0);
			_Dest.k[3][i] = T(0);
		}
		_Dest.k[3][3] = T(1);
	}

	// Right-multiplied rotations by an angle in turns (x 2 pi): every row 0-2 turns
	// about the axis, for X as y' = y cos + z sin, z' = z cos - y sin (Y: z, x; Z: x, y
	// in the same way). The translation row is not changed.
	void M_x_RotX(T _Angle) { M_x_Rot(1, 2, _Angle); }
	void M_x_RotY(T _Angle) { M_x_Rot(2, 0, _Angle); }
	void M_x_RotZ(T _Angle) { M_x_Rot(0, 1, _Angle); }
	// Left-multiplied rotations: rows 1 and 2 (X), 2 and 0 (Y) or 0 and 1 (Z) are
	// combined, for X as row1' = row1 cos - row2 sin, row2' = row1 sin + row2 cos (for Y
	// that is row0' = row0 cos + row2 sin: the opposite sign of the sine). The translation
	// row is not changed.
	void RotX_x_M(T _Angle) { Rot_x_M(1, 2, _Angle); }
	void RotY_x_M(T _Angle) { Rot_x_M(2, 0, _Angle); }
	void RotZ_x_M(T _Angle) { Rot_x_M(0, 1, _Angle); }

	// The whole matrix becomes the rotation about Z by _Angle turns with rows
	// (cos, sin, 0), (-sin, cos, 0), (0, 0, 1), zero translation and [3][3] = 1.
	void SetZRotation(T _Angle)
	{
		Unit();
		SetZRotation3x3(_Angle);
	}
	// Only the 3x3 part becomes that rotation; the other elements are kept.
	void SetZRotation3x3(T _Angle)
	{
		fp64 a = fp64(_Angle) * MMATH_2PI;
		T c = T(std::cos(a)), s = T(std::sin(a));
		k[0][0] = c;
		k[0][1] = s;
		k[0][2] = T(0);
		k[1][0] = -s;
		k[1][1] = c;
		k[1][2] = T(0);
		k[2][0] = T(0);
		k[2][1] = T(0);
		k[2][2] = T(1);
	}

	// The 3x3 part becomes the rotation about X (rows (1, 0, 0), (0, c, s), (0, -s, c))
	// or about Y (rows (c, 0, -s), (0, 1, 0), (s, 0, c)) by _Angle turns, with c and s
	// the cosine and sine of angle x 2 pi; the translation row and the fourth column
	// are left as they are.
	void SetRotX3x3(T _Angle)
	{
		fp64 a = fp64(_Angle) * MMATH_2PI;
		T c = T(std::cos(a)), s = T(std::sin(a));
		k[0][0] = T(1);
		k[0][1] = T(0);
		k[0][2] = T(0);
		k[1][0] = T(0);
		k[1][1] = c;
		k[1][2] = s;
		k[2][0] = T(0);
		k[2][1] = -s;
		k[2][2] = c;
	}
	void SetRotY3x3(T _Angle)
	{
		fp64 a = fp64(_Angle) * MMATH_2PI;
		T c = T(std::cos(a)), s = T(std::sin(a));
		k[0][0] = c;
		k[0][1] = T(0);
		k[0][2] = -s;
		k[1][0] = T(0);
		k[1][1] = T(1);
		k[1][2] = T(0);
		k[2][0] = s;
		k[2][1] = T(0);
		k[2][2] = c;
	}

	// Determinant of the whole 4x4 matrix, expanded along the first row with the 2x2
	// minors of the lower two rows.
	T Determinant() const
	{
		const T b01 = k[2][0] * k[3][1] - k[2][1] * k[3][0];
		const T b02 = k[2][0] * k[3][2] - k[2][2] * k[3][0];
		const T b03 = k[2][0] * k[3][3] - k[2][3] * k[3][0];
		const T b12 = k[2][1] * k[3][2] - k[2][2] * k[3][1];
		const T b13 = k[2][1] * k[3][3] - k[2][3] * k[3][1];
		const T b23 = k[2][2] * k[3][3] - k[2][3] * k[3][2];
		return k[0][0] * (k[1][1] * b23 - k[1][2] * b13 + k[1][3] * b12) -
			   k[0][1] * (k[1][0] * b23 - k[1][2] * b03 + k[1][3] * b02) +
			   k[0][2] * (k[1][0] * b13 - k[1][1] * b03 + k[1][3] * b01) -
			   k[0][3] * (k[1][0] * b12 - k[1][1] * b02 + k[1][2] * b01);
	}

	// Determinant of the 3x3 part.
	T Determinant3x3() const
	{
		return k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) - k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0]) +
			   k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
	}
	// True when the 3x3 part mirrors (its determinant is negative).
	bool IsMirrored() const { return Determinant3x3() < T(0); }

	// False when [0][0] or [3][0] differ from _m's by more than _Epsilon; otherwise true
	// exactly when the absolute differences of the other fourteen elements sum to less
	// than 14 x _Epsilon.
	bool AlmostEqual(const TMatrix4& _m, T _Epsilon) const
	{
		if (M_Fabs(k[0][0] - _m.k[0][0]) > _Epsilon || M_Fabs(k[3][0] - _m.k[3][0]) > _Epsilon)
			return false;
		T Sum = T(0);
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
				if (!(c == 0 && (r == 0 || r == 3)))
					Sum += M_Fabs(k[r][c] - _m.k[r][c]);
		return Sum < T(14) * _Epsilon;
	}

	// The general 4x4 inverse: the adjugate divided by Determinant(); returns true. A
	// singular matrix (determinant 0), or one whose determinant or its reciprocal is not
	// finite (non-finite elements, overflow), writes the identity and returns false.
	// out may be this matrix.
	bool Inverse(TMatrix4& _Out) const
	{
		const T* m = &k[0][0];
		T inv[16];
		inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
				 m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
		inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
				 m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
		inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
				 m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
		inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
				  m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
		inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
				 m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
		inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
				 m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
		inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
				 m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
		inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
				  m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
		inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
				 m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
		inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
				 m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
		inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
				  m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
		inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
				  m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
		inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
				 m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
		inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
				 m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
		inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
				  m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
		inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
				  m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
		T Det = Determinant();
		// A zero determinant makes the reciprocal infinite, so one test covers both.
		T InvDet = T(1) / Det;
		if (!std::isfinite(Det) || !std::isfinite(InvDet))
		{
			_Out.Unit();
			return false;
		}
		for (int i = 0; i < 16; i++)
			(&_Out.k[0][0])[i] = inv[i] * InvDet;
		return true;
	}

private:
	// Rows 0-2: (r_i, r_j) -> (r_i c + r_j s, r_j c - r_i s).
	void M_x_Rot(int _i, int _j, T _Angle)
	{
		fp64 a = fp64(_Angle) * MMATH_2PI;
		T c = T(std::cos(a)), s = T(std::sin(a));
		for (int r = 0; r < 3; r++)
		{
			T vi = k[r][_i], vj = k[r][_j];
			k[r][_i] = vi * c + vj * s;
			k[r][_j] = vj * c - vi * s;
		}
	}
	// Rows i and j, all four columns: row_i' = row_i c - row_j s, row_j' = row_i s + row_j c.
	void Rot_x_M(int _i, int _j, T _Angle)
	{
		fp64 a = fp64(_Angle) * MMATH_2PI;
		T c = T(std::cos(a)), s = T(std::sin(a));
		for (int col = 0; col < 4; col++)
		{
			T vi = k[_i][col], vj = k[_j][col];
			k[_i][col] = vi * c - vj * s;
			k[_j][col] = vi * s + vj * c;
		}
	}

public:
};

// ---------------------------------------------------------------------------------
// TPlane3
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TPlane3
{
public:
	typedef TVector3<T, TDesc> CVec;

	CVec n; // normal
	T d;    // distance: n . p + d = 0 on the plane

	TPlane3() = default;
	TPlane3(const CVec& _n, T _d) : n(_n), d(_d) {}

	// n = normal, d = -(n . point).
	void Create(const CVec& _Normal, const CVec& _Point)
	{
		n = _Normal;
		d = -n.Dot(_Point);
	}
	// Signed value n . p + d (positive in front).
	T Distance(const CVec& _p) const { return n.Dot(_p) + d; }

	// The smallest value of n . c + d over the box (min, max): per axis c takes min
	// where the normal component is positive and max otherwise.
	T GetBoxMinDistance(const CVec& _Min, const CVec& _Max) const
	{
		return n.x * ((n.x > T(0)) ? _Min.x : _Max.x) + n.y * ((n.y > T(0)) ? _Min.y : _Max.y) +
			   n.z * ((n.z > T(0)) ? _Min.z : _Max.z) + d;
	}
	// The largest value over the box: max where the normal component is positive.
	T GetBoxMaxDistance(const CVec& _Min, const CVec& _Max) const
	{
		return n.x * ((n.x > T(0)) ? _Max.x : _Min.x) + n.y * ((n.y > T(0)) ? _Max.y : _Min.y) +
			   n.z * ((n.z > T(0)) ? _Max.z : _Min.z) + d;
	}

	// ORs per point with s = n . p + d: 2 when s < -epsilon, 1 when s > epsilon, else
	// 4; stops as soon as both 1 and 2 are present. _pPoints holds _nPoints points
	// (may be null when _nPoints <= 0).
	int GetArrayPlaneSideMask(const CVec* _pPoints, int _nPoints, T _Epsilon) const
	{
		int Mask = 0;
		for (int i = 0; i < _nPoints; i++)
		{
			T s = n.Dot(_pPoints[i]) + d;
			if (s < -_Epsilon)
				Mask |= 2;
			else if (s > _Epsilon)
				Mask |= 1;
			else
				Mask |= 4;
			if ((Mask & 3) == 3)
				break;
		}
		return Mask;
	}

	// out = p0 + (p1 - p0) k with k = -(n . p0 + d) / (n . (p1 - p0)); out = p0 when
	// the segment is parallel to the plane. out may be p0 or p1.
	void GetIntersectionPoint(const CVec& _p0, const CVec& _p1, CVec& _Out) const
	{
		CVec Dir = _p1 - _p0;
		T Den = n.Dot(Dir);
		if (Den == T(0))
		{
			_Out = _p0;
			return;
		}
		T t = -(n.Dot(_p0) + d) / Den;
		_Out = _p0 + Dir * t;
	}

	// ----- further members -----

	typedef TMatrix4<T, TDesc> CMat;
	typedef TBox<T, TDesc> CBox;

	// The plane through three points: n = normalise((p1 - p0) x (p2 - p0)), which is
	// (0, 0, 0) when the points lie on one line, and d = -n . p0.
	void Create(const CVec& _p0, const CVec& _p1, const CVec& _p2)
	{
		CVec e1 = _p1 - _p0, e2 = _p2 - _p0;
		e1.CrossProduct(e2, n);
		n.Normalize();
		d = -n.Dot(_p0);
	}

	// Moves the plane with the matrix: the normal through the 3x3 part, the distance
	// corrected by the translation (d' = d - n' . t), so a point on the plane stays on it
	// after both are transformed by an orthonormal matrix.
	void Transform(const CMat& _M)
	{
		CVec Normal;
		n.MultiplyMatrix3x3(_M, Normal);
		n = Normal;
		d -= n.x * _M.k[3][0] + n.y * _M.k[3][1] + n.z * _M.k[3][2];
	}

	// Smallest and largest signed distance over a box.
	T GetBoxMinDistance(const CBox& _Box) const { return GetBoxMinDistance(_Box.m_Min, _Box.m_Max); }
	T GetBoxMaxDistance(const CBox& _Box) const { return GetBoxMaxDistance(_Box.m_Min, _Box.m_Max); }
	// Which sides of the plane a box reaches: 1 when some of it lies more than _Epsilon
	// in front, 2 when some lies more than _Epsilon behind; a box within the epsilon
	// slab touches both sides and gives 3.
	int GetBoxPlaneSideMask(const CBox& _Box, T _Epsilon = T(0)) const
	{
		int Mask = 0;
		if (GetBoxMaxDistance(_Box) > _Epsilon)
			Mask |= 1;
		if (GetBoxMinDistance(_Box) < -_Epsilon)
			Mask |= 2;
		return Mask ? Mask : 3;
	}

	// The same as GetArrayPlaneSideMask (0 for no points).
	int GetPointsSideMask(const CVec* _pPoints, int _nPoints, T _Epsilon) const
	{
		return GetArrayPlaneSideMask(_pPoints, _nPoints, _Epsilon);
	}
	// Side of one point as a mask: 1 in front (above _Epsilon), 2 behind (below
	// -_Epsilon), 4 on the plane.
	int GetPlaneSideMask(const CVec& _p, T _Epsilon) const
	{
		T s = Distance(_p);
		return (s > _Epsilon) ? 1 : ((s < -_Epsilon) ? 2 : 4);
	}

	// Turns the plane around in place (n and d negated); the opposite plane as a copy.
	void Inverse()
	{
		n = -n;
		d = -d;
	}
	TPlane3 operator-() const { return TPlane3(-n, -d); }
	// The point of the plane nearest the origin, -d n (for a unit normal).
	CVec GetPointOnPlane() const { return n * -d; }
	// True when the normals agree component by component and the distances within _Epsilon.
	bool AlmostEqual(const TPlane3& _p, T _Epsilon) const
	{
		return n.AlmostEqual(_p.n, _Epsilon) && M_Fabs(d - _p.d) <= _Epsilon;
	}
};

// ---------------------------------------------------------------------------------
// TQuaternion: (x, y, z, w), w the scalar part. The rotation matrix of a unit
// quaternion, row by row in the 3x3 part:
//   1 - 2(yy + zz)   2(xy - wz)       2(xz + wy)
//   2(xy + wz)       1 - 2(xx + zz)   2(yz - wx)
//   2(xz - wy)       2(yz + wx)       1 - 2(xx + yy)
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TQuaternion
{
public:
	union
	{
		struct
		{
			T x, y, z, w;
		};
		T k[4];
	};

	typedef TMatrix4<T, TDesc> CMat;

	// The default constructor leaves the components undefined (zero in static storage).
	TQuaternion() = default;
	TQuaternion(T _x, T _y, T _z, T _w)
	{
		x = _x;
		y = _y;
		z = _z;
		w = _w;
	}

	// The identity rotation (0, 0, 0, 1).
	void Unit()
	{
		x = y = z = T(0);
		w = T(1);
	}
	T DotProd(const TQuaternion& _q) const { return x * _q.x + y * _q.y + z * _q.z + w * _q.w; }
	// The Hamilton product this (x) b into _Dest (which may be this or b): with the
	// matrix of CreateMatrix3x3, the matrix of a (x) b is matrix(a) matrix(b), so the
	// product turns by this first, then by b.
	void Multiply(const TQuaternion& _b, TQuaternion& _Dest) const
	{
		const TQuaternion& a = *this;
		TQuaternion r(a.w * _b.x + a.x * _b.w + a.y * _b.z - a.z * _b.y, a.w * _b.y + a.y * _b.w + a.z * _b.x - a.x * _b.z,
			a.w * _b.z + a.z * _b.w + a.x * _b.y - a.y * _b.x, a.w * _b.w - a.x * _b.x - a.y * _b.y - a.z * _b.z);
		_Dest = r;
	}
	// The conjugate (x, y, z negated): the inverse of a unit rotation.
	void Inverse()
	{
		x = -x;
		y = -y;
		z = -z;
	}
	T LengthSqr() const { return DotProd(*this); }
	// The rotation about _Axis by _Angle turns: (axis sin(h), cos(h)) with the half
	// angle h = angle x 0.5 x 2 pi. The axis is normalised first when its squared length
	// differs from 1 by more than 0.0001; a zero axis gives the identity (0, 0, 0, 1), so
	// the result is a unit quaternion for any finite input.
	void Create(const TVector3<T, TDesc>& _Axis, T _Angle)
	{
		TVector3<T, TDesc> Axis = _Axis;
		if (M_Fabs(Axis.LengthSqr() - T(1)) > T(0.0001))
			Axis.Normalize();
		if (Axis.LengthSqr() == T(0))
		{
			Unit();
			return;
		}
		T Half = _Angle * T(MMATH_PI);
		T s = T(std::sin(Half));
		x = Axis.x * s;
		y = Axis.y * s;
		z = Axis.z * s;
		w = T(std::cos(Half));
	}

	// Divides by the length unless it is 0 (then the quaternion is left as it is).
	void Normalize()
	{
		T Len = M_Sqrt(LengthSqr());
		if (Len == T(0))
			return;
		T Inv = T(1) / Len;
		for (int i = 0; i < 4; i++)
			k[i] *= Inv;
	}

	// Sets the quaternion from the 3x3 rotation part of a matrix by the trace method:
	// with a positive trace from w, otherwise from the largest diagonal element.
	void CreateFromMatrix(const CMat& _M)
	{
		const T m00 = _M.k[0][0], m11 = _M.k[1][1], m22 = _M.k[2][2];
		const T Trace = m00 + m11 + m22;
		if (Trace > T(0))
		{
			T s = M_Sqrt(Trace + T(1));
			w = s * T(0.5);
			s = T(0.5) / s;
			x = (_M.k[2][1] - _M.k[1][2]) * s;
			y = (_M.k[0][2] - _M.k[2][0]) * s;
			z = (_M.k[1][0] - _M.k[0][1]) * s;
		}
		else if (m00 >= m11 && m00 >= m22)
		{
			T s = M_Sqrt(T(1) + m00 - m11 - m22);
			x = s * T(0.5);
			s = T(0.5) / s;
			y = (_M.k[0][1] + _M.k[1][0]) * s;
			z = (_M.k[0][2] + _M.k[2][0]) * s;
			w = (_M.k[2][1] - _M.k[1][2]) * s;
		}
		else if (m11 >= m22)
		{
			T s = M_Sqrt(T(1) + m11 - m00 - m22);
			y = s * T(0.5);
			s = T(0.5) / s;
			x = (_M.k[0][1] + _M.k[1][0]) * s;
			z = (_M.k[1][2] + _M.k[2][1]) * s;
			w = (_M.k[0][2] - _M.k[2][0]) * s;
		}
		else
		{
			T s = M_Sqrt(T(1) + m22 - m00 - m11);
			z = s * T(0.5);
			s = T(0.5) / s;
			x = (_M.k[0][2] + _M.k[2][0]) * s;
			y = (_M.k[1][2] + _M.k[2][1]) * s;
			w = (_M.k[1][0] - _M.k[0][1]) * s;
		}
	}

	// Writes the 3x3 rotation part of a (unit) quaternion into the matrix; every other
	// element is left as it is.
	void CreateMatrix3x3(CMat& _M) const
	{
		const T xx = x * x, yy = y * y, zz = z * z;
		const T xy = x * y, xz = x * z, yz = y * z;
		const T wx = w * x, wy = w * y, wz = w * z;
		_M.k[0][0] = T(1) - T(2) * (yy + zz);
		_M.k[0][1] = T(2) * (xy - wz);
		_M.k[0][2] = T(2) * (xz + wy);
		_M.k[1][0] = T(2) * (xy + wz);
		_M.k[1][1] = T(1) - T(2) * (xx + zz);
		_M.k[1][2] = T(2) * (yz - wx);
		_M.k[2][0] = T(2) * (xz - wy);
		_M.k[2][1] = T(2) * (yz + wx);
		_M.k[2][2] = T(1) - T(2) * (xx + yy);
	}

	// Normalised linear interpolation from this quaternion a to b along the shorter
	// arc: a + (b - a) t when a . b >= 0, else t (a + b) - a (towards -b); the result
	// is divided by its length unless that is 0. out may be this quaternion or b.
	void Lerp(const TQuaternion& _b, T _t, TQuaternion& _Out) const
	{
		TQuaternion r;
		if (DotProd(_b) >= T(0))
		{
			for (int i = 0; i < 4; i++)
				r.k[i] = k[i] + (_b.k[i] - k[i]) * _t;
		}
		else
		{
			for (int i = 0; i < 4; i++)
				r.k[i] = _t * (k[i] + _b.k[i]) - k[i];
		}
		r.Normalize();
		_Out = r;
	}
};

// Four floats as one value whose arithmetic works element by element: each element
// goes through the same single-precision operations, in the same order, as a line of
// scalar code would, so the results are the same bits, four at a time.
typedef fp32 MMath_Vec4 __attribute__((vector_size(16)));

// The cubic Hermite value from v1 to v2 with tangents t1, t2 at parameter t, given t,
// t^2 and t^3; T is fp32 or MMath_Vec4.
template <class T>
inline T MMath_HermiteValue(T _v1, T _v2, T _t1, T _t2, fp32 _t, fp32 _t2p, fp32 _t3p)
{
	return _v1 + _t1 * _t + (3.0f * (_v2 - _v1) - 2.0f * _t1 - _t2) * _t2p + (2.0f * (_v1 - _v2) + _t1 + _t2) * _t3p;
}

// The parameter's powers and the span ratios of one segment, and the curve through
// four values with them: T1 = 0.5 (v2 - v1) + Ratio1 (v1 - v0), T2 = 0.5 (v2 - v1) +
// Ratio2 (v3 - v2), with Ratio1 = 0.5 (span1 / span0), Ratio2 = 0.5 (span2 / span3).
struct CMMath_SplineSpans
{
	fp32 m_t, m_t2, m_t3, m_Ratio1, m_Ratio2;
	CMMath_SplineSpans(fp32 _t, fp32 _tSpan0, fp32 _tSpan1, fp32 _tSpan2, fp32 _tSpan3)
		: m_t(_t), m_t2(_t * _t), m_t3(m_t2 * _t), m_Ratio1(0.5f * (_tSpan1 / _tSpan0)), m_Ratio2(0.5f * (_tSpan2 / _tSpan3))
	{
	}
	MMath_Vec4 Eval(MMath_Vec4 _v0, MMath_Vec4 _v1, MMath_Vec4 _v2, MMath_Vec4 _v3) const
	{
		const MMath_Vec4 d12 = _v2 - _v1;
		const MMath_Vec4 T1 = 0.5f * d12 + m_Ratio1 * (_v1 - _v0);
		const MMath_Vec4 T2 = 0.5f * d12 + m_Ratio2 * (_v3 - _v2);
		return MMath_HermiteValue(_v1, _v2, T1, T2, m_t, m_t2, m_t3);
	}
};

// Per element i < _nElements: the cubic Hermite curve from q1 to q2 at _t (0..1) with
// Catmull-Rom tangents from the neighbours q0 and q3, normalised unless its length is
// 0. Each neighbour is first taken with its sign flipped when its dot product with the
// quaternion it is compared with is negative (q0 and q2 with q1, q3 with q2 as
// corrected), so the curve runs along the shorter arcs. The spans weight the tangents:
//   T1 = 0.5 (q2 - q1) + 0.5 (span1 / span0) (q1 - q0)
//   T2 = 0.5 (q2 - q1) + 0.5 (span2 / span3) (q3 - q2)
// span0 lies between q0 and q1, span1 and span2 both between q1 and q2 (as seen from
// q1 and from q2), span3 between q2 and q3; with unit spans T1 = (q2 - q0) / 2 and
// T2 = (q3 - q1) / 2. Spans must be positive. All arrays hold _nElements entries; the
// output may be one of the inputs.
// Inline, so a caller that evaluates both curves on the same spans works out the
// powers and the span ratios once.
inline void QuaternionSpline(const TQuaternion<fp32>* _pQ0, const TQuaternion<fp32>* _pQ1, const TQuaternion<fp32>* _pQ2,
	const TQuaternion<fp32>* _pQ3, TQuaternion<fp32>* _pQDest, fp32 _t, fp32 _tSpan0, fp32 _tSpan1, fp32 _tSpan2,
	fp32 _tSpan3, int _nElements)
{
	const CMMath_SplineSpans Spans(_t, _tSpan0, _tSpan1, _tSpan2, _tSpan3);
	for (int i = 0; i < _nElements; i++)
	{
		// Copies first: the output may be one of the inputs.
		const TQuaternion<fp32> q1 = _pQ1[i];
		TQuaternion<fp32> q0 = _pQ0[i];
		TQuaternion<fp32> q2 = _pQ2[i];
		TQuaternion<fp32> q3 = _pQ3[i];
		// Bring every neighbour onto the hemisphere of the one it follows, so each
		// difference below is a short-arc difference. q3 is compared with q2 as
		// corrected: the dot product with a negated q2 is exactly the negated one (a
		// zero of either sign is not below 0), so all three are taken at once.
		const fp32 d01 = q0.DotProd(q1), d21 = q2.DotProd(q1), d32 = q3.DotProd(q2);
		const bool bFlip2 = d21 < 0.0f;
		if (d01 < 0.0f)
			q0 = TQuaternion<fp32>(-q0.x, -q0.y, -q0.z, -q0.w);
		if (bFlip2)
			q2 = TQuaternion<fp32>(-q2.x, -q2.y, -q2.z, -q2.w);
		if ((bFlip2 ? -d32 : d32) < 0.0f)
			q3 = TQuaternion<fp32>(-q3.x, -q3.y, -q3.z, -q3.w);

		// The four components side by side.
		const MMath_Vec4 v0 = {q0.k[0], q0.k[1], q0.k[2], q0.k[3]};
		const MMath_Vec4 v1 = {q1.k[0], q1.k[1], q1.k[2], q1.k[3]};
		const MMath_Vec4 v2 = {q2.k[0], q2.k[1], q2.k[2], q2.k[3]};
		const MMath_Vec4 v3 = {q3.k[0], q3.k[1], q3.k[2], q3.k[3]};
		const MMath_Vec4 h = Spans.Eval(v0, v1, v2, v3);
		TQuaternion<fp32> r(h[0], h[1], h[2], h[3]);
		r.Normalize();
		_pQDest[i] = r;
	}
}

// The same curve per component of 3-vectors, without sign correction or
// normalisation: p1 + T1 t + (3 (p2 - p1) - 2 T1 - T2) t^2 + (2 (p1 - p2) + T1 + T2) t^3.
inline void VectorSpline(const TVector3<fp32>* _pV0, const TVector3<fp32>* _pV1, const TVector3<fp32>* _pV2,
	const TVector3<fp32>* _pV3, TVector3<fp32>* _pVDest, fp32 _t, fp32 _tSpan0, fp32 _tSpan1, fp32 _tSpan2,
	fp32 _tSpan3, int _nElements)
{
	const CMMath_SplineSpans Spans(_t, _tSpan0, _tSpan1, _tSpan2, _tSpan3);
	for (int i = 0; i < _nElements; i++)
	{
		// The three components side by side (the fourth element is unused).
		const MMath_Vec4 v0 = {_pV0[i].k[0], _pV0[i].k[1], _pV0[i].k[2], 0.0f};
		const MMath_Vec4 v1 = {_pV1[i].k[0], _pV1[i].k[1], _pV1[i].k[2], 0.0f};
		const MMath_Vec4 v2 = {_pV2[i].k[0], _pV2[i].k[1], _pV2[i].k[2], 0.0f};
		const MMath_Vec4 v3 = {_pV3[i].k[0], _pV3[i].k[1], _pV3[i].k[2], 0.0f};
		const MMath_Vec4 h = Spans.Eval(v0, v1, v2, v3);
		_pVDest[i] = TVector3<fp32>(h[0], h[1], h[2]);
	}
}

// ---------------------------------------------------------------------------------
// TBox: axis-aligned box, min then max.
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
class TBox
{
public:
	typedef TVector3<T, TDesc> CVec;

	CVec m_Min;
	CVec m_Max;

	TBox() = default;
	TBox(const CVec& _Min, const CVec& _Max) : m_Min(_Min), m_Max(_Max) {}

	// True when on every axis other.max > this.min and other.min <= this.max: a box
	// that starts exactly where this one ends overlaps, one that ends exactly where
	// this one starts does not.
	bool IsOverlapping(const TBox& _Other) const
	{
		for (int i = 0; i < 3; i++)
			if (!(_Other.m_Max.k[i] > m_Min.k[i] && _Other.m_Min.k[i] <= m_Max.k[i]))
				return false;
		return true;
	}
	// out = (min + max) x 0.5.
	void GetCenter(CVec& _Out) const
	{
		for (int i = 0; i < 3; i++)
			_Out.k[i] = (m_Min.k[i] + m_Max.k[i]) * T(0.5);
	}
	// The 8 corners into _pOut (room for 8): corner i takes x from max when bit 0 of i
	// is set, y when bit 1 is set, z when bit 2 is set, else from min.
	void GetVertices(CVec* _pOut) const
	{
		for (int i = 0; i < 8; i++)
		{
			_pOut[i].x = (i & 1) ? m_Max.x : m_Min.x;
			_pOut[i].y = (i & 2) ? m_Max.y : m_Min.y;
			_pOut[i].z = (i & 4) ? m_Max.z : m_Min.z;
		}
	}
	// "(%.3f,%.3f,%.3f), (%.3f,%.3f,%.3f)" of min and max.
	CStr GetString() const;
	// Squared distance from the point to the box; 0 inside.
	T GetMinSqrDistance(const CVec& _p) const
	{
		T Sum = T(0);
		for (int i = 0; i < 3; i++)
		{
			T v = _p.k[i];
			if (v > m_Max.k[i])
				Sum += (v - m_Max.k[i]) * (v - m_Max.k[i]);
			else if (v < m_Min.k[i])
				Sum += (v - m_Min.k[i]) * (v - m_Min.k[i]);
		}
		return Sum;
	}
	// Grows the box to hold the point.
	void Expand(const CVec& _p)
	{
		for (int i = 0; i < 3; i++)
		{
			if (_p.k[i] < m_Min.k[i])
				m_Min.k[i] = _p.k[i];
			if (_p.k[i] > m_Max.k[i])
				m_Max.k[i] = _p.k[i];
		}
	}
	// The axis-aligned box that encloses this box moved by _M (row vectors, translation
	// in row 3): the centre goes through _M as a point, and the half-extent along axis j
	// is the sum over i of |e_i M_ij|, so a rotated box gives its tightest enclosing box
	// and a pure translation the box moved. _Out may be this box.
	void Transform(const TMatrix4<T, TDesc>& _M, TBox& _Out) const
	{
		T c[3], e[3];
		for (int i = 0; i < 3; i++)
		{
			c[i] = (m_Min.k[i] + m_Max.k[i]) * T(0.5);
			e[i] = (m_Max.k[i] - m_Min.k[i]) * T(0.5);
		}
		for (int j = 0; j < 3; j++)
		{
			T cj = c[0] * _M.k[0][j] + c[1] * _M.k[1][j] + c[2] * _M.k[2][j] + _M.k[3][j];
			T ej = std::abs(e[0] * _M.k[0][j]) + std::abs(e[1] * _M.k[1][j]) + std::abs(e[2] * _M.k[2][j]);
			_Out.m_Min.k[j] = cj - ej;
			_Out.m_Max.k[j] = cj + ej;
		}
	}
	// True when the segment p0-p1 touches the closed box. The segment is clipped to the
	// x slab, then the y slab, then the z slab, and rejected as soon as it lies
	// entirely beyond a face.
	bool IntersectLine(const CVec& _p0, const CVec& _p1) const
	{
		CVec a = _p0, b = _p1;
		for (int i = 0; i < 3; i++)
		{
			if (a.k[i] > b.k[i])
			{
				CVec t = a;
				a = b;
				b = t;
			}
			if (b.k[i] < m_Min.k[i] || a.k[i] > m_Max.k[i])
				return false;
			// Here a <= b on this axis and the segment reaches into the slab, so each
			// clip below divides by a positive length.
			if (a.k[i] < m_Min.k[i])
			{
				T f = (m_Min.k[i] - a.k[i]) / (b.k[i] - a.k[i]);
				a = a + (b - a) * f;
				a.k[i] = m_Min.k[i];
			}
			if (b.k[i] > m_Max.k[i])
			{
				T f = (m_Max.k[i] - a.k[i]) / (b.k[i] - a.k[i]);
				b = a + (b - a) * f;
				b.k[i] = m_Max.k[i];
			}
		}
		return true;
	}
};

// ---------------------------------------------------------------------------------
// TVector3 members that need TMatrix4
// ---------------------------------------------------------------------------------
template <class T, class TDesc>
inline void TVector3<T, TDesc>::MultiplyMatrix(const CMat& _M, TVector3& _Out) const
{
	T rx = x * _M.k[0][0] + y * _M.k[1][0] + z * _M.k[2][0] + _M.k[3][0];
	T ry = x * _M.k[0][1] + y * _M.k[1][1] + z * _M.k[2][1] + _M.k[3][1];
	T rz = x * _M.k[0][2] + y * _M.k[1][2] + z * _M.k[2][2] + _M.k[3][2];
	_Out.x = rx;
	_Out.y = ry;
	_Out.z = rz;
}

template <class T, class TDesc>
inline void TVector3<T, TDesc>::MultiplyMatrix3x3(const CMat& _M, TVector3& _Out) const
{
	T rx = x * _M.k[0][0] + y * _M.k[1][0] + z * _M.k[2][0];
	T ry = x * _M.k[0][1] + y * _M.k[1][1] + z * _M.k[2][1];
	T rz = x * _M.k[0][2] + y * _M.k[1][2] + z * _M.k[2][2];
	_Out.x = rx;
	_Out.y = ry;
	_Out.z = rz;
}

template <class T, class TDesc>
inline TVector3<T, TDesc>& TVector3<T, TDesc>::operator*=(const CMat& _M)
{
	MultiplyMatrix(_M, *this);
	return *this;
}

// ---------------------------------------------------------------------------------
// CPixel32: packed colour 0xAARRGGBB (bytes from low to high: blue, green, red, alpha).
// ---------------------------------------------------------------------------------
class CPixel32
{
public:
	uint32 m_Pixel;

	CPixel32() = default;
	CPixel32(uint32 _Pixel) : m_Pixel(_Pixel) {}
	CPixel32(int _r, int _g, int _b, int _a)
		: m_Pixel((uint32(_a & 255) << 24) | (uint32(_r & 255) << 16) | (uint32(_g & 255) << 8) | uint32(_b & 255))
	{
	}
	operator uint32() const { return m_Pixel; }

	// Colour text as TVector4::ParseColor reads it without scaling, each component
	// truncated to an integer and packed as 0xAARRGGBB: a component above 255 packs as
	// 255 and one below 0 as 0, so no channel spills into its neighbour. Safe on any
	// text.
	static CPixel32 ParseColor(const char* _pText);
	static CPixel32 ParseColor(const CStr& _Text);

	int GetB() const { return int(m_Pixel & 255); }
	int GetG() const { return int((m_Pixel >> 8) & 255); }
	int GetR() const { return int((m_Pixel >> 16) & 255); }
	int GetA() const { return int(m_Pixel >> 24); }

	// Each of the four channels times _Factor, truncated and kept within 0-255.
	CPixel32 operator*(fp32 _Factor) const
	{
		auto Scale = [_Factor](int _c) {
			const fp32 v = fp32(_c) * _Factor;
			return v >= 255.0f ? 255 : (v > 0.0f ? int(v) : 0);
		};
		return CPixel32(Scale(GetR()), Scale(GetG()), Scale(GetB()), Scale(GetA()));
	}

	// A packed colour word given as an integer still modulates (as operator* of two
	// colours below), so the factor form never takes over those calls.
	CPixel32 operator*(uint32 _Other) const { return *this * CPixel32(_Other); }
	CPixel32 operator*(int32 _Other) const { return *this * CPixel32(uint32(_Other)); }

	// The blend of this colour and _Other by the integer weight _w (256 = this colour):
	// each channel (this x w + other x (256 - w)) >> 8, limited to 255.
	CPixel32 Lerp(const CPixel32& _Other, int _w) const
	{
		uint32 r = 0;
		for (int Shift = 0; Shift < 32; Shift += 8)
		{
			const int a = int((m_Pixel >> Shift) & 255);
			const int b = int((_Other.m_Pixel >> Shift) & 255);
			int c = (a * _w + b * (256 - _w)) >> 8;
			c = (c > 255) ? 255 : ((c < 0) ? 0 : c);
			r |= uint32(c) << Shift;
		}
		return CPixel32(r);
	}

	// Channel-wise modulation: each of the four bytes becomes (a x b) >> 8, so white
	// times c gives each channel of c times 255 / 256, truncated.
	CPixel32 operator*(const CPixel32& _Other) const
	{
		uint32 r = 0;
		for (int Shift = 0; Shift < 32; Shift += 8)
		{
			uint32 a = (m_Pixel >> Shift) & 255;
			uint32 b = (_Other.m_Pixel >> Shift) & 255;
			r |= ((a * b) >> 8) << Shift;
		}
		return CPixel32(r);
	}
};

// ---------------------------------------------------------------------------------
// Names of the float and double forms.
// ---------------------------------------------------------------------------------
typedef TVector2<fp32> CVec2Dfp32;
typedef TVector2<fp64> CVec2Dfp64;
typedef TVector3<fp32> CVec3Dfp32;
typedef TVector3<fp64> CVec3Dfp64;
typedef TVector4<fp32> CVec4Dfp32;
typedef TVector4<fp64> CVec4Dfp64;
typedef TMatrix2<fp32> CMat2Dfp32;
typedef TMatrix2<fp64> CMat2Dfp64;
typedef TMatrix4<fp32> CMat4Dfp32;
typedef TMatrix4<fp64> CMat4Dfp64;
typedef TPlane3<fp32> CPlane3Dfp32;
typedef TPlane3<fp64> CPlane3Dfp64;
typedef TQuaternion<fp32> CQuatfp32;
typedef TQuaternion<fp64> CQuatfp64;
typedef TBox<fp32> CBox3Dfp32;
typedef TBox<fp64> CBox3Dfp64;

// Euler angles in turns (about X, Y and Z) of the rotation whose 3x3 elements are given
// row by row: the inverse of TVector3::CreateMatrixFromAngles with priority 5 (Z, then
// Y, then X), as TVector3::CreateAnglesFromMatrix gives it, poles included. A caller
// that wants another order passes the elements permuted accordingly.
CVec3Dfp64 CreateAnglesFromMatrix3x3(fp64 _m00, fp64 _m01, fp64 _m02, fp64 _m10, fp64 _m11, fp64 _m12, fp64 _m20,
	fp64 _m21, fp64 _m22);

#endif
