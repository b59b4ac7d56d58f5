// CTC_TextureProperties: keyword tables, the stored record, registry keys and the
// text forms of the fields.
#include "Raster/MTexture.h"

#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"

// A word's place in this table is its bit number in m_Flags: "clampu" at index 2 stands for bit 2,
// value 4. GetFlagsString indexes the table by bit, so moving or inserting a word changes how
// flags already stored in files are named.
const char* CTC_TextureProperties::ms_TxtPropFlagsTranslate[] = {
	"nomipmap", "nopicmip", "clampu", "clampv", "hq", "nocompress", "render", "cubemap", "cubemapchain", "normalmap", nullptr};
// Used for both the magnification and the minification filter. The index is the byte kept in the
// record, and index 0 is the value that Get_XRG leaves out.
const char* CTC_TextureProperties::ms_TxtPropFilterTranslate[] = {"default", "nearest", "linear", "anisotropic", nullptr};
const char* CTC_TextureProperties::ms_TxtPropMIPTranslate[] = {"default", "nearest", "linear", nullptr};
const char* CTC_TextureProperties::ms_TxtConvertTranslate[] = {"none", "afromrgb", "bump", "bumpenv", "alpha", nullptr};

namespace
{
// Flag bits 0-9 have keywords; higher bits are written as one number.
constexpr uint32 TXTPROP_KEYWORDFLAGS = 0x3ff;
// Bounds the loop in GetFlagsString, which does not look for the table's null. It must agree with
// the number of words in ms_TxtPropFlagsTranslate and with the low bits set in
// TXTPROP_KEYWORDFLAGS.
constexpr int TXTPROP_NUMFLAGKEYWORDS = 10;
// Record sizes include the two version bytes. The current form is 2 + 4 (flags) + 8 single bytes +
// 4 (last spare) = 18.
constexpr int TXTPROP_SIZE_0102 = 18;
// The older form has one byte for the flags and seven more single bytes: 2 + 8 = 10.
constexpr int TXTPROP_SIZE_0101 = 10;

// The keyword at _Index of a null-terminated table, or the number.
CStr KeywordOrNumber(const char** _ppTable, int _Index)
{
	// The table is walked up to its null instead of being indexed, because the value may come from
	// a file and lie past the last word: 7 with the filter table gives the text "7".
	for (int i = 0; _ppTable[i]; i++)
		if (i == _Index)
			return CStr(_ppTable[i]);
	return CStr("%d", _Index);
}
} // namespace

CTC_TextureProperties::CTC_TextureProperties()
	: m_Flags(0), m_MagFilter(0), m_MinFilter(0), m_MIPFilter(0), m_MIPMapLODBias(0), m_Anisotropy(0), m_PicMip(0),
	  m_Spare0(0), m_Spare1(0), m_Spare2(0)
{
}

bool CTC_TextureProperties::operator==(const CTC_TextureProperties& _Other) const
{
	return m_Flags == _Other.m_Flags && m_MagFilter == _Other.m_MagFilter && m_MinFilter == _Other.m_MinFilter &&
		   m_MIPFilter == _Other.m_MIPFilter && m_MIPMapLODBias == _Other.m_MIPMapLODBias &&
		   m_Anisotropy == _Other.m_Anisotropy && m_PicMip == _Other.m_PicMip && m_Spare0 == _Other.m_Spare0 &&
		   m_Spare1 == _Other.m_Spare1 && m_Spare2 == _Other.m_Spare2;
}

// ---------------------------------------------------------------------------------
// Stored record
// ---------------------------------------------------------------------------------
void CTC_TextureProperties::Read(CCFile* _pFile)
{
	uint16 Version = 0;
	_pFile->ReadLE(Version);

	// The body is read whole before any field changes, so a short file leaves the
	// record as it was.
	uint8 Body[TXTPROP_SIZE_0102 - 2];
	// Starts from the present values because the older form has no m_Spare1 and m_Spare2; after
	// reading such a record both keep what they held before.
	CTC_TextureProperties New = *this;
	if (Version == CTC_TEXTUREPROPERTIES_VERSION)
	{
		_pFile->Read(Body, mint(TXTPROP_SIZE_0102 - 2));
		New.m_Flags = MRTC_LoadLE32(Body);
		New.m_MagFilter = Body[4];
		New.m_MinFilter = Body[5];
		New.m_MIPFilter = Body[6];
		New.m_MIPMapLODBias = Body[7];
		New.m_Anisotropy = Body[8];
		New.m_PicMip = Body[9];
		New.m_Spare0 = Body[10];
		New.m_Spare1 = Body[11];
		// Body lacks the version word, so offsets here are two lower than in Write: Body + 12 is
		// Record + 14.
		New.m_Spare2 = MRTC_LoadLE32(Body + 12);
	}
	else if (Version == CTC_TEXTUREPROPERTIES_VERSION_OLD)
	{
		_pFile->Read(Body, mint(TXTPROP_SIZE_0101 - 2));
		// Only eight flag bits exist in this form, so bits 8 and up ("cubemapchain", "normalmap")
		// become 0.
		New.m_Flags = Body[0];
		New.m_MagFilter = Body[1];
		New.m_MinFilter = Body[2];
		New.m_MIPFilter = Body[3];
		New.m_MIPMapLODBias = Body[4];
		New.m_Anisotropy = Body[5];
		New.m_PicMip = Body[6];
		New.m_Spare0 = Body[7];
	}
	else
		throw CCException(nullptr, "CTC_TextureProperties::Read", MRTC_LOCATION, CStr("Unsupported version %.4x", Version).Str());
	*this = New;
}

void CTC_TextureProperties::Write(CCFile* _pFile) const
{
	// The record is built byte by byte, low byte first, so the file is the same on every host. The
	// current version is written even if the fields came from an older record.
	uint8 Record[TXTPROP_SIZE_0102];
	Record[0] = uint8(CTC_TEXTUREPROPERTIES_VERSION);
	Record[1] = uint8(CTC_TEXTUREPROPERTIES_VERSION >> 8);
	MRTC_StoreLE32(Record + 2, m_Flags);
	Record[6] = m_MagFilter;
	Record[7] = m_MinFilter;
	Record[8] = m_MIPFilter;
	Record[9] = m_MIPMapLODBias;
	Record[10] = m_Anisotropy;
	Record[11] = m_PicMip;
	Record[12] = m_Spare0;
	Record[13] = m_Spare1;
	MRTC_StoreLE32(Record + 14, m_Spare2);
	_pFile->Write(Record, mint(TXTPROP_SIZE_0102));
}

// ---------------------------------------------------------------------------------
// Registry keys
// ---------------------------------------------------------------------------------
bool CTC_TextureProperties::Parse_XRG(const CRegistry& _Key)
{
	return Parse(_Key.GetThisName(), _Key.GetThisValue());
}

// Returns false for an unknown name and changes nothing. Numbers are cut to 8 bits: "-1" is stored
// as 255 and "256" as 0.
bool CTC_TextureProperties::Parse(const CStr& _Name, const CStr& _Value)
{
	if (_Name == "FLAGS")
		m_Flags = uint32(_Value.TranslateFlags(ms_TxtPropFlagsTranslate));
	else if (_Name == "MAGFILTER")
		m_MagFilter = uint8(_Value.TranslateInt(ms_TxtPropFilterTranslate));
	else if (_Name == "MINFILTER")
		m_MinFilter = uint8(_Value.TranslateInt(ms_TxtPropFilterTranslate));
	else if (_Name == "MIPFILTER")
		m_MIPFilter = uint8(_Value.TranslateInt(ms_TxtPropMIPTranslate));
	else if (_Name == "MIPMAPLODBIAS")
		m_MIPMapLODBias = uint8(_Value.Val_int());
	else if (_Name == "ANISOTROPY")
		m_Anisotropy = uint8(_Value.Val_int());
	else if (_Name == "PICMIP")
		m_PicMip = uint8(_Value.Val_int());
	else
		return false;
	return true;
}

// Zero fields are left out, so a reader must start from a zeroed record. The exception is picmip,
// compared with the caller's default: with a default of 2, a picmip of 0 is written and a picmip
// of 2 is not.
void CTC_TextureProperties::Get_XRG(CRegistry& _Dest, int _DefaultPicmip) const
{
	if (m_Flags)
		_Dest.AddKey("flags", GetFlagsString());
	if (m_MagFilter)
		_Dest.AddKey("magfilter", GetMagFilterString());
	if (m_MinFilter)
		_Dest.AddKey("minfilter", GetMinFilterString());
	if (m_MIPFilter)
		_Dest.AddKey("mipfilter", GetMIPFilterString());
	if (m_MIPMapLODBias)
		_Dest.AddKey("mipmaplodbias", CStr("%d", int(m_MIPMapLODBias)));
	if (m_Anisotropy)
		_Dest.AddKey("anisotropy", CStr("%d", int(m_Anisotropy)));
	if (int(m_PicMip) != _DefaultPicmip)
		_Dest.AddKey("picmip", CStr("%d", int(m_PicMip)));
}

// ---------------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------------
CStr CTC_TextureProperties::GetFlagsString() const
{
	CStr Text;
	// Joins the words with "+", lowest bit first. Flags 0x405 give "nomipmap+clampu+0x400", and no
	// flags give an empty string.
	for (int iBit = 0; iBit < TXTPROP_NUMFLAGKEYWORDS; iBit++)
	{
		if (!(m_Flags & (1u << iBit)))
			continue;
		if (Text.Len())
			Text += "+";
		Text += ms_TxtPropFlagsTranslate[iBit];
	}
	const uint32 HighBits = m_Flags & ~TXTPROP_KEYWORDFLAGS;
	if (HighBits)
	{
		if (Text.Len())
			Text += "+";
		Text += CStr("0x%x", HighBits);
	}
	return Text;
}

CStr CTC_TextureProperties::GetMagFilterString() const
{
	return KeywordOrNumber(ms_TxtPropFilterTranslate, m_MagFilter);
}

CStr CTC_TextureProperties::GetMinFilterString() const
{
	return KeywordOrNumber(ms_TxtPropFilterTranslate, m_MinFilter);
}

CStr CTC_TextureProperties::GetMIPFilterString() const
{
	return KeywordOrNumber(ms_TxtPropMIPTranslate, m_MIPFilter);
}
