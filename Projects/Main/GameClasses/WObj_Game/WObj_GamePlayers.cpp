// The game mode's player table: entries made and released as clients come and go, the
// score ranking, and the client settings (name and model) of a remote client.
#include "WObj_GameMod.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>

// Makes an entry in the first empty slot, or at the end if there is none, so that m_iIndex equals
// the slot's position. With slots 0 and 2 in use and 1 empty, the new entry gets index 1. The
// table holds a reference to it, and the caller gets another.
TPtr<CQuorvelChar> CWObject_Quorvel::CreateChar()
{
	TPtr<CQuorvelChar> spChar = new CQuorvelChar;
	if (!spChar)
		ThrowError_static("CreateChar", "Out of memory.");
	for (size_t i = 0; i < m_Chars.size(); i++)
		if (!m_Chars[i])
		{
			spChar->m_iIndex = int32(i);
			m_Chars[i] = spChar;
			return spChar;
		}
	// The index is read before push_back, while the size is still the position the entry will
	// take.
	spChar->m_iIndex = int32(m_Chars.size());
	spChar->m_Template = "$$$";
	spChar->m_Name = "Noname";
	m_Chars.push_back(spChar);
	return spChar;
}

void CWObject_Quorvel::OnCharAdded(CQuorvelChar* _pChar) { UpdateRanking(_pChar); }

int CWObject_Quorvel::RemoveChar(CQuorvelChar* _pChar)
{
	for (TPtr<CQuorvelChar>& spSlot : m_Chars)
		if (spSlot.Get() == _pChar && _pChar)
		{
			// A bot's player was made by AddBot for this entry alone, so it is destroyed along
			// with it. A real client's player is left alone.
			if (_pChar->m_bBot && m_pWServer && _pChar->m_iPlayer >= 0)
				m_pWServer->Player_Destroy(_pChar->m_iPlayer);
			// The slot is emptied, not erased, so the other entries keep their indices, which the
			// ranking list stores. This may drop the last reference, so _pChar must not be used
			// afterwards unless the caller holds one.
			spSlot = nullptr;
			break;
		}
	return GetNumChars();
}

void CWObject_Quorvel::CompactChars()
{
	std::vector<TPtr<CQuorvelChar>> lKept;
	for (TPtr<CQuorvelChar>& spChar : m_Chars)
		if (spChar)
			lKept.push_back(spChar);
	m_Chars.swap(lKept);
}

int CWObject_Quorvel::GetCharIndex(const CQuorvelChar* _pChar) const
{
	for (size_t i = 0; i < m_Chars.size(); i++)
		if (_pChar && m_Chars[i].Get() == _pChar)
			return int(i);
	return -1;
}

CQuorvelChar* CWObject_Quorvel::GetCharByClient(int _iClient) const
{
	for (const TPtr<CQuorvelChar>& spChar : m_Chars)
		if (spChar && spChar->m_iClient == _iClient)
			return spChar;
	return nullptr;
}

CQuorvelChar* CWObject_Quorvel::GetCharByPlayer(int _iPlayer) const
{
	for (const TPtr<CQuorvelChar>& spChar : m_Chars)
		if (spChar && spChar->m_iPlayer == _iPlayer)
			return spChar;
	return nullptr;
}

// ---------------------------------------------------------------------------------
// Ranking
// ---------------------------------------------------------------------------------
void CWObject_Quorvel::UpdateAllRankings()
{
	// Empty slots are passed on too, as null.
	for (size_t i = 0; i < m_Chars.size(); i++)
		UpdateRanking(m_Chars[i]);
}

void CWObject_Quorvel::RankChar(CQuorvelChar* _pChar)
{
	if (_pChar)
		InsertRanked(_pChar, m_Ranking);
}

void CWObject_Quorvel::InsertRanked(CQuorvelChar* _pChar, std::vector<int>& _lList)
{
	const int nTable = GetNumChars();
	auto IsEntry = [&](int _i) { return _i >= 0 && _i < nTable; };
	// The entry's old place and the places of released entries go first, so that an entry is never
	// listed twice and the key lookup below meets no null. Running backwards keeps an erase from
	// shifting indices still to be visited.
	for (size_t i = _lList.size(); i-- > 0;)
		if (_lList[i] == _pChar->m_iIndex || (IsEntry(_lList[i]) && !m_Chars[size_t(_lList[i])]))
			_lList.erase(_lList.begin() + std::ptrdiff_t(i));

	// An entry whose player has no object ranks below normal scores, whatever its own score.
	auto Key = [&](const CQuorvelChar* _p) -> int32 {
		return PlayerHasObject(_p) ? _p->m_Score : -10000000;
	};
	const int32 MyKey = Key(_pChar);
	// The list runs from high to low, and the strict comparison puts a newcomer behind its equals:
	// a 7 added to 10, 7, 3 lands between the 7 and the 3.
	for (size_t i = 0; i < _lList.size(); i++)
		if (IsEntry(_lList[i]) && Key(m_Chars[size_t(_lList[i])]) < MyKey)
		{
			_lList.insert(_lList.begin() + std::ptrdiff_t(i), _pChar->m_iIndex);
			return;
		}
	_lList.push_back(_pChar->m_iIndex);
}

// ---------------------------------------------------------------------------------
// Clients coming and going
// ---------------------------------------------------------------------------------
int CWObject_Quorvel::OnClientConnected(int _iClient)
{
	TPtr<CQuorvelChar> spChar = CreateChar();
	spChar->m_iClient = _iClient;
	CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer);
	// The player must be set before OnCharAdded, because ranking looks up the entry's object
	// through it. Without a core server it is -1.
	spChar->m_iPlayer = pCore ? pCore->Client_GetPlayer(_iClient) : -1;
	OnCharAdded(spChar);
	return 1;
}

int CWObject_Quorvel::OnClientLeft(int _iClient, int _Reason)
{
	CQuorvelChar* pChar = GetCharByClient(_iClient);
	if (!pChar)
		return 1;
	// This reference holds the entry until the function returns, even though RemoveChar empties
	// its slot.
	TPtr<CQuorvelChar> spKeep = pChar;
	// Reason 0 leaves silently, 1 is reported as a disconnect and other values as a drop. The text
	// is built before RemoveChar, while the player is still valid.
	if (_Reason != 0 && m_pWServer && m_pWServer->Player_IsValid(pChar->m_iPlayer))
	{
		// The console text goes out quoted: a name can never run as a command there.
		const char* pName = pChar->m_Name.Str() ? pChar->m_Name.Str() : "";
		m_pWServer->Net_SendConsoleText(-1, (_Reason == 1) ? CStr("%s disconnected with %d frags.", pName, pChar->m_Score)
															: CStr("%s dropped with %d frags.", pName, pChar->m_Score));
	}
	RemoveChar(pChar);
	return 1;
}

int CWObject_Quorvel::OnClientSettings(int _iClient)
{
	CQuorvelChar* pChar = GetCharByClient(_iClient);
	CRegistry* pVar = m_pWServer ? m_pWServer->Registry_GetClientVar(_iClient) : nullptr;
	// A registry can only come from a server, so past this test m_pWServer is not null and is used
	// below without a check.
	if (!pChar || !pVar)
		return 1;
	const CStr Name = pVar->GetValue("NAME", CStr("Player"));
	const CStr Model = pVar->GetValue("MODEL", CStr("Player_Quorvel0"));
	// The comparison is case-sensitive and comes before the new name is stored, so settings sent
	// again with the same name announce nothing. Null strings count as empty.
	if (strcmp(Name.Str() ? Name.Str() : "", pChar->m_Name.Str() ? pChar->m_Name.Str() : "") != 0)
	{
		const char* pNew = Name.Str() ? Name.Str() : "";
		if (pChar->m_Name.Len() == 0)
			m_pWServer->Net_SendConsoleText(-1, CStr("%s connected.", pNew));
		else
			m_pWServer->Net_SendConsoleText(-1, CStr("%s changed name to %s.", pChar->m_Name.Str(), pNew));
	}
	pChar->m_Name = Name;
	if (CPlayer* pPlayer = m_pWServer->Player_IsValid(pChar->m_iPlayer) ? m_pWServer->Player_Get(pChar->m_iPlayer) : nullptr)
		pPlayer->SetName(Name);
	// A remote client chooses only among the player characters.
	if (Model.Len() >= 7 && Model.Left(7).CompareNoCase("player_") == 0)
		pChar->m_Template = Model;
	else
		ConsoleWrite(CStr("\xA7""cf80WARNING: Client %d asked for the model %s, which is no player character; kept %s.",
			_iClient, Model.Str() ? Model.Str() : "", pChar->m_Template.Str() ? pChar->m_Template.Str() : ""));
	return 1;
}
