// Out-of-line members of the maths templates (text parsing and formatting, the frame
// rebuild that can refuse its arguments) and the spline helpers.
#include "MMath.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

// ---------------------------------------------------------------------------------
// TVector3 text forms
// ---------------------------------------------------------------------------------

// _n components from the text: each number is found at the next digit, '-' or '.'
// and skipped past its digits and points; components after the text ends repeat the
// last value read (0 when none); a null text gives zeros.
template <class T>
static void MMath_ParseComponents(const char* _pText, T* _pOut, int _n)
{
	const int Len = _pText ? MRTC_StrLen(_pText) : 0;
	int Pos = 0;
	T Last = T(0);
	for (int i = 0; i < _n; i++)
	{
		if (_pText)
			Pos = MRTC_FindNumberStart(_pText, Pos, Len);
		if (_pText && Pos < Len)
		{
			fp64 Value = 0;
			CStrBase::Val_fp8(_pText + Pos, &Value);
			Last = T(Value);
			// Past the digits and points of this number (at least one character, so
			// every component moves on).
			Pos = MRTC_SkipNumber(_pText, Pos, Len);
		}
		_pOut[i] = Last;
	}
}

template <class T, class TDesc>
void TVector3<T, TDesc>::ParseString(const char* _pText)
{
	MMath_ParseComponents(_pText, k, 3);
}

template <class T, class TDesc>
void TVector3<T, TDesc>::ParseString(const CStr& _Text)
{
	ParseString(_Text.Str());
}

template <class T, class TDesc>
void TVector2<T, TDesc>::ParseString(const char* _pText)
{
	MMath_ParseComponents(_pText, k, 2);
}

template <class T, class TDesc>
void TVector2<T, TDesc>::ParseString(const CStr& _Text)
{
	ParseString(_Text.Str());
}

template <class T, class TDesc>
void TMatrix4<T, TDesc>::ParseString(const char* _pText)
{
	MMath_ParseComponents(_pText, &k[0][0], 16);
}

template <class T, class TDesc>
void TMatrix4<T, TDesc>::ParseString(const CStr& _Text)
{
	ParseString(_Text.Str());
}

static bool MMath_HexDigit(char _c, uint32& _Value)
{
	if (_c >= '0' && _c <= '9')
		_Value = uint32(_c - '0');
	else if (_c >= 'a' && _c <= 'f')
		_Value = uint32(_c - 'a' + 10);
	else if (_c >= 'A' && _c <= 'F')
		_Value = uint32(_c - 'A' + 10);
	else
		return false;
	return true;
}

// The hexadecimal number after a "0x" prefix, modulo 2^32; it ends at the first other
// character.
static uint32 MMath_ParseHexWord(const char* _pDigits)
{
	uint32 Value = 0;
	uint32 Digit = 0;
	for (const char* p = _pDigits; MMath_HexDigit(*p, Digit); p++)
		Value = (Value << 4) | Digit;
	return Value;
}

// Up to _nMax numbers of the text into _pOut, each found at the next digit, '-' or '.';
// returns how many were found.
template <class T>
static int MMath_ParseNumbers(const char* _pText, T* _pOut, int _nMax)
{
	const int Len = MRTC_StrLen(_pText);
	int Pos = 0;
	int nFound = 0;
	for (; nFound < _nMax; nFound++)
	{
		Pos = MRTC_FindNumberStart(_pText, Pos, Len);
		if (Pos >= Len)
			break;
		fp64 Value = 0;
		CStrBase::Val_fp8(_pText + Pos, &Value);
		_pOut[nFound] = T(Value);
		Pos = MRTC_SkipNumber(_pText, Pos, Len);
	}
	return nFound;
}

template <class T, class TDesc>
void TVector3<T, TDesc>::ParseColor(const char* _pText, bool _bScale)
{
	if (!_pText)
	{
		x = y = z = T(0);
		return;
	}
	if (_pText[0] == '0' && _pText[1] == 'x')
	{
		// Only the low 24 bits are used.
		const uint32 Value = MMath_ParseHexWord(_pText + 2);
		x = T((Value >> 16) & 255);
		y = T((Value >> 8) & 255);
		z = T(Value & 255);
		if (_bScale)
		{
			const T Scale = T(1) / T(255);
			x *= Scale;
			y *= Scale;
			z *= Scale;
		}
		return;
	}

	const int nFound = MMath_ParseNumbers(_pText, k, 3);
	if (nFound == 1)
		y = z = x;
}

template <class T, class TDesc>
void TVector3<T, TDesc>::ParseColor(const CStr& _Text, bool _bScale)
{
	ParseColor(_Text.Str(), _bScale);
}

// ---------------------------------------------------------------------------------
// TVector4 and CPixel32 colour text
// ---------------------------------------------------------------------------------

template <class T, class TDesc>
void TVector4<T, TDesc>::ParseString(const char* _pText)
{
	x = y = z = w = T(0);
	if (_pText)
		MMath_ParseNumbers(_pText, k, 4);
}

template <class T, class TDesc>
void TVector4<T, TDesc>::ParseString(const CStr& _Text)
{
	ParseString(_Text.Str());
}

template <class T, class TDesc>
void TVector4<T, TDesc>::ParseColor(const char* _pText, bool _bScale)
{
	if (!_pText || !_pText[0])
	{
		x = y = z = w = T(0);
		return;
	}
	const T Scale = _bScale ? T(1) / T(255) : T(1);
	if (_pText[0] == '0' && _pText[1] == 'x')
	{
		const uint32 Value = MMath_ParseHexWord(_pText + 2);
		x = T((Value >> 16) & 255) * Scale;
		y = T((Value >> 8) & 255) * Scale;
		z = T(Value & 255) * Scale;
		w = T(Value >> 24) * Scale;
		return;
	}

	const int nFound = MMath_ParseNumbers(_pText, k, 4);
	if (nFound == 1)
		y = z = w = x;
	else if (nFound == 3)
		w = _bScale ? T(1) : T(255);
}

template <class T, class TDesc>
void TVector4<T, TDesc>::ParseColor(const CStr& _Text, bool _bScale)
{
	ParseColor(_Text.Str(), _bScale);
}

CPixel32 CPixel32::ParseColor(const char* _pText)
{
	CVec4Dfp32 Color(0.0f, 0.0f, 0.0f, 0.0f);
	Color.ParseColor(_pText, false);
	uint32 Channel[4];
	for (int i = 0; i < 4; i++)
	{
		// Compared as floats first: a huge or non-numeric value never reaches the
		// integer conversion.
		const fp32 c = Color.k[i];
		Channel[i] = (c >= 255.0f) ? 255u : (c > 0.0f) ? uint32(int32(c)) : 0u;
	}
	return CPixel32((Channel[3] << 24) | (Channel[0] << 16) | (Channel[1] << 8) | Channel[2]);
}

CPixel32 CPixel32::ParseColor(const CStr& _Text)
{
	return ParseColor(_Text.Str());
}

// ---------------------------------------------------------------------------------
// TMatrix4
// ---------------------------------------------------------------------------------

template <class T, class TDesc>
void TMatrix4<T, TDesc>::RecreateMatrix(int _a, int _b)
{
	// Both rows must be distinct rows of the 3x3 part; anything else would name a
	// third row outside the matrix.
	if (_a < 0 || _a > 2 || _b < 0 || _b > 2 || _a == _b)
		ThrowError_static("RecreateMatrix", "Invalid parameters");
	const int c = 3 - _a - _b;

	CVec Ra = GetRow(_a);
	CVec Rb = GetRow(_b);
	CVec Rc;
	Ra.Normalize();
	// The cyclic orders (0, 1), (1, 2), (2, 0) have c = a x b; the others c = b x a.
	const bool bCyclic = (_b == (_a + 1) % 3);
	if (bCyclic)
	{
		Ra.CrossProduct(Rb, Rc);
		Rc.Normalize();
		Rc.CrossProduct(Ra, Rb);
	}
	else
	{
		Rb.CrossProduct(Ra, Rc);
		Rc.Normalize();
		Ra.CrossProduct(Rc, Rb);
	}
	SetRow(_a, Ra);
	SetRow(_b, Rb);
	SetRow(c, Rc);
}

template <class T, class TDesc>
CStr TMatrix4<T, TDesc>::GetStringRow(int _Row) const
{
	if (_Row < 0 || _Row > 3)
		ThrowError_static("TMatrix4::GetStringRow", "Invalid row.");
	CStr Text("(");
	for (int c = 0; c < 4; c++)
	{
		// Room for the widest double in "%.3f" form (309 digits and the decimals).
		char Buffer[400];
		MRTC_snprintf(Buffer, sizeof(Buffer), (c < 3) ? "%.3f," : "%.3f)", fp64(k[_Row][c]));
		Text += Buffer;
	}
	return Text;
}

template <class T, class TDesc>
CStr TMatrix4<T, TDesc>::GetString() const
{
	CStr Text("(");
	for (int r = 0; r < 4; r++)
		Text += GetStringRow(r);
	Text += ")";
	return Text;
}

// ---------------------------------------------------------------------------------
// TBox
// ---------------------------------------------------------------------------------

template <class T, class TDesc>
CStr TBox<T, TDesc>::GetString() const
{
	return CStr("(%.3f,%.3f,%.3f), (%.3f,%.3f,%.3f)", fp64(m_Min.x), fp64(m_Min.y), fp64(m_Min.z), fp64(m_Max.x),
		fp64(m_Max.y), fp64(m_Max.z));
}

// ---------------------------------------------------------------------------------
// TVector3: Euler angles and text
// ---------------------------------------------------------------------------------

namespace
{
// Axis order of each angle priority (0 X,Y,Z; 1 Y,X,Z; 2 X,Z,Y; 3 Z,X,Y; 4 Y,Z,X;
// 5 Z,Y,X) and whether that order is an even permutation of X, Y, Z.
const int g_lAnglePriorityAxes[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
const bool g_lAnglePriorityEven[6] = {true, false, false, true, true, false};
} // namespace

template <class T, class TDesc>
void TVector3<T, TDesc>::CreateMatrixFromAngles(int _Priority, CMat& _Out) const
{
	if (_Priority < 0 || _Priority > 5)
		ThrowError_static("TVector3::CreateMatrixFromAngles", "Invalid angle-priority.");
	_Out.Unit();
	for (int i = 0; i < 3; i++)
	{
		int Axis = g_lAnglePriorityAxes[_Priority][i];
		if (Axis == 0)
			_Out.M_x_RotX(x);
		else if (Axis == 1)
			_Out.M_x_RotY(y);
		else
			_Out.M_x_RotZ(z);
	}
}

template <class T, class TDesc>
void TVector3<T, TDesc>::CreateAnglesFromMatrix(int _Priority, const CMat& _M)
{
	if (_Priority < 0 || _Priority > 5)
		ThrowError_static("TVector3::CreateAnglesFromMatrix", "Invalid angle-priority.");
	// M = R_i(a) R_j(b) R_k(c) for the order (i, j, k); sigma is -1 for odd orders.
	const int i = g_lAnglePriorityAxes[_Priority][0];
	const int j = g_lAnglePriorityAxes[_Priority][1];
	const int kk = g_lAnglePriorityAxes[_Priority][2];
	const fp64 Sigma = g_lAnglePriorityEven[_Priority] ? 1.0 : -1.0;
	const fp64 ToTurns = 1.0 / MMATH_2PI;

	fp64 SinB = Sigma * fp64(_M.k[i][kk]);
	if (SinB > 1.0)
		SinB = 1.0;
	if (SinB < -1.0)
		SinB = -1.0;
	fp64 a, b, c;
	if (M_Fabs(fp64(_M.k[i][i])) + M_Fabs(fp64(_M.k[i][j])) < 0.00001)
	{
		// At a pole the first and last rotations share one axis: put it all in the first.
		b = (SinB > 0.0) ? MMATH_PI * 0.5 : -MMATH_PI * 0.5;
		c = 0.0;
		a = std::atan2(((SinB > 0.0) ? 1.0 : -1.0) * fp64(_M.k[j][i]), fp64(_M.k[j][j]));
	}
	else
	{
		b = std::asin(SinB);
		a = std::atan2(-Sigma * fp64(_M.k[j][kk]), fp64(_M.k[kk][kk]));
		c = std::atan2(-Sigma * fp64(_M.k[i][j]), fp64(_M.k[i][i]));
	}
	k[i] = T(a * ToTurns);
	k[j] = T(b * ToTurns);
	k[kk] = T(c * ToTurns);
}

template <class T, class TDesc>
CStr TVector3<T, TDesc>::GetString() const
{
	return CStr("(%.3f,%.3f,%.3f)", fp64(x), fp64(y), fp64(z));
}

template <class T, class TDesc>
CStr TVector3<T, TDesc>::GetFilteredString(int _Mode) const
{
	if (_Mode != 0 && _Mode != 1)
		return CStr();
	const char* pFormat = (_Mode == 1) ? "%s %s %s" : "%s,%s,%s";
	return CStr(pFormat, MRTC_FloatToStr(fp64(x), unsigned(-1)).Str(), MRTC_FloatToStr(fp64(y), unsigned(-1)).Str(),
		MRTC_FloatToStr(fp64(z), unsigned(-1)).Str());
}

// ---------------------------------------------------------------------------------
// The float and double forms of the members above.
// ---------------------------------------------------------------------------------
#define MMATH_INSTANTIATE(T)                                                                                       \
	template void TVector3<T>::ParseString(const char*);                                                              \
	template void TVector3<T>::ParseString(const CStr&);                                                              \
	template void TVector2<T>::ParseString(const char*);                                                              \
	template void TVector2<T>::ParseString(const CStr&);                                                              \
	template void TMatrix4<T>::ParseString(const char*);                                                              \
	template void TMatrix4<T>::ParseString(const CStr&);                                                              \
	template void TVector3<T>::ParseColor(const char*, bool);                                                         \
	template void TVector3<T>::ParseColor(const CStr&, bool);                                                         \
	template void TVector4<T>::ParseString(const char*);                                                              \
	template void TVector4<T>::ParseString(const CStr&);                                                              \
	template void TVector4<T>::ParseColor(const char*, bool);                                                         \
	template void TVector4<T>::ParseColor(const CStr&, bool);                                                         \
	template void TMatrix4<T>::RecreateMatrix(int, int);                                                              \
	template CStr TMatrix4<T>::GetStringRow(int) const;                                                               \
	template CStr TMatrix4<T>::GetString() const;                                                                     \
	template CStr TBox<T>::GetString() const;                                                                         \
	template void TVector3<T>::CreateMatrixFromAngles(int, TMatrix4<T>&) const;                                       \
	template void TVector3<T>::CreateAnglesFromMatrix(int, const TMatrix4<T>&);                                       \
	template CStr TVector3<T>::GetString() const;                                                                     \
	template CStr TVector3<T>::GetFilteredString(int) const;

MMATH_INSTANTIATE(fp32)
MMATH_INSTANTIATE(fp64)

CVec3Dfp64 CreateAnglesFromMatrix3x3(fp64 _m00, fp64 _m01, fp64 _m02, fp64 _m10, fp64 _m11, fp64 _m12, fp64 _m20,
	fp64 _m21, fp64 _m22)
{
	CMat4Dfp64 M;
	M.Unit();
	const fp64 lM[3][3] = {{_m00, _m01, _m02}, {_m10, _m11, _m12}, {_m20, _m21, _m22}};
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			M.k[r][c] = lM[r][c];
	CVec3Dfp64 Angles;
	Angles.CreateAnglesFromMatrix(5, M);
	return Angles;
}
