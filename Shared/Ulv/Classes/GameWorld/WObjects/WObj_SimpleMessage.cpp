// Simple messages: parsing the key text, sending to the keyword and named targets,
// conditional chains, precache requests, and the container that files messages by id.
//
// A chain can be as long as its text allows, so parsing, sending, precaching, copying
// and releasing walk it link by link instead of recursing.
#include "WObj_SimpleMessage.h"

#include "Server/WServer.h"
#include "WClass.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char* Text(const CStr& _s) { return _s.Str() ? _s.Str() : ""; }

// A field read as the C library reads an unsigned long of 32 bits with automatic base:
// blanks, a sign, "0x" hexadecimal or a leading "0" octal, digits up to the first that
// does not belong; nothing readable gives 0 and a value past 32 bits gives 0xFFFFFFFF.
int32 ReadNumber(const std::string& _Field)
{
	const char* p = _Field.c_str();
	while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
		p++;
	bool bNegative = false;
	if (*p == '+' || *p == '-')
		bNegative = (*p++ == '-');
	auto Digit = [](char _c) {
		if (_c >= '0' && _c <= '9')
			return _c - '0';
		if (_c >= 'a' && _c <= 'z')
			return _c - 'a' + 10;
		if (_c >= 'A' && _c <= 'Z')
			return _c - 'A' + 10;
		return 99;
	};
	int Base = 10;
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && Digit(p[2]) < 16)
	{
		Base = 16;
		p += 2;
	}
	else if (p[0] == '0')
		Base = 8;
	uint64 Value = 0;
	for (; Digit(*p) < Base; p++)
	{
		Value = Value * uint64(Base) + uint64(Digit(*p));
		if (Value > 0xFFFFFFFFull)
			return int32(0xFFFFFFFFu);
	}
	const uint32 u = uint32(Value);
	return int32(bNegative ? 0u - u : u);
}

// The field at _Pos: the text up to the next ";" (all of it when there is none);
// _Pos moves past the field and its ";". A text read to its end gives empty fields.
std::string TakeField(const std::string& _Text, size_t& _Pos)
{
	if (_Pos >= _Text.size())
		return std::string();
	const size_t i = _Text.find(';', _Pos);
	const size_t End = (i == std::string::npos) ? _Text.size() : i;
	std::string Field = _Text.substr(_Pos, End - _Pos);
	_Pos = (i == std::string::npos) ? _Text.size() : i + 1;
	return Field;
}

void Warn(const CStr& _Line) { ConsoleWrite(CStr("\xA7" "cf80WARNING: ") + _Line); }
} // namespace

// ---------------------------------------------------------------------------------
// Construction, copies and release
// ---------------------------------------------------------------------------------
CWO_SimpleMessage::CWO_SimpleMessage()
	: m_Msg(0), m_Param0(0), m_TargetType(TARGET_NAMED), m_bCondition(0), m_CondType(0), m_CondValue(0)
{
}

CWO_SimpleMessage::CWO_SimpleMessage(const CWO_SimpleMessage& _Other) : CReferenceCount(_Other) { *this = _Other; }

void CWO_SimpleMessage::CopyFields(const CWO_SimpleMessage& _Other)
{
	m_Msg = _Other.m_Msg;
	m_Target = _Other.m_Target;
	m_Param0 = _Other.m_Param0;
	m_StrParam = _Other.m_StrParam;
	m_TargetType = _Other.m_TargetType;
	m_bCondition = _Other.m_bCondition;
	m_CondType = _Other.m_CondType;
	m_CondValue = _Other.m_CondValue;
}

CWO_SimpleMessage& CWO_SimpleMessage::operator=(const CWO_SimpleMessage& _Other)
{
	if (&_Other == this)
		return *this;
	CopyFields(_Other);
	// A source without a chain leaves none: lists move their elements by assignment,
	// and an element must not keep the chain of the one that was there before.
	if (!_Other.m_spNext)
	{
		m_spNext = nullptr;
		return *this;
	}
	// The chain is copied link by link; the destination's old chain goes when the new
	// one is in place (it may be the source's own tail).
	TPtr<CWO_SimpleMessage> spHead;
	CWO_SimpleMessage* pLast = nullptr;
	for (const CWO_SimpleMessage* pSrc = _Other.m_spNext; pSrc; pSrc = pSrc->m_spNext)
	{
		TPtr<CWO_SimpleMessage> spCopy = new CWO_SimpleMessage;
		if (!spCopy)
			ThrowError("CWO_SimpleMessage", "Out of memory copying a chained message.");
		spCopy->CopyFields(*pSrc);
		if (pLast)
			pLast->m_spNext = spCopy;
		else
			spHead = spCopy;
		pLast = spCopy;
	}
	m_spNext = spHead;
	return *this;
}

CWO_SimpleMessage::~CWO_SimpleMessage()
{
	// Each link is released only when this chain was its last holder, after its own
	// tail was taken from it, so no release nests inside another.
	TPtr<CWO_SimpleMessage> spLink = m_spNext;
	m_spNext = nullptr;
	while (spLink && spLink->MRTC_ReferenceCount() == 1)
	{
		TPtr<CWO_SimpleMessage> spTail = spLink->m_spNext;
		spLink->m_spNext = nullptr;
		spLink = spTail;
	}
}

// ---------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------
bool CWO_SimpleMessage::IsSpecialTarget(const CStr& _Target)
{
	const char* p = Text(_Target);
	return !p[0] || !strcmp(p, "$game") || !strcmp(p, "$activator") || !strcmp(p, "$this") || !strcmp(p, "$player") ||
		   !strcmp(p, "$allplayers");
}

bool CWO_SimpleMessage::ParseFields(const std::string& _Text, size_t& _Pos, CWorld_Server* _pWServer)
{
	m_Msg = ReadNumber(TakeField(_Text, _Pos));

	const std::string Target = TakeField(_Text, _Pos);
	m_TargetType = TARGET_NAMED;
	if (Target.empty())
	{
		m_Target = CStr();
		m_TargetType = TARGET_THIS;
	}
	else if (Target[0] == '$')
	{
		// Keywords compare exactly; any other "$" word stays a name as written.
		static const char* const s_lpKeywords[] = {"$this", "$activator", "$game", "$player", "$allplayers"};
		m_Target = Target.c_str();
		for (int i = 0; i < 5; i++)
			if (Target == s_lpKeywords[i])
				m_TargetType = uint8(i);
	}
	else
		m_Target = _pWServer ? _pWServer->TranslateTargetName(CStr(Target.c_str())) : CStr(Target.c_str()).UpperCase();

	m_Param0 = ReadNumber(TakeField(_Text, _Pos));
	if (_Pos >= _Text.size() || _Text.find(';', _Pos) == std::string::npos)
	{
		// What is left, all of it, is the string parameter: no condition, no chain.
		m_StrParam = (_Pos < _Text.size()) ? CStr(_Text.c_str() + _Pos) : CStr();
		_Pos = _Text.size();
		return false;
	}
	m_StrParam = TakeField(_Text, _Pos).c_str();
	m_bCondition = 1;
	m_CondType = uint8(ReadNumber(TakeField(_Text, _Pos)));
	m_CondValue = ReadNumber(TakeField(_Text, _Pos));
	return true;
}

void CWO_SimpleMessage::Parse(CStr _Text, CWorld_Server* _pWServer)
{
	const std::string Text8 = Text(_Text.Ansi());
	size_t Pos = 0;
	CWO_SimpleMessage* pLink = this;
	while (pLink->ParseFields(Text8, Pos, _pWServer))
	{
		// The chained message exists even for an empty rest (it then does nothing).
		TPtr<CWO_SimpleMessage> spNext = new CWO_SimpleMessage;
		if (!spNext)
			ThrowError("CWO_SimpleMessage::Parse", "Out of memory for a chained message.");
		pLink->m_spNext = spNext;
		pLink = spNext;
	}
}

TFStr<252> CWO_SimpleMessage::GetDesc() const
{
	const CStr Target = m_Target.Len() ? m_Target.LowerCase() : CStr("$this");
	return TFStr<252>("Msg: 0x%x  Target: %s  Param0: %i  StrParam: %s", unsigned(m_Msg), Text(Target), int(m_Param0),
		Text(m_StrParam));
}

// ---------------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------------
CWObject_Message CWO_SimpleMessage::BuildMessage(int _iOwner, int _iActivator) const
{
	CWObject_Message Msg(m_Msg, m_Param0, _iActivator, int16(_iOwner));
	if (m_Msg == 0x110)
	{
		Msg.m_Param1 = _iOwner;
		Msg.m_iSender = int16(_iActivator);
	}
	// The text travels to its terminator (data size 0), so no receiver takes it for a
	// block of a fixed size.
	if (m_StrParam.Len())
	{
		Msg.m_pData = const_cast<char*>(Text(m_StrParam));
		Msg.m_DataSize = 0;
	}
	return Msg;
}

bool CWO_SimpleMessage::ConditionHolds(int32 _Result) const
{
	switch (m_CondType)
	{
	case COND_EQUAL: return _Result == m_CondValue;
	case COND_NOTEQUAL: return _Result != m_CondValue;
	case COND_GREATER: return _Result > m_CondValue;
	case COND_LESS: return _Result < m_CondValue;
	default: return false;
	}
}

bool CWO_SimpleMessage::SendOne(int _iOwner, int _iActivator, CWorld_Server* _pWServer, int32& _Result) const
{
	const CWObject_Message Msg = BuildMessage(_iOwner, _iActivator);
	auto SendTo = [&](int _iObj) {
		_Result = int32(_pWServer->Message_SendToObject(Msg, _iObj));
		return true;
	};
	switch (m_TargetType)
	{
	case TARGET_THIS: return SendTo(_iOwner);

	case TARGET_ACTIVATOR:
		if (_iActivator > 0)
			return SendTo(_iActivator);
		ConsoleWrite("(CWO_SimpleMessage::SendMessage) Activator not known");
		return false;

	case TARGET_GAME: return SendTo(_pWServer->Game_GetObjectIndex());

	case TARGET_PLAYER:
	{
		// The player object nearest to the owner; on equal distances the lower number.
		CWObject* pOwner = _pWServer->Object_Get(_iOwner);
		if (!pOwner)
			return false;
		const CVec3Dfp32 Pos = pOwner->m_LinkedPos.GetRow(3);
		fp32 Best = FLT_MAX;
		int iBest = 0;
		const int nPlayers = _pWServer->Player_GetNum();
		for (int i = 0; i < nPlayers; i++)
			if (CWObject* pPlayer = _pWServer->Player_GetObject(i))
			{
				const fp32 d = pPlayer->m_LinkedPos.GetRow(3).Distance(Pos);
				if (d < Best)
				{
					Best = d;
					iBest = pPlayer->m_iObject;
				}
			}
		return iBest ? SendTo(iBest) : false;
	}

	case TARGET_ALLPLAYERS:
	{
		const int nPlayers = _pWServer->Player_GetNum();
		for (int i = 0; i < nPlayers; i++)
			if (CWObject* pPlayer = _pWServer->Player_GetObject(i))
				_pWServer->Message_SendToObject(Msg, pPlayer->m_iObject);
		return false;
	}

	default:
	{
		CWS_SelectionScope Sel(_pWServer);
		_pWServer->Selection_AddTarget(Sel.m_iSel, Text(m_Target));
		const uint16* piObj = nullptr;
		const int n = _pWServer->Selection_Get(Sel.m_iSel, &piObj);
		if (n == 1)
			return SendTo(piObj[0]);
		if (n > 1)
			_pWServer->Message_SendToSelection(Msg, Sel.m_iSel);
		return false;
	}
	}
}

void CWO_SimpleMessage::SendMessage(int _iOwner, int _iActivator, CWorld_Server* _pWServer) const
{
	if (!_pWServer)
		return;
	// Each link that answers its condition hands on to the next one at once.
	for (const CWO_SimpleMessage* pLink = this; pLink && pLink->m_Msg != 0; pLink = pLink->m_spNext)
	{
		int32 Result = 0;
		if (!pLink->SendOne(_iOwner, _iActivator, _pWServer, Result) || !pLink->m_bCondition || !pLink->m_spNext ||
			!pLink->ConditionHolds(Result))
			return;
	}
}

// ---------------------------------------------------------------------------------
// Precaching
// ---------------------------------------------------------------------------------
bool CWO_SimpleMessage::PrecacheOne(int _iOwner, CWorld_Server* _pWServer) const
{
	// The inner message as it will be sent, with no activator yet; the request carries
	// it as its data block.
	CWObject_Message Inner = BuildMessage(_iOwner, -1);
	CWObject_Message Request(OBJSYSMSG_PRECACHEMESSAGE, 0, 0, -1);
	Request.m_pData = &Inner;
	Request.m_DataSize = int32(sizeof(CWObject_Message));
	auto SendTo = [&](int _iObj) { return _pWServer->Message_SendToObject(Request, _iObj) != 0; };

	switch (m_TargetType)
	{
	case TARGET_THIS: return SendTo(_iOwner);
	case TARGET_GAME: return SendTo(_pWServer->Game_GetObjectIndex());

	case TARGET_ACTIVATOR:
	case TARGET_PLAYER:
	case TARGET_ALLPLAYERS:
	{
		// Who will receive it is not known before the level runs: player 0 stands in,
		// or before any player exists the first character.
		if (_pWServer->Player_GetNum() > 0)
			if (CWObject* pPlayer = _pWServer->Player_GetObject(0))
				return SendTo(pPlayer->m_iObject);
		CWS_SelectionScope Sel(_pWServer);
		_pWServer->Selection_AddClass(Sel.m_iSel, "character");
		const uint16* piObj = nullptr;
		if (_pWServer->Selection_Get(Sel.m_iSel, &piObj) > 0)
			return SendTo(piObj[0]);
		ConsoleWrite("\xA7" "cf80WARNING: Couldn't find a character to send SimpleMessages precache to instead of player");
		return false;
	}

	default:
	{
		CWS_SelectionScope Sel(_pWServer);
		_pWServer->Selection_AddTarget(Sel.m_iSel, Text(m_Target));
		const uint16* piObj = nullptr;
		const int n = _pWServer->Selection_Get(Sel.m_iSel, &piObj);
		if (n <= 0)
		{
			const char* pName = _pWServer->Object_Get(_iOwner) ? _pWServer->Object_GetName(_iOwner) : nullptr;
			Warn(CStr("(GP) Could not find target for SimpleMessage precache (%i, %s): %s", _iOwner, pName ? pName : "",
				GetDesc().Str()));
			return true;
		}
		// A receiver may change the selection stack: the list is copied first.
		const std::vector<uint16> liObj(piObj, piObj + n);
		bool bAll = true;
		for (uint16 iObj : liObj)
			if (!SendTo(iObj))
				bAll = false;
		return bAll;
	}
	}
}

void CWO_SimpleMessage::SendPrecache(int _iOwner, CWorld_Server* _pWServer) const
{
	MRTC_ProfileScope Scope("CWO_SimpleMessage::SendPrecache");
	if (!_pWServer)
		return;
	// Every link is precached first; the failures are reported afterwards, the last
	// link's first, as each message reports after the messages chained to it.
	std::vector<const CWO_SimpleMessage*> lpFailed;
	for (const CWO_SimpleMessage* pLink = this; pLink && pLink->m_Msg != 0; pLink = pLink->m_spNext)
		if (!pLink->PrecacheOne(_iOwner, _pWServer))
			lpFailed.push_back(pLink);
	const char* pName = _pWServer->Object_Get(_iOwner) ? _pWServer->Object_GetName(_iOwner) : nullptr;
	for (size_t i = lpFailed.size(); i-- > 0;)
		Warn(CStr("(GP) SimpleMessage precache failed (%i, %s): %s", _iOwner, pName ? pName : "",
			lpFailed[i]->GetDesc().Str()));
}

// ---------------------------------------------------------------------------------
// CWO_SimpleMessageContainer
// ---------------------------------------------------------------------------------
void CWO_SimpleMessageContainer::Register(int32 _ID, const char* _pPrefix)
{
	if (_ID < 0 || !_pPrefix || !_pPrefix[0])
		ThrowError_static("CWO_SimpleMessageContainer::Register", "Invalid ID.");
	if (m_lIDNames.Len() <= _ID)
		m_lIDNames.SetLen(_ID + 1);
	if (m_lIDNames[_ID].Len())
		ThrowError_static("CWO_SimpleMessageContainer::Register", "ID already defined");
	m_lIDNames[_ID] = _pPrefix;
}

bool CWO_SimpleMessageContainer::OnEvalKey(const CRegistry* _pKey, CWorld_Server* _pWServer)
{
	MRTC_ProfileScope Scope("CWO_SimpleMessageContainer::OnEvalKey");
	const CStr Name = _pKey->GetThisName();
	for (int ID = 0; ID < m_lIDNames.Len(); ID++)
	{
		const CStr& Prefix = m_lIDNames[ID];
		if (!Prefix.Len() || strncmp(Text(Name), Text(Prefix), size_t(Prefix.Len())) != 0)
			continue;
		CWO_SimpleMessage Msg;
		Msg.Parse(_pKey->GetThisValue(), _pWServer);
		if (m_llMessages.Len() <= ID)
			m_llMessages.SetLen(ID + 1);
		m_llMessages[ID].Add(Msg);
		return true;
	}
	return false;
}

void CWO_SimpleMessageContainer::SendMessage(int32 _ID, int _iOwner, int _iActivator, CWorld_Server* _pWServer) const
{
	if (_ID < 0 || _ID >= m_llMessages.Len())
		return;
	const TList_Vector<CWO_SimpleMessage>& lMsgs = m_llMessages[_ID];
	for (int i = 0; i < lMsgs.Len(); i++)
		lMsgs[i].SendMessage(_iOwner, _iActivator, _pWServer);
}

void CWO_SimpleMessageContainer::SendPrecache(int _iOwner, CWorld_Server* _pWServer)
{
	for (int ID = 0; ID < m_llMessages.Len(); ID++)
	{
		m_llMessages[ID].OptimizeMemory();
		for (int i = 0; i < m_llMessages[ID].Len(); i++)
			m_llMessages[ID][i].SendPrecache(_iOwner, _pWServer);
	}
}
