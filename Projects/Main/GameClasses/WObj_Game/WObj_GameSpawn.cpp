// The characters of the game mode's entries: where and as what an entry spawns, its
// respawn, bots, switching a player into a bot's body, the look-at text and the
// client-flag message to the characters.
#include "WObj_GameMod.h"

#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WObj_RPG.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGCore.h"

#include "Server/WServer.h"
#include "Server/WServer_Client.h"
#include "Server/WServer_Core.h"

#include "Misc/MConsole_Write.h"

#include <cstring>

namespace
{
enum
{
	OBJMSG_CHAR_SETCLIENTFLAGS = 0x1000, // flags to set, flags to clear
	OBJMSG_CHAR_SPAWN = 0x100B,          // the spawn release of a waiting character
	OBJMSG_CHAR_AICONTROL = 0x100E,      // p0 1: the AI drives the character
	CHARFLAGS_LOOKLOCKED = 0x20,         // m_CharFlags: look input locked
	CLIENTOBJINFO_FULLUPDATE = 0x120,    // the object goes to the client in full
	RPGKIND_CHAR = 1,
};

// Raises the full-update bits of the object for one client of a core server.
CWS_ClientObjInfo* MarkFullUpdate(CWorld_Server* _pWServer, int _iObj, int _iClient)
{
	CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(_pWServer);
	CWS_ClientObjInfo* pInfo = (pCore && _iObj > 0 && _iClient >= 0) ? pCore->Client_GetObjInfo(_iObj, _iClient) : nullptr;
	if (pInfo)
		pInfo->m_DirtyMask |= CLIENTOBJINFO_FULLUPDATE;
	return pInfo;
}
} // namespace

// ---------------------------------------------------------------------------------
// Entries and their objects
// ---------------------------------------------------------------------------------
bool CWObject_Quorvel::PlayerHasObject(const CQuorvelChar* _pChar) const
{
	return _pChar && m_pWServer && m_pWServer->Player_IsValid(_pChar->m_iPlayer) &&
		m_pWServer->Player_GetObject(_pChar->m_iPlayer) != nullptr;
}

CQuorvelChar* CWObject_Quorvel::GetCharByObject(int _iObj) const
{
	if (!m_pWServer || _iObj <= 0)
		return nullptr;
	const int iPlayer = m_pWServer->Player_FindByObject(_iObj);
	return (iPlayer >= 0) ? GetCharByPlayer(iPlayer) : nullptr;
}

CWObject_RPG* CWObject_Quorvel::GetCharObject(const CQuorvelChar* _pChar) const
{
	if (!PlayerHasObject(_pChar))
		return nullptr;
	return dynamic_cast<CWObject_RPG*>(m_pWServer->Player_GetObject(_pChar->m_iPlayer));
}

CRPG_Object_Char* CWObject_Quorvel::GetCharRPG(const CQuorvelChar* _pChar) const
{
	CWObject_RPG* pObj = GetCharObject(_pChar);
	return pObj ? dynamic_cast<CRPG_Object_Char*>(pObj->m_spRPGObject.Get()) : nullptr;
}

TPtr<CRPG_Object> CWObject_Quorvel::CreateCharRPG(const char* _pTemplate)
{
	if (!_pTemplate || !*_pTemplate)
		return nullptr;
	spCRPG_Object spObj = CRPG_Object::CreateObject(_pTemplate, m_pWServer);
	if (!spObj || spObj->GetKind() != RPGKIND_CHAR)
		return nullptr;
	return spObj;
}

// ---------------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------------
CStr CWObject_Quorvel::GetCharTemplate(const CQuorvelChar* _pChar)
{
	if (!_pChar)
		return CStr();
	if (m_GameState == QGAME_STATE_LEVELENDED)
		return CStr("SpectatorIntermission");
	if (_pChar->m_Flags & (CQuorvelChar::FLAGS_HOLD | CQuorvelChar::FLAGS_SPECTATOR))
		return CStr("Spectator");
	if (_pChar->m_Template.Len())
		return _pChar->m_Template;
	return CStr("player_quorvel0");
}

CMat4Dfp32 CWObject_Quorvel::GetSpawnPosition(CQuorvelChar* _pChar, int _PosMode)
{
	(void)_PosMode;
	CMat4Dfp32 Mat;
	Mat.Unit();
	if (!_pChar || !m_pWServer)
		return Mat;
	if (_pChar->m_Flags & CQuorvelChar::FLAGS_HOLD)
		if (CWObject_RPG* pObj = GetCharObject(_pChar))
			return m_pWServer->Object_GetPositionMatrix(pObj->m_iObject);
	const int iStart = m_pWServer->Object_FindRandomOfClass("Info_Player_Start");
	if (iStart <= 0 || !m_pWServer->Object_Get(iStart))
	{
		ConsoleWrite("\xA7" "cf80WARNING: No player start positions on map.");
		return Mat;
	}
	Mat = m_pWServer->Object_GetPositionMatrix(iStart);
	Mat.k[3][2] += 1.0f;
	return Mat;
}

void CWObject_Quorvel::RespawnChar(CQuorvelChar* _pChar, int _PosMode)
{
	if (!_pChar)
		return;
	_pChar->m_Flags &= ~uint32(CQuorvelChar::FLAGS_RESPAWN);
	if (!m_pWServer || !m_pWServer->Player_Get(_pChar->m_iPlayer))
		ConsoleWrite("\xA7" "cf80WARNING: (RespawnChar) Client does not have a player-object.");
	else
	{
		// Position and template are read while the old character still stands.
		const CStr Template = GetCharTemplate(_pChar);
		const CMat4Dfp32 Pos = GetSpawnPosition(_pChar, _PosMode);
		m_pWServer->Player_DestroyObject(_pChar->m_iPlayer);
		m_pWServer->Player_SpawnObject(_pChar->m_iPlayer, Template.Str() ? Template.Str() : "", Pos);
		const int iObj = m_pWServer->Player_GetObjectIndex(_pChar->m_iPlayer);
		if (iObj > 0 && _pChar->m_iClient >= 0)
			MarkFullUpdate(m_pWServer, iObj, _pChar->m_iClient);
	}
	OnCharSpawned(_pChar);
	UpdateRanking(_pChar);
	AfterRespawn(_pChar);
}

void CWObject_Quorvel::RespawnAllChars()
{
	for (TPtr<CQuorvelChar>& spChar : m_Chars)
		if (spChar)
			spChar->m_Flags |= CQuorvelChar::FLAGS_RESPAWN;
}

CQuorvelChar* CWObject_Quorvel::AddBot(const CStr& _Template, const CStr& _Second)
{
	(void)_Second;
	TPtr<CQuorvelChar> spChar;
	try
	{
		spChar = CreateChar();
	}
	catch (CCException&)
	{
		return nullptr;
	}
	if (!spChar)
		return nullptr;
	spChar->m_Flags |= CQuorvelChar::FLAGS_RESPAWN;
	spChar->m_bBot = true;
	spChar->m_iPlayer = m_pWServer ? m_pWServer->Player_Create() : -1;
	spChar->m_Template = _Template;
	spChar->m_Name = "Apan";
	OnCharAdded(spChar);
	return spChar;
}

// ---------------------------------------------------------------------------------
// Switching into a bot
// ---------------------------------------------------------------------------------
CWS_ClientObjInfo* CWObject_Quorvel::SwitchChar(CQuorvelChar* _pChar, int _iObj)
{
	if (!_pChar || !m_pWServer)
	{
		ConsoleWrite("\xA7" "cf80WARNING: (SwitchChar) Client does not have a player-object.");
		return nullptr;
	}
	_pChar->m_iSwitchTo = 0;
	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SPAWN, 0, 0, int16(m_iObject)), _iObj);
	CWObject_Character* pTarget = CWObject_Character::IsCharacter(m_pWServer, _iObj);
	if (!pTarget || !pTarget->IsBot() || !m_pWServer->Player_Get(_pChar->m_iPlayer))
	{
		ConsoleWrite("\xA7" "cf80WARNING: (SwitchChar) Cannot switch to given character.");
		return nullptr;
	}

	// The old character goes to the AI. Its player flag goes first: a character that
	// still carries it refuses the AI's control.
	if (CWObject_Character* pOld = CWObject_Character::IsCharacter(m_pWServer->Player_GetObject(_pChar->m_iPlayer)))
	{
		pOld->m_PhysState.m_ObjectFlags &= ~OBJECT_FLAGS_PLAYER;
		pOld->OnMessage(CWObject_Message(OBJMSG_CHAR_AICONTROL, 1, 0, int16(m_iObject)));
		// The log names the object by index and GUID, never by its process address.
		ConsoleWrite(CStr("WARNING: Activating AIControl for iObj %d (%X)", pOld->m_iObject, uint32(pOld->m_GUID)));
		if (CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pOld))
			pCD->SetCharFlags(pCD->GetCharFlags() | CHARFLAGS_LOOKLOCKED);
		_pChar->m_iAIObject = pOld->m_iObject;
	}

	// The player takes the bot's place: the bot goes, a new character of its template
	// stands where it stood, bound to the player.
	// A bot made by class name has no template: its class makes the new one.
	CStr Template = pTarget->m_TemplateName;
	if (!Template.Len() && pTarget->m_pRTC && pTarget->m_pRTC->m_ClassName)
	{
		const char* pClass = pTarget->m_pRTC->m_ClassName;
		Template = CStr((strncmp(pClass, "CWObject_", 9) == 0) ? pClass + 9 : pClass);
	}
	const CMat4Dfp32 Pos = m_pWServer->Object_GetPositionMatrix(_iObj);
	m_pWServer->Player_SetObject(_pChar->m_iPlayer, _iObj);
	m_pWServer->Player_SpawnObject(_pChar->m_iPlayer, Template.Str() ? Template.Str() : "", Pos);
	const int iNew = m_pWServer->Player_GetObjectIndex(_pChar->m_iPlayer);
	if (iNew > 0 && _pChar->m_iClient >= 0)
		return MarkFullUpdate(m_pWServer, iNew, _pChar->m_iClient);
	return nullptr;
}

void CWObject_Quorvel::RefreshChar(CQuorvelChar* _pChar)
{
	if (!_pChar)
		return;
	_pChar->m_Flags &= ~uint32(CQuorvelChar::FLAGS_SWITCH);
	if (_pChar->m_iSwitchTo != 0)
		SwitchChar(_pChar, _pChar->m_iSwitchTo);
}

void CWObject_Quorvel::UpdateLookAt(CQuorvelChar* _pChar)
{
	if (!_pChar)
		return;
	_pChar->m_LookAtName = CStr();
	CWObject_RPG* pObj = GetCharObject(_pChar);
	if (!pObj)
		return;
	const CMat4Dfp32& Mat = m_pWServer->Object_GetPositionMatrix(pObj->m_iObject);
	const CVec3Dfp32 From = Mat.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 53.12f);
	const CVec3Dfp32 To = From + Mat.GetRow(0) * 2000.0f;
	CCollisionInfo Info;
	Info.Clear();
	if (!m_pWServer->Phys_IntersectLine_2(From, To, 0, OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER,
			0, &Info, pObj->m_iObject) ||
		!Info.m_bIsValid)
		return;
	if (CWObject_RPG* pHit = dynamic_cast<CWObject_RPG*>(m_pWServer->Object_Get(Info.m_iObject)))
		pHit->RPG_GetMouseOverIdentification(_pChar->m_LookAtName);
}

void CWObject_Quorvel::SendToChars(CQuorvelChar* _pChar, int _Set, int _Clear)
{
	if (!m_pWServer)
		return;
	auto Send = [&](const CQuorvelChar* _p) {
		if (!PlayerHasObject(_p))
			return;
		const int iObj = m_pWServer->Player_GetObjectIndex(_p->m_iPlayer);
		m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SETCLIENTFLAGS, _Set, _Clear, int16(m_iObject)), iObj);
	};
	if (_pChar)
		Send(_pChar);
	else
		for (TPtr<CQuorvelChar>& spChar : m_Chars)
			if (spChar)
				Send(spChar);
}
