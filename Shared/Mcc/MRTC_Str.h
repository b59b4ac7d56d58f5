// Strings of the runtime: the string interface CStrBase, the shared dynamic string
// CStr with its reference-counted text block CStrData, the fixed-capacity strings
// CFStrBase / TFStr<N>, the text functions on plain arrays, the runtime's own
// printf-style formatter and the Shift-JIS helpers.
//
// Text is 8-bit (bytes, shown as Latin-1) or 16-bit (wchar). Text that comes from
// outside the program is never passed as a format: copy it with Capture.
#ifndef MRTC_STR_H
#define MRTC_STR_H

#include "Mrtc.h"
#include "MRTC_ByteOrder.h"

#include <cstdarg>

class CStr;
class CStrData;
template <int N>
class TFStr;

// ---------------------------------------------------------------------------------
// Text functions on plain zero-terminated arrays. Format codes: 0 = 8-bit, 1 = 16-bit.
// 8-bit characters are values 0-255; a 16-bit character of 256 or more has no case
// and belongs to no character class.
// ---------------------------------------------------------------------------------

// Length in characters; 0 for null.
int MRTC_StrLen(const char* _pStr);
int MRTC_WStrLen(const wchar* _pStr);

// Copies a zero-terminated text, terminator included, from one width to the other.
// A 16-bit character of 256 or more becomes '?' in 8-bit output. The destination
// may overlap the source when it lies before it. Neither pointer may be null.
void MRTC_ConvertCopy(void* _pDst, int _DstFormat, const void* _pSrc, int _SrcFormat);
// The same for exactly _n characters, without a terminator.
void MRTC_ConvertCopyN(void* _pDst, int _DstFormat, const void* _pSrc, int _SrcFormat, int _n);

// Case folding: to upper, a-z and 0xE0-0xFE go down by 32 (0xFF stays); to lower,
// A-Z and 0xC0-0xDE go up by 32.
int MRTC_CharToUpper(int _c);
int MRTC_CharToLower(int _c);
wchar MRTC_WCharToUpper(wchar _c);
wchar MRTC_WCharToLower(wchar _c);
// White space: 8, 9, 10, 13 and 32.
bool MRTC_IsWhiteSpace(int _c);
bool MRTC_IsWhiteSpaceW(wchar _c);

// Case-insensitive compares (both sides folded to upper case), -1/0/1; a text that
// ends first is smaller. The plain forms need non-null texts; the Null forms accept
// null (two nulls are equal, null is smaller than any text).
int MRTC_StrCompareNoCase(const char* _pA, const char* _pB);
int MRTC_WStrCompareNoCase(const wchar* _pA, const wchar* _pB);
int MRTC_StrCompareNoCaseNull(const char* _pA, const char* _pB);
int MRTC_WStrCompareNoCaseNull(const wchar* _pA, const wchar* _pB);
// Case-sensitive compare of two non-null 16-bit texts, -1/0/1.
int MRTC_WStrCompare(const wchar* _pA, const wchar* _pB);
// Compares at most _n characters, -1/0/1.
int MRTC_WStrNCmp(const wchar* _pA, const wchar* _pB, int _n);
// First case-insensitive occurrence of _pPattern in _pText, or null. An empty pattern
// matches at the start of a non-empty text; an empty or null text has no match.
const wchar* MRTC_WStrStr(const wchar* _pText, const wchar* _pPattern);
// Copies a 16-bit text with its terminator; _pDst must hold MRTC_WStrLen(_pSrc) + 1.
wchar* MRTC_WStrCpy(wchar* _pDst, const wchar* _pSrc);
// In-place case change of a zero-terminated text (null is accepted). 8-bit upper
// casing is the C library's in the "C" locale (a-z only); the others use the folding.
char* MRTC_StrUpr(char* _pStr);
char* MRTC_StrLwr(char* _pStr);
wchar* MRTC_WStrUpr(wchar* _pStr);
wchar* MRTC_WStrLwr(wchar* _pStr);

// First position at or after _Pos that holds neither a digit nor '.' and follows at
// least one digit; _Len when there is none. The text must hold _Len characters.
int MRTC_SkipNumber(const char* _pStr, int _Pos, int _Len);
int MRTC_SkipNumber(const wchar* _pStr, int _Pos, int _Len);
// First position at or after _Pos holding '-', '.' or a digit; _Len when none.
int MRTC_FindNumberStart(const char* _pStr, int _Pos, int _Len);
int MRTC_FindNumberStart(const wchar* _pStr, int _Pos, int _Len);

// Integer from the front of a text. 8-bit: the C library's unsigned base-0 rules
// (white space, sign, 0x / 0 prefixes), 0 when the value leaves the 32-bit range.
// 16-bit: decimal digits only, modulo 2^32. *_pOut (may be null) gets the value; the
// result is the number of characters consumed (0 when none; null text gives 0).
int MRTC_StrToInt(const char* _pStr, int* _pOut);
int MRTC_StrToInt(const wchar* _pStr, int* _pOut);
int MRTC_StrToInt(const void* _pStr, int _Format, int* _pOut);

// ---------------------------------------------------------------------------------
// Formatter. Conversions: % c d i u o x X p s n f (e E g G consume a double and print
// nothing); flags " #+-0", width and precision (digits or *), lengths h (16-bit),
// l (64-bit) and L (no effect). Never writes past the buffer; allocates nothing.
// ---------------------------------------------------------------------------------

// Formats into _pBuffer; at most _Size - 1 characters, always terminated. A null
// buffer or a size of 0 writes nothing; a null format gives the empty text.
void MRTC_vsnprintf(char* _pBuffer, unsigned _Size, const char* _pFormat, va_list _Args);
// Sets _pBuffer[0] to 0, formats and returns the length of the result.
int MRTC_snprintf(char* _pBuffer, int _Size, const char* _pFormat, ...);
// The same with an argument list.
int MRTC_snprintfV(char* _pBuffer, int _Size, const char* _pFormat, va_list _Args);
// 16-bit formatter: _Size is in characters. Conversions are formatted one at a time
// by the C library's 8-bit formatter and widened; "%s" takes 16-bit text, "%S" 8-bit
// text, "%c" / "%C" a 16-bit character, "%n" an int*. At most _Size - 1 characters are
// written and the text is always terminated inside the buffer (nothing is written
// when _Size is 0); returns the number of characters written, the terminator not
// counted.
int MRTC_vsnwprintf(wchar* _pBuffer, int _Size, const wchar* _pFormat, va_list _Args);
int MRTC_snwprintf(wchar* _pBuffer, int _Size, const wchar* _pFormat, ...);
// "%.<decimals>f" (decimals 0-6, else "%f"), then trailing zeros and a trailing '.'
// dropped: 2.5 with 3 decimals gives "2.5", 100.0 with 0 gives "100".
CStr MRTC_FloatToStr(fp64 _Value, unsigned _nDecimals);

// Shift-JIS full-width code of a printable ASCII character; any other character
// prints "Bad ASCII code 0x%x\n" on standard output and gives 0.
int MRTC_AsciiToSJIS(char _c);
// Converts at most _Count - 1 characters of _pStr to full-width codes, each stored
// high byte first in memory, and terminates. _pOut must hold _Count characters;
// a null text or _Count <= 1 gives an empty result (nothing is written for _Count <= 0).
void MRTC_StrToSJIS(const char* _pStr, wchar* _pOut, int _Count);

// ---------------------------------------------------------------------------------
// CStrBase: the interface of every string. Operations that return a string return a
// new CStr in this string's width and leave this string unchanged, except the
// in-place ones (MakeUpperCase, MakeLowerCase, Trim) and the splitting operations.
// ---------------------------------------------------------------------------------
class CStrBase : public CObj
{
public:
	// Character at _Pos as an 8-bit value (low 8 bits of a 16-bit character).
	virtual char GetChar(int _Pos) const = 0;
	// 8-bit text, or null when the string holds none.
	virtual const char* StrData() const = 0;
	virtual char* StrData() = 0;
	// As StrData; the base raises "Invalid call." ("GetStr").
	virtual const char* GetStr() const;
	virtual char* GetStr();
	// 8-bit text, never null for CStr; the base raises "Invalid call." ("Str").
	virtual const char* Str() const;
	// 16-bit text, or null when the string holds none.
	virtual const wchar* StrDataW() const = 0;
	virtual wchar* StrDataW() = 0;
	// As StrDataW; the base raises "Invalid call." ("GetStrW").
	virtual const wchar* GetStrW() const;
	virtual wchar* GetStrW();
	// 16-bit text; the base raises "Invalid call." ("StrW").
	virtual const wchar* StrW() const;
	// Address of character _i (1 or 2 bytes each); null when empty; not range-tested.
	virtual const void* StrAt(int _i) const = 0;
	virtual void* StrAt(int _i) = 0;
	// 1 when IsUnicode, else 0.
	virtual int GetFormat() const;
	virtual bool IsAnsi() const;
	virtual bool IsUnicode() const;
	// True when 8-bit or when every 16-bit character is at most 255.
	virtual bool IsPureAnsi() const;
	virtual void Clear() = 0;
	// The text as an integer (see MRTC_StrToInt); 0 when empty or out of range.
	virtual int Val_int() const;
	// The whole text through strtod; 0 when empty or on a range error.
	virtual fp64 Val_fp8() const;
	// Number of characters.
	virtual int Len() const = 0;
	// Replaces the contents with _Len 8-bit characters of _pStr (which may lie inside
	// this string's own text).
	virtual void Capture(const char* _pStr, int _Len) = 0;
	// The same with the text's length; null clears.
	virtual void Capture(const char* _pStr) = 0;
	// Replaces the contents with formatted text (at most 4094 characters, and at most
	// the capacity of a fixed string); a null format gives the empty string.
	virtual void CaptureFormatted(const char* _pFormat, ...) = 0;
	// Gives the string text of its own before it is changed in place.
	virtual void MakeUnique() = 0;

	// ----- numbers -----
	// strtod of _pStr into *_pOut (0 on a range error or null text); returns the
	// number of characters consumed (0 when none). _pOut must not be null.
	static int Val_fp8(const char* _pStr, fp64* _pOut);
	static int Val_fp8(const wchar* _pStr, fp64* _pOut);
	// Dispatches on the format code 0 / 1; any other code gives 0.
	static int Val_fp8(const void* _pStr, int _Format, fp64* _pOut);

	// ----- comparison: -1, 0 or 1 -----
	// Case-sensitive; null counts as empty; characters compare as unsigned values.
	static int Compare(const CStrBase& _a, const char* _b);
	static int Compare(const CStrBase& _a, const wchar* _b);
	static int Compare(const CStrBase& _a, const CStrBase& _b);
	// Case-insensitive; an 8-bit side compared with a 16-bit side may be at most 1023
	// characters long ("Max compare length is 1023.").
	static int CompareNoCase(const CStrBase& _a, const char* _b);
	static int CompareNoCase(const CStrBase& _a, const wchar* _b);
	static int CompareNoCase(const CStrBase& _a, const CStrBase& _b);
	int Compare(const char* _b) const { return Compare(*this, _b); }
	int Compare(const wchar* _b) const { return Compare(*this, _b); }
	int Compare(const CStrBase& _b) const { return Compare(*this, _b); }
	int CompareNoCase(const char* _b) const { return CompareNoCase(*this, _b); }
	int CompareNoCase(const wchar* _b) const { return CompareNoCase(*this, _b); }
	int CompareNoCase(const CStrBase& _b) const { return CompareNoCase(*this, _b); }

	// ----- searching (a null pattern or set gives -1) -----
	// Index of the first occurrence; 8-bit text is searched case-sensitively, 16-bit
	// text case-insensitively (pattern at most 1023 characters).
	int Find(const char* _pPattern) const;
	int FindReverse(const char* _pPattern) const;
	// Occurrences, overlapping ones included; -1 for a null pattern or empty string.
	int GetNumMatches(const char* _pPattern) const;
	int FindOneOf(const char* _pSet) const;
	int CountChar(char _ch) const;

	// ----- substrings (ranges are clamped to the text) -----
	CStr SubStr(int _Pos, int _Count) const;
	CStr Mid(int _Pos, int _Count) const;
	CStr SubStrFrom(int _Pos) const;
	CStr Left(int _n) const;
	CStr LeftTo(int _Pos) const;
	CStr Right(int _n) const;
	CStr DelLeft(int _n) const;
	CStr Del(int _Pos, int _Count) const;
	CStr DelTo(int _Pos) const;
	CStr DelFrom(int _Pos) const;
	CStr DelRight(int _n) const;
	CStr Insert(int _Pos, const CStrBase& _Text) const;

	// ----- case and white space -----
	void MakeUpperCase(); // in place
	void MakeLowerCase(); // in place
	void Trim();          // in place: leading and trailing white space removed
	CStr LTrim() const;
	CStr RTrim() const;

	// ----- paths (separators '/' and '\') -----
	CStr GetFilenameExtension() const;
	CStr GetFilename() const;
	CStr GetFilenameNoExt() const;
	CStr GetPath() const;
	CStr GetDevice() const;
	CStr CollapsePath() const;

	// ----- splitting: return the part taken off the front and keep the rest -----
	// A null or empty separator counts as not found: the whole text is returned and
	// the string cleared.
	CStr GetStrSep(const char* _pSep);
	CStr GetStrSep(const CStrBase& _Sep);
	CStr GetStrMSep(const char* _pSet);
	// Text between the first and second occurrence of _pDelim; when there is no
	// second occurrence the result is empty and the string unchanged.
	CStr GetBounded(const char* _pDelim);
	int GetIntSep(const char* _pSep);
	int GetIntMSep(const char* _pSet);
	fp64 GetFloatSep(const char* _pSep);
	fp64 GetFloatMSep(const char* _pSet);
	// The text before the first occurrence of the separator, removed together with the
	// separator from the string; without the separator (or with a null or empty one) the
	// whole text, leaving the string empty. The same split as GetStrSep.
	CStr SplitFirst(const char* _pSep);
	CStr SplitFirst(const CStrBase& _Sep);

	// ----- flag and enumeration names (_ppNames ends with a null entry) -----
	// 8-bit strings only ("Unicode is not supported.").
	int TranslateInt(const char** _ppNames) const;
	int TranslateFlags(const char** _ppNames) const;
	// Sets the string to the names of the set bits joined by '+', unnamed bits as hex.
	void FlagsToStr(int _Flags, const char** _ppNames);
	// Sets the string to _ppNames[_Value], or to the decimal number.
	void IntToName(int _Value, const char** _ppNames);
};

// ---------------------------------------------------------------------------------
// CStrData: the shared text block: a 32-bit header word followed by the characters
// and a zero character.
// ---------------------------------------------------------------------------------
class CStrData
{
public:
	enum : uint32
	{
		FLAG_UNICODE = 0x80000000,   // 16-bit characters
		FLAG_SHAREABLE = 0x40000000, // allocated by the memory manager; may be shared
		FLAG_NOTEXT = 0x20000000,    // holds no text
		COUNT_MASK = 0x1fffffff,
	};

	uint32 m_Header;

	// Makes a shareable block for _n characters (terminator included) with count 0
	// and an empty text. _n <= 0 gives null. Raises "Out of memory." from
	// "CStrData::Create" (with _pSource as source) when the block cannot be had.
	static CStrData* Create(int _n, int _Format, const CObj* _pSource = nullptr);
	// The machine header of a block whose header is stored as a 16-bit word: bits 0-12
	// count, bits 13-15 give bits 29-31. Memory in such a block is never owned by the
	// memory manager, so the shareable bit is always cleared.
	static uint32 HeaderFromStored(uint16 _Stored);
	// Whether a block of capacity _Capacity may be rewritten with _n characters
	// (terminator included): n <= c and c - n < 4 (8-bit) or < 2 (16-bit).
	static bool CanReuse(int _Capacity, int _n, int _Format);

	int MRTC_AddRef()
	{
		m_Header = (m_Header & ~uint32(COUNT_MASK)) | ((m_Header + 1) & COUNT_MASK);
		return int(m_Header & COUNT_MASK);
	}
	int MRTC_DelRef()
	{
		m_Header = (m_Header & ~uint32(COUNT_MASK)) | ((m_Header - 1) & COUNT_MASK);
		return int(m_Header & COUNT_MASK);
	}
	int MRTC_ReferenceCount() const { return int(m_Header & COUNT_MASK); }
	// Drops one reference and frees a shareable block when none is left (a foreign
	// block is left to its owner).
	void Release();

	bool IsUnicode() const { return (m_Header & FLAG_UNICODE) != 0; }
	bool IsShareable() const { return (m_Header & FLAG_SHAREABLE) != 0; }
	bool HasText() const { return (m_Header & FLAG_NOTEXT) == 0; }
	int GetFormat() const { return IsUnicode() ? 1 : 0; }

	// Raw character area (whatever the flags say).
	void* Data() { return this + 1; }
	const void* Data() const { return this + 1; }
	// Text of the asked width, or null when the block holds none or the other width.
	char* Str() { return (m_Header & (FLAG_UNICODE | FLAG_NOTEXT)) ? nullptr : static_cast<char*>(Data()); }
	const char* Str() const { return const_cast<CStrData*>(this)->Str(); }
	wchar* StrW()
	{
		return ((m_Header & (FLAG_UNICODE | FLAG_NOTEXT)) == FLAG_UNICODE) ? static_cast<wchar*>(Data()) : nullptr;
	}
	const wchar* StrW() const { return const_cast<CStrData*>(this)->StrW(); }
	// Characters of text (0 for a block without text).
	int Len() const;
	// Capacity in characters, terminator included.
	int GetCapacity() const;
};

// ---------------------------------------------------------------------------------
// CStr: dynamic string sharing one reference-counted block between its copies. A
// null block is the empty string. A CStr and its copies belong to one thread; hand a
// string to another thread as a copy of its text (Capture or Assign).
// ---------------------------------------------------------------------------------
class CStr : public CStrBase
{
	CStrData* m_pStr;

	friend class CStrDataHolder;
	// Block of _n characters of _Format for writing: this string's own block when the
	// reuse rule allows, else a new one; returned with one extra (holder) reference.
	CStrData* TakeBlockForWriting(int _n, int _Format);
	// Points this string at _pBlock (new reference first, then the old one released).
	void SwitchTo(CStrData* _pBlock);
	// Stored-form reading, split so the file template stays small.
	CStrData* ReadBegin(uint32 _Len, int _Format);
	void ReadEnd(CStrData* _pBlock, uint32 _Len);
	void ReadAbort(CStrData* _pBlock);
	CStr ConvertedCopy(int _Format) const;
	// Raises "Stored string is longer than the data that holds it." from "CStr::Read".
	[[noreturn]] void ReadRefuseLength() const;
	static umint ReadBytes(uint32 _Len, int _Format)
	{
		return umint((uint64(_Len) + 3) & ~uint64(3)) * (_Format ? 2 : 1);
	}

public:
	// Empty string.
	CStr() : m_pStr(nullptr) {}
	// A text alone is taken as text, never as a format, so outside text that reaches a
	// CStr (also through a const CStr& parameter) cannot run the formatter.
	CStr(const char* _pText) : m_pStr(nullptr) { Capture(_pText); }
	CStr(const wchar* _pText) : m_pStr(nullptr) { Capture(_pText); }
	// Formatted text (at most 4094 characters) when arguments follow the format; a null
	// format gives the empty string. The format is always the program's own text.
	CStr(const char* _pFormat, auto _Arg, auto... _Args) : m_pStr(nullptr) { CaptureFormatted(_pFormat, _Arg, _Args...); }
	// 16-bit formatted text (at most 4095 characters); a null format gives empty.
	CStr(const wchar* _pFormat, auto _Arg, auto... _Args) : m_pStr(nullptr) { CaptureFormattedW(_pFormat, _Arg, _Args...); }
	CStr(char _ch);
	CStr(wchar _ch);
	// _Count copies of the character; empty when _Count <= 0.
	CStr(char _ch, int _Count);
	CStr(wchar _ch, int _Count);
	// Shares the source's block when it is empty or shareable, else copies the text.
	CStr(const CStr& _Str);
	// Takes the source's block, unless another memory owns it (a block without the
	// shareable bit, such as a parsed scene's value): then the text is copied, so the
	// new string never depends on that memory staying alive.
	CStr(CStr&& _Str) noexcept : m_pStr(nullptr)
	{
		if (!_Str.m_pStr || _Str.m_pStr->IsShareable())
		{
			m_pStr = _Str.m_pStr;
			_Str.m_pStr = nullptr;
		}
		else
			Assign(_Str);
	}
	// Copies the text of any string; never shares.
	CStr(const CStrBase& _Str);
	// Adopts a block (count + 1). A block without the shareable bit stays owned by its
	// memory's owner and must outlive every string that holds it. Null gives empty.
	explicit CStr(CStrData* _pData);
	~CStr();

	CStr& operator=(const CStr& _Str);
	CStr& operator=(CStr&& _Str) noexcept;
	// Capture of the text (copied as text, never formatted).
	CStr& operator=(const char* _pStr);
	CStr& operator=(const wchar* _pStr);
	// Copies the text of any string by value; never shares.
	void Assign(const CStrBase& _Str);

	// ----- the interface -----
	char GetChar(int _Pos) const override;
	const char* StrData() const override { return m_pStr ? m_pStr->Str() : nullptr; }
	char* StrData() override { return m_pStr ? m_pStr->Str() : nullptr; }
	const char* GetStr() const override { return StrData(); }
	char* GetStr() override { return StrData(); }
	const char* Str() const override;
	const wchar* StrDataW() const override { return m_pStr ? m_pStr->StrW() : nullptr; }
	wchar* StrDataW() override { return m_pStr ? m_pStr->StrW() : nullptr; }
	const wchar* GetStrW() const override { return StrDataW(); }
	wchar* GetStrW() override { return StrDataW(); }
	const wchar* StrW() const override;
	const void* StrAt(int _i) const override;
	void* StrAt(int _i) override;
	bool IsAnsi() const override;
	bool IsUnicode() const override;
	bool IsPureAnsi() const override;
	// True when the text is 8-bit, empty, or every 16-bit character is at most 255
	// (the text can be made 8-bit without loss; the same test as IsPureAnsi).
	bool FitsAnsi() const { return IsPureAnsi(); }
	void Clear() override;
	int Len() const override;
	// _Len < 0 counts as 0. A null text with _Len > 0 raises "NULL pointer but non-zero
	// length" ("Capture") and leaves the string unchanged.
	void Capture(const char* _pStr, int _Len) override;
	void Capture(const char* _pStr) override;
	void CaptureFormatted(const char* _pFormat, ...) override;
	void MakeUnique() override;

	// ----- CStr's own -----
	// Stores the low 8 or 16 bits of _ch at _Pos (0 to Len - 1; otherwise nothing).
	void SetChar(int _Pos, int _ch);
	// 8-bit copy (16-bit characters of 256 or more become '?') / 16-bit copy.
	CStr Ansi() const;
	CStr Unicode() const;
	// Capture by format code (0: 8-bit, 1: 16-bit; any other does nothing).
	void Capture(const void* _pStr, int _Len, int _Format);
	void Capture(const wchar* _pStr, int _Len);
	void Capture(const wchar* _pStr);
	// 16-bit formatted text (at most 4095 characters).
	void CaptureFormattedW(const wchar* _pFormat, ...);

	CStr UpperCase() const;
	CStr LowerCase() const;

	// Appends; the result is 16-bit when either non-empty side is. Always a new block.
	CStr& operator+=(const CStr& _Str);
	// Appends 8-bit text (copied as text; null counts as empty).
	CStr& operator+=(const char* _pStr);

	// The block (null when empty); for code that inspects sharing.
	CStrData* GetStrData() const { return m_pStr; }

	// Stored form: 32-bit little-endian length word (bit 31 = 16-bit text), the
	// characters (16-bit ones little-endian), then 0x20 padding to a whole number of
	// 4-character groups. TFile needs Write(const void*, mint) and Read(void*, mint),
	// which raise on failure.
	template <class TFile>
	void Write(TFile* _pFile) const
	{
		int Len = this->Len();
		int Format = (Len > 0 && m_pStr->IsUnicode()) ? 1 : 0;
		uint8 Buffer[256];
		MRTC_StoreLE32(Buffer, uint32(Len) | (Format ? 0x80000000u : 0u));
		_pFile->Write(Buffer, 4);
		if (Len <= 0)
			return;
		if (Format == 0)
			_pFile->Write(m_pStr->Str(), Len);
		else
		{
			const wchar* pText = m_pStr->StrW();
			for (int i = 0; i < Len;)
			{
				int n = (Len - i < 128) ? Len - i : 128;
				for (int j = 0; j < n; j++)
				{
					Buffer[j * 2] = uint8(pText[i + j]);
					Buffer[j * 2 + 1] = uint8(pText[i + j] >> 8);
				}
				_pFile->Write(Buffer, mint(n) * 2);
				i += n;
			}
		}
		int nPad = (Len & 3) ? 4 - (Len & 3) : 0;
		if (nPad)
		{
			static const uint8 s_Pad[8] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
			_pFile->Write(s_Pad, mint(nPad) * (Format ? 2 : 1));
		}
	}

	// Reads the stored form. A length 0 clears (whatever bit 31 says); a length whose
	// block cannot be allocated raises "Out of memory." ("CStrData::Create"); the
	// file's read errors propagate (the string is then left empty or unchanged).
	template <class TFile>
	void Read(TFile* _pFile)
	{
		uint8 Header[4];
		_pFile->Read(Header, 4);
		uint32 Word = MRTC_LoadLE32(Header);
		uint32 Len = Word & 0x7fffffff;
		if (!Len)
		{
			Clear();
			return;
		}
		int Format = (Word & 0x80000000) ? 1 : 0;
		// A file that knows how much it still holds refuses a length it cannot hold
		// before anything is allocated for it.
		if constexpr (requires { _pFile->RemainingBytes(); })
		{
			if (uint64(ReadBytes(Len, Format)) > uint64(_pFile->RemainingBytes()))
				ReadRefuseLength();
		}
		CStrData* pBlock = ReadBegin(Len, Format);
		try
		{
			_pFile->Read(pBlock->Data(), mint(ReadBytes(Len, Format)));
		}
		catch (...)
		{
			ReadAbort(pBlock);
			throw;
		}
		ReadEnd(pBlock, Len);
	}
};

// New string with both texts (empty when both are empty).
CStr operator+(const CStrBase& _a, const CStrBase& _b);
// The same with 8-bit text copied as text (null counts as empty).
CStr operator+(const CStrBase& _a, const char* _b);
CStr operator+(const char* _a, const CStrBase& _b);

// Comparisons through CStrBase::Compare (case-sensitive).
bool operator==(const CStr& _a, const char* _b);
bool operator!=(const CStr& _a, const char* _b);
bool operator==(const CStr& _a, const CStr& _b);
bool operator!=(const CStr& _a, const CStr& _b);
bool operator==(const CStrBase& _a, const char* _b);
bool operator!=(const CStrBase& _a, const char* _b);
bool operator==(const CStrBase& _a, const CStrBase& _b);
bool operator!=(const CStrBase& _a, const CStrBase& _b);
// Mixed forms, so that a CStr compared with a fixed string needs no conversion.
bool operator==(const CStr& _a, const CStrBase& _b);
bool operator!=(const CStr& _a, const CStrBase& _b);
bool operator==(const CStrBase& _a, const CStr& _b);
bool operator!=(const CStrBase& _a, const CStr& _b);
inline bool operator<(const CStrBase& _a, const CStrBase& _b) { return CStrBase::Compare(_a, _b) < 0; }
inline bool operator>(const CStrBase& _a, const CStrBase& _b) { return CStrBase::Compare(_a, _b) > 0; }
inline bool operator<=(const CStrBase& _a, const CStrBase& _b) { return CStrBase::Compare(_a, _b) <= 0; }
inline bool operator>=(const CStrBase& _a, const CStrBase& _b) { return CStrBase::Compare(_a, _b) >= 0; }
inline bool operator<(const CStrBase& _a, const char* _b) { return CStrBase::Compare(_a, _b) < 0; }
inline bool operator>(const CStrBase& _a, const char* _b) { return CStrBase::Compare(_a, _b) > 0; }
inline bool operator<=(const CStrBase& _a, const char* _b) { return CStrBase::Compare(_a, _b) <= 0; }
inline bool operator>=(const CStrBase& _a, const char* _b) { return CStrBase::Compare(_a, _b) >= 0; }

// ---------------------------------------------------------------------------------
// CFStrBase: 8-bit text kept inside the object in an array of GetCapacity()
// characters (terminator included). Nothing allocates; text that does not fit is cut
// at GetCapacity() - 1 characters.
// ---------------------------------------------------------------------------------
class CFStrBase : public CStrBase
{
	// Stored-form helpers of Read: raise the 16-bit and length errors.
	void ReadCheckHeader(uint32 _Word);

public:
	// The array element at _Pos (also past the text's end); 0 outside the array.
	char GetChar(int _Pos) const override;
	void Clear() override;
	int Len() const override;
	// Copies min(_Len, capacity - 1) characters (overlap allowed; a negative length or
	// a null text gives the empty string).
	void Capture(const char* _pStr, int _Len) override;
	void Capture(const char* _pStr) override;
	void CaptureFormatted(const char* _pFormat, ...) override;
	void MakeUnique() override {}
	// Size of the character array.
	virtual int GetCapacity() const = 0;

	// Appends 8-bit text (null counts as empty), cut at the capacity.
	CFStrBase& operator+=(const char* _pStr);
	// Copies the clamped substring into _pDst and terminates it; nothing is written
	// when the clamped count is 0. _pDst must hold count + 1 characters.
	void CopySubStr(int _Pos, int _Count, char* _pDst) const;
	// Takes off the text before the first character of _pSet and that character; with
	// no separator the whole text is returned and the string cleared.
	TFStr<252> GetStrMSep(const char* _pSet);

	// 8-bit stored form (see CStr::Write).
	template <class TFile>
	void Write(TFile* _pFile) const
	{
		int Len = this->Len();
		uint8 Header[4];
		MRTC_StoreLE32(Header, uint32(Len));
		_pFile->Write(Header, 4);
		if (Len <= 0)
			return;
		_pFile->Write(StrData(), Len);
		if (Len & 3)
		{
			static const uint8 s_Pad[4] = {0x20, 0x20, 0x20, 0x20};
			_pFile->Write(s_Pad, 4 - (Len & 3));
		}
	}

	// Reads an 8-bit stored string. A 16-bit one raises "CFStr cannot be Unicode!", a
	// length of GetCapacity() or more raises "String to long for static string (%d/%d)"
	// ("Read"); the file's read errors propagate and leave the string empty.
	template <class TFile>
	void Read(TFile* _pFile)
	{
		Clear();
		uint8 Header[4];
		_pFile->Read(Header, 4);
		uint32 Word = MRTC_LoadLE32(Header);
		if (!Word)
			return;
		ReadCheckHeader(Word);
		int Len = int(Word);
		char* pText = StrData();
		try
		{
			_pFile->Read(pText, Len);
			if (Len & 3)
			{
				uint8 Pad[4];
				_pFile->Read(Pad, 4 - (Len & 3));
			}
		}
		catch (...)
		{
			pText[0] = 0;
			throw;
		}
		pText[Len] = 0;
	}
};

bool operator==(const CFStrBase& _a, const char* _b);
bool operator!=(const CFStrBase& _a, const char* _b);

// Fixed string of N characters (at most N - 1 of text).
template <int N>
class TFStr : public CFStrBase
{
	static_assert(N >= 2, "A fixed string needs room for a character and the terminator");
	char m_Str[N];

public:
	TFStr() { m_Str[0] = 0; }
	// A text alone is taken as text (cut to N - 1 characters), never as a format.
	TFStr(const char* _pText)
	{
		m_Str[0] = 0;
		Capture(_pText);
	}
	// Formatted text cut to N - 1 characters when arguments follow the format; a null
	// format gives the empty string. The format is always the program's own text.
	TFStr(const char* _pFormat, auto _Arg, auto... _Args) { Format(_pFormat, _Arg, _Args...); }

private:
	void Format(const char* _pFormat, ...)
	{
		m_Str[0] = 0;
		if (_pFormat)
		{
			va_list Args;
			va_start(Args, _pFormat);
			MRTC_vsnprintf(m_Str, N, _pFormat, Args);
			va_end(Args);
		}
	}

public:
	// _Count copies of _Fill, cut to N - 1; _Count <= 0 gives the empty string.
	TFStr(char _Fill, int _Count)
	{
		int n = (_Count < 0) ? 0 : (_Count > N - 1) ? N - 1 : _Count;
		for (int i = 0; i < n; i++)
			m_Str[i] = _Fill;
		m_Str[n] = 0;
	}
	// The source's 8-bit text cut to N - 1 characters; a 16-bit source gives empty.
	TFStr(const CStrBase& _Str)
	{
		m_Str[0] = 0;
		const char* pText = _Str.StrData();
		if (pText)
			Capture(pText);
	}
	// Copies and assignments copy the whole array.
	TFStr(const TFStr&) = default;
	TFStr& operator=(const TFStr&) = default;

	const char* StrData() const override { return m_Str; }
	char* StrData() override { return m_Str; }
	const char* GetStr() const override { return m_Str; }
	char* GetStr() override { return m_Str; }
	const char* Str() const override { return m_Str; }
	const wchar* StrDataW() const override { return nullptr; }
	wchar* StrDataW() override { return nullptr; }
	const wchar* GetStrW() const override { return nullptr; }
	wchar* GetStrW() override { return nullptr; }
	const wchar* StrW() const override { return nullptr; }
	const void* StrAt(int _i) const override { return m_Str + _i; }
	void* StrAt(int _i) override { return m_Str + _i; }
	int GetCapacity() const override { return N; }

	// The first _n characters (clamped to 0 to Len).
	TFStr Left(int _n) const
	{
		TFStr Result;
		int Len = this->Len();
		Result.Capture(m_Str, (_n < 0) ? 0 : (_n > Len) ? Len : _n);
		return Result;
	}
};

// a's text followed by as much of b as fits.
template <int N>
TFStr<N> operator+(const TFStr<N>& _a, const TFStr<N>& _b)
{
	TFStr<N> Result(_a);
	Result += _b.Str();
	return Result;
}

#endif
