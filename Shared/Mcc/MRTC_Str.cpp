// The shared text block CStrData and the dynamic string CStr: construction, sharing,
// capture, appending, width conversion and the block handling behind the stored form.
#include "MRTC_Str.h"

#include "MDA_MemoryManager.h"
#include "MRTC_Exception.h"

#include <climits>
#include <cstring>

// The read-only empty texts that Str and StrW return for an empty string.
static const char s_EmptyStr[1] = {0};
static const wchar s_EmptyStrW[1] = {0};

// ---------------------------------------------------------------------------------
// CStrData
// ---------------------------------------------------------------------------------
CStrData* CStrData::Create(int _n, int _Format, const CObj* _pSource)
{
	if (_n <= 0)
		return nullptr;
	// The header is one 32-bit word, so a 16-bit block for 6 characters takes 4 + 6 * 2 = 16
	// bytes. The count is widened before it is multiplied, so large counts do not overflow int.
	umint Bytes = sizeof(CStrData) + umint(_n) * (_Format ? 2 : 1);
	void* pMem = MRTC_GetMemoryManager()->Alloc(Bytes);
	if (!pMem)
		throw CCExceptionMemory(_pSource, "CStrData::Create", MRTC_LOCATION);
	CStrData* pData = static_cast<CStrData*>(pMem);
	// The count starts at 0, so the caller must add a reference before anything releases the
	// block. A release at count 0 would wrap the count to 0x1fffffff and the block would not be
	// freed.
	pData->m_Header = FLAG_SHAREABLE | (_Format ? uint32(FLAG_UNICODE) : 0u);
	if (_Format)
		static_cast<wchar*>(pData->Data())[0] = 0;
	else
		static_cast<char*>(pData->Data())[0] = 0;
	return pData;
}

uint32 CStrData::HeaderFromStored(uint16 _Stored)
{
	// Moving bits 13-15 up by 16 puts them on the flag bits. 0xe003 becomes 0xe0000003, and
	// clearing the shareable bit leaves 0xa0000003: count 3, 16-bit, no text.
	uint32 Header = uint32(_Stored & 0x1fff) | (uint32(_Stored & 0xe000) << 16);
	return Header & ~uint32(FLAG_SHAREABLE);
}

bool CStrData::CanReuse(int _Capacity, int _n, int _Format)
{
	// An 8-bit block of capacity 8 is reused for 5 to 8 characters and a 16-bit one for 7 or 8.
	// The narrow window keeps a short text from holding on to a much larger block.
	return _n <= _Capacity && (_Capacity - _n) < (_Format ? 2 : 4);
}

void CStrData::Release()
{
	// The count drops for foreign blocks too; only the freeing depends on the shareable bit.
	if (MRTC_DelRef() == 0 && IsShareable())
		MRTC_GetMemoryManager()->Free(this);
}

int CStrData::Len() const
{
	// The character area of a block without text must not be scanned for a terminator.
	if (!HasText())
		return 0;
	return IsUnicode() ? MRTC_WStrLen(static_cast<const wchar*>(Data())) : MRTC_StrLen(static_cast<const char*>(Data()));
}

int CStrData::GetCapacity() const
{
	if (IsShareable())
	{
		// The capacity comes from the size the memory manager reports, as the block does not store
		// it: 16 bytes give 12 characters of 8 bits or 6 of 16 bits.
		umint Size = MRTC_GetMemoryManager()->MemorySize(this);
		if (Size <= sizeof(CStrData))
			return 0;
		umint Chars = (Size - sizeof(CStrData)) / (IsUnicode() ? 2 : 1);
		return (Chars > umint(INT_MAX)) ? INT_MAX : int(Chars);
	}
	// A foreign block was not allocated by the memory manager, so its size cannot be asked for.
	// Only the text and its terminator are known to fit.
	return Len() + 1;
}

// ---------------------------------------------------------------------------------
// Temporary holder: one extra reference on a block while it is filled, so that an
// exception during filling frees a new block and leaves the string as it was.
// ---------------------------------------------------------------------------------
class CStrDataHolder
{
	// The holder takes over a reference the caller has already added; its constructor adds none.
	CStrData* m_pData;

public:
	explicit CStrDataHolder(CStrData* _pData) : m_pData(_pData) {}
	~CStrDataHolder()
	{
		if (m_pData)
			m_pData->Release();
	}
	CStrData* Get() const { return m_pData; }
	// A copied holder would release the same reference twice.
	CStrDataHolder(const CStrDataHolder&) = delete;
	CStrDataHolder& operator=(const CStrDataHolder&) = delete;
};

// ---------------------------------------------------------------------------------
// CStr: block handling
// ---------------------------------------------------------------------------------
CStrData* CStr::TakeBlockForWriting(int _n, int _Format)
{
	CStrData* pBlock = m_pStr;
	// Only a block that no other string holds may be rewritten, since a shared one would change
	// the text of every copy.
	if (pBlock && pBlock->GetFormat() == _Format && pBlock->MRTC_ReferenceCount() == 1 && pBlock->HasText() &&
		CStrData::CanReuse(pBlock->GetCapacity(), _n, _Format))
	{
		// The extra reference belongs to the caller's holder. A reused block goes from 1 to 2
		// here, to 3 and back to 2 in SwitchTo, and to 1 when the holder ends. A new block goes 0,
		// 1, 2, 1.
		pBlock->MRTC_AddRef();
		return pBlock;
	}
	pBlock = CStrData::Create(_n, _Format, this);
	// _n must be at least 1: Create gives null for less, and this line would then use a null
	// block.
	pBlock->MRTC_AddRef();
	return pBlock;
}

void CStr::SwitchTo(CStrData* _pBlock)
{
	// Adding first matters when _pBlock is already this string's block: with a count of 1,
	// releasing first would free it before it is taken again.
	if (_pBlock)
		_pBlock->MRTC_AddRef();
	CStrData* pOld = m_pStr;
	m_pStr = _pBlock;
	if (pOld)
		pOld->Release();
}

// A block may be shared when it is absent (the empty string) or shareable.
static bool MRTC_IsSharable(const CStrData* _pData)
{
	return !_pData || _pData->IsShareable();
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CStr::CStr(char _ch) : m_pStr(nullptr)
{
	// A zero character still allocates a block, but its text ends at once, so Len gives 0.
	Capture(&_ch, 1);
}

CStr::CStr(wchar _ch) : m_pStr(nullptr)
{
	Capture(&_ch, 1);
}

CStr::CStr(char _ch, int _Count) : m_pStr(nullptr)
{
	if (_Count <= 0)
		return;
	// _Count + 1 must still fit in an int, so INT_MAX itself is refused.
	if (_Count > INT_MAX - 1)
		throw CCExceptionMemory(this, "CStrData::Create", MRTC_LOCATION);
	CStrDataHolder Holder(TakeBlockForWriting(_Count + 1, 0));
	char* pText = static_cast<char*>(Holder.Get()->Data());
	memset(pText, _ch, umint(_Count));
	pText[_Count] = 0;
	SwitchTo(Holder.Get());
}

CStr::CStr(wchar _ch, int _Count) : m_pStr(nullptr)
{
	if (_Count <= 0)
		return;
	if (_Count > INT_MAX - 1)
		throw CCExceptionMemory(this, "CStrData::Create", MRTC_LOCATION);
	CStrDataHolder Holder(TakeBlockForWriting(_Count + 1, 1));
	wchar* pText = static_cast<wchar*>(Holder.Get()->Data());
	for (int i = 0; i < _Count; i++)
		pText[i] = _ch;
	pText[_Count] = 0;
	SwitchTo(Holder.Get());
}

CStr::CStr(const CStr& _Str) : CStrBase(), m_pStr(nullptr)
{
	if (MRTC_IsSharable(_Str.m_pStr))
		SwitchTo(_Str.m_pStr);
	else
		Assign(_Str);
}

CStr::CStr(const CStrBase& _Str) : m_pStr(nullptr)
{
	Assign(_Str);
}

CStr::CStr(CStrData* _pData) : m_pStr(nullptr)
{
	// A block fresh from Create has count 0 and ends at 1, owned by this string alone.
	SwitchTo(_pData);
}

CStr::~CStr()
{
	if (m_pStr)
		m_pStr->Release();
}

// ---------------------------------------------------------------------------------
// Assignment
// ---------------------------------------------------------------------------------
CStr& CStr::operator=(const CStr& _Str)
{
	// Assigning a string to itself needs no test in the shareable case, because SwitchTo adds its
	// reference before releasing.
	if (MRTC_IsSharable(_Str.m_pStr))
		SwitchTo(_Str.m_pStr);
	else if (&_Str != this)
		Assign(_Str);
	return *this;
}

CStr& CStr::operator=(CStr&& _Str) noexcept
{
	if (!MRTC_IsSharable(_Str.m_pStr))
	{
		// Another memory owns the source's block: copy the text, as a copy would.
		if (&_Str != this)
			Assign(_Str);
	}
	else if (&_Str != this)
	{
		// The reference moves over with the pointer, so the taken block's count does not change.
		// Moving a string onto itself must not get here: it would clear the pointer and release
		// its own text.
		CStrData* pOld = m_pStr;
		m_pStr = _Str.m_pStr;
		_Str.m_pStr = nullptr;
		if (pOld)
			pOld->Release();
	}
	return *this;
}

CStr& CStr::operator=(const char* _pStr)
{
	Capture(_pStr);
	return *this;
}

CStr& CStr::operator=(const wchar* _pStr)
{
	Capture(_pStr);
	return *this;
}

void CStr::Assign(const CStrBase& _Str)
{
	if (&_Str == this)
	{
		// Copying a foreign block onto itself: give the string text of its own.
		if (m_pStr && !m_pStr->IsShareable())
		{
			// The text goes through a temporary because a direct Capture could choose the same
			// foreign block again: when this string is its only holder, its capacity of Len() + 1
			// is an exact fit.
			CStr Copy;
			Copy.Capture(StrAt(0), Len(), m_pStr->GetFormat());
			*this = Copy;
		}
		return;
	}
	// An empty CStr also answers true to IsUnicode but has no 16-bit text. It falls through to the
	// 8-bit branch, where a null text clears this string.
	const wchar* pWide = _Str.IsUnicode() ? _Str.StrDataW() : nullptr;
	if (pWide)
		Capture(pWide);
	else
		Capture(_Str.StrData());
}

// ---------------------------------------------------------------------------------
// The interface
// ---------------------------------------------------------------------------------
char CStr::GetChar(int _Pos) const
{
	// Len scans the text up to its terminator, so every call costs time in proportion to the
	// length. A loop over a long text should fetch the pointer once instead.
	if (!m_pStr || _Pos < 0 || _Pos >= Len())
		return 0;
	if (m_pStr->IsUnicode())
		return char(static_cast<const wchar*>(m_pStr->Data())[_Pos]);
	return static_cast<const char*>(m_pStr->Data())[_Pos];
}

const char* CStr::Str() const
{
	// A string with 16-bit text also gives the empty text here, because nothing is converted. Call
	// Ansi first when the characters are needed.
	const char* pText = StrData();
	return pText ? pText : s_EmptyStr;
}

const wchar* CStr::StrW() const
{
	const wchar* pText = StrDataW();
	return pText ? pText : s_EmptyStrW;
}

const void* CStr::StrAt(int _i) const
{
	if (!m_pStr || !m_pStr->HasText())
		return nullptr;
	// The index counts characters, so index 3 of a 16-bit text lies 6 bytes in.
	return static_cast<const char*>(m_pStr->Data()) + mint(_i) * (m_pStr->IsUnicode() ? 2 : 1);
}

void* CStr::StrAt(int _i)
{
	if (!m_pStr || !m_pStr->HasText())
		return nullptr;
	return static_cast<char*>(m_pStr->Data()) + mint(_i) * (m_pStr->IsUnicode() ? 2 : 1);
}

bool CStr::IsAnsi() const
{
	// A string without a block or without text answers true here and in IsUnicode, so the two are
	// not opposites. Code that picks a width must also check that the text pointer is not null.
	return !m_pStr || !m_pStr->HasText() || !m_pStr->IsUnicode();
}

bool CStr::IsUnicode() const
{
	return !m_pStr || !m_pStr->HasText() || m_pStr->IsUnicode();
}

bool CStr::IsPureAnsi() const
{
	if (IsAnsi())
		return true;
	// Only 16-bit text gets this far, so the block and its StrW are not null.
	for (const wchar* p = m_pStr->StrW(); *p; p++)
		if (*p > 255)
			return false;
	return true;
}

void CStr::Clear()
{
	SwitchTo(nullptr);
}

int CStr::Len() const
{
	return m_pStr ? m_pStr->Len() : 0;
}

void CStr::Capture(const char* _pStr, int _Len)
{
	if (_Len <= 0)
	{
		Clear();
		return;
	}
	if (!_pStr)
		ThrowError("Capture", "NULL pointer but non-zero length");
	// The test comes before _Len + 1 is computed, which would overflow for INT_MAX.
	if (_Len > INT_MAX - 1)
		ThrowMemError("CStrData::Create");
	CStrDataHolder Holder(TakeBlockForWriting(_Len + 1, 0));
	char* pText = static_cast<char*>(Holder.Get()->Data());
	// The source may lie inside the block being written. With "abcdef" in a block of capacity 7,
	// capturing 4 characters from index 2 reuses the block (7 - 5 is below 4), and the overlapping
	// move gives "cdef".
	memmove(pText, _pStr, umint(_Len));
	// The terminator must follow the move: in a reused block this position may hold a source
	// character that has not been copied yet.
	pText[_Len] = 0;
	// When a new block was taken, the old one is let go only now, so a source inside it stayed
	// valid during the copy.
	SwitchTo(Holder.Get());
}

void CStr::Capture(const char* _pStr)
{
	if (!_pStr)
	{
		Clear();
		return;
	}
	umint Len = strlen(_pStr);
	// The length is tested at full width, before it is narrowed to int.
	if (Len > umint(INT_MAX - 1))
		ThrowMemError("CStrData::Create");
	Capture(_pStr, int(Len));
}

void CStr::Capture(const wchar* _pStr, int _Len)
{
	if (_Len <= 0)
	{
		Clear();
		return;
	}
	if (!_pStr)
		ThrowError("Capture", "NULL pointer but non-zero length");
	if (_Len > INT_MAX - 1)
		ThrowMemError("CStrData::Create");
	CStrDataHolder Holder(TakeBlockForWriting(_Len + 1, 1));
	wchar* pText = static_cast<wchar*>(Holder.Get()->Data());
	memmove(pText, _pStr, umint(_Len) * 2);
	pText[_Len] = 0;
	SwitchTo(Holder.Get());
}

void CStr::Capture(const wchar* _pStr)
{
	if (!_pStr)
	{
		Clear();
		return;
	}
	Capture(_pStr, MRTC_WStrLen(_pStr));
}

void CStr::Capture(const void* _pStr, int _Len, int _Format)
{
	if (_Format == 0)
		Capture(static_cast<const char*>(_pStr), _Len);
	else if (_Format == 1)
		Capture(static_cast<const wchar*>(_pStr), _Len);
}

void CStr::CaptureFormatted(const char* _pFormat, ...)
{
	// Formatting into a local buffer keeps this string's text intact until the end, so the
	// arguments may point into it.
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

void CStr::CaptureFormattedW(const wchar* _pFormat, ...)
{
	wchar Buffer[4096];
	Buffer[0] = 0;
	if (_pFormat)
	{
		va_list Args;
		va_start(Args, _pFormat);
		MRTC_vsnwprintf(Buffer, 4096, _pFormat, Args);
		va_end(Args);
	}
	// A full result of 4095 characters has its terminator at this index, so this cuts nothing off.
	Buffer[4095] = 0;
	Capture(Buffer);
}

void CStr::MakeUnique()
{
	// A block with a single reference is kept as it is, even a foreign one, so later changes in
	// place go to that block.
	if (!m_pStr || m_pStr->MRTC_ReferenceCount() <= 1)
		return;
	int Format = m_pStr->GetFormat();
	int Capacity = m_pStr->GetCapacity();
	int Len = m_pStr->Len();
	// The capacity is at least 1 after this, so Create cannot return null.
	if (Capacity < Len + 1)
		Capacity = Len + 1;
	CStrDataHolder Holder(CStrData::Create(Capacity, Format, this));
	Holder.Get()->MRTC_AddRef();
	// The old block keeps its flags: a block without text gives an empty copy.
	if (m_pStr->HasText())
		memcpy(Holder.Get()->Data(), m_pStr->Data(), umint(Len + 1) * (Format ? 2 : 1));
	SwitchTo(Holder.Get());
}

// ---------------------------------------------------------------------------------
// CStr's own operations
// ---------------------------------------------------------------------------------
void CStr::SetChar(int _Pos, int _ch)
{
	// Passing this test also proves that there is a block with text, which the lines below rely
	// on.
	if (_Pos < 0 || _Pos >= Len())
		return;
	// Copies that share the block must keep their character. This may replace m_pStr, so text
	// pointers taken earlier may no longer belong to this string.
	MakeUnique();
	if (m_pStr->IsUnicode())
		static_cast<wchar*>(m_pStr->Data())[_Pos] = wchar(_ch);
	else
		static_cast<char*>(m_pStr->Data())[_Pos] = char(_ch);
}

// A copy of the text in the other width (8-bit output turns characters of 256 or more
// into "?").
CStr CStr::ConvertedCopy(int _Format) const
{
	CStr Result;
	CStrDataHolder Holder(CStrData::Create(Len() + 1, _Format, this));
	Holder.Get()->MRTC_AddRef();
	// The source format is taken to be the opposite of _Format, and m_pStr is used unchecked. Ansi
	// and Unicode ensure both by returning empty strings and text of the right width themselves.
	MRTC_ConvertCopy(Holder.Get()->Data(), _Format, m_pStr->Data(), 1 - _Format);
	Result.SwitchTo(Holder.Get());
	return Result;
}

CStr CStr::Ansi() const
{
	return IsAnsi() ? *this : ConvertedCopy(0);
}

CStr CStr::Unicode() const
{
	return IsUnicode() ? *this : ConvertedCopy(1);
}

CStr CStr::UpperCase() const
{
	CStr Result(*this);
	Result.MakeUpperCase();
	return Result;
}

CStr CStr::LowerCase() const
{
	CStr Result(*this);
	Result.MakeLowerCase();
	return Result;
}

// Concatenation of two texts into a fresh block: 16-bit when either non-empty side
// is 16-bit. _pSource is the exceptions' source.
static CStr MRTC_Concat(const void* _pA, int _LenA, int _FormatA, const void* _pB, int _LenB, int _FormatB,
	const CObj* _pSource)
{
	CStr Result;
	if (_LenA <= 0 && _LenB <= 0)
		return Result;
	// An empty side does not widen the result: 8-bit "ab" with an empty 16-bit text stays 8-bit.
	int Format = ((_LenA > 0 && _FormatA) || (_LenB > 0 && _FormatB)) ? 1 : 0;
	// The sum is made in 64 bits because two int lengths and the terminator can exceed INT_MAX.
	int64 Total = int64(_LenA > 0 ? _LenA : 0) + int64(_LenB > 0 ? _LenB : 0) + 1;
	if (Total > INT_MAX)
		throw CCExceptionMemory(_pSource, "CStrData::Create", MRTC_LOCATION);
	CStrData* pBlock = CStrData::Create(int(Total), Format, _pSource);
	// The string holds the block's only reference from here on, so an exception during the copying
	// frees it.
	CStr Holder(pBlock);
	char* pDst = static_cast<char*>(pBlock->Data());
	int Width = Format ? 2 : 1;
	if (_LenA > 0)
		MRTC_ConvertCopyN(pDst, Format, _pA, _FormatA, _LenA);
	else
		_LenA = 0;
	// The second text starts after _LenA characters in the result's width. For 8-bit "ab" and
	// 16-bit "xyz" that is byte 4, and the terminator goes to index 5 of a 6-character block.
	if (_LenB > 0)
		MRTC_ConvertCopyN(pDst + mint(_LenA) * Width, Format, _pB, _FormatB, _LenB);
	else
		_LenB = 0;
	if (Format)
		reinterpret_cast<wchar*>(pDst)[_LenA + _LenB] = 0;
	else
		pDst[_LenA + _LenB] = 0;
	return Holder;
}

// Text of any string: pointer, length and format (an empty string counts as 8-bit).
static const void* MRTC_TextOf(const CStrBase& _Str, int& _Len, int& _Format)
{
	// The pointer is tested as well because an empty CStr claims to be 16-bit. It ends up below
	// with a null pointer, length 0 and format 0.
	if (_Str.IsUnicode())
	{
		const wchar* pWide = _Str.StrDataW();
		if (pWide)
		{
			_Len = MRTC_WStrLen(pWide);
			_Format = 1;
			return pWide;
		}
	}
	const char* pText = _Str.StrData();
	_Len = MRTC_StrLen(pText);
	_Format = 0;
	return pText;
}

CStr& CStr::operator+=(const CStr& _Str)
{
	int LenB, FormatB;
	const void* pB = MRTC_TextOf(_Str, LenB, FormatB);
	if (LenB <= 0)
		return *this;
	int LenA, FormatA;
	// Both pointers stay valid while the result is built in a separate block, so a string can be
	// appended to itself. The old block is released by the assignment. Each append copies the
	// whole text.
	const void* pA = MRTC_TextOf(*this, LenA, FormatA);
	*this = MRTC_Concat(pA, LenA, FormatA, pB, LenB, FormatB, this);
	return *this;
}

CStr& CStr::operator+=(const char* _pStr)
{
	int LenB = MRTC_StrLen(_pStr);
	if (LenB <= 0)
		return *this;
	int LenA, FormatA;
	const void* pA = MRTC_TextOf(*this, LenA, FormatA);
	*this = MRTC_Concat(pA, LenA, FormatA, _pStr, LenB, 0, this);
	return *this;
}

CStr operator+(const CStrBase& _a, const CStrBase& _b)
{
	int LenA, FormatA, LenB, FormatB;
	const void* pA = MRTC_TextOf(_a, LenA, FormatA);
	const void* pB = MRTC_TextOf(_b, LenB, FormatB);
	return MRTC_Concat(pA, LenA, FormatA, pB, LenB, FormatB, &_a);
}

CStr operator+(const CStrBase& _a, const char* _b)
{
	int LenA, FormatA;
	const void* pA = MRTC_TextOf(_a, LenA, FormatA);
	return MRTC_Concat(pA, LenA, FormatA, _b, MRTC_StrLen(_b), 0, &_a);
}

CStr operator+(const char* _a, const CStrBase& _b)
{
	int LenB, FormatB;
	const void* pB = MRTC_TextOf(_b, LenB, FormatB);
	return MRTC_Concat(_a, MRTC_StrLen(_a), 0, pB, LenB, FormatB, &_b);
}

// ---------------------------------------------------------------------------------
// Stored form
// ---------------------------------------------------------------------------------
CStrData* CStr::ReadBegin(uint32 _Len, int _Format)
{
	// Room for the padding and the terminator, computed without overflow.
	uint64 nChars = (uint64(_Len) + 4) & ~uint64(3);
	// Rounding _Len + 4 down to a multiple of 4 leaves room for the padding and at least one more
	// character: 5 gives 8, and 8 gives 12. The largest length, 0x7fffffff, gives 0x80000000 and
	// is refused here.
	if (nChars > uint64(INT_MAX))
		ThrowMemError("CStrData::Create");
	// The block carries one extra reference, which the caller must hand back through either
	// ReadEnd or ReadAbort.
	return TakeBlockForWriting(int(nChars), _Format);
}

void CStr::ReadEnd(CStrData* _pBlock, uint32 _Len)
{
	// This takes over the reference from ReadBegin and drops it on return, after SwitchTo has
	// added the string's own.
	CStrDataHolder Holder(_pBlock);
	if (_pBlock->IsUnicode())
	{
		// The stored characters are little-endian byte pairs.
		uint8* pBytes = static_cast<uint8*>(_pBlock->Data());
		// Both pointers address the same memory. Each pair is loaded before its character is
		// stored at the same place, so the conversion works in place on any byte order: bytes 0x41
		// 0x30 become 0x3041.
		wchar* pText = static_cast<wchar*>(_pBlock->Data());
		for (uint32 i = 0; i < _Len; i++)
		{
			uint8 Lo = pBytes[i * 2];
			uint8 Hi = pBytes[i * 2 + 1];
			pText[i] = wchar(Lo | (Hi << 8));
		}
		// This overwrites the first padding character, or the spare one when the length is a
		// multiple of 4.
		pText[_Len] = 0;
	}
	else
		static_cast<char*>(_pBlock->Data())[_Len] = 0;
	SwitchTo(_pBlock);
}

void CStr::ReadAbort(CStrData* _pBlock)
{
	// A new block is freed when this holder ends, and the string keeps its former text. For a
	// reused block the holder keeps it alive through Clear and then drops the last reference.
	CStrDataHolder Holder(_pBlock);
	// A reused block has been partly overwritten: the string cannot keep it.
	if (_pBlock == m_pStr)
		Clear();
}

void CStr::ReadRefuseLength() const
{
	// Read calls this before it takes a block, so the string keeps its former text.
	ThrowError("CStr::Read", "Stored string is longer than the data that holds it.");
}
