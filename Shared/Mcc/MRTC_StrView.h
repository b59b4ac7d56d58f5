// The read-only view of a string's text that the string operations are built on
// (MRTC_StrBase.cpp, MRTC_StrPath.cpp); internal to them.
#ifndef MRTC_STRVIEW_H
#define MRTC_STRVIEW_H

#include "MRTC_Str.h"

// One character from a text of either width.
inline uint32 MRTC_LoadChar(const void* _p, int _Format, int _i)
{
	return _Format ? uint32(static_cast<const wchar*>(_p)[_i]) : uint32(static_cast<const uint8*>(_p)[_i]);
}

// ---------------------------------------------------------------------------------
// A read-only view of a string's text. An empty string is 8-bit text of length 0
// (the pointer may then be null).
// ---------------------------------------------------------------------------------
struct CTextView
{
	const void* m_p;
	int m_Len;
	int m_Format;

	explicit CTextView(const CStrBase& _Str)
	{
		const wchar* pWide = _Str.IsUnicode() ? _Str.StrDataW() : nullptr;
		if (pWide)
		{
			m_p = pWide;
			m_Len = MRTC_WStrLen(pWide);
			m_Format = 1;
		}
		else
		{
			const char* pText = _Str.StrData();
			m_p = pText;
			m_Len = MRTC_StrLen(pText);
			m_Format = 0;
		}
	}
	uint32 operator[](int _i) const { return MRTC_LoadChar(m_p, m_Format, _i); }
	const void* At(int _i) const { return static_cast<const char*>(m_p) + mint(_i) * (m_Format ? 2 : 1); }
};

// A new CStr holding _Len characters of the view from _Pos.
inline CStr MRTC_MakeStr(const CTextView& _View, int _Pos, int _Len)
{
	CStr Result;
	if (_Len > 0)
		Result.Capture(_View.At(_Pos), _Len, _View.m_Format);
	return Result;
}

#endif
