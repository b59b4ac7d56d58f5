// The runtime's printf-style formatter for 8-bit text, its 16-bit companion and
// MRTC_FloatToStr. The 8-bit formatter is a small state machine writing straight
// into the caller's buffer; it never writes past the buffer and allocates nothing.
#include "MRTC_Str.h"

#include "MDA_MemoryManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Output of the 8-bit formatter: characters go in while the position is below the
// size; formatting stops once the position reaches it.
struct COutput
{
	char* m_pBuffer;
	unsigned m_Size;
	unsigned m_Pos;

	bool Full() const { return m_Pos >= m_Size; }
	void Put(char _c)
	{
		if (m_Pos < m_Size)
			m_pBuffer[m_Pos++] = _c;
	}
	void Repeat(char _c, int64 _n)
	{
		for (; _n > 0 && m_Pos < m_Size; _n--)
			m_pBuffer[m_Pos++] = _c;
	}
	void Text(const char* _p, int _n)
	{
		for (int i = 0; i < _n && m_Pos < m_Size; i++)
			m_pBuffer[m_Pos++] = _p[i];
	}
};

enum
{
	FLAG_SPACE = 1,
	FLAG_PLUS = 2,
	FLAG_LEFT = 4,
	FLAG_ZERO = 8,
};

// Widths and precisions are kept far below the int range; any padding beyond the
// buffer is dropped anyway.
const int MAX_FIELD = 0x00ffffff;

// Digits of a value, lowest first, into a 20-character array; at most 19 digits are
// kept (a longer number loses its highest ones). Zero gives one digit.
int MakeDigits(char* _pDigits, uint64 _Value, unsigned _Base, const char* _pDigitSet)
{
	int n = 0;
	do
	{
		_pDigits[n++] = _pDigitSet[_Value % _Base];
		_Value /= _Base;
	} while (_Value && n < 19);
	return n;
}

const char* const g_LowerDigits = "0123456789abcdef";
const char* const g_UpperDigits = "0123456789ABCDEF";

char SignOf(bool _bNegative, int _Flags)
{
	if (_bNegative)
		return '-';
	if (_Flags & FLAG_PLUS)
		return '+';
	if (_Flags & FLAG_SPACE)
		return ' ';
	return 0;
}

void PutInteger(COutput& _Out, uint64 _Magnitude, char _Sign, unsigned _Base, const char* _pDigitSet, int _Flags,
	int _Width, int _Precision)
{
	char Digits[20];
	int nDigits = MakeDigits(Digits, _Magnitude, _Base, _pDigitSet);
	int Precision = (_Precision < 0) ? 0 : _Precision;
	int64 ZeroPad = int64(Precision) - nDigits;
	if (ZeroPad < 0)
		ZeroPad = 0;
	int64 SpacePad = int64(_Width) - ((Precision > nDigits) ? Precision : nDigits) - (_Sign ? 1 : 0);
	if (SpacePad < 0)
		SpacePad = 0;
	if (_Flags & FLAG_ZERO)
	{
		if (SpacePad > ZeroPad)
			ZeroPad = SpacePad;
		SpacePad = 0;
	}
	if (!(_Flags & FLAG_LEFT))
		_Out.Repeat(' ', SpacePad);
	if (_Sign)
		_Out.Put(_Sign);
	_Out.Repeat('0', ZeroPad);
	while (nDigits > 0)
		_Out.Put(Digits[--nDigits]);
	if (_Flags & FLAG_LEFT)
		_Out.Repeat(' ', SpacePad);
}

void PutString(COutput& _Out, const char* _pStr, int _Flags, int _Width, int _Precision)
{
	if (!_pStr)
		_pStr = "<NULL>";
	int Len = 0;
	// The precision limits what is read of the text, so it need not be terminated.
	while ((_Precision < 0 || Len < _Precision) && _pStr[Len] && Len < MAX_FIELD)
		Len++;
	int64 Pad = int64(_Width) - Len;
	if (!(_Flags & FLAG_LEFT))
		_Out.Repeat(' ', Pad);
	_Out.Text(_pStr, Len);
	if (_Flags & FLAG_LEFT)
		_Out.Repeat(' ', Pad);
}

// Values the fixed-point path cannot hold in 64 bits (and not-a-number): printed by
// the C library into a local array and padded like a string.
void PutLargeFloat(COutput& _Out, fp64 _Value, int _Flags, int _Width, int _Precision)
{
	char Text[400];
	const char* pSign = "";
	if (!std::signbit(_Value) || std::isnan(_Value))
		pSign = (_Flags & FLAG_PLUS) ? "+" : (_Flags & FLAG_SPACE) ? " " : "";
	snprintf(Text, sizeof(Text), "%s%.*f", pSign, _Precision, _Value);
	PutString(_Out, Text, _Flags & FLAG_LEFT, _Width, -1);
}

void PutFloat(COutput& _Out, fp64 _Value, int _Flags, int _Width, int _Precision)
{
	int Precision = (_Precision < 0) ? 6 : (_Precision > 9) ? 9 : _Precision;
	bool bNegative = _Value < 0;
	fp64 Magnitude = bNegative ? -_Value : _Value;
	if (!(Magnitude < 9223372036854775807.0))
	{
		PutLargeFloat(_Out, _Value, _Flags, _Width, Precision);
		return;
	}
	char Sign = SignOf(bNegative, _Flags);

	uint64 Scale = 1;
	for (int i = 0; i < Precision; i++)
		Scale *= 10;
	uint64 IntPart = uint64(Magnitude);
	fp64 Scaled = (Magnitude - fp64(IntPart)) * fp64(Scale);
	uint64 Fraction = uint64(Scaled);
	if (Scaled - fp64(Fraction) >= 0.5)
		Fraction++;
	if (Fraction >= Scale)
	{
		IntPart++;
		Fraction -= Scale;
	}

	char IntDigits[20];
	int nIntDigits = MakeDigits(IntDigits, IntPart, 10, g_LowerDigits);
	char FracDigits[20];
	int nFracDigits = MakeDigits(FracDigits, Fraction, 10, g_LowerDigits);

	int64 Pad = int64(_Width) - nIntDigits - Precision - (Precision > 0 ? 1 : 0) - (Sign ? 1 : 0);
	if (Pad < 0)
		Pad = 0;
	if ((_Flags & FLAG_ZERO) && Pad > 0)
	{
		if (Sign)
			_Out.Put(Sign);
		_Out.Repeat('0', Pad);
		Pad = 0;
	}
	else
	{
		if (!(_Flags & FLAG_LEFT))
		{
			_Out.Repeat(' ', Pad);
			Pad = 0;
		}
		if (Sign)
			_Out.Put(Sign);
	}
	while (nIntDigits > 0)
		_Out.Put(IntDigits[--nIntDigits]);
	if (Precision > 0)
	{
		_Out.Put('.');
		_Out.Repeat('0', int64(Precision) - nFracDigits);
		while (nFracDigits > 0)
			_Out.Put(FracDigits[--nFracDigits]);
	}
	_Out.Repeat(' ', Pad);
}

// Reads decimal digits of a width or precision, kept below MAX_FIELD.
int ReadNumber(const char*& _p)
{
	int Value = 0;
	while (*_p >= '0' && *_p <= '9')
	{
		if (Value < MAX_FIELD)
			Value = Value * 10 + (*_p - '0');
		if (Value > MAX_FIELD)
			Value = MAX_FIELD;
		_p++;
	}
	return Value;
}

int ClampField(int _Value)
{
	return (_Value > MAX_FIELD) ? MAX_FIELD : _Value;
}
} // namespace

void MRTC_vsnprintf(char* _pBuffer, unsigned _Size, const char* _pFormat, va_list _Args)
{
	if (!_pBuffer || !_Size)
		return;
	COutput Out = {_pBuffer, _Size, 0};
	const char* p = _pFormat ? _pFormat : "";
	va_list Args;
	va_copy(Args, _Args);

	while (*p && !Out.Full())
	{
		// Text.
		if (*p != '%')
		{
			Out.Put(*p++);
			continue;
		}
		p++;

		// Flags.
		int Flags = 0;
		for (;; p++)
		{
			if (*p == ' ')
				Flags |= FLAG_SPACE;
			else if (*p == '#')
				;
			else if (*p == '+')
				Flags |= FLAG_PLUS;
			else if (*p == '-')
				Flags |= FLAG_LEFT;
			else if (*p == '0')
				Flags |= FLAG_ZERO;
			else
				break;
		}

		// Width.
		int Width = 0;
		if (*p == '*')
		{
			Width = ClampField(va_arg(Args, int));
			p++;
		}
		else
			Width = ReadNumber(p);

		// Precision: unset (-1) unless digits or '*' follow the '.'.
		int Precision = -1;
		if (*p == '.')
		{
			p++;
			if (*p == '*')
			{
				Precision = ClampField(va_arg(Args, int));
				if (Precision < 0)
					Precision = -1;
				p++;
			}
			else if (*p >= '0' && *p <= '9')
				Precision = ReadNumber(p);
		}

		// Length.
		char Length = 0;
		if (*p == 'h' || *p == 'l' || *p == 'L')
			Length = *p++;

		// Conversion.
		char Conversion = *p;
		if (!Conversion)
			break;
		p++;
		switch (Conversion)
		{
		case '%':
			Out.Put('%');
			break;
		case 'c':
			Out.Put(char(va_arg(Args, int)));
			break;
		case 'd':
		case 'i':
		{
			int64 Value;
			if (Length == 'l')
				Value = va_arg(Args, int64);
			else if (Length == 'h')
				Value = int16(va_arg(Args, int));
			else
				Value = va_arg(Args, int);
			bool bNegative = Value < 0;
			uint64 Magnitude = bNegative ? 0 - uint64(Value) : uint64(Value);
			PutInteger(Out, Magnitude, SignOf(bNegative, Flags), 10, g_LowerDigits, Flags, Width, Precision);
			break;
		}
		case 'u':
		case 'o':
		case 'x':
		case 'X':
		{
			uint64 Value;
			if (Length == 'l')
				Value = va_arg(Args, uint64);
			else if (Length == 'h')
				Value = uint16(va_arg(Args, unsigned));
			else
				Value = va_arg(Args, unsigned);
			unsigned Base = (Conversion == 'u') ? 10 : (Conversion == 'o') ? 8 : 16;
			PutInteger(Out, Value, 0, Base, (Conversion == 'X') ? g_UpperDigits : g_LowerDigits, Flags, Width,
				Precision);
			break;
		}
		case 'p':
		{
			uint64 Value = uint64(umint(va_arg(Args, void*)));
			PutInteger(Out, Value, 0, 16, g_LowerDigits, Flags, Width, Precision);
			break;
		}
		case 's':
			PutString(Out, va_arg(Args, const char*), Flags, Width, Precision);
			break;
		case 'n':
			if (Length == 'h')
			{
				int16* pOut = va_arg(Args, int16*);
				if (pOut)
					*pOut = int16(Out.m_Pos);
			}
			else if (Length == 'l')
			{
				int64* pOut = va_arg(Args, int64*);
				if (pOut)
					*pOut = int64(Out.m_Pos);
			}
			else
			{
				int* pOut = va_arg(Args, int*);
				if (pOut)
					*pOut = int(Out.m_Pos);
			}
			break;
		case 'f':
			PutFloat(Out, va_arg(Args, double), Flags, Width, Precision);
			break;
		case 'e':
		case 'E':
		case 'g':
		case 'G':
			(void)va_arg(Args, double);
			break;
		case 'w':
			// Skips the format character that follows.
			if (*p)
				p++;
			break;
		default:
			break;
		}
	}
	va_end(Args);

	_pBuffer[(Out.m_Pos >= _Size) ? _Size - 1 : Out.m_Pos] = 0;
}

int MRTC_snprintfV(char* _pBuffer, int _Size, const char* _pFormat, va_list _Args)
{
	if (!_pBuffer || _Size <= 0)
		return 0;
	_pBuffer[0] = 0;
	MRTC_vsnprintf(_pBuffer, unsigned(_Size), _pFormat, _Args);
	return MRTC_StrLen(_pBuffer);
}

int MRTC_snprintf(char* _pBuffer, int _Size, const char* _pFormat, ...)
{
	va_list Args;
	va_start(Args, _pFormat);
	int Len = MRTC_snprintfV(_pBuffer, _Size, _pFormat, Args);
	va_end(Args);
	return Len;
}

CStr MRTC_FloatToStr(fp64 _Value, unsigned _nDecimals)
{
	static const char* const s_lFormats[7] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.4f", "%.5f", "%.6f"};
	// Room for the largest double in fixed-point form (309 digits and the decimals).
	char Buffer[400];
	MRTC_snprintf(Buffer, sizeof(Buffer), (_nDecimals <= 6) ? s_lFormats[_nDecimals] : "%f", _Value);
	if (strchr(Buffer, '.'))
	{
		int Len = MRTC_StrLen(Buffer);
		while (Len > 0 && Buffer[Len - 1] == '0')
			Len--;
		if (Len > 0 && Buffer[Len - 1] == '.')
			Len--;
		Buffer[Len] = 0;
	}
	CStr Result;
	Result.Capture(Buffer);
	return Result;
}

// ---------------------------------------------------------------------------------
// 16-bit formatter
// ---------------------------------------------------------------------------------
namespace
{
struct CWideOutput
{
	wchar* m_pBuffer;
	int m_Size;
	int m_Pos;

	void Put(wchar _c)
	{
		if (m_Pos < m_Size)
			m_pBuffer[m_Pos++] = _c;
	}
	bool Full() const { return m_Pos >= m_Size; }
};

bool IsSpecChar(wchar _c)
{
	return _c == ' ' || _c == '#' || _c == '+' || _c == '-' || _c == '.' || (_c >= '0' && _c <= '9') || _c == 'l';
}

bool IsWideConversion(wchar _c)
{
	switch (_c)
	{
	case 'c': case 'd': case 'e': case 'f': case 'g': case 'i': case 'n': case 'o':
	case 'p': case 's': case 'u': case 'x': case 'C': case 'E': case 'G': case 'S': case 'X':
		return true;
	default:
		return false;
	}
}
} // namespace

int MRTC_vsnwprintf(wchar* _pBuffer, int _Size, const wchar* _pFormat, va_list _Args)
{
	if (!_pBuffer || _Size <= 0)
		return 0;
	if (!_pFormat)
	{
		_pBuffer[0] = 0;
		return 0;
	}

	// Scratch for one narrowed conversion: _Size bytes from the memory manager, or a
	// local array when that is enough or no memory is to be had.
	char Local[256];
	char* pScratch = Local;
	int ScratchSize = int(sizeof(Local));
	if (_Size > ScratchSize)
	{
		char* pMem = static_cast<char*>(MRTC_GetMemoryManager()->Alloc(umint(_Size)));
		if (pMem)
		{
			pScratch = pMem;
			ScratchSize = _Size;
		}
	}

	// One character is kept for the terminator, so the text always ends inside the
	// buffer, as with snprintf.
	CWideOutput Out = {_pBuffer, _Size - 1, 0};
	va_list Args;
	va_copy(Args, _Args);
	const wchar* p = _pFormat;
	while (*p && !Out.Full())
	{
		if (*p != '%')
		{
			Out.Put(*p++);
			continue;
		}
		p++;
		// The directive: the characters between '%' and the conversion.
		char Spec[32];
		int nSpec = 0;
		while (IsSpecChar(*p))
		{
			if (nSpec < 30)
				Spec[1 + nSpec] = char(*p);
			nSpec++;
			p++;
		}
		wchar Conversion = *p;
		if (!Conversion)
			break;
		p++;
		if (!IsWideConversion(Conversion) || nSpec > 20)
		{
			// Not a conversion: the character after the directive is text.
			Out.Put(Conversion);
			continue;
		}
		bool bLong = false;
		for (int i = 0; i < nSpec; i++)
			if (Spec[1 + i] == 'l')
				bLong = true;
		Spec[0] = '%';
		Spec[1 + nSpec] = char(Conversion);
		Spec[2 + nSpec] = 0;

		int nNarrow = -1;
		switch (Conversion)
		{
		case 's':
		{
			const wchar* pText = va_arg(Args, const wchar*);
			if (!pText)
				pText = u"<NULL>";
			for (; *pText && !Out.Full(); pText++)
				Out.Put(*pText);
			break;
		}
		case 'S':
		{
			const char* pText = va_arg(Args, const char*);
			if (!pText)
				pText = "<NULL>";
			for (; *pText && !Out.Full(); pText++)
				Out.Put(wchar(uint8(*pText)));
			break;
		}
		case 'c':
		case 'C':
			Out.Put(wchar(va_arg(Args, int)));
			break;
		case 'n':
		{
			int* pOut = va_arg(Args, int*);
			if (pOut)
				*pOut = Out.m_Pos;
			break;
		}
		case 'e':
		case 'f':
		case 'g':
		case 'E':
		case 'G':
			nNarrow = snprintf(pScratch, umint(ScratchSize), Spec, va_arg(Args, double));
			break;
		case 'p':
			nNarrow = snprintf(pScratch, umint(ScratchSize), Spec, va_arg(Args, void*));
			break;
		case 'd':
		case 'i':
			if (bLong)
				nNarrow = snprintf(pScratch, umint(ScratchSize), Spec, va_arg(Args, int64));
			else
				nNarrow = snprintf(pScratch, umint(ScratchSize), Spec, va_arg(Args, int));
			break;
		default: // o u x X
			if (bLong)
				nNarrow = snprintf(pScratch, umint(ScratchSize), Spec, va_arg(Args, uint64));
			else
				nNarrow = snprintf(pScratch, umint(ScratchSize), Spec, va_arg(Args, unsigned));
			break;
		}
		if (nNarrow > 0)
		{
			int n = (nNarrow < ScratchSize) ? nNarrow : ScratchSize - 1;
			for (int i = 0; i < n && !Out.Full(); i++)
				Out.Put(wchar(uint8(pScratch[i])));
		}
	}
	va_end(Args);

	if (pScratch != Local)
		MRTC_GetMemoryManager()->Free(pScratch);
	_pBuffer[Out.m_Pos] = 0;
	return Out.m_Pos;
}

int MRTC_snwprintf(wchar* _pBuffer, int _Size, const wchar* _pFormat, ...)
{
	va_list Args;
	va_start(Args, _pFormat);
	int n = MRTC_vsnwprintf(_pBuffer, _Size, _pFormat, Args);
	va_end(Args);
	return n;
}
