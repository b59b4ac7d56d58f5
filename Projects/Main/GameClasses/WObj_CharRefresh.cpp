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
#include "WObj_Player.h"
#include "Client/WClientClass.h"
#include "Misc/MConsole.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "XRAnimGraph.h"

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

	// A player's pending item is selected and equipped once its countdown runs out.
	if (bPlayerChar && m_iPendingItem != 0)
	{
		if (m_PendingItemCountdown > 0)
			m_PendingItemCountdown--;
		if (m_PendingItemCountdown == 0)
		{
			const int iItem = m_iPendingItem;
			m_iPendingItem = 0;
			SelectItem(iItem, 1);
		}
	}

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

	// A player's position goes to the user-data log once a second.
	if (bPlayerChar && WorldTick % 20 == 0)
	{
		const CVec3Dfp32 p = m_Pos.GetRow(3);
		WriteUserData(CStr("%s (%d): %.1f, %.1f, %.1f", m_Name, iSelf, p.k[0], p.k[1], p.k[2]));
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

	// The hands the anim graph asks for.
	Char_UpdateEquipFromAnimGraph(this, pWServer);
	OnRefresh_ServerPredicted();
	if (pWServer->Object_Get(iSelf) != this)
		return;
	OnRefresh_ServerOnly();
	if (pWServer->Object_Get(iSelf) != this)
		return;

	// The first-person body model or the full one.
	{
		const bool bFP = pCD->IsInFirstPersonMode(nullptr);
		const int iModel = bFP ? pCD->m_FPModel.Get() : pCD->m_Model.Get();
		if (m_iModel[0] != iModel)
		{
			m_iModel[0] = int16(iModel);
			m_DirtyMask |= CWO_DIRTYMASK_MODEL;
		}
		pCD->m_Item1_Flags = bFP ? uint8(pCD->m_Item1_Flags.Get() | 1) : uint8(pCD->m_Item1_Flags.Get() & ~1);
		pCD->m_PlayerFlags &= ~0x4u;
	}

	// A player bound to an object refreshes it now, in step with its own tick, and
	// keeps the server from refreshing it a second time.
	if (bPlayerChar && pCD->m_iAttachObject.Get() != 0)
	{
		const int iAttach = pCD->m_iAttachObject.Get();
		if (CWObject* pAttach = iAttach != iSelf ? pWServer->Object_Get(iAttach) : nullptr)
		{
			pAttach->OnRefresh();
			if (CWObject* pStill = pWServer->Object_Get(iAttach))
			{
				pWServer->Object_SetDirty(iAttach, int(pStill->m_DirtyMask));
				if (pCD->m_iAttachObject.Get() == iAttach)
					pStill->m_NextRefresh = WorldTick + 1000;
			}
			if (pWServer->Object_Get(iSelf) != this)
				return;
		}
	}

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

	// A request from outside to fade back from black, acted on within 4 ticks of it.
	if ((pCD->m_FadeRequest == 1 || pCD->m_FadeRequest == 3) &&
		fp32(pCD->m_GameTick) <= fp32(pCD->m_FadeRequestTick) + 3.99999994f)
	{
		pWServer->Message_SendToObject(CWObject_Message(0x12A, -200, 0, -1), iGame);
		pCD->m_FadeBack = pCD->m_FadeRequest == 1 ? 1 : 0;
		pCD->m_FadeRequest = 0;
	}
}

void CWObject_Character::Char_RefreshBowMode(const CWAGI_Context& _Context)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !MSystem_GetSystem() || !(m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
		return;
	const int32 Flags = pCD->m_AnimGraph.GetTokenStateConstantValueDef(_Context, 0, 10, int32(0));
	const bool bAiming = (Flags & (0x400 | 0x800)) != 0;
	if (bAiming == (m_bBowMode != 0))
		return;
	CStr State;
	if (CWAGI_Token* pToken = pCD->m_AnimGraph.GetTokenFromID(0))
		if (pCD->m_AnimGraph.m_spAnimGraph && pToken->GetStateIndex() >= 0)
			State = pCD->m_AnimGraph.m_spAnimGraph->GetExportedStateName(pToken->GetStateIndex());
	Char_SetBowMode(bAiming, State);
}

void CWObject_Character::Char_SetBowMode(bool _bAiming, const CStr& _State)
{
	if (_bAiming == (m_bBowMode != 0))
		return;
	const bool bAiming = _bAiming;
	const CStr& State = _State;
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	// The mouse aims the bow while it is drawn: its movement looks and its button
	// fires, in place of what they were bound to, which is set aside and put back.
	if (bAiming)
	{
		ConsoleWrite(CStr("Entering BowMode %s.", State.Str()));
		if (spCon)
			spCon->StoreBinding(240);
		Char_ConExecute(CStr("bindrep ") + Char_QuoteConsoleText("mousemove") + ", " + Char_QuoteConsoleText("look arg0, arg1"));
		Char_ConExecute(CStr("bind2 ") + Char_QuoteConsoleText("mouse1") + ", " + Char_QuoteConsoleText("press button0") +
			", " + Char_QuoteConsoleText("release button0"));
		m_bBowMode = 1;
	}
	else
	{
		ConsoleWrite(CStr("Exiting BowMode %s.", State.Str()));
		Char_ConExecute(CStr("unbind ") + Char_QuoteConsoleText("mousemove"));
		Char_ConExecute(CStr("unbind ") + Char_QuoteConsoleText("mouse1"));
		m_bBowMode = 0;
		if (spCon)
			spCon->RestoreBinding(240);
	}
}

void CWObject_Character::OnRefresh_ServerPredicted_Extras(CWObject_CoreData* _pObj, CWorld_PhysState*)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (pCD && pCD->m_PredictCountdown0 > 0)
		pCD->m_PredictCountdown0--;
}

void CWObject_Character::Char_RefreshPredictedCounters(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD)
		return;
	OnRefresh_ServerPredicted_Extras(_pObj, _pWPhys);
	// The airborne tick count: 0 on the ground, up to 127 in the air.
	if (!(pCD->m_Airborne & 1))
		pCD->m_Airborne &= ~0xFFFEu;
	else
	{
		const uint32 Ticks = (pCD->m_Airborne >> 1) & 0x7FFF;
		if (Ticks < 127)
			pCD->m_Airborne = (pCD->m_Airborne & ~0xFFFEu) | ((Ticks + 1) << 1);
	}
	if (pCD->m_PredictCountdown1 > 0)
		pCD->m_PredictCountdown1--;
}

void CWObject_Character::OnRefresh_ServerPredicted()
{
	MRTC_ProfileScope Scope("CWObject_Character::OnRefresh_ServerPredicted", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return;
	Char_RefreshPredictedCounters(this, m_pWServer);
	if (m_pWServer)
		Char_RefreshBowMode(
			CWAGI_Context(this, m_pWServer, pCD->GetScaledTime(pCD->m_GameTime), 0.05f * pCD->m_TimeScale.m_Scale));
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
			Char_BecomeCorpse();
			if (m_pWServer->Object_Get(iSelf) != this)
				return;
		}
	}

	// In first person nothing hangs on the body.
	if (pCD->IsInFirstPersonMode(nullptr))
	{
		// Gathered first: a destruction may unlink the child at once.
		TList_Vector<int> liChildren;
		for (int iChild = m_pWServer->Object_GetFirstChild(iSelf); iChild > 0 && liChildren.Len() < 4096;
			 iChild = m_pWServer->Object_GetNextSibling(iChild))
			liChildren.Add(iChild);
		for (int i = 0; i < liChildren.Len(); i++)
			m_pWServer->Object_Destroy(liChildren[i]);
	}
	// A player's AI follows the anim graph's script state (a script holds the input
	// while it steals it) unless the whole world is in script-only mode.
	if (m_spAI && IsPlayer())
	{
		CRegistry* pServerReg = m_pWServer->Registry_GetServer();
		if (!pServerReg || pServerReg->GetValuei("AI_SCRIPTONLY", 0) == 0)
		{
			if (pCD->GetInputStealer() != -1)
				m_spAI->SetScriptOnly();
			else
				m_spAI->ClearScriptOnly();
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
	// The head-look target of this tick.
	Client_Anim(this, m_pWServer, GetClientData(this));
	if (Char_IsAlive(this))
		m_DirtyMask |= DIRTY_CLIENTFLAGS;

	if (!OnPumpControl() || m_pWServer->Object_Get(iSelf) != this)
		return;
	pCD->m_bStoredFrame = 0;
	// The role-playing mechanics, unless the server turns them off.
	{
		CRegistry* pServerReg = m_pWServer->Registry_GetServer();
		if (!pServerReg || pServerReg->GetValuei("CHAR_MECHANICS", 1) != 0)
		{
			OnRefresh_Server_RPGMechanics();
			if (m_pWServer->Object_Get(iSelf) != this)
				return;
		}
	}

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
	// A demo's playback predicts nothing: the copy counts its own small countdown.
	// The local player's copy that this client predicts is refreshed by prediction,
	// which runs this refresh on its copies while it marks them predicting.
	const bool bPredicted = CWObject_Player::IsPredicted(_pObj, _pWClient);
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient); pCore && pCore->Demo_GetState() == 2)
		OnRefresh_ServerPredicted_Extras(_pObj, _pWClient);
	else if (bPredicted)
	{
		const CWO_Character_ClientData* pPredCD = GetClientData(_pObj);
		if (!pPredCD || !(pPredCD->m_PlayerFlags & CWObject_Player::PLAYERFLAGS_PREDICTING))
			return;
	}
	InitClientObjects(_pObj, _pWClient);
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD)
		ThrowError_static("CWObject_Character::OnClientRefresh", "NULL ClientData");

	// Refresh phase: the client's refresh (bit 1), not a server tick (bits 0 and 2);
	// bit 3 marks a copy this client does not predict.
	pCD->m_PlayerFlags = (pCD->m_PlayerFlags & ~0xFu) | 0x2u | (bPredicted ? 0u : 0x8u);
	Char_TrueClientRefresh(_pObj, _pWClient, pCD);
	pCD->OnClientRefresh(_pObj, _pWClient, pCD->GetScaledTime(pCD->m_GameTime));
	pCD->m_PlayerFlags &= ~0xAu;
}

void CWObject_Character::Char_TrueClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	CWO_Character_ClientData* _pCD)
{
	MRTC_ProfileScope Scope("OCR_TrueClient", "Character");
	// The copy's own tick. The prediction offset is the server's: it arrives with the
	// object's data word and is written here only on a server tick (phase bit 0), which
	// a client refresh never is, so the replicated value stays.
	_pCD->m_GameTick++;
	_pCD->m_GameTime = CFixedTime(fp32(_pCD->m_GameTick) * 0.05f);
	if ((_pCD->m_PlayerFlags & 0x1u) && _pWClient)
	{
		const int Offset = int(int8(_pCD->m_GameTick - _pWClient->GetGameTick())) & 0xFF;
		_pObj->m_Data[DATA_CONTROL] = (_pObj->m_Data[DATA_CONTROL] & ~0xFF) | Offset;
	}

	// Model instances for the models that have none yet.
	if (_pWClient)
	{
		MRTC_ProfileScope Scope1("OCR_TrueClient1", "Character");
		for (int i = 0; i < CWObject_CoreData::NUMMODELS; i++)
			if (_pObj->m_iModel[i] > 0 && !_pObj->m_lspModelInstances[i])
				_pObj->RefreshModelInstance(i, _pWClient);
	}
	// The hands the anim graph asks for.
	if (_pWClient)
		Char_UpdateEquipFromAnimGraph(_pObj, _pWClient);
	_pObj->m_DirtyMask |= DIRTY_CLIENTFLAGS;
	// A cutscene's copy follows its animation's root motion.
	Char_RefreshCutsceneRootMotion(_pObj, _pWClient, _pCD);

	// The graph of another character's copy follows the server: its resources again
	// and the state instances the server did not confirm pruned.
	if (_pWClient && _pObj->m_iObject != _pWClient->Player_GetLocalObject())
	{
		MRTC_ProfileScope Scope2("OCR_TrueClient2", "Character");
		const CWAGI_Context Context(_pObj, _pWClient, _pCD->GetScaledTime(_pCD->m_GameTime),
			0.05f * _pCD->m_TimeScale.m_Scale);
		_pCD->m_AnimGraph.RefreshAllResources(Context);
		_pCD->m_AnimGraph.RefreshPredictionMisses(Context);
	}

	// The head look, the per-frame client effects and the water effects of the copy.
	{
		MRTC_ProfileScope Scope4("OCR_TrueClient4", "Character");
		Client_Anim(_pObj, _pWClient, _pCD);
	}
	{
		MRTC_ProfileScope Scope5("OCR_TrueClient5", "Character");
		Char_EvolveClientEffects(_pObj, _pWClient);
	}
	OnClientRefresh_WaterEffect(_pObj, _pWClient);
	if (_pCD->m_iPlayer.Get() != -1)
		OnRefresh_SoundVolumes(_pObj, _pWClient);
}

void CWObject_Character::OnRefresh_SoundVolumes(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	(void)_pObj;
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
		pCore->Sound_UpdateVolumes();
}

void CWObject_Character::Char_RefreshCutsceneRootMotion(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys,
	CWO_Character_ClientData* _pCD)
{
	if (!_pCD)
		return;
	CVec3Dfp32 Move(0.0f, 0.0f, 0.0f);
	CQuatfp32 Rot;
	Rot.Unit();
	if (_pObj && _pWPhys && (_pObj->m_ClientFlags & CLIENTFLAGS_CUTSCENE))
	{
		const CWAGI_Context Context(_pObj, _pWPhys, _pCD->GetScaledTime(_pCD->m_GameTime),
			0.05f * _pCD->m_TimeScale.m_Scale);
		if (!_pCD->m_AnimGraph.GetAnimVelocity(Context, Move, Rot))
		{
			Move = CVec3Dfp32(0.0f, 0.0f, 0.0f);
			Rot.Unit();
		}
	}
	_pCD->m_CutsceneRootMove = Move;
	_pCD->m_CutsceneRootRot = Rot;
}
