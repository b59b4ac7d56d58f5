// The records of the compiled animation graph: the accessor interfaces with their
// defaults, the two storages of each, and the stored forms of every record kind.
//
// A record is read as one block of its stored size and decoded field by field, so a
// record cut short by the end of its data raises the file's own error before any field
// changes.
#include "XRAnimGraph.h"

#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <bit>

namespace
{
// Refuses a record layout other than 0x0100 under the record kind's function name.
void CheckVersion(int _Version, const char* _pFunction)
{
	// Each record's Read calls this before it takes any bytes, so a refused version leaves both
	// the record and the file position as they were.
	if (_Version != XRAG_FILE_VERSION)
		ThrowError_static(_pFunction, CStr("Unsupported version %.4x", _Version).Str());
}

// The cast brings back the sign: the bytes FF FF load as -1, the value the index fields use for
// "none".
int16 LoadI16(const uint8* _p)
{
	return int16(MRTC_LoadLE16(_p));
}
// Floats travel as their bit pattern, with no conversion or rounding: 1.0 is stored as 00 00 80 3F
// and loads back to the same bits.
fp32 LoadF32(const uint8* _p)
{
	return std::bit_cast<fp32>(MRTC_LoadLE32(_p));
}
void StoreF32(uint8* _p, fp32 _v)
{
	MRTC_StoreLE32(_p, std::bit_cast<uint32>(_v));
}
} // namespace

// ---------------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------------
CXRAG_State_Common::CXRAG_State_Common() :
	m_iBaseNode(-1), m_iBaseAction(-1), m_iBasePropertyParam(-1), m_iBaseConstant(-1), m_nConstants(0),
	m_Reserved(0), m_iBaseAnimLayer(-1), m_nAnimLayers(0), m_Priority(0)
{
	// With the indices at -1 and the counts at 0 above, a new state refers to no node, action,
	// constant or layer.
	m_Flags[0] = 0;
	m_Flags[1] = 0;
}

// A word index past 1 answers 0, so asking for flags that are not stored finds none set.
uint32 CXRAG_State_Common::GetFlags(uint8 _iWord) const
{
	return (_iWord < 2) ? m_Flags[_iWord] : 0;
}

// Takes bytes 0 to 17, which both state forms lay out alike. The layer fields and the priority are
// left to the callers, since they start at byte 24 in the full form and at byte 18 in the small
// one.
void CXRAG_State_Common::DecodeCommon(const uint8* _p)
{
	m_Flags[0] = MRTC_LoadLE32(_p + 0);
	m_Flags[1] = MRTC_LoadLE32(_p + 4);
	m_iBaseNode = LoadI16(_p + 8);
	m_iBaseAction = LoadI16(_p + 10);
	m_iBasePropertyParam = LoadI16(_p + 12);
	m_iBaseConstant = LoadI16(_p + 14);
	m_nConstants = _p[16];
	m_Reserved = _p[17];
}

// The mirror of DecodeCommon; an offset changed in one must change in the other. Bytes from 18 on
// are not touched, so the caller has to fill them before it writes its buffer.
void CXRAG_State_Common::EncodeCommon(uint8* _p) const
{
	MRTC_StoreLE32(_p + 0, m_Flags[0]);
	MRTC_StoreLE32(_p + 4, m_Flags[1]);
	MRTC_StoreLE16(_p + 8, uint16(m_iBaseNode));
	MRTC_StoreLE16(_p + 10, uint16(m_iBaseAction));
	MRTC_StoreLE16(_p + 12, uint16(m_iBasePropertyParam));
	MRTC_StoreLE16(_p + 14, uint16(m_iBaseConstant));
	_p[16] = m_nConstants;
	_p[17] = m_Reserved;
}

CXRAG_State_Full::CXRAG_State_Full() :
	m_iProceedProperty(XRAG_ID_NONE), m_iProceedOperator(XRAG_ID_NONE), m_ProceedConstant(0.0f)
{
}

// The three proceed fields sit between the common part and the layer fields, at bytes 18 to 23.
void CXRAG_State_Full::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_State::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	DecodeCommon(b);
	m_iProceedProperty = b[18];
	m_iProceedOperator = b[19];
	m_ProceedConstant = LoadF32(b + 20);
	m_iBaseAnimLayer = LoadI16(b + 24);
	m_nAnimLayers = b[26];
	m_Priority = b[27];
}

// The buffer starts out uninitialised, so the stores must leave no gap: the common part covers
// bytes 0 to 17 and the lines here 18 to 27.
void CXRAG_State_Full::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	EncodeCommon(b);
	b[18] = m_iProceedProperty;
	b[19] = m_iProceedOperator;
	StoreF32(b + 20, m_ProceedConstant);
	MRTC_StoreLE16(b + 24, uint16(m_iBaseAnimLayer));
	b[26] = m_nAnimLayers;
	b[27] = m_Priority;
	_pFile->Write(b, STORED_SIZE);
}

// The small form has no proceed fields, so the layer fields follow the common part directly and
// the record ends at byte 21.
void CXRAG_State_Small::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_State::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	DecodeCommon(b);
	m_iBaseAnimLayer = LoadI16(b + 18);
	m_nAnimLayers = b[20];
	m_Priority = b[21];
}

void CXRAG_State_Small::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	EncodeCommon(b);
	MRTC_StoreLE16(b + 18, uint16(m_iBaseAnimLayer));
	b[20] = m_nAnimLayers;
	b[21] = m_Priority;
	_pFile->Write(b, STORED_SIZE);
}

// ---------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------
CXRAG_Action_Common::CXRAG_Action_Common() :
	m_iTargetState(-1), m_MoveToken(XRAG_TOKEN_CURRENT), m_Reserved(255), m_AnimBlendDuration(0.0f)
{
}

// The defaults stand for an action with no time offset, no blend delay and no effects: base -1 and
// count 0.
CXRAG_Action_Full::CXRAG_Action_Full() :
	m_AnimTimeOffsetType(XRAG_TIMEOFFSET_INDEPENDENT), m_AnimTimeOffset(0.0f), m_AnimBlendDelay(0.0f),
	m_iBaseEffectInstance(-1), m_nEffectInstances(0)
{
}

// The target state comes first here and the reserved byte last, at 19. The small form orders these
// fields differently, so actions have no shared decoder as states do.
void CXRAG_Action_Full::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_Action::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	m_iTargetState = LoadI16(b + 0);
	m_MoveToken = b[2];
	m_AnimTimeOffsetType = b[3];
	m_AnimTimeOffset = LoadF32(b + 4);
	m_AnimBlendDuration = LoadF32(b + 8);
	m_AnimBlendDelay = LoadF32(b + 12);
	m_iBaseEffectInstance = LoadI16(b + 16);
	m_nEffectInstances = b[18];
	m_Reserved = b[19];
}

void CXRAG_Action_Full::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	MRTC_StoreLE16(b + 0, uint16(m_iTargetState));
	b[2] = m_MoveToken;
	b[3] = m_AnimTimeOffsetType;
	StoreF32(b + 4, m_AnimTimeOffset);
	StoreF32(b + 8, m_AnimBlendDuration);
	StoreF32(b + 12, m_AnimBlendDelay);
	MRTC_StoreLE16(b + 16, uint16(m_iBaseEffectInstance));
	b[18] = m_nEffectInstances;
	b[19] = m_Reserved;
	_pFile->Write(b, STORED_SIZE);
}

// Reserved byte and token come ahead of the target, and the blend duration ends the record at byte
// 7. The time offset, blend delay and effects of the full form are not stored.
void CXRAG_Action_Small::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_Action::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	m_Reserved = b[0];
	m_MoveToken = b[1];
	m_iTargetState = LoadI16(b + 2);
	m_AnimBlendDuration = LoadF32(b + 4);
}

void CXRAG_Action_Small::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	b[0] = m_Reserved;
	b[1] = m_MoveToken;
	MRTC_StoreLE16(b + 2, uint16(m_iTargetState));
	StoreF32(b + 4, m_AnimBlendDuration);
	_pFile->Write(b, STORED_SIZE);
}

// ---------------------------------------------------------------------------------
// Anim layers
// ---------------------------------------------------------------------------------
CXRAG_AnimLayer_Full::CXRAG_AnimLayer_Full() :
	m_LayerFlag(1), m_iTimeProperty(XRAG_ID_NONE), m_TimeOffset(0.0f), m_TimeScale(1.0f), m_Opacity(1.0f)
{
}

// The fields are packed without padding, so the three floats lie at the odd offsets 5, 9 and 13.
// Loading them by offset is needed because a struct laid over the bytes would normally be padded.
void CXRAG_AnimLayer_Full::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_StateAnim::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	m_iAnim = LoadI16(b + 0);
	m_iBaseJoint = b[2];
	m_LayerFlag = b[3];
	m_iTimeProperty = b[4];
	m_TimeOffset = LoadF32(b + 5);
	m_TimeScale = LoadF32(b + 9);
	m_Opacity = LoadF32(b + 13);
}

void CXRAG_AnimLayer_Full::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	MRTC_StoreLE16(b + 0, uint16(m_iAnim));
	b[2] = m_iBaseJoint;
	b[3] = m_LayerFlag;
	b[4] = m_iTimeProperty;
	StoreF32(b + 5, m_TimeOffset);
	StoreF32(b + 9, m_TimeScale);
	StoreF32(b + 13, m_Opacity);
	_pFile->Write(b, STORED_SIZE);
}

// Only the animation, the base joint and a reserved byte are stored, four bytes in all; time,
// scale and opacity exist only in the full form.
void CXRAG_AnimLayer_Small::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_StateAnim::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	m_iAnim = LoadI16(b + 0);
	m_iBaseJoint = b[2];
	m_Reserved = b[3];
}

void CXRAG_AnimLayer_Small::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	MRTC_StoreLE16(b + 0, uint16(m_iAnim));
	b[2] = m_iBaseJoint;
	b[3] = m_Reserved;
	_pFile->Write(b, STORED_SIZE);
}

// ---------------------------------------------------------------------------------
// Nodes, effect instances, state constants, hash entries, exported names
// ---------------------------------------------------------------------------------
CXRAG_ConditionNode::CXRAG_ConditionNode(uint8 _iProperty, int _ParamOffset, int _nParams, int _iOperator,
	int _TrueBranch, int _FalseBranch, fp32 _Constant) :
	m_Packed(uint32(_iProperty) | (uint32(_ParamOffset & 0x1F) << 8) | (uint32(_nParams & 0x3) << 13) |
			 (uint32(_iOperator & 0x7) << 15) | (uint32(_TrueBranch & 0x7F) << 18) |
			 (uint32(_FalseBranch & 0x7F) << 25)),
	m_Constant(_Constant)
{
}

void CXRAG_ConditionNode::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_AnimInstance::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	// The word is kept packed, exactly as the constructor builds it. Property 4, parameter offset
	// 3, one parameter, operator 2, true branch 5 and false branch 0x41 give 0x82152304, stored as
	// 04 23 15 82. The constructor masks each field after the property to its width, so a
	// parameter offset of 32 would become 0.
	m_Packed = MRTC_LoadLE32(b + 0);
	m_Constant = LoadF32(b + 4);
}

void CXRAG_ConditionNode::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	MRTC_StoreLE32(b + 0, m_Packed);
	StoreF32(b + 4, m_Constant);
	_pFile->Write(b, STORED_SIZE);
}

// Five packed bytes, with the 16-bit parameter index at the odd offset 1.
void CXRAG_EffectInstance::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_AnimInstance::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	m_iEffect = b[0];
	m_iParams = LoadI16(b + 1);
	m_nParams = b[3];
	m_Reserved = b[4];
}

void CXRAG_EffectInstance::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	b[0] = m_iEffect;
	MRTC_StoreLE16(b + 1, uint16(m_iParams));
	b[3] = m_nParams;
	b[4] = m_Reserved;
	_pFile->Write(b, STORED_SIZE);
}

void CXRAG_StateConstant::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_AnimInstance::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	m_iReserved = MRTC_LoadLE16(b + 0);
	m_ID = b[2];
	// The type byte at 3 stands before the value at 4, and both go in together because the type
	// decides how the 32 bits are read.
	m_Value = CXRAG_TypedValue(MRTC_LoadLE32(b + 4), b[3]);
}

// The value is written as its raw 32 bits whatever its type, so floats and integers need no
// separate path.
void CXRAG_StateConstant::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	MRTC_StoreLE16(b + 0, m_iReserved);
	b[2] = m_ID;
	b[3] = m_Value.m_Type;
	MRTC_StoreLE32(b + 4, m_Value.m_Value);
	_pFile->Write(b, STORED_SIZE);
}

void CXRAG_ActionHashEntry::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_Action::Read");
	uint8 b[STORED_SIZE];
	_pFile->Read(b, STORED_SIZE);
	m_Key = MRTC_LoadLE32(b + 0);
	m_iAction = LoadI16(b + 4);
	// Reserved fields are read and written back like the rest, so a graph that is loaded and saved
	// keeps what they held.
	m_iReserved = LoadI16(b + 6);
}

void CXRAG_ActionHashEntry::Write(CCFile* _pFile) const
{
	uint8 b[STORED_SIZE];
	MRTC_StoreLE32(b + 0, m_Key);
	MRTC_StoreLE16(b + 4, uint16(m_iAction));
	MRTC_StoreLE16(b + 6, uint16(m_iReserved));
	_pFile->Write(b, STORED_SIZE);
}

// The record has no fixed size: the stored string comes first and its length decides where the
// four closing bytes lie. With an empty name it takes 4 + 1 + 4 = 9 bytes.
void CXRAG_ExportedName::Read(CCFile* _pFile, int _Version)
{
	CheckVersion(_Version, "CXRAG_Action::Read");
	CXRAG::ReadStoredString(_pFile, m_Name);
	uint8 b[4];
	_pFile->Read(b, 4);
	m_ID = b[0];
	m_Reserved = b[1];
	m_iReserved = LoadI16(b + 2);
}

void CXRAG_ExportedName::Write(CCFile* _pFile) const
{
	CXRAG::WriteStoredString(_pFile, m_Name);
	uint8 b[4];
	b[0] = m_ID;
	b[1] = m_Reserved;
	MRTC_StoreLE16(b + 2, uint16(m_iReserved));
	_pFile->Write(b, 4);
}

// ---------------------------------------------------------------------------------
// Stored strings
// ---------------------------------------------------------------------------------
void CXRAG::WriteStoredString(CCFile* _pFile, const CStrBase& _Str)
{
	// A string without data is written as an empty one. The stored form is a 32-bit length, the
	// text and a zero byte the length does not count, so "Run" becomes 03 00 00 00 52 75 6E 00.
	const char* pText = _Str.StrData();
	int Len = pText ? _Str.Len() : 0;
	// Cut to the longest text ReadStoredString accepts; a longer one would make the whole table
	// unreadable.
	if (Len > 255)
		Len = 255;
	uint8 Header[4];
	MRTC_StoreLE32(Header, uint32(Len));
	_pFile->Write(Header, 4);
	if (Len)
		_pFile->Write(pText, mint(Len));
	_pFile->Write(uint8(0));
}

// Consumes the length, the full text and the zero byte even when _Str keeps less of the text, so
// the file stands at the next field afterwards.
void CXRAG::ReadStoredString(CCFile* _pFile, TFStr<252>& _Str)
{
	uint8 Header[4];
	_pFile->Read(Header, 4);
	const uint32 Len = MRTC_LoadLE32(Header);
	// The format caps a stored text at 255 characters; a longer length is damage, and
	// what follows it could not be found again.
	if (Len > 255)
		ThrowError_static("CXRAG::ReadStoredString", CStr("Stored string length %u exceeds 255.", Len).Str());
	// The zero byte counts too: a length of 10 needs 11 bytes left. The sum is made in 64 bits to
	// compare as a signed number with the remaining bytes.
	if (int64(Len) + 1 > _pFile->RemainingBytes())
		ThrowError_static("CXRAG::ReadStoredString",
			CStr("Stored string of length %u runs past the end of its data.", Len).Str());
	// Room for 255 characters, the stored zero byte and one more zero at index Len + 1, at most
	// 256. That last one ends the text even if the stored closing byte is not zero.
	char Text[256 + 1];
	_pFile->Read(Text, mint(Len) + 1);
	Text[Len + 1] = 0;
	_Str.Capture(Text); // up to the first zero byte, cut to 251 characters
}

// Joins the values with single spaces, as in "1.000 0.500". No parameters give an empty text, and
// the parentheses are left to the callers.
CStr CXRAG_ICallbackParams::GetStr() const
{
	CStr Text;
	for (int i = 0; i < m_nParams; i++)
		Text += CStr(i ? " %.3f" : "%.3f", m_pParams[i]);
	return Text;
}
