// Operations of the string interface on 8-bit and 16-bit text: comparison, search,
// substrings, case and white space, splitting, numbers and flag names; and the text
// functions on plain arrays they are built from. The path operations are in
// MRTC_StrPath.cpp.
#include "MRTC_Str.h"
#include "MRTC_StrView.h"

#include "MDA_MemoryManager.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Character values: 8-bit characters count as 0-255.
static inline uint32 MRTC_CharValue(char _c)
{
	// The cast stops sign extension where char is signed: byte 0xe9 gives 233, the same value as
	// the 16-bit character 0x00e9, so texts of both widths can be compared.
	return uint8(_c);
}
static inline uint32 MRTC_CharValue(wchar _c)
{
	return _c;
}

// Folds a-z and 0xe0-0xfe by 32, for example 0xe9 to 0xc9. 0xff and everything above it come back
// unchanged, so 16-bit letters outside this range only match themselves.
static inline uint32 MRTC_FoldUpper(uint32 _c)
{
	if ((_c >= 'a' && _c <= 'z') || (_c >= 0xe0 && _c <= 0xfe))
		return _c - 32;
	return _c;
}

// The inverse ranges of MRTC_FoldUpper; 0xdf lies just outside them and stays as it is.
static inline uint32 MRTC_FoldLower(uint32 _c)
{
	if ((_c >= 'A' && _c <= 'Z') || (_c >= 0xc0 && _c <= 0xde))
		return _c + 32;
	return _c;
}

// Codes 11 and 12 are not in this set, although the 8-bit MRTC_StrToInt does skip them, so
// trimming leaves them in place.
static inline bool MRTC_IsWhite(uint32 _c)
{
	return _c == 8 || _c == 9 || _c == 10 || _c == 13 || _c == 32;
}

static inline bool MRTC_IsDigitValue(uint32 _c)
{
	return _c >= '0' && _c <= '9';
}

// ---------------------------------------------------------------------------------
// Text functions on plain arrays
// ---------------------------------------------------------------------------------
int MRTC_StrLen(const char* _pStr)
{
	// Null counts as an empty text. The comparison functions rely on this when they are given a
	// null pointer.
	if (!_pStr)
		return 0;
	umint Len = strlen(_pStr);
	// A longer text is reported as INT_MAX rather than as a wrapped, possibly negative, length.
	return (Len > umint(INT_MAX)) ? INT_MAX : int(Len);
}

int MRTC_WStrLen(const wchar* _pStr)
{
	if (!_pStr)
		return 0;
	int Len = 0;
	while (_pStr[Len] && Len < INT_MAX)
		Len++;
	return Len;
}

// One character stored into a text of either width (MRTC_LoadChar reads one).
static inline void MRTC_StoreChar(void* _p, int _Format, int _i, uint32 _c)
{
	// A 16-bit character above 255 has no 8-bit form here and becomes '?', so narrowing loses it
	// for good.
	if (_Format)
		static_cast<wchar*>(_p)[_i] = wchar(_c);
	else
		static_cast<char*>(_p)[_i] = (_c > 255) ? '?' : char(_c);
}

// The terminator is stored before it is tested, so it is copied too, and the destination needs
// room for the text plus one character.
void MRTC_ConvertCopy(void* _pDst, int _DstFormat, const void* _pSrc, int _SrcFormat)
{
	for (int i = 0;; i++)
	{
		uint32 c = MRTC_LoadChar(_pSrc, _SrcFormat, i);
		MRTC_StoreChar(_pDst, _DstFormat, i, c);
		if (!c)
			break;
	}
}

// Writes no terminator; callers that need one store it themselves at index _n.
void MRTC_ConvertCopyN(void* _pDst, int _DstFormat, const void* _pSrc, int _SrcFormat, int _n)
{
	if (_DstFormat == _SrcFormat)
	{
		// memmove allows source and destination to overlap, which Trim needs when it shifts text
		// to the front of the same buffer.
		if (_n > 0)
			memmove(_pDst, _pSrc, umint(_n) * (_DstFormat ? 2 : 1));
		return;
	}
	// This runs front to back with different character sizes, so the two ranges must not overlap:
	// widening in place would overwrite characters not yet read.
	for (int i = 0; i < _n; i++)
		MRTC_StoreChar(_pDst, _DstFormat, i, MRTC_LoadChar(_pSrc, _SrcFormat, i));
}

// Values outside 0-255, such as EOF (-1), pass through untouched.
int MRTC_CharToUpper(int _c)
{
	return (_c >= 0 && _c <= 255) ? int(MRTC_FoldUpper(uint32(_c))) : _c;
}

int MRTC_CharToLower(int _c)
{
	return (_c >= 0 && _c <= 255) ? int(MRTC_FoldLower(uint32(_c))) : _c;
}

wchar MRTC_WCharToUpper(wchar _c)
{
	return wchar(MRTC_FoldUpper(_c));
}

wchar MRTC_WCharToLower(wchar _c)
{
	return wchar(MRTC_FoldLower(_c));
}

bool MRTC_IsWhiteSpace(int _c)
{
	// Only the low byte is tested, so 0x120 counts as white space just like 0x20. 16-bit
	// characters belong in MRTC_IsWhiteSpaceW.
	return MRTC_IsWhite(uint32(uint8(_c)));
}

bool MRTC_IsWhiteSpaceW(wchar _c)
{
	return MRTC_IsWhite(_c);
}

// Needs two non-null, terminated texts. The terminator takes part as value 0, so a prefix sorts
// first: "ab" against "ABC" is equal for two characters, then 0 < 'C' gives -1.
template <class TA, class TB>
static int MRTC_CompareNoCaseT(const TA* _pA, const TB* _pB)
{
	for (;; _pA++, _pB++)
	{
		uint32 a = MRTC_FoldUpper(MRTC_CharValue(*_pA));
		uint32 b = MRTC_FoldUpper(MRTC_CharValue(*_pB));
		if (a != b)
			return (a < b) ? -1 : 1;
		if (!a)
			return 0;
	}
}

int MRTC_StrCompareNoCase(const char* _pA, const char* _pB)
{
	return MRTC_CompareNoCaseT(_pA, _pB);
}

int MRTC_WStrCompareNoCase(const wchar* _pA, const wchar* _pB)
{
	return MRTC_CompareNoCaseT(_pA, _pB);
}

// Null sorts before every text, the empty one included, and two nulls are equal.
int MRTC_StrCompareNoCaseNull(const char* _pA, const char* _pB)
{
	if (!_pA || !_pB)
		return (_pA == _pB) ? 0 : (_pA ? 1 : -1);
	return MRTC_CompareNoCaseT(_pA, _pB);
}

int MRTC_WStrCompareNoCaseNull(const wchar* _pA, const wchar* _pB)
{
	if (!_pA || !_pB)
		return (_pA == _pB) ? 0 : (_pA ? 1 : -1);
	return MRTC_CompareNoCaseT(_pA, _pB);
}

int MRTC_WStrCompare(const wchar* _pA, const wchar* _pB)
{
	for (;; _pA++, _pB++)
	{
		if (*_pA != *_pB)
			return (*_pA < *_pB) ? -1 : 1;
		if (!*_pA)
			return 0;
	}
}

// Stops at a shared terminator, so _n may exceed both lengths. With _n of zero or less the texts
// count as equal.
int MRTC_WStrNCmp(const wchar* _pA, const wchar* _pB, int _n)
{
	for (int i = 0; i < _n; i++)
	{
		if (_pA[i] != _pB[i])
			return (_pA[i] < _pB[i]) ? -1 : 1;
		if (!_pA[i])
			return 0;
	}
	return 0;
}

// Matches without regard to case. An empty pattern matches at the start of a non-empty text, while
// an empty text gives null for every pattern.
const wchar* MRTC_WStrStr(const wchar* _pText, const wchar* _pPattern)
{
	if (!_pText || !_pPattern || !_pText[0])
		return nullptr;
	for (const wchar* pStart = _pText; *pStart; pStart++)
	{
		int i = 0;
		while (_pPattern[i] && pStart[i] && MRTC_FoldUpper(pStart[i]) == MRTC_FoldUpper(_pPattern[i]))
			i++;
		if (!_pPattern[i])
			return pStart;
		if (!pStart[i])
			return nullptr; // the rest of the text is shorter than the pattern
	}
	return nullptr;
}

wchar* MRTC_WStrCpy(wchar* _pDst, const wchar* _pSrc)
{
	int i = 0;
	// The test comes after the copy, so the terminator is written as well; _pDst must have room
	// for it.
	do
		_pDst[i] = _pSrc[i];
	while (_pSrc[i++]);
	return _pDst;
}

char* MRTC_StrUpr(char* _pStr)
{
	// The C library's upper-casing in the "C" locale: a-z only.
	if (_pStr)
		for (char* p = _pStr; *p; p++)
			if (*p >= 'a' && *p <= 'z')
				*p = char(*p - 32);
	return _pStr;
}

char* MRTC_StrLwr(char* _pStr)
{
	// Folds 0xc0-0xde as well, unlike MRTC_StrUpr: byte 0xc9 becomes 0xe9 here, but MRTC_StrUpr
	// would not turn it back.
	if (_pStr)
		for (char* p = _pStr; *p; p++)
			*p = char(MRTC_FoldLower(uint8(*p)));
	return _pStr;
}

wchar* MRTC_WStrUpr(wchar* _pStr)
{
	if (_pStr)
		for (wchar* p = _pStr; *p; p++)
			*p = wchar(MRTC_FoldUpper(*p));
	return _pStr;
}

wchar* MRTC_WStrLwr(wchar* _pStr)
{
	if (_pStr)
		for (wchar* p = _pStr; *p; p++)
			*p = wchar(MRTC_FoldLower(*p));
	return _pStr;
}

// Returns the index just after the number. Everything before the first digit is skipped, then
// digits and dots are passed: "-12.5kg" from 0 gives 5, the 'k'. Without a digit, or when the
// number runs to the end, the result is _Len.
template <class T>
static int MRTC_SkipNumberT(const T* _pStr, int _Pos, int _Len)
{
	bool bDigit = false;
	for (int i = (_Pos < 0) ? 0 : _Pos; i < _Len; i++)
	{
		uint32 c = MRTC_CharValue(_pStr[i]);
		if (MRTC_IsDigitValue(c))
			bDigit = true;
		else if (c != '.' && bDigit)
			return i;
	}
	return _Len;
}

int MRTC_SkipNumber(const char* _pStr, int _Pos, int _Len)
{
	return MRTC_SkipNumberT(_pStr, _Pos, _Len);
}

int MRTC_SkipNumber(const wchar* _pStr, int _Pos, int _Len)
{
	return MRTC_SkipNumberT(_pStr, _Pos, _Len);
}

// A '+' does not start a number here. "x = -3" from 0 gives 4, the '-'; _Len means none was found.
template <class T>
static int MRTC_FindNumberStartT(const T* _pStr, int _Pos, int _Len)
{
	for (int i = (_Pos < 0) ? 0 : _Pos; i < _Len; i++)
	{
		uint32 c = MRTC_CharValue(_pStr[i]);
		if (c == '-' || c == '.' || MRTC_IsDigitValue(c))
			return i;
	}
	return _Len;
}

int MRTC_FindNumberStart(const char* _pStr, int _Pos, int _Len)
{
	return MRTC_FindNumberStartT(_pStr, _Pos, _Len);
}

int MRTC_FindNumberStart(const wchar* _pStr, int _Pos, int _Len)
{
	return MRTC_FindNumberStartT(_pStr, _Pos, _Len);
}

// ---------------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------------
static int MRTC_DigitValue(uint8 _c)
{
	if (_c >= '0' && _c <= '9')
		return _c - '0';
	if (_c >= 'a' && _c <= 'z')
		return _c - 'a' + 10;
	if (_c >= 'A' && _c <= 'Z')
		return _c - 'A' + 10;
	// 99 is above every base in use, so any other character, the terminator included, ends the
	// digit loop.
	return 99;
}

// Returns how many characters were consumed and puts the value in _pOut, which may be null. "
// -0x1F," consumes 6 and gives -31. A result of 0 means no number was found, and _pOut is then 0.
int MRTC_StrToInt(const char* _pStr, int* _pOut)
{
	if (_pOut)
		*_pOut = 0;
	if (!_pStr)
		return 0;
	// The rules of strtoul with base 0, limited to 32 bits.
	const uint8* p = reinterpret_cast<const uint8*>(_pStr);
	while (*p == ' ' || (*p >= 9 && *p <= 13))
		p++;
	bool bNegative = false;
	if (*p == '+' || *p == '-')
		bNegative = (*p++ == '-');
	int Base = 10;
	// The prefix counts only when a hex digit follows: "0xg" is read as the octal number "0" and
	// consumes one character. The tests run left to right, so nothing beyond the terminator is
	// read.
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && MRTC_DigitValue(p[2]) < 16)
	{
		Base = 16;
		p += 2;
	}
	else if (p[0] == '0')
		Base = 8;
	// In octal the leading zero is itself one of the digits, so "0" alone consumes one character.
	// "010" gives 8, and "09" stops at the 9 with value 0.
	const uint8* pDigits = p;
	uint64 Value = 0;
	bool bOverflow = false;
	for (; MRTC_DigitValue(*p) < Base; p++)
	{
		Value = Value * uint64(Base) + uint64(MRTC_DigitValue(*p));
		// After an overflow the loop goes on, so the returned count still covers all the digits:
		// "4294967296" consumes 10 and gives 0. Resetting Value keeps the 64-bit sum from wrapping
		// on long input.
		if (Value > 0xffffffffull)
		{
			bOverflow = true;
			Value = 0;
		}
	}
	// White space or a sign without digits after it counts as nothing consumed.
	if (p == pDigits)
		return 0;
	uint32 Result = bOverflow ? 0 : uint32(Value);
	// Negating as unsigned is defined for every value. The result is then reinterpreted as signed,
	// so "-1" and "4294967295" both give -1.
	if (bNegative)
		Result = 0u - Result;
	if (_pOut)
		*_pOut = int32(Result);
	return int(p - reinterpret_cast<const uint8*>(_pStr));
}

// Simpler rules than the 8-bit form: only decimal digits from the very first character, with no
// white space, sign or prefix. 16-bit "-5" consumes 0 and gives 0, and large values wrap at 32
// bits.
int MRTC_StrToInt(const wchar* _pStr, int* _pOut)
{
	if (_pOut)
		*_pOut = 0;
	if (!_pStr)
		return 0;
	uint32 Value = 0;
	int i = 0;
	for (; _pStr[i] >= '0' && _pStr[i] <= '9'; i++)
		Value = Value * 10u + uint32(_pStr[i] - '0');
	if (_pOut)
		*_pOut = int32(Value);
	return i;
}

// Format 0 is 8-bit text and 1 is 16-bit text. Any other format consumes nothing and gives 0.
int MRTC_StrToInt(const void* _pStr, int _Format, int* _pOut)
{
	if (_Format == 0)
		return MRTC_StrToInt(static_cast<const char*>(_pStr), _pOut);
	if (_Format == 1)
		return MRTC_StrToInt(static_cast<const wchar*>(_pStr), _pOut);
	if (_pOut)
		*_pOut = 0;
	return 0;
}

// _pOut must not be null, unlike in MRTC_StrToInt. When strtod converts nothing it leaves pEnd at
// the start, so the result is 0.
int CStrBase::Val_fp8(const char* _pStr, fp64* _pOut)
{
	MRTC_ProfileScope Scope("CStrBase::Val_fp8");
	*_pOut = 0;
	if (!_pStr)
		return 0;
	char* pEnd = nullptr;
	// strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
	// otherwise turn a good value into 0. "1e999" gives 0.0, yet its characters still count as
	// consumed.
	errno = 0;
	fp64 Value = strtod(_pStr, &pEnd);
	*_pOut = (errno == ERANGE) ? 0.0 : Value;
	return int(pEnd - _pStr);
}

int CStrBase::Val_fp8(const wchar* _pStr, fp64* _pOut)
{
	MRTC_ProfileScope Scope("CStrBase::Val_fp8_2");
	*_pOut = 0;
	if (!_pStr)
		return 0;
	// Everything strtod can consume is ASCII: narrow the leading ASCII run.
	int n = 0;
	while (_pStr[n] && _pStr[n] < 128)
		n++;
	char Local[512];
	char* pBuffer = Local;
	// The local array holds up to 511 characters and the terminator; longer runs go to the heap.
	if (n >= int(sizeof(Local)))
	{
		pBuffer = static_cast<char*>(MRTC_GetMemoryManager()->Alloc(umint(n) + 1));
		// If the allocation returns null, only the first 511 characters are parsed.
		if (!pBuffer)
		{
			pBuffer = Local;
			n = int(sizeof(Local)) - 1;
		}
	}
	for (int i = 0; i < n; i++)
		pBuffer[i] = char(_pStr[i]);
	pBuffer[n] = 0;
	int Consumed = 0;
	// The heap buffer is released on both ways out; the catch is here only so that an exception
	// does not leak it.
	try
	{
		Consumed = Val_fp8(pBuffer, _pOut);
	}
	catch (...)
	{
		if (pBuffer != Local)
			MRTC_GetMemoryManager()->Free(pBuffer);
		throw;
	}
	if (pBuffer != Local)
		MRTC_GetMemoryManager()->Free(pBuffer);
	// Each 16-bit character became one byte, so this count is also valid as an index into the
	// 16-bit text.
	return Consumed;
}

int CStrBase::Val_fp8(const void* _pStr, int _Format, fp64* _pOut)
{
	MRTC_ProfileScope Scope("CStrBase::Val_fp8_3");
	if (_Format == 0)
		return Val_fp8(static_cast<const char*>(_pStr), _pOut);
	if (_Format == 1)
		return Val_fp8(static_cast<const wchar*>(_pStr), _pOut);
	*_pOut = 0;
	return 0;
}

// A new CStr of the view without the characters _Pos to _Pos + _Count - 1.
static CStr MRTC_MakeStrWithout(const CTextView& _View, int _Pos, int _Count)
{
	// The caller must have clamped _Pos and _Count to the text. For "abcdef" with _Pos 2 and
	// _Count 3, Rest is 1 and the result is "ab" followed by "f".
	int Rest = _View.m_Len - _Pos - _Count;
	if (_Pos + Rest <= 0)
		return CStr();
	// The size passed to Create includes one character for the terminator.
	CStrData* pBlock = CStrData::Create(_Pos + Rest + 1, _View.m_Format);
	CStr Result(pBlock);
	MRTC_ConvertCopyN(pBlock->Data(), _View.m_Format, _View.m_p, _View.m_Format, _Pos);
	// Data() is addressed as bytes here, so the offset is scaled by the character size.
	MRTC_ConvertCopyN(static_cast<char*>(pBlock->Data()) + mint(_Pos) * (_View.m_Format ? 2 : 1), _View.m_Format,
		_View.At(_Pos + _Count), _View.m_Format, Rest);
	MRTC_StoreChar(pBlock->Data(), _View.m_Format, _Pos + Rest, 0);
	return Result;
}

// Replaces a string's text with _Len characters of the given width (the text may lie
// inside the string's own).
static void MRTC_SetText(CStrBase& _Str, const void* _pText, int _Len, int _Format)
{
	// With nothing to keep, _pText is never read, so callers may pass a position at the very end
	// of the text.
	if (_Len <= 0)
	{
		_Str.Clear();
		return;
	}
	if (_Format == 0)
	{
		_Str.Capture(static_cast<const char*>(_pText), _Len);
		return;
	}
	// Only CStr has the 16-bit Capture used here, so the class has to be found out at run time.
	if (CStr* pStr = dynamic_cast<CStr*>(&_Str))
	{
		pStr->Capture(static_cast<const wchar*>(_pText), _Len);
		return;
	}
	// A string class without 16-bit text takes the narrowed copy.
	CStr Wide;
	Wide.Capture(static_cast<const wchar*>(_pText), _Len);
	CStr Narrow = Wide.Ansi();
	_Str.Capture(Narrow.Str(), Narrow.Len());
}

// Clamps a range as SubStr does; returns false when it is empty.
static bool MRTC_ClampRange(int _Len, int& _Pos, int& _Count)
{
	// The order of these steps matters. A negative _Count becomes 0 first, then a negative _Pos
	// uses up part of the range: _Pos -2 with _Count 5 becomes 0 and 3.
	if (_Count < 0)
		_Count = 0;
	if (_Pos < 0)
	{
		_Count += _Pos;
		_Pos = 0;
	}
	if (_Pos > _Len)
		_Pos = _Len;
	// Capping _Count before the addition keeps _Pos + _Count from overflowing for huge counts.
	// With length 10, _Pos 4 and _Count 100000000, it becomes 10 and then 6.
	if (_Count > _Len)
		_Count = _Len;
	if (_Pos + _Count > _Len)
		_Count = _Len - _Pos;
	if (_Count < 0)
		_Count = 0;
	return _Count > 0;
}

// ---------------------------------------------------------------------------------
// The base class's defaults
// ---------------------------------------------------------------------------------
const char* CStrBase::GetStr() const
{
	// The text accessors throw by default, so a string class has to override those it supports.
	ThrowError("GetStr", "Invalid call.");
}

char* CStrBase::GetStr()
{
	ThrowError("GetStr", "Invalid call.");
}

const char* CStrBase::Str() const
{
	ThrowError("Str", "Invalid call.");
}

const wchar* CStrBase::GetStrW() const
{
	ThrowError("GetStrW", "Invalid call.");
}

wchar* CStrBase::GetStrW()
{
	ThrowError("GetStrW", "Invalid call.");
}

const wchar* CStrBase::StrW() const
{
	ThrowError("StrW", "Invalid call.");
}

int CStrBase::GetFormat() const
{
	// This value is the width selector passed around as _Format and m_Format: 0 for 8-bit, 1 for
	// 16-bit.
	return IsUnicode() ? 1 : 0;
}

bool CStrBase::IsAnsi() const
{
	return true;
}

bool CStrBase::IsUnicode() const
{
	return false;
}

bool CStrBase::IsPureAnsi() const
{
	return true;
}

// The consumed count is dropped, so "12abc" gives 12, and text without a number gives 0 just like
// "0". The parsing rules depend on the width, as in the two MRTC_StrToInt forms.
int CStrBase::Val_int() const
{
	CTextView View(*this);
	if (View.m_Len <= 0)
		return 0;
	int Value = 0;
	MRTC_StrToInt(View.m_p, View.m_Format, &Value);
	return Value;
}

fp64 CStrBase::Val_fp8() const
{
	MRTC_ProfileScope Scope("CStrBase::Val_fp8_4");
	CTextView View(*this);
	if (View.m_Len <= 0)
		return 0;
	fp64 Value = 0;
	Val_fp8(View.m_p, View.m_Format, &Value);
	return Value;
}

// ---------------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------------
template <class TA, class TB>
static int MRTC_CompareT(const TA* _pA, int _LenA, const TB* _pB, int _LenB, bool _bNoCase)
{
	// An empty side is settled by the lengths alone, so its pointer is not read and may be null.
	if (_LenA == 0 || _LenB == 0)
		return (_LenA > _LenB) ? 1 : (_LenA < _LenB) ? -1 : 0;
	int n = (_LenA < _LenB) ? _LenA : _LenB;
	for (int i = 0; i < n; i++)
	{
		uint32 a = MRTC_CharValue(_pA[i]);
		uint32 b = MRTC_CharValue(_pB[i]);
		if (_bNoCase)
		{
			a = MRTC_FoldUpper(a);
			b = MRTC_FoldUpper(b);
		}
		if (a != b)
			return (a < b) ? -1 : 1;
	}
	// All shared characters are equal, so the shorter text sorts first.
	return (_LenA < _LenB) ? -1 : (_LenA > _LenB) ? 1 : 0;
}

static int MRTC_CompareViews(const CTextView& _a, const void* _pB, int _LenB, int _FormatB, bool _bNoCase,
	const CStrBase& _Source)
{
	if (_bNoCase && _a.m_Len > 0 && _LenB > 0 && _a.m_Format != _FormatB)
	{
		// Mixed widths compare through a 1024-character widening array.
		int Len8 = _a.m_Format ? _LenB : _a.m_Len;
		// Only the 8-bit side is measured, and it throws even when the first characters already
		// differ. Exact comparison and comparison within one width have no such limit.
		if (Len8 > 1023)
			throw CCException(&_Source, "CStrBase::CompareNoCase", MRTC_LOCATION, "Max compare length is 1023.");
	}
	if (_a.m_Format == 0)
	{
		const char* pA = static_cast<const char*>(_a.m_p);
		if (_FormatB == 0)
			return MRTC_CompareT(pA, _a.m_Len, static_cast<const char*>(_pB), _LenB, _bNoCase);
		return MRTC_CompareT(pA, _a.m_Len, static_cast<const wchar*>(_pB), _LenB, _bNoCase);
	}
	const wchar* pA = static_cast<const wchar*>(_a.m_p);
	if (_FormatB == 0)
		return MRTC_CompareT(pA, _a.m_Len, static_cast<const char*>(_pB), _LenB, _bNoCase);
	return MRTC_CompareT(pA, _a.m_Len, static_cast<const wchar*>(_pB), _LenB, _bNoCase);
}

int CStrBase::Compare(const CStrBase& _a, const char* _b)
{
	// A null _b has length 0 and therefore equals an empty string. This holds for all the
	// comparisons with plain arrays.
	return MRTC_CompareViews(CTextView(_a), _b, MRTC_StrLen(_b), 0, false, _a);
}

int CStrBase::Compare(const CStrBase& _a, const wchar* _b)
{
	return MRTC_CompareViews(CTextView(_a), _b, MRTC_WStrLen(_b), 1, false, _a);
}

int CStrBase::Compare(const CStrBase& _a, const CStrBase& _b)
{
	CTextView b(_b);
	return MRTC_CompareViews(CTextView(_a), b.m_p, b.m_Len, b.m_Format, false, _a);
}

int CStrBase::CompareNoCase(const CStrBase& _a, const char* _b)
{
	return MRTC_CompareViews(CTextView(_a), _b, MRTC_StrLen(_b), 0, true, _a);
}

int CStrBase::CompareNoCase(const CStrBase& _a, const wchar* _b)
{
	return MRTC_CompareViews(CTextView(_a), _b, MRTC_WStrLen(_b), 1, true, _a);
}

int CStrBase::CompareNoCase(const CStrBase& _a, const CStrBase& _b)
{
	CTextView b(_b);
	return MRTC_CompareViews(CTextView(_a), b.m_p, b.m_Len, b.m_Format, true, _a);
}

bool operator==(const CStr& _a, const char* _b)
{
	MRTC_ProfileScope Scope("operator_Eq_CStr_char");
	return CStrBase::Compare(_a, _b) == 0;
}

bool operator!=(const CStr& _a, const char* _b)
{
	MRTC_ProfileScope Scope("operator_NotEq_CStr_char");
	return CStrBase::Compare(_a, _b) != 0;
}

bool operator==(const CStr& _a, const CStr& _b)
{
	MRTC_ProfileScope Scope("operator_Eq_CStr_CStr");
	// Two strings on the same data block are equal without looking at the characters.
	if (_a.GetStrData() == _b.GetStrData())
		return true;
	return CStrBase::Compare(_a, _b) == 0;
}

bool operator!=(const CStr& _a, const CStr& _b)
{
	MRTC_ProfileScope Scope("operator_NotEq_CStr_CStr");
	if (_a.GetStrData() == _b.GetStrData())
		return false;
	return CStrBase::Compare(_a, _b) != 0;
}

bool operator==(const CStrBase& _a, const char* _b)
{
	MRTC_ProfileScope Scope("operator_Eq_CStrBase_char");
	return CStrBase::Compare(_a, _b) == 0;
}

bool operator!=(const CStrBase& _a, const char* _b)
{
	MRTC_ProfileScope Scope("operator_NotEq_CStrBase_char");
	return CStrBase::Compare(_a, _b) != 0;
}

bool operator==(const CStrBase& _a, const CStrBase& _b)
{
	MRTC_ProfileScope Scope("operator_Eq_CStrBase_CStrBase");
	return CStrBase::Compare(_a, _b) == 0;
}

bool operator!=(const CStrBase& _a, const CStrBase& _b)
{
	MRTC_ProfileScope Scope("operator_NotEq_CStrBase_CStrBase");
	return CStrBase::Compare(_a, _b) != 0;
}

bool operator==(const CStr& _a, const CStrBase& _b)
{
	// The cast selects the overload for two CStrBase operands; without it this call would resolve
	// to this same operator and recurse without end.
	return operator==(static_cast<const CStrBase&>(_a), _b);
}

bool operator!=(const CStr& _a, const CStrBase& _b)
{
	return operator!=(static_cast<const CStrBase&>(_a), _b);
}

bool operator==(const CStrBase& _a, const CStr& _b)
{
	return operator==(_a, static_cast<const CStrBase&>(_b));
}

bool operator!=(const CStrBase& _a, const CStr& _b)
{
	return operator!=(_a, static_cast<const CStrBase&>(_b));
}

// ---------------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------------
// First occurrence of an 8-bit pattern in the view at or after _From: 8-bit text is
// matched exactly, 16-bit text without regard to case. -1 when none; an empty text
// has no match and an empty pattern matches at _From.
static int MRTC_SearchFrom(const CTextView& _View, const char* _pPattern, int _PatLen, int _From)
{
	// A start at or past the end is no match, which is what ends the loops that resume at Pos + 1.
	if (_View.m_Len <= 0 || _From < 0 || _From >= _View.m_Len)
		return -1;
	if (_PatLen == 0)
		return _From;
	bool bNoCase = (_View.m_Format == 1);
	for (int i = _From; i + _PatLen <= _View.m_Len; i++)
	{
		int j = 0;
		for (; j < _PatLen; j++)
		{
			uint32 a = _View[i + j];
			uint32 b = uint8(_pPattern[j]);
			if (bNoCase)
			{
				a = MRTC_FoldUpper(a);
				b = MRTC_FoldUpper(b);
			}
			if (a != b)
				break;
		}
		if (j == _PatLen)
			return i;
	}
	return -1;
}

// The 16-bit search widens the pattern into a 1024-character array.
static void MRTC_CheckPatternLength(const CStrBase& _Str, const CTextView& _View, int _PatLen, const char* _pFunction)
{
	// 1023 characters plus a terminator fill the array, so exactly 1023 still passes. Searching
	// 8-bit text has no limit.
	if (_View.m_Format == 1 && _PatLen > 1023)
		throw CCException(&_Str, _pFunction, MRTC_LOCATION, "Max sub string length is 1023.");
}

int CStrBase::Find(const char* _pPattern) const
{
	if (!_pPattern)
		return -1;
	CTextView View(*this);
	int PatLen = MRTC_StrLen(_pPattern);
	MRTC_CheckPatternLength(*this, View, PatLen, "Find");
	return MRTC_SearchFrom(View, _pPattern, PatLen, 0);
}

int CStrBase::FindReverse(const char* _pPattern) const
{
	if (!_pPattern)
		return -1;
	CTextView View(*this);
	int PatLen = MRTC_StrLen(_pPattern);
	MRTC_CheckPatternLength(*this, View, PatLen, "FindReverse");
	int Last = -1;
	// Searches forward repeatedly, resuming one character after each match, so overlapping matches
	// are seen: "aa" in "aaa" gives 1. An empty pattern ends up at the last character.
	for (int Pos = MRTC_SearchFrom(View, _pPattern, PatLen, 0); Pos >= 0;
		 Pos = MRTC_SearchFrom(View, _pPattern, PatLen, Pos + 1))
		Last = Pos;
	return Last;
}

int CStrBase::GetNumMatches(const char* _pPattern) const
{
	if (!_pPattern)
		return -1;
	CTextView View(*this);
	// An empty text gives -1 like a null pattern, while 0 means that a non-empty text has no
	// match. Callers that add up counts must tell them apart.
	if (View.m_Len <= 0)
		return -1;
	int PatLen = MRTC_StrLen(_pPattern);
	MRTC_CheckPatternLength(*this, View, PatLen, "GetNumMatches");
	int n = 0;
	// Overlapping matches each count, so "aaa" holds "aa" twice. An empty pattern matches at every
	// position and gives the text length.
	for (int Pos = MRTC_SearchFrom(View, _pPattern, PatLen, 0); Pos >= 0;
		 Pos = MRTC_SearchFrom(View, _pPattern, PatLen, Pos + 1))
		n++;
	return n;
}

// Compares exactly in both widths, unlike Find, which ignores case in 16-bit text. Characters
// above 255 cannot match, since the set is 8-bit.
int CStrBase::FindOneOf(const char* _pSet) const
{
	if (!_pSet)
		return -1;
	CTextView View(*this);
	for (int i = 0; i < View.m_Len; i++)
	{
		uint32 c = View[i];
		for (const char* p = _pSet; *p; p++)
			if (uint8(*p) == c)
				return i;
	}
	return -1;
}

int CStrBase::CountChar(char _ch) const
{
	CTextView View(*this);
	int n = 0;
	for (int i = 0; i < View.m_Len; i++)
		if (View[i] == uint8(_ch))
			n++;
	return n;
}

// ---------------------------------------------------------------------------------
// Substrings
// ---------------------------------------------------------------------------------
CStr CStrBase::SubStr(int _Pos, int _Count) const
{
	CTextView View(*this);
	if (!MRTC_ClampRange(View.m_Len, _Pos, _Count))
		return CStr();
	return MRTC_MakeStr(View, _Pos, _Count);
}

CStr CStrBase::Mid(int _Pos, int _Count) const
{
	return SubStr(_Pos, _Count);
}

CStr CStrBase::SubStrFrom(int _Pos) const
{
	// The large count means "to the end": MRTC_ClampRange cuts it down to what is left after _Pos.
	return SubStr(_Pos, 100000000);
}

CStr CStrBase::Left(int _n) const
{
	CTextView View(*this);
	if (_n > View.m_Len)
		_n = View.m_Len;
	return MRTC_MakeStr(View, 0, _n);
}

CStr CStrBase::LeftTo(int _Pos) const
{
	// _Pos is inclusive, so "abcdef" with 2 gives "abc". INT_MAX is passed on as it is because
	// adding 1 would overflow; Left clamps it to the length anyway.
	return Left((_Pos == INT_MAX) ? _Pos : _Pos + 1);
}

CStr CStrBase::Right(int _n) const
{
	CTextView View(*this);
	if (_n > View.m_Len)
		_n = View.m_Len;
	if (_n <= 0)
		return CStr();
	return MRTC_MakeStr(View, View.m_Len - _n, _n);
}

CStr CStrBase::DelLeft(int _n) const
{
	// Computed in 64 bits, since a very negative _n would overflow an int. For "abcdef" and _n 2
	// this asks Right for 4 characters, "cdef"; a negative _n keeps the whole text.
	int64 n = int64(Len()) - _n;
	return Right((n > INT_MAX) ? INT_MAX : (n < INT_MIN) ? INT_MIN : int(n));
}

CStr CStrBase::Del(int _Pos, int _Count) const
{
	CTextView View(*this);
	// An empty range deletes nothing, so the result is the full text, not an empty string as in
	// SubStr.
	if (!MRTC_ClampRange(View.m_Len, _Pos, _Count))
		return MRTC_MakeStr(View, 0, View.m_Len);
	return MRTC_MakeStrWithout(View, _Pos, _Count);
}

CStr CStrBase::DelTo(int _Pos) const
{
	// The character at _Pos is deleted as well: "abcdef" with 1 leaves "cdef".
	return Del(0, (_Pos == INT_MAX) ? _Pos : _Pos + 1);
}

CStr CStrBase::DelFrom(int _Pos) const
{
	// A _Pos past the end makes the count negative, and Del then returns the text unchanged. A
	// negative _Pos deletes everything.
	int64 n = int64(Len()) - _Pos;
	return Del(_Pos, (n > INT_MAX) ? INT_MAX : (n < INT_MIN) ? INT_MIN : int(n));
}

CStr CStrBase::DelRight(int _n) const
{
	// Del with an empty range returns the unchanged text; a negative _n must not reach the
	// subtraction below.
	if (_n <= 0)
		return Del(0, 0);
	int Len = this->Len();
	if (_n > Len)
		_n = Len;
	return Del(Len - _n, _n);
}

CStr CStrBase::Insert(int _Pos, const CStrBase& _Text) const
{
	int Len = this->Len();
	int64 Rest = int64(Len) - _Pos;
	// The clamping in SubStr covers positions outside the text: past the end the new text is
	// appended, and at a negative position it is put in front.
	return SubStr(0, _Pos) + _Text + SubStr(_Pos, (Rest > INT_MAX) ? INT_MAX : (Rest < INT_MIN) ? INT_MIN : int(Rest));
}

// ---------------------------------------------------------------------------------
// Case and white space
// ---------------------------------------------------------------------------------
void CStrBase::MakeUpperCase()
{
	// The folding writes into the string's own characters, so this must come first: CStr objects
	// can refer to the same data block.
	MakeUnique();
	// The widths fold differently: 16-bit text also raises 0xe0-0xfe, while 8-bit text changes a-z
	// only.
	if (wchar* pWide = IsUnicode() ? StrDataW() : nullptr)
		MRTC_WStrUpr(pWide);
	else
		MRTC_StrUpr(StrData());
}

void CStrBase::MakeLowerCase()
{
	MakeUnique();
	if (wchar* pWide = IsUnicode() ? StrDataW() : nullptr)
		MRTC_WStrLwr(pWide);
	else
		MRTC_StrLwr(StrData());
}

void CStrBase::Trim()
{
	// This must precede the view, which has to point at the text that is edited below.
	MakeUnique();
	CTextView View(*this);
	int Start = 0;
	while (Start < View.m_Len && MRTC_IsWhite(View[Start]))
		Start++;
	int End = View.m_Len;
	while (End > Start && MRTC_IsWhite(View[End - 1]))
		End--;
	if (Start == 0 && End == View.m_Len)
		return;
	if (End == Start)
	{
		Clear();
		return;
	}
	// Move the kept text to the front of the string's own text and terminate it.
	void* pText = StrAt(0);
	// Source and target lie in the same buffer. For "  ab " Start is 2 and End is 4, so two
	// characters move to the front and the terminator goes to index 2.
	MRTC_ConvertCopyN(pText, View.m_Format, View.At(Start), View.m_Format, End - Start);
	MRTC_StoreChar(pText, View.m_Format, End - Start, 0);
}

CStr CStrBase::LTrim() const
{
	CTextView View(*this);
	int Start = 0;
	while (Start < View.m_Len && MRTC_IsWhite(View[Start]))
		Start++;
	return MRTC_MakeStr(View, Start, View.m_Len - Start);
}

CStr CStrBase::RTrim() const
{
	CTextView View(*this);
	int End = View.m_Len;
	while (End > 0 && MRTC_IsWhite(View[End - 1]))
		End--;
	return MRTC_MakeStr(View, 0, End);
}

// ---------------------------------------------------------------------------------
// Splitting
// ---------------------------------------------------------------------------------
// The whole text, after which the string is cleared.
static CStr MRTC_TakeAll(CStrBase& _Str)
{
	CTextView View(_Str);
	// The copy has to be made before Clear, because the view refers to the string's own text.
	CStr Result = MRTC_MakeStr(View, 0, View.m_Len);
	_Str.Clear();
	return Result;
}

// Splits at _Pos: returns the text before it and keeps the text from _Pos + _Skip.
static CStr MRTC_SplitAt(CStrBase& _Str, int _Pos, int _Skip)
{
	CTextView View(_Str);
	// The front part is copied out first, since MRTC_SetText replaces the text that the view
	// refers to. "a,b" with _Pos 1 and _Skip 1 returns "a" and keeps "b".
	CStr Result = MRTC_MakeStr(View, 0, _Pos);
	int Rest = View.m_Len - _Pos - _Skip;
	MRTC_SetText(_Str, View.At(_Pos + _Skip), Rest, View.m_Format);
	return Result;
}

CStr CStrBase::GetStrSep(const char* _pSep)
{
	int SepLen = MRTC_StrLen(_pSep);
	// An empty separator must not reach Find, which would match it at 0 and split off nothing, so
	// the string would never get shorter. It is treated as not found, and the whole text is taken.
	int Pos = SepLen ? Find(_pSep) : -1;
	if (Pos < 0)
		return MRTC_TakeAll(*this);
	return MRTC_SplitAt(*this, Pos, SepLen);
}

CStr CStrBase::GetStrSep(const CStrBase& _Sep)
{
	// Find takes an 8-bit pattern, so the separator is narrowed first. The local Sep keeps that
	// text alive during the call.
	CStr Sep = CStr(_Sep).Ansi();
	return GetStrSep(Sep.Str());
}

CStr CStrBase::SplitFirst(const char* _pSep)
{
	return GetStrSep(_pSep);
}

CStr CStrBase::SplitFirst(const CStrBase& _Sep)
{
	return GetStrSep(_Sep);
}

CStr CStrBase::GetStrMSep(const char* _pSet)
{
	int Pos = FindOneOf(_pSet);
	if (Pos < 0)
		return MRTC_TakeAll(*this);
	// Exactly one character is skipped, so neighbouring separators yield empty parts: "a, b" with
	// the set ", " gives "a", "" and "b". A null set takes the whole text.
	return MRTC_SplitAt(*this, Pos, 1);
}

// Returns the text between the first two delimiters, drops what stands before them and keeps what
// follows: with a quote as delimiter, x"ab"y returns ab and keeps y. If either delimiter is
// missing, the result is empty and the string stays unchanged.
CStr CStrBase::GetBounded(const char* _pDelim)
{
	int DelimLen = MRTC_StrLen(_pDelim);
	if (!DelimLen)
		return CStr();
	CTextView View(*this);
	MRTC_CheckPatternLength(*this, View, DelimLen, "Find");
	int First = MRTC_SearchFrom(View, _pDelim, DelimLen, 0);
	if (First < 0)
		return CStr();
	// The search resumes behind the whole first delimiter, so the two can never overlap.
	int Second = MRTC_SearchFrom(View, _pDelim, DelimLen, First + DelimLen);
	if (Second < 0)
		return CStr();
	CStr Result = MRTC_MakeStr(View, First + DelimLen, Second - First - DelimLen);
	MRTC_SetText(*this, View.At(Second + DelimLen), View.m_Len - Second - DelimLen, View.m_Format);
	return Result;
}

// The number forms: parse from the front, then keep the text after the separator at
// _Pos (or nothing when no character could be parsed).
static void MRTC_KeepAfterNumber(CStrBase& _Str, int _Consumed, int _Pos, int _Skip)
{
	// An unreadable number also drops the rest: "abc,5" split at "," gives 0 and leaves the string
	// empty.
	if (_Consumed <= 0)
	{
		_Str.Clear();
		return;
	}
	CTextView View(_Str);
	// Characters between the number and the separator are lost: "12kg,5" gives 12 and keeps "5".
	MRTC_SetText(_Str, View.At(_Pos + _Skip), View.m_Len - _Pos - _Skip, View.m_Format);
}

// The number forms of the splitting operations: with no separator the whole text is
// converted and the string cleared; otherwise the number is parsed from the front and
// the text after the separator kept.
template <class TValue, class TWhole, class TParse>
static TValue MRTC_SplitNumber(CStrBase& _Str, int _Pos, int _SepLen, TWhole _Whole, TParse _Parse)
{
	if (_Pos < 0)
	{
		// The conversion must run before Clear, because _Whole reads the string itself.
		TValue Value = _Whole();
		_Str.Clear();
		return Value;
	}
	CTextView View(_Str);
	TValue Value = 0;
	// The parser sees the whole text, not just the part before the separator. If the separator can
	// belong to a number, the value may reach past it: "1.5" as a float split at "." gives 1.5 and
	// keeps "5".
	int Consumed = _Parse(View, &Value);
	MRTC_KeepAfterNumber(_Str, Consumed, _Pos, _SepLen);
	return Value;
}

static int MRTC_ParseInt(const CTextView& _View, int* _pValue)
{
	return MRTC_StrToInt(_View.m_p, _View.m_Format, _pValue);
}

static int MRTC_ParseFloat(const CTextView& _View, fp64* _pValue)
{
	return CStrBase::Val_fp8(_View.m_p, _View.m_Format, _pValue);
}

int CStrBase::GetIntSep(const char* _pSep)
{
	int SepLen = MRTC_StrLen(_pSep);
	return MRTC_SplitNumber<int>(*this, SepLen ? Find(_pSep) : -1, SepLen, [this] { return Val_int(); }, MRTC_ParseInt);
}

int CStrBase::GetIntMSep(const char* _pSet)
{
	return MRTC_SplitNumber<int>(*this, FindOneOf(_pSet), 1, [this] { return Val_int(); }, MRTC_ParseInt);
}

fp64 CStrBase::GetFloatSep(const char* _pSep)
{
	int SepLen = MRTC_StrLen(_pSep);
	return MRTC_SplitNumber<fp64>(*this, SepLen ? Find(_pSep) : -1, SepLen, [this] { return Val_fp8(); }, MRTC_ParseFloat);
}

fp64 CStrBase::GetFloatMSep(const char* _pSet)
{
	return MRTC_SplitNumber<fp64>(*this, FindOneOf(_pSet), 1, [this] { return Val_fp8(); }, MRTC_ParseFloat);
}

// ---------------------------------------------------------------------------------
// Flag and enumeration names
// ---------------------------------------------------------------------------------
// True when a token is read as a number: "0X...", a digit, or (for flags) '-'.
static bool MRTC_IsNumberToken(const TFStr<252>& _Token, bool _bMinus)
{
	// Only a capital 'X' is tested, because both callers upper-case their text before taking
	// tokens.
	const char* p = _Token.Str();
	if (p[0] == '0' && p[1] == 'X')
		return true;
	if (p[0] >= '0' && p[0] <= '9')
		return true;
	return _bMinus && p[0] == '-';
}

// Reads only the first token and returns its number, or its index in _ppNames, which must end with
// a null pointer. -1 means the name is unknown, and "-5" is looked up as a name too.
int CStrBase::TranslateInt(const char** _ppNames) const
{
	if (!IsAnsi())
		ThrowError("TranslateInt", "Unicode is not supported.");
	// The splitting consumes its string, so it works on a copy and this string stays unchanged.
	TFStr<252> Text;
	Text.Capture(StrData());
	Text.MakeUpperCase();
	TFStr<252> Token = Text.GetStrMSep(" ,+");
	Token.Trim();
	if (MRTC_IsNumberToken(Token, false))
		return Token.Val_int();
	if (_ppNames)
		for (int i = 0; _ppNames[i]; i++)
			if (MRTC_StrCompareNoCase(Token.Str(), _ppNames[i]) == 0)
				return i;
	return -1;
}

// Combines all tokens with OR. With the names A, B, C, the text "a+C 0x10" gives 1 | 4 | 16 = 21.
// Unknown names are ignored.
int CStrBase::TranslateFlags(const char** _ppNames) const
{
	if (!IsAnsi())
		ThrowError("TranslateFlags", "Unicode is not supported.");
	TFStr<252> Text;
	Text.Capture(StrData());
	Text.MakeUpperCase();
	uint32 Result = 0;
	// Each pass removes at least one separator or empties the text, so the loop ends.
	while (Text.Len() > 0)
	{
		TFStr<252> Token = Text.GetStrMSep(" ,+");
		Token.Trim();
		if (MRTC_IsNumberToken(Token, true))
		{
			// A negative number sets its two's complement bits, so "-1" turns on all 32 flags.
			Result |= uint32(Token.Val_int());
			continue;
		}
		// Neighbouring separators, as in "A, B", produce empty tokens, which are passed over here.
		if (!_ppNames || !Token.Len())
			continue;
		// The search goes on after a match, so a name listed twice sets both bits. The modulo
		// keeps the shift in range: entry 32 maps to bit 0 again.
		for (int i = 0; _ppNames[i]; i++)
			if (MRTC_StrCompareNoCase(Token.Str(), _ppNames[i]) == 0)
				Result |= 1u << (i % 32);
	}
	return int32(Result);
}

// Writes the names of the set bits joined by "+", in a form TranslateFlags can read back. With the
// names A, B, C, the value 0x15 gives "A+C+0x10"; 0 gives an empty text.
void CStrBase::FlagsToStr(int _Flags, const char** _ppNames)
{
	uint32 Flags = uint32(_Flags);
	TFStr<252> Text;
	for (int i = 0; Flags && i < 32; i++)
	{
		uint32 Bit = 1u << i;
		if (!_ppNames || !_ppNames[i])
		{
			// At the end of the table the mask keeps bit i and everything above it, so the flags
			// without a name are written as one hex number. The lower bits already have their
			// names.
			uint32 Rest = Flags & ~(Bit - 1);
			if (Rest)
			{
				if (Text.Len())
					Text += "+";
				char Number[16];
				MRTC_snprintf(Number, sizeof(Number), "0x%x", Rest);
				Text += Number;
			}
			break;
		}
		if (Flags & Bit)
		{
			if (Text.Len())
				Text += "+";
			Text += _ppNames[i];
		}
		// Stops once no higher bit is set, so names past the highest set flag are not read.
		if (i == 31 || !(Flags & ~((Bit << 1) - 1)))
			break;
	}
	Capture(Text.Str());
}

void CStrBase::IntToName(int _Value, const char** _ppNames)
{
	if (_Value >= 0 && _ppNames)
	{
		int i = 0;
		// Walks up from the start instead of indexing directly, because _Value may lie beyond the
		// null pointer that ends the table.
		while (i < _Value && _ppNames[i])
			i++;
		if (i == _Value && _ppNames[i])
		{
			Capture(_ppNames[i]);
			return;
		}
	}
	// Negative values and values without a name are written in decimal. The longest,
	// "-2147483648", takes 12 bytes with its terminator.
	char Number[16];
	MRTC_snprintf(Number, sizeof(Number), "%i", _Value);
	Capture(Number);
}

// ---------------------------------------------------------------------------------
// Shift-JIS full width
// ---------------------------------------------------------------------------------
int MRTC_AsciiToSJIS(char _c)
{
	// Digits and letters form three consecutive runs, so an offset is enough: '3' gives 0x824f + 3
	// = 0x8252. The punctuation is scattered and needs the table below.
	uint8 c = uint8(_c);
	if (c >= '0' && c <= '9')
		return 0x824f + (c - '0');
	if (c >= 'A' && c <= 'Z')
		return 0x8260 + (c - 'A');
	if (c >= 'a' && c <= 'z')
		return 0x8281 + (c - 'a');
	switch (c)
	{
	case ' ': return 0x8140;
	case '!': return 0x8149;
	case '"': return 0x8168;
	case '#': return 0x8194;
	case '$': return 0x8190;
	case '%': return 0x8193;
	case '&': return 0x8195;
	case '\'': return 0x8166;
	case '(': return 0x8169;
	case ')': return 0x816a;
	case '*': return 0x8196;
	case '+': return 0x817b;
	case ',': return 0x8143;
	case '-': return 0x817c;
	case '.': return 0x8144;
	case '/': return 0x815e;
	case ':': return 0x8146;
	case ';': return 0x8147;
	case '<': return 0x8171;
	case '=': return 0x8181;
	case '>': return 0x8172;
	case '?': return 0x8148;
	case '@': return 0x8197;
	case '[': return 0x816d;
	case '\\': return 0x818f;
	case ']': return 0x816e;
	case '^': return 0x814f;
	case '_': return 0x8151;
	case '`': return 0x8165;
	case '{': return 0x816f;
	case '|': return 0x8162;
	case '}': return 0x8170;
	case '~': return 0x8150;
	default: break;
	}
	// Control characters and bytes above '~' end up here and return 0.
	printf("Bad ASCII code 0x%x\n", unsigned(c));
	return 0;
}

// _Count is the size of _pOut in wchar units, terminator included, so at most _Count - 1
// characters are converted and the rest is cut off.
void MRTC_StrToSJIS(const char* _pStr, wchar* _pOut, int _Count)
{
	if (!_pOut || _Count <= 0)
		return;
	int i = 0;
	if (_pStr)
		for (; i < _Count - 1 && _pStr[i]; i++)
		{
			int Code = MRTC_AsciiToSJIS(_pStr[i]);
			// High byte first in memory, whatever the host's byte order.
			uint8* pBytes = reinterpret_cast<uint8*>(&_pOut[i]);
			pBytes[0] = uint8(Code >> 8);
			pBytes[1] = uint8(Code);
		}
	// i is where the loop stopped. For a null _pStr it is still 0, so the output becomes an empty
	// text.
	_pOut[i] = 0;
}
