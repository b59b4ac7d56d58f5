// Fixed-capacity strings: 8-bit text kept in the object's own array. Nothing here
// allocates; text that does not fit is cut at the capacity.
#include "MRTC_Str.h"

#include "MRTC_Exception.h"

#include <cstring>

char CFStrBase::GetChar(int _Pos) const
{
	if (_Pos < 0 || _Pos >= GetCapacity())
		return 0;
	return StrData()[_Pos];
}

void CFStrBase::Clear()
{
	StrData()[0] = 0;
}

int CFStrBase::Len() const
{
	// Bounded by the array, so a text without terminator cannot be overrun.
	const char* pText = StrData();
	int Capacity = GetCapacity();
	int Len = 0;
	while (Len < Capacity && pText[Len])
		Len++;
	return (Len == Capacity) ? Capacity - 1 : Len;
}

void CFStrBase::Capture(const char* _pStr, int _Len)
{
	char* pText = StrData();
	int n = _pStr ? _Len : 0;
	int Max = GetCapacity() - 1;
	if (n < 0)
		n = 0;
	if (n > Max)
		n = Max;
	if (n)
		memmove(pText, _pStr, umint(n));
	pText[n] = 0;
}

void CFStrBase::Capture(const char* _pStr)
{
	if (!_pStr)
	{
		Clear();
		return;
	}
	// Only as much of the text as can be kept is measured.
	int Capacity = GetCapacity();
	int Len = 0;
	while (Len < Capacity && _pStr[Len])
		Len++;
	Capture(_pStr, Len);
}

void CFStrBase::CaptureFormatted(const char* _pFormat, ...)
{
	char Buffer[4096];
	Buffer[0] = 0;
	if (_pFormat)
	{
		va_list Args;
		va_start(Args, _pFormat);
		MRTC_vsnprintf(Buffer, 4095, _pFormat, Args);
		va_end(Args);
	}
	Capture(Buffer);
}

CFStrBase& CFStrBase::operator+=(const char* _pStr)
{
	if (!_pStr)
		return *this;
	char* pText = StrData();
	int Max = GetCapacity() - 1;
	int Len = this->Len();
	// The appended text may lie inside this string's own array.
	int n = 0;
	while (Len + n < Max && _pStr[n])
		n++;
	memmove(pText + Len, _pStr, umint(n));
	pText[Len + n] = 0;
	return *this;
}

void CFStrBase::CopySubStr(int _Pos, int _Count, char* _pDst) const
{
	int Len = this->Len();
	if (_Count < 0)
		_Count = 0;
	if (_Pos < 0)
	{
		_Count += _Pos;
		_Pos = 0;
	}
	if (_Pos > Len)
		_Pos = Len;
	if (_Count > Len)
		_Count = Len;
	if (_Pos + _Count > Len)
		_Count = Len - _Pos;
	if (_Count <= 0)
		return;
	memmove(_pDst, StrData() + _Pos, umint(_Count));
	_pDst[_Count] = 0;
}

TFStr<252> CFStrBase::GetStrMSep(const char* _pSet)
{
	char* pText = StrData();
	int Len = this->Len();
	int Pos = -1;
	if (_pSet)
		for (int i = 0; i < Len && Pos < 0; i++)
			if (strchr(_pSet, pText[i]))
				Pos = i;
	TFStr<252> Result;
	if (Pos < 0)
	{
		Result.Capture(pText, Len);
		Clear();
		return Result;
	}
	Result.Capture(pText, Pos);
	// The rest moves to the front of the array, terminator included.
	memmove(pText, pText + Pos + 1, umint(Len - Pos));
	return Result;
}

void CFStrBase::ReadCheckHeader(uint32 _Word)
{
	if (_Word & 0x80000000)
		ThrowError("Read", "CFStr cannot be Unicode!");
	if (_Word >= uint32(GetCapacity()))
	{
		TFStr<252> Message("String to long for static string (%d/%d)", int(_Word), GetCapacity());
		ThrowError("Read", Message.Str());
	}
}

bool operator==(const CFStrBase& _a, const char* _b)
{
	return CStrBase::Compare(_a, _b) == 0;
}

bool operator!=(const CFStrBase& _a, const char* _b)
{
	return CStrBase::Compare(_a, _b) != 0;
}
