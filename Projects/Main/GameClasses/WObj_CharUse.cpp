// A character at a usable object and a character being used: the use information a
// trigger sends while the player can use something (which item it takes, the text the
// player is shown), using and activating an item on the use target, and an AI
// character turning to whoever uses it.
//
// The use information's text comes from map keys through triggers, so it is outside
// input: its fields may be missing, unterminated or of any length, and the text it
// makes is cut at the capacity of the replicated use text.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGItem.h"

#include <cstring>
#include <string>

namespace
{
enum
{
	USEFLAGS_DEFAULTTEXT = 0x01, // the text is a default: the item's name follows it
	USEFLAGS_USENOW = 0x04,
	USEFLAGS_KEEPTEXT = 0x08,
	USEFLAGS_NOTEXT = 0x20,
	USEFLAGS_GENERIC = 0x40,
	USEFLAGS_WHOLETEXT = 0x80,
	USEFLAGS_SHOWN = 0x100,
	INVENTORY_USE = 1,
	DIALOGUE_REMARK = 67,
};

const char* const g_pGeneric = "use_generic";

// The message's data as text: the bytes up to the first zero within the data size.
std::string DataText(const CWObject_Message& _Msg)
{
	if (!_Msg.m_pData || _Msg.m_DataSize <= 0)
		return std::string();
	const char* p = static_cast<const char*>(_Msg.m_pData);
	const void* pEnd = memchr(p, 0, size_t(_Msg.m_DataSize));
	return std::string(p, pEnd ? size_t(static_cast<const char*>(pEnd) - p) : size_t(_Msg.m_DataSize));
}

bool BeginsWith(const CStr& _s, const char* _pPrefix)
{
	const size_t n = strlen(_pPrefix);
	return size_t(_s.Len()) >= n && memcmp(_s.Str(), _pPrefix, n) == 0;
}

// At most the replicated text's capacity.
CStr Cut(const std::string& _s)
{
	const size_t Max = CWObject_Character::USEINFO_TEXTCAPACITY;
	return CStr((_s.size() > Max ? _s.substr(0, Max) : _s).c_str());
}

CAutoVar_Text252 Text252(const CStr& _s)
{
	CAutoVar_Text252 T;
	T.Set(Cut(std::string(_s.Str())).Str());
	return T;
}
} // namespace

// ---------------------------------------------------------------------------------
// Use information
// ---------------------------------------------------------------------------------
CStr CWObject_Character::Char_UseText(const CStr& _N, const CStr& _K, const CStr& _R, bool _bHasItem, int& _Flags)
{
	std::string Text;
	if (!_bHasItem)
	{
		_Flags |= USEFLAGS_SHOWN;
		Text = std::string("\xA7L") + _R.Str();
		if (Text.size() < 3)
		{
			Text = "\xA7LUMSGN_DEFAULT";
			_Flags |= USEFLAGS_DEFAULTTEXT;
		}
	}
	else if (_Flags & USEFLAGS_USENOW)
		_Flags |= USEFLAGS_SHOWN;
	else
	{
		_Flags &= ~USEFLAGS_SHOWN;
		if (!_K.Len())
		{
			Text = "\xA7LUMSGH_DEFAULT";
			_Flags |= USEFLAGS_DEFAULTTEXT;
		}
		else if (BeginsWith(_K, "\xA7P"))
			Text = _K.Str();
		else
			Text = std::string("\xA7L") + _K.Str();
	}
	if (_Flags & USEFLAGS_DEFAULTTEXT)
		Text += std::string("\xA7p0\xA7L") + _N.Str() + "\xA7pq";
	if (_Flags & USEFLAGS_NOTEXT)
		Text.clear();
	return Cut(Text);
}

int CWObject_Character::OnUseInformation(const CWObject_Message& _Msg)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return 0;
	// 1. Nothing is offered in combat.
	if (pCD->m_iCurTarget)
		return 1;
	// 2.
	m_LastUseInfoTick = pCD->m_GameTick;
	int Flags = _Msg.m_Param0;
	const int iUsable = _Msg.m_iSender;
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	CRPG_Object_Inventory* pInventory = pRPG ? pRPG->GetInventory(INVENTORY_USE) : nullptr;
	auto Generic = [&]() -> CRPG_Object_Item* {
		CRPG_Object_Item* pItem = pInventory ? pInventory->FindItemByName(g_pGeneric) : nullptr;
		if (!pItem)
			ConsoleWrite("ERROR: \"use_generic\" was not found in inventory");
		return pItem;
	};
	auto Store = [&](const CStr& _Text) {
		pCD->m_UseInfoText = Text252(_Text);
		pCD->m_UseInfoFlags = int16(Flags);
	};
	auto SetPending = [&](int _iItem, int _iObject, int _Value) {
		m_iUseTargetItem = _iItem;
		m_iUseTargetObject = _iObject;
		m_UseTargetValue = _Value;
	};
	const std::string Whole = DataText(_Msg);

	// 3, 4. The generic item with no text or the whole text.
	if ((Flags & USEFLAGS_GENERIC) || (Flags & USEFLAGS_WHOLETEXT))
	{
		const bool bWhole = !(Flags & USEFLAGS_GENERIC);
		if (bWhole && (Flags & USEFLAGS_KEEPTEXT))
			Flags &= ~USEFLAGS_WHOLETEXT;
		CRPG_Object_Item* pItem = Generic();
		if (!pItem)
			return 0;
		SetPending(pItem->GetIdentifier(), iUsable, _Msg.m_Param1);
		Flags |= USEFLAGS_SHOWN;
		Store(bWhole ? CStr(Cut(Whole)) : CStr());
		return 1;
	}

	// 5. The fields: item name; key with the item; the rest, without it.
	const size_t i0 = Whole.find(';');
	const std::string N = Whole.substr(0, i0);
	std::string K, R;
	if (i0 != std::string::npos)
	{
		const size_t i1 = Whole.find(';', i0 + 1);
		K = Whole.substr(i0 + 1, (i1 == std::string::npos) ? std::string::npos : i1 - i0 - 1);
		if (i1 != std::string::npos)
			R = Whole.substr(i1 + 1);
	}
	const CStr NS(Cut(N)), KS(Cut(K)), RS(Cut(R));

	if (N.empty())
	{
		CRPG_Object_Item* pItem = Generic();
		if (!pItem)
			return 0;
		CStr Text;
		if (KS.Len())
			Text = BeginsWith(KS, "\xA7L") ? KS : Cut(std::string("\xA7L") + K);
		if (Flags & USEFLAGS_USENOW)
		{
			Flags |= USEFLAGS_SHOWN;
			if (m_pWServer && iUsable > 0)
				m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, 1, 0, int16(m_iObject)), iUsable);
		}
		SetPending(pItem->GetIdentifier(), iUsable, _Msg.m_Param1);
		Store(Text);
		return 1;
	}

	CRPG_Object_Item* pNeeded = pInventory ? pInventory->FindItemByName(NS.Str()) : nullptr;
	if (!pNeeded)
	{
		// A missing key may be remarked on.
		if (N.find("key") != std::string::npos && m_pWServer && iUsable > 0 &&
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_REMARK, 0, 0, int16(m_iObject)), iUsable))
			StartDialogue(DIALOGUE_REMARK);
		SetPending(-1, -1, 0);
	}
	else
		SetPending(pNeeded->GetIdentifier(), iUsable, _Msg.m_Param1);
	const CStr Text = Char_UseText(NS, KS, RS, pNeeded != nullptr, Flags);
	if (pNeeded && (Flags & USEFLAGS_USENOW))
		Char_UseItem(pNeeded->GetIdentifier(), _Msg.m_Param1, iUsable);
	Store(Text);
	return 1;
}

// ---------------------------------------------------------------------------------
// Item use
// ---------------------------------------------------------------------------------
bool CWObject_Character::Char_UseItem(int _Identifier, int _Value, int _iTarget)
{
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	CRPG_Object_Item* pItem = (pRPG && _Identifier != 0) ? pRPG->FindItem(_Identifier) : nullptr;
	if (!pItem)
		return false;
	// The item may go while it is used: it is held for the call.
	TPtr<CRPG_Object_Item> spItem = pItem;
	if (pItem->WorldUse(m_iObject, _iTarget, _Value, pRPG))
		return pRPG->UpdateItemInInvReg(pItem);
	// Not usable now: the server refresh selects it shortly.
	m_iPendingItem = _Identifier;
	m_PendingItemCountdown = PENDINGITEM_TICKS;
	m_iUseTargetItem = -1;
	return false;
}

bool CWObject_Character::Char_ActivateItem(int _Identifier)
{
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	CRPG_Object_Item* pItem = pRPG ? pRPG->FindItem(_Identifier) : nullptr;
	if (!pItem)
	{
		ConsoleWrite("Couldn't find item");
		return false;
	}
	int Value = m_UseTargetValue;
	if (pItem->GetFlags() & RPG_ITEM_FLAGS_ALWAYSUSE)
		Value = pItem->GetExtraWord();
	else if (_Identifier != m_iUseTargetItem)
		return false;
	if (!GetClientData(this))
		return false;
	Char_UseItem(_Identifier, Value, m_iUseTargetObject);
	return true;
}

// ---------------------------------------------------------------------------------
// Being used
// ---------------------------------------------------------------------------------
int CWObject_Character::OnUsed(const CRPG_UseRecord* _pRecord, int _iUser)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || pCD->m_iPlayer.Get() != -1)
		return 0;
	CWObject* pUser = (m_pWServer && _iUser > 0) ? m_pWServer->Object_Get(_iUser) : nullptr;
	if (pUser)
	{
		CVec3Dfp32 Eye;
		AI_GetAimPosition(Eye);
		CVec3Dfp32 X = pUser->m_Pos.GetRow(3) - Eye;
		const CVec3Dfp32 Up(0.0f, 0.0f, 1.0f);
		CVec3Dfp32 Y, Z;
		Up.CrossProduct(X, Y);
		// A user straight above or below gives no facing to turn to.
		if (X.Length() > 1e-4f && Y.Length() > 1e-4f)
		{
			X.Normalize();
			Y.Normalize();
			X.CrossProduct(Y, Z);
			CMat4Dfp32 Mat = m_Pos;
			Mat.SetRow(0, X);
			Mat.SetRow(1, Y);
			Mat.SetRow(2, Z);
			m_pWServer->Object_SetPosition_2(m_iObject, Mat);
		}
	}
	return CWObject_RPG::OnUsed(_pRecord, _iUser);
}
