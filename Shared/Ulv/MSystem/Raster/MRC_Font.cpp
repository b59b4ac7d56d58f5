// The font object: character lookup, markup codes, measuring, line fitting and the
// XFC data-file form.
#include "Raster/MRC_Font.h"

#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContext.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>
#include <cmath>

// Turns text with embedded markup codes into widths, heights and line breaks for a bitmap font,
// and loads or stores that font as an XFC data file. Every text walk steps over codes with the
// same length function, so a code adds no width and is not cut in two by a line fit. Characters
// become glyph records through a quick table for codes below 256 and a hash for the rest; both
// hold indices into the character list, so they are rebuilt whenever a load replaces it. Glyph
// advances are stored for the font's original size, and measuring scales them by requested size
// over original size.
MRTC_IMPLEMENT_UNREGISTERED(CRC_Font, CReferenceCount);

namespace
{
// Record sizes of "CHARDESC": version 0 lacks the character code.
constexpr int XFC_CHARDESC_VERSION = 0x0200;
constexpr int XFC_CHARDESC_SIZE = 34;
constexpr int XFC_CHARDESC_SIZE_V0 = 32;

// The casts keep plain char, which may be signed, from sign-extending: byte 0xA7 must become 167,
// not a huge value, to match the code character.
inline uint32 Code(char _c) { return uint8(_c); }
inline uint32 Code(wchar _c) { return uint16(_c); }

// The nominal length of a code starting at 0xA7, from the next character's low byte.
int NominalCodeLength(uint32 _Next)
{
	switch (_Next & 0xff)
	{
	case 'A':
	case 'a':
	case 'D':
	case 'd':
		return 3;
	case 'C':
	case 'c':
	case 'X':
	case 'x':
	case 'Y':
	case 'y':
		return 5;
	case 'Z':
	case 'z':
		return 4;
	default:
		return 1;
	}
}

// The code's length, cut at the text's end: a code the text ends inside is skipped up
// to the terminator and not applied (_bComplete false), so no character after the
// terminator is ever read.
template <class T>
int CodeLength(const T* _pText, bool& _bComplete, int _nMax = 0x7fffffff)
{
	// Returns 0 when no code starts here. A code cut short returns the characters that are left:
	// 0xA7 'Z' '1' followed by the terminator has nominal length 4 but gives 3 with _bComplete
	// false. Callers can therefore always advance by the result without passing the terminator or
	// _nMax.
	_bComplete = false;
	if (_nMax < 1 || Code(_pText[0]) != CRC_FONT_CODECHAR)
		return 0;
	// With _nMax of 1 the next character is not read; 0 stands in for it and gives length 1.
	const int n = NominalCodeLength((_nMax > 1) ? Code(_pText[1]) : 0);
	for (int i = 1; i < n; i++)
		if (i >= _nMax || !_pText[i])
			return i;
	_bComplete = true;
	return n;
}

inline int Digit(uint32 _c) { return int(_c & 0xff) - '0'; }

// The size a complete size code at _pText sets, or -1 when it is no size code.
// _Relative is what a relative code multiplies.
template <class T>
fp32 SizeCode(const T* _pText, fp32 _Relative)
{
	// 'Z' is absolute: "Z16" gives 16. 'z' is a factor in tenths: "z15" with _Relative 20 gives
	// 1.5 * 20 = 30. The whole character is compared here, while the length looks at the low byte
	// only, so a wide character that merely shares the low byte of 'Z' has length 4 but returns -1
	// and changes no size.
	const uint32 c = Code(_pText[1]);
	if (c == 'Z')
		return fp32(Digit(Code(_pText[2])) * 10 + Digit(Code(_pText[3])));
	if (c == 'z')
		return (fp32(Digit(Code(_pText[2]))) + fp32(Digit(Code(_pText[3]))) * 0.1f) * _Relative;
	return -1.0f;
}

template <class T>
int TextLen(const T* _pText)
{
	int n = 0;
	while (_pText[n])
		n++;
	return n;
}

// Copies only the codes of _pSrc, dropping the text between them, and returns the count without
// the terminator. _Capacity includes the terminator; at 0 or less nothing is written, not even
// that.
template <class T>
int CopyFormatCodes_t(const T* _pSrc, T* _pDst, int _Capacity)
{
	if (_Capacity <= 0)
		return 0;
	int nCopied = 0;
	for (int i = 0; _pSrc[i];)
	{
		bool bComplete;
		const int n = CodeLength(_pSrc + i, bComplete);
		if (!n)
		{
			i++;
			continue;
		}
		// Stops at the first code that does not fit whole and still leaves room for the
		// terminator. With _Capacity 8 and two codes of 4, the first is copied (4 < 8) and the
		// second is not (8 >= 8).
		if (nCopied + n >= _Capacity)
			break;
		for (int k = 0; k < n; k++)
			_pDst[nCopied++] = _pSrc[i + k];
		i += n;
	}
	_pDst[nCopied] = 0;
	return nCopied;
}
} // namespace

int GetFormatCodeLength(const char* _pText)
{
	bool bComplete;
	return CodeLength(_pText, bComplete);
}

int GetFormatCodeLength(const wchar* _pText)
{
	bool bComplete;
	return CodeLength(_pText, bComplete);
}

int GetFormatCodeLength(const char* _pText, int _nMax)
{
	bool bComplete;
	return CodeLength(_pText, bComplete, _nMax);
}

int GetFormatCodeLength(const wchar* _pText, int _nMax)
{
	bool bComplete;
	return CodeLength(_pText, bComplete, _nMax);
}

int GetFormatCodeLength(const CStr& _Text, int _iPos)
{
	if (_iPos < 0 || _iPos >= _Text.Len())
		return 0;
	return _Text.IsUnicode() ? GetFormatCodeLength(_Text.StrW() + _iPos) : GetFormatCodeLength(_Text.Str() + _iPos);
}

int CopyFormatCodes(const char* _pSrc, char* _pDst, int _Capacity)
{
	return CopyFormatCodes_t(_pSrc, _pDst, _Capacity);
}

int CopyFormatCodes(const wchar* _pSrc, wchar* _pDst, int _Capacity)
{
	return CopyFormatCodes_t(_pSrc, _pDst, _Capacity);
}

// ---------------------------------------------------------------------------------
// The font
// ---------------------------------------------------------------------------------
CRC_Font::CRC_Font() : m_OriginalSize(1.0f), m_TextureID(0)
{
	// As an unsigned number -1 exceeds any character count, so SumAdvances_t sends these entries
	// on to GetCharDesc_Hashed, which throws for an empty font.
	std::fill_n(m_lQuickIndex, 256, int32(-1));
}

CRC_Font::~CRC_Font()
{
	m_spTC = nullptr;
}

fp32 CRC_Font::GetOriginalSize()
{
	return m_OriginalSize;
}

// A character the font lacks is replaced by '@', then '?', then '*', and finally by the first
// record, so only a font without characters fails.
const CRC_FontChar& CRC_Font::GetCharDesc_Hashed(int _Char)
{
	int i = m_CharHash.GetIndex(uint16(_Char));
	if (i < 0)
		i = m_CharHash.GetIndex('@');
	if (i < 0)
		i = m_CharHash.GetIndex('?');
	if (i < 0)
		i = m_CharHash.GetIndex('*');
	if (i < 0 || i >= m_lChars.Len())
	{
		if (!m_lChars.Len())
			ThrowError("GetCharDesc", "Font have no characters.");
		i = 0;
	}
	return m_lChars[i];
}

void CRC_Font::UpdateCharHash()
{
	const int n = m_lChars.Len();
	m_CharHash.Create(n);
	for (int i = 0; i < n; i++)
		m_CharHash.Insert(i, m_lChars[i].m_Char);
	// The hash must be complete before this, as GetCharDesc_Hashed reads it. The returned
	// reference lies inside m_lChars, so subtracting the base gives its index. Missing characters
	// thus store the index of their replacement. An empty font takes -1 because the lookup would
	// throw.
	for (int c = 0; c < 256; c++)
		m_lQuickIndex[c] = n ? int32(&GetCharDesc_Hashed(c) - m_lChars.GetBasePtr()) : -1;
}

int CRC_Font::GetDrawTextureID()
{
	// An ID set on the font itself wins over the container's first texture; 0 means neither
	// exists.
	if (m_TextureID)
		return m_TextureID;
	return m_spTC ? m_spTC->GetTextureID(0) : 0;
}

// --- Measuring ---
// The sum of the advances of the characters before position _Count, each at the
// running size, divided by the original size. The running size starts at _Start; an
// absolute size code sets it, a relative one scales _Relative.
template <class T>
fp32 CRC_Font::SumAdvances_t(const T* _pText, int _Count, fp32 _Start, fp32 _Relative)
{
	// For an original size of 32, a glyph of advance 16 at running size 16 adds 256 to the sum,
	// which the final division turns into 8. _Count counts positions in the text, so the
	// characters of a code use it up too.
	fp32 Size = _Start;
	fp32 Sum = 0.0f;
	// GetCharDesc's quick table through locals: nothing in the loop is stored to memory.
	const int32* const pQuick = m_lQuickIndex;
	const CRC_FontChar* const pChars = m_lChars.GetBasePtr();
	const uint32 nChars = uint32(m_lChars.Len());
	for (int i = 0; i < _Count && _pText[i];)
	{
		const uint32 c = Code(_pText[i]);
		if (c == CRC_FONT_CODECHAR) [[unlikely]]
		{
			bool bComplete;
			const int n = CodeLength(_pText + i, bComplete);
			if (bComplete && n == 4)
			{
				const fp32 s = SizeCode(_pText + i, _Relative);
				// A relative code scales the fixed _Relative and not the running size, so
				// successive relative codes do not compound.
				if (s >= 0.0f)
					Size = s;
			}
			i += n;
			continue;
		}
		const CRC_FontChar& Desc =
			(c < 256 && uint32(pQuick[c]) < nChars) ? pChars[pQuick[c]] : GetCharDesc_Hashed(int(c));
		Sum += fp32(Desc.m_Advance) * Size;
		i++;
	}
	return Sum / m_OriginalSize;
}

template <class T>
fp32 CRC_Font::Width_t(fp32 _Size, const T* _pText)
{
	return SumAdvances_t(_pText, 0x7fffffff, _Size, _Size);
}

template <class T>
fp32 CRC_Font::WidthOfFirst_t(int _Count, const T* _pText)
{
	return SumAdvances_t(_pText, _Count, 0.0f, 0.0f);
}

// The result is the largest size that the codes set, and _Size only when none sets one: "Z12" and
// "Z16" in one text give 16.
template <class T>
fp32 CRC_Font::Height_t(fp32 _Size, const T* _pText)
{
	bool bAny = false;
	fp32 Largest = 0.0f;
	for (int i = 0; _pText[i];)
	{
		bool bComplete;
		const int n = CodeLength(_pText + i, bComplete);
		if (!n)
		{
			i++;
			continue;
		}
		if (bComplete && n == 4)
		{
			const fp32 s = SizeCode(_pText + i, _Size);
			if (s >= 0.0f)
			{
				Largest = bAny ? std::max(Largest, s) : s;
				bAny = true;
			}
		}
		i += n;
	}
	return bAny ? Largest : _Size;
}

// Returns how many positions of the text, codes included, fit in _MaxWidth; reaching it exactly
// still fits. With advances of 10 at scale 0.5, "ab cd" in a width of 22 reaches 20 after 'c' and
// 25 with 'd'. The result is 4 without word break, and 3, just after the space, with it.
template <class T>
int CRC_Font::Fit_t(fp32 _Size, const T* _pText, int _MaxWidth, bool _bWordBreak)
{
	constexpr bool bWide = sizeof(T) == 2;
	fp32 Scale = _Size / m_OriginalSize;
	fp32 Width = 0.0f;
	int LastBreak = 0;
	int i = 0;
	while (_pText[i])
	{
		bool bComplete;
		const int n = CodeLength(_pText + i, bComplete);
		if (n)
		{
			if (bComplete && n == 4)
			{
				const fp32 s = SizeCode(_pText + i, _Size);
				if (s >= 0.0f)
					Scale = s / m_OriginalSize;
			}
			i += n;
			continue;
		}
		const uint32 c = Code(_pText[i]);
		const CRC_FontChar& Desc = GetCharDesc(int(c));
		const int iChar = i++;
		// A glyph without a texture takes no room on the line and offers no break.
		if (Desc.m_iTexture < 0)
			continue;
		const fp32 NewWidth = Width + fp32(Desc.m_Advance) * Scale;
		// With word break, 0 is returned when no separator came before the overflow, so a caller
		// must handle a first word wider than the line.
		if (NewWidth > fp32(_MaxWidth))
			return _bWordBreak ? LastBreak : iChar;
		// i is already past the character, so the separator stays on the line it ends.
		if (c == ' ' || c == '-' || c == '.' || c == ',')
			LastBreak = i;
		// In wide text '|' forces the line to end, and the returned position is past it. In char
		// text it is an ordinary character.
		if (bWide && c == '|')
			return i;
		Width = NewWidth;
	}
	return i;
}

fp32 CRC_Font::GetWidth(fp32 _Size, const CStr& _Text)
{
	return _Text.IsUnicode() ? GetWidth(_Size, _Text.StrW()) : GetWidth(_Size, _Text.Str());
}
fp32 CRC_Font::GetWidth(fp32 _Size, const wchar* _pText) { return Width_t(_Size, _pText); }
fp32 CRC_Font::GetWidth(fp32 _Size, const char* _pText) { return Width_t(_Size, _pText); }

fp32 CRC_Font::GetWidthOfFirst(int _Count, const CStr& _Text)
{
	return _Text.IsUnicode() ? GetWidthOfFirst(_Count, _Text.StrW()) : GetWidthOfFirst(_Count, _Text.Str());
}
fp32 CRC_Font::GetWidthOfFirst(int _Count, const wchar* _pText) { return WidthOfFirst_t(_Count, _pText); }
fp32 CRC_Font::GetWidthOfFirst(int _Count, const char* _pText) { return WidthOfFirst_t(_Count, _pText); }

fp32 CRC_Font::GetHeight(fp32 _Size, const CStr& _Text)
{
	return _Text.IsUnicode() ? GetHeight(_Size, _Text.StrW()) : GetHeight(_Size, _Text.Str());
}
fp32 CRC_Font::GetHeight(fp32 _Size, const wchar* _pText) { return Height_t(_Size, _pText); }
fp32 CRC_Font::GetHeight(fp32 _Size, const char* _pText) { return Height_t(_Size, _pText); }

int CRC_Font::GetFit(fp32 _Size, const CStr& _Text, int _MaxWidth, bool _bWordBreak)
{
	return _Text.IsUnicode() ? GetFit(_Size, _Text.StrW(), _MaxWidth, _bWordBreak)
							 : GetFit(_Size, _Text.Str(), _MaxWidth, _bWordBreak);
}
int CRC_Font::GetFit(fp32 _Size, const wchar* _pText, int _MaxWidth, bool _bWordBreak)
{
	return Fit_t(_Size, _pText, _MaxWidth, _bWordBreak);
}
int CRC_Font::GetFit(fp32 _Size, const char* _pText, int _MaxWidth, bool _bWordBreak)
{
	return Fit_t(_Size, _pText, _MaxWidth, _bWordBreak);
}

// --- XFC ---
void CRC_Font::ReadFromXFC(const CStr& _FileName)
{
	CDataFile DFile;
	DFile.Open(_FileName.Str());
	try
	{
		ReadFromXFC(&DFile);
	}
	catch (CCException&)
	{
		DFile.Close();
		throw;
	}
	DFile.Close();
}

void CRC_Font::ReadFromXFC(CDataFile* _pDFile)
{
	// Each entry is searched for from this saved position, which is why it is popped and pushed
	// again between searches; the entries' order in the file then does not matter. The guard
	// undoes the last push on every exit, throws included, so pushes and pops must stay paired.
	_pDFile->PushPosition();
	struct CPopOnExit
	{
		CDataFile* m_pDFile;
		~CPopOnExit() { m_pDFile->PopPosition(); }
	} PopOnExit{_pDFile};

	TPtr<CTextureContainer_VirtualXTC> spTC = new CTextureContainer_VirtualXTC;
	if (!spTC)
		ThrowMemError("ReadFromXFC");
	m_spTC = spTC.Get();
	spTC->Create(_pDFile, 4);

	// Glyph textures clamp, and stay precached.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
	CTextureContext* pTContext = dynamic_cast<CTextureContext*>(spObj.Get());
	for (int i = 0; i < spTC->GetNumTextures(); i++)
	{
		spCTexture spTexture = spTC->GetTexture(i, false);
		if (spTexture)
			spTexture->m_Properties.m_Flags |= CTC_TEXTUREFLAGS_CLAMP_U | CTC_TEXTUREFLAGS_CLAMP_V;
		// Without a registered texture context only this step is skipped; the font still loads.
		if (pTContext)
			pTContext->SetTextureParam(spTC->GetTextureID(i), CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_RESIDENT);
	}

	_pDFile->PopPosition();
	_pDFile->PushPosition();
	if (!_pDFile->GetNext("CHARDESC"))
		ThrowError("ReadFromXFC", "Currupt font-file.");
	const int nChars = _pDFile->GetUserData();
	const int Version = _pDFile->GetUserData2();
	if (Version != 0 && Version != XFC_CHARDESC_VERSION)
		ThrowError("ReadFromXFC", CStr("Invalid version %.4x", Version).Str());
	const int RecordSize = Version ? XFC_CHARDESC_SIZE : XFC_CHARDESC_SIZE_V0;
	// The 64-bit product cannot overflow for a huge count, and the check comes before the list is
	// sized from it. 100 characters need 3400 bytes with character codes and 3200 without.
	if (nChars < 0 || int64(nChars) * RecordSize > int64(_pDFile->GetEntrySize()))
		ThrowError("ReadFromXFC", "Currupt font-file.");

	// Read into a list of its own: a damaged record leaves the characters as they were.
	TList_Vector<CRC_FontChar> lChars;
	lChars.SetLen(nChars);
	CCFile* pFile = _pDFile->GetFile().Get();
	// The fields are read in the order in which Write stores them, so a change to one needs the
	// same change in the other.
	for (int i = 0; i < nChars; i++)
	{
		CRC_FontChar& c = lChars[i];
		pFile->ReadLE(c.m_OffsetX);
		pFile->ReadLE(c.m_OffsetY);
		pFile->ReadLE(c.m_LeftU);
		pFile->ReadLE(c.m_TopV);
		pFile->ReadLE(c.m_RightU);
		pFile->ReadLE(c.m_BottomV);
		pFile->ReadLE(c.m_Width);
		pFile->ReadLE(c.m_Height);
		pFile->ReadLE(c.m_iTexture);
		pFile->ReadLE(c.m_Advance);
		// In version 0 the position is the character code: record 65 is 'A'.
		if (Version)
			pFile->ReadLE(c.m_Char);
		else
			c.m_Char = uint16(i);
	}

	_pDFile->PopPosition();
	_pDFile->PushPosition();
	// Stays 1 when the file has no such entry.
	fp32 OriginalSize = 1.0f;
	if (_pDFile->GetNext("ORIGINALSIZE"))
		_pDFile->GetFile()->ReadLE(OriginalSize);
	// Every width and scale divides by it.
	if (!(OriginalSize > 0.0f) || !std::isfinite(OriginalSize))
		ThrowError("ReadFromXFC", CStr("Currupt font-file: invalid original size %f.", OriginalSize).Str());

	// Taken over only after every check has passed. UpdateCharHash must follow, since the old
	// indices refer to the previous list.
	m_lChars = lChars;
	m_OriginalSize = OriginalSize;
	UpdateCharHash();
}

void CRC_Font::Write(CDataFile* _pDFile)
{
	// The cast also gives null when the font has no container, so both cases throw before any
	// entry is begun.
	CTextureContainer_Plain* pTC = dynamic_cast<CTextureContainer_Plain*>(m_spTC.Get());
	if (!pTC)
		ThrowError("Write", "No texture container.");

	_pDFile->BeginEntry("IMAGELIST");
	_pDFile->EndEntry(0, 0);
	_pDFile->BeginSubDir();
	pTC->WriteImageList(_pDFile);
	_pDFile->EndSubDir();

	_pDFile->BeginEntry("CHARDESC");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lChars.Len(); i++)
		{
			const CRC_FontChar& c = m_lChars[i];
			spFile->WriteLE(c.m_OffsetX);
			spFile->WriteLE(c.m_OffsetY);
			spFile->WriteLE(c.m_LeftU);
			spFile->WriteLE(c.m_TopV);
			spFile->WriteLE(c.m_RightU);
			spFile->WriteLE(c.m_BottomV);
			spFile->WriteLE(c.m_Width);
			spFile->WriteLE(c.m_Height);
			spFile->WriteLE(c.m_iTexture);
			spFile->WriteLE(c.m_Advance);
			spFile->WriteLE(c.m_Char);
		}
	}
	// ReadFromXFC takes the character count and the version from these two values. The version is
	// never 0 here, because every record carries its character code.
	_pDFile->EndEntry(m_lChars.Len(), XFC_CHARDESC_VERSION);

	_pDFile->BeginEntry("ORIGINALSIZE");
	_pDFile->GetFile()->WriteLE(m_OriginalSize);
	_pDFile->EndEntry(0, 0);

	// Optional, and ReadFromXFC does not look for it.
	if (m_TextureName.Len())
	{
		_pDFile->BeginEntry("TEXTURENAME");
		m_TextureName.Write(_pDFile->GetFile().Get());
		_pDFile->EndEntry(0, 0);
	}
}
