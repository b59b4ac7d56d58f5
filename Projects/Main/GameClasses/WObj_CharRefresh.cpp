// One server tick of a character: the point-of-interest hold, the fade, the
// character's own tick, the short path of a dead AI character, the spawn countdown,
// the predicted and the server-only steps with the control pump, and the taunts.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "MMisc.h"
#include "MRTC_System.h"
#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WPhysState.h"
#include "XRMediumDesc.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharClientData.h"

void CWObject_Character::Char_RefreshFade(CWO_Character_ClientData* _pCD)
{
	if (_pCD->m_FadeTarget == int32(_pCD->m_Fade.Get()))
		return;
	const int n = _pCD->m_FadeTicksLeft;
	if (_pCD->m_FadeTicksLeft > 0)
		_pCD->m_FadeTicksLeft--;
	const int Cur = _pCD->m_Fade.Get();
	const int Level = (n <= 1) ? _pCD->m_FadeTarget : Cur + (_pCD->m_FadeTarget - Cur) / (n - 1);
	_pCD->m_Fade = uint8(Level < 0 ? 0 : (Level > 255 ? 255 : Level));
}

fp32 CWObject_Character::Char_NextTauntDelay(fp32 _Min, fp32 _Max, int _Rand)
{
	// A range whose maximum is not above its minimum has no spread: the minimum.
	const int Spread = int((_Max - _Min) * 1000.0f);
	if (Spread <= 0)
		return _Min;
	const int r = _Rand < 0 ? -_Rand : _Rand;
	return _Min + fp32(r % Spread) * 0.001f;
}

void CWObject_Character::LookForPointsOfInterest()
{
	MRTC_ProfileScope Scope("CWObject_Character::LookForPointsOfInterest", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	CWorld_Server* pWServer = m_pWServer;
	if (!pCD || !pWServer)
		return;
	const int iSelf = m_iObject;
	const int iPrev = pCD->m_iPOIObject.Get();
	const CVec3Dfp32 Eye = m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 64.0f);

	// The candidates are copied out: the line tests below may use the selection stack.
	TList_Vector<int> liCandidates;
	const int iSel = pWServer->Selection_PushEmpty();
	pWServer->Selection_AddBoundSphere(iSel, OBJECT_FLAGS_POI, Eye, 320.0f);
	const uint16* piObj = nullptr;
	const int nObj = pWServer->Selection_Get(iSel, &piObj);
	for (int i = 0; i < nObj; i++)
		liCandidates.Add(int(piObj[i]));
	pWServer->Selection_Pop();

	fp32 Best = 321.0f;
	for (int i = 0; i < liCandidates.Len(); i++)
	{
		const int iObj = liCandidates[i];
		CWObject* pObj = pWServer->Object_Get(iObj);
		if (iObj == iSelf || !pObj)
			continue;
		const CVec3Dfp32 Pos = pObj->m_LinkedPos.GetRow(3);
		CVec3Dfp32 Dir;
		fp32 Distance = 0.0f;
		if (!IsValidPointOfInterest(this, Pos, Dir, Distance) || !(Distance < Best))
			continue;
		if (pWServer->Phys_IntersectLine(-1, Eye, Pos, 0, OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL, XW_MEDIUM_SOLID,
				nullptr))
			continue;
		Best = Distance;
		pCD->m_iPOIObject = int32(iObj);
		m_POIHold = 10;
	}
	m_LastPOISearch = pWServer->GetGameTick();

	// A newly chosen point is asked once whether it is of interest; a yes starts the
	// character's look-at dialogue.
	const int iNew = pCD->m_iPOIObject.Get();
	if (iNew != 0 && iNew != iPrev && pCD->m_iCurTarget <= 0)
	{
		if (pWServer->Message_SendToObject(CWObject_Message(0x1072, 0, 0, iSelf), iNew) != 0)
			StartDialogue(63);
	}
}

void CWObject_Character::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Character::OnRefresh", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if ((m_StateFlags & STATEFLAGS_WAITSPAWN) || !pCD || !m_pWServer)
		return;
	CWorld_Server* pWServer = m_pWServer;
	const int iSelf = m_iObject;
	const bool bPlayerChar = pCD->m_iPlayer.Get() != -1;
	const int WorldTick = pWServer->GetGameTick();

	// The point of interest is held for its countdown.
	if (m_POIHold != 0)
	{
		if (m_POIHold > 0)
			m_POIHold--;
	}
	else if (pCD->m_iPOIObject.Get() != 0)
		pCD->m_iPOIObject = 0;
	// A player without a held point looks for one, at most every 10 ticks.
	if (bPlayerChar && m_POIHold == 0 && WorldTick >= m_LastPOISearch + 10)
	{
		LookForPointsOfInterest();
		if (pWServer->Object_Get(iSelf) != this)
			return;
	}

	Char_RefreshFade(pCD);

	// The character's own tick; a player's may run ahead of the world by its queued
	// commands, but not ahead of it nor more than 64 behind.
	if (!bPlayerChar)
		pCD->m_GameTick = WorldTick;
	else
	{
		pCD->m_GameTick++;
		if (pCD->m_GameTick > WorldTick || pCD->m_GameTick < WorldTick - 64)
			pCD->m_GameTick = WorldTick;
	}
	SetTickOffset(int(int8(pCD->m_GameTick - WorldTick)) & 0xFF);
	pCD->m_GameTime = CFixedTime(fp32(pCD->m_GameTick) * 0.05f);
	pCD->m_PlayerFlags = (pCD->m_PlayerFlags & ~0x3u) | 0x4u;

	if (!bPlayerChar && !Char_IsAlive(this))
	{
		// The short path of a dead AI character.
		OnPumpControl();
		if (pWServer->Object_Get(iSelf) != this)
			return;
		if (pCD->m_CountdownEnd.Get() > 0 && pCD->m_GameTick >= pCD->m_CountdownEnd.Get())
		{
			Destroy();
			return;
		}
		pCD->OnRefresh(this, pWServer, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
		return;
	}

	// AI control of a character that is not a player's body.
	if (!(m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
	{
		const bool bAI = IsBot() || m_bAIControl;
		pCD->m_CharFlags = bAI ? (pCD->m_CharFlags.Get() | 0x20u) : (pCD->m_CharFlags.Get() & ~0x20u);
	}
	else if (IsBot() || m_bAIControl)
		ConsoleWrite(CStr("WARNING: Request for activating AIControl for iObj %d (%X) was ignored.", iSelf,
			uint32(mint(this))));

	if (!bPlayerChar)
	{
		if (m_SpawnDuration > 0)
		{
			m_SpawnDuration--;
			if (m_SpawnDuration == 0)
			{
				pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SPAWNEFFECT, 0, 0, -1), iSelf);
				m_DirtyMask |= DIRTY_CLIENTFLAGS;
				m_ClientFlags &= ~uint32(CLIENTFLAGS_INPUTFROZEN | CLIENTFLAGS_NOBODYTURN);
			}
		}
	}
	else
		Char_RefreshCutsceneSkip();
	if (m_DamageBlink > 0)
		m_DamageBlink--;

	OnRefresh_ServerPredicted();
	if (pWServer->Object_Get(iSelf) != this)
		return;
	OnRefresh_ServerOnly();
	if (pWServer->Object_Get(iSelf) != this)
		return;
	if (m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER)
	{
		Char_DeathSequence();
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
	}
	pCD->OnRefresh(this, pWServer, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
}

void CWObject_Character::Char_DeathSequence()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CWorld_Server* pWServer = m_pWServer;
	if (!pCD || !pWServer)
		return;
	const int iGame = pWServer->Game_GetObjectIndex();
	const fp64 Now = MRTC_GetTime();
	if (pCD->m_CharFlags.Get() & 0x8000000)
	{
		if (m_DeathSeqState == 0)
		{
			// Fade to white over 100 ms and slow the world to 0.1 within 0.2 s.
			m_DeathSeqTime = Now;
			pWServer->Message_SendToObject(CWObject_Message(0x132, 100, 0, -1), iGame);
			m_DeathSeqState = 1;
			CWObject_Message Slow(0x135, 0, 0, -1);
			Slow.m_VecParam0 = CVec3Dfp32(0.1f, 0.2f, 0.0f);
			pWServer->Message_SendToTarget(Slow, "__GAMECONTROL__");
		}
		else if (m_DeathSeqState == 1 && Now - m_DeathSeqTime >= 0.1)
		{
			Char_ConExecute("overlay_setmode 1");
			Char_ConExecute("overlay_setcolor 80,80,80");
			m_DeathSeqTime = Now;
			pWServer->Message_SendToObject(CWObject_Message(0x132, -150, 0, -1), iGame);
			m_DeathSeqState = 2;
		}
	}
	if (m_ClientFlags & CLIENTFLAGS_DEAD)
	{
		if (m_DeathSeqState == 2)
		{
			pWServer->Message_SendToObject(CWObject_Message(0x12A, 1500, 0, -1), iGame);
			m_DeathSeqTime = Now;
			m_DeathSeqState = 3;
		}
		else if (m_DeathSeqState == 3)
		{
			if (uint32(pWServer->Message_SendToObject(CWObject_Message(0x13D, 0, 0, -1), iGame)) == 0xFF000000u)
				pWServer->Message_SendToObject(CWObject_Message(0x128, 0, 0, -1), iGame);
		}
	}
}

void CWObject_Character::OnRefresh_ServerPredicted()
{
	MRTC_ProfileScope Scope("CWObject_Character::OnRefresh_ServerPredicted", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return;
	// The airborne tick count: 0 on the ground, up to 127 in the air.
	if (!(pCD->m_Airborne & 1))
		pCD->m_Airborne &= ~0xFFFEu;
	else
	{
		const uint32 Ticks = (pCD->m_Airborne >> 1) & 0x7FFF;
		if (Ticks < 127)
			pCD->m_Airborne = (pCD->m_Airborne & ~0xFFFEu) | ((Ticks + 1) << 1);
	}
}

void CWObject_Character::OnRefresh_ServerOnly()
{
	MRTC_ProfileScope Scope("CWObject_Character::OnRefresh_ServerOnly", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return;
	const int iSelf = m_iObject;
	const fp32 TimeStep = 0.05f;
	const CFixedTime Scaled = pCD->GetScaledTime(pCD->m_GameTime);

	// A death the anim graph does not complete within 10 s of scaled time.
	if (pCD->m_CharFlags.Get() & 0x8000000)
	{
		if (m_DyingCheckStart.GetRaw() == 0)
			m_DyingCheckStart = Scaled;
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
		if (Char_IsAlive(this) && (Scaled - m_DyingCheckStart).GetTime() > 10.0f)
		{
			ConsoleWrite("WARNING: Pending death timed out performing Auto-kill. Bad animgraph: Check death states!");
			m_DyingCheckStart = Scaled; // reported once per pending death
		}
	}

	if (m_ClientFlags & (CLIENTFLAGS_DEAD | CLIENTFLAGS_ANIMPHYS))
	{
		if (m_IdleCountdown > 0)
			m_IdleCountdown--;
	}
	else if (!(m_ClientFlags & CLIENTFLAGS_NOCLIP))
		Char_SetPhysics(this, m_pWServer, m_pWServer, CHAR_PHYS_NORMAL);
	if (m_pWServer->Object_Get(iSelf) != this)
		return;
	if (Char_IsAlive(this))
		m_DirtyMask |= DIRTY_CLIENTFLAGS;

	if (!OnPumpControl() || m_pWServer->Object_Get(iSelf) != this)
		return;

	// Taunts at a random delay while there is a target.
	if (pCD->m_iCurTarget > 0 && m_TauntSound > 0)
	{
		if (m_TauntTimer == 0.0f)
			m_NextTauntDelay = Char_NextTauntDelay(m_TauntDelayMin, m_TauntDelayMax, MRTC_Rand());
		m_TauntTimer += TimeStep;
		if (m_TauntTimer >= m_NextTauntDelay)
		{
			CVec3Dfp32 Centre;
			GetCharacterCenter(Centre, this, m_pWServer, true, 0.0f, 9);
			m_pWServer->Sound_At(Centre, m_TauntSound, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
			m_TauntTimer = 0.0f;
		}
	}
	else
		m_TauntTimer = 0.0f;
}

void CWObject_Character::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	MRTC_ProfileScope Scope("CWObject_Character::OnClientRefresh", "Character");
	if (!_pObj)
		return;
	InitClientObjects(_pObj, _pWClient);
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD)
		ThrowError_static("CWObject_Character::OnClientRefresh", "NULL ClientData");

	// Refresh phase: the client's refresh (bit 1), not a server tick (bits 0 and 2);
	// bit 3 marks a copy this client does not predict.
	pCD->m_PlayerFlags = (pCD->m_PlayerFlags & ~0xFu) | 0x2u | 0x8u;

	// The true-client refresh: the copy's own tick.
	pCD->m_GameTick++;
	pCD->m_GameTime = CFixedTime(fp32(pCD->m_GameTick) * 0.05f);
	_pObj->m_DirtyMask |= DIRTY_CLIENTFLAGS;
	pCD->OnClientRefresh(_pObj, _pWClient, pCD->GetScaledTime(pCD->m_GameTime));

	pCD->m_PlayerFlags &= ~0xAu;
}
