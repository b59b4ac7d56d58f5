// In-game cutscenes run through the player's character: the character switches its
// camera to the cutscene's camera object, locks the player's input, puts every AI on
// scripts, and ends the cutscene on request or when the player skips it (a fade to
// black and a short time leap). The character is also speaker and listener of
// dialogue: its speech plays at its mouth on the clients, and the player's dialogue
// window (text and options) is filled in the client's registry.
#include "WObj_Char.h"

#include "Client/WClient.h"
#include "Client/WClientClass.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WDataRes_Sound.h"
#include "WNetMsg.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharClientData.h"
#include "WObj_RPG.h"

#include <cstring>

namespace
{
// Every AI of the world on scripts (or back on its own), and the server's key that AIs
// made later read.
void SetScriptOnlyAll(CWorld_Server* _pWServer, bool _bOn)
{
	try
	{
		// The key is written before the walk below, so a creation that reads it and an AI found by
		// the walk both end up in the same mode.
		if (CRegistry* pReg = _pWServer->Registry_GetServer())
			pReg->SetKeyi("AI_SCRIPTONLY", _bOn ? 1 : 0);
	}
	catch (CCException&)
	{
		// A server without a registry: the AIs are still switched below.
	}
	CWS_SelectionScope Sel(_pWServer);
	_pWServer->Selection_AddAll(Sel.m_iSel);
	const uint16* piObj = nullptr;
	const int n = _pWServer->Selection_Get(Sel.m_iSel, &piObj);
	for (int i = 0; i < n; i++)
		if (CWObject_Character* pChar = CWObject_Character::IsCharacter(_pWServer, piObj[i]); pChar && pChar->m_spAI)
			pChar->m_spAI->m_bScriptOnly = _bOn ? 1 : 0;
}

// Puts one question or order to the game object, with -1 in the sender's place, and hands the
// reply back as an int. Callers that only want the effect, such as the fades, drop the reply.
int GameAnswer(CWorld_Server* _pWServer, int _Msg, int _Param0 = 0)
{
	const int iGame = _pWServer->Game_GetObjectIndex();
	return int(_pWServer->Message_SendToObject(CWObject_Message(_Msg, _Param0, 0, -1), iGame));
}
} // namespace

// ---------------------------------------------------------------------------------
// Cutscenes
// ---------------------------------------------------------------------------------
bool CWObject_Character::Char_SetCutsceneCamera(int _iCamera)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return false;
	// An index of 0 or less switches the cutscene off by dropping the flag alone. The camera index
	// keeps its last value, so a reader has to test CLIENTFLAGS_CUTSCENE before using it.
	if (_iCamera >= 1)
	{
		pCD->m_iCutsceneCamera = int16(_iCamera);
		m_ClientFlags |= CLIENTFLAGS_CUTSCENE;
	}
	else
		m_ClientFlags &= ~uint32(CLIENTFLAGS_CUTSCENE);
	m_DirtyMask |= DIRTY_CLIENTFLAGS;
	return true;
}

void CWObject_Character::Char_SpawnCutscene(int _iCamera, bool _bImmediate)
{
	if (!m_pWServer)
		return;
	CWorld_Server* pWServer = m_pWServer;
	CWObject_Message Notice(OBJMSG_GAME_CUTSCENE, 0, 0, int16(m_iObject));
	static const char s_Cutscene[] = "ingame_cutscene";
	Notice.m_pData = (void*)s_Cutscene;
	// The size counts the terminating zero: 15 characters plus 1 gives 16 bytes. The array is
	// static, so the pointer in the notice stays valid after this call.
	Notice.m_DataSize = int32(sizeof(s_Cutscene));
	pWServer->Message_SendToTarget(Notice, "__GAMECONTROL__");
	Char_SetCutsceneCamera(_iCamera);
	if (!_bImmediate)
		GameAnswer(pWServer, OBJMSG_GAME_SCREENFADE, -500);
	// The start message goes out last, after the camera and the flag are set, so an object that
	// looks at this character while handling it finds the cutscene already on.
	CWS_SelectionScope Sel(pWServer);
	pWServer->Selection_AddAll(Sel.m_iSel);
	pWServer->Message_SendToSelection(CWObject_Message(OBJMSG_CUTSCENE_START, 0, 0, int16(m_iObject)), Sel.m_iSel);
}

// Picks one of four ways in. An immediate start cancels everything pending. While a delayed start
// is still waiting, only its camera is replaced. In a running cutscene only the camera changes,
// with no new notice. Otherwise a new cutscene is spawned with a fade. Each way then locks the
// input and puts the AIs on scripts.
bool CWObject_Character::Char_BeginCutscene(int _iCamera, bool _bImmediate)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	if (_bImmediate)
	{
		Char_SpawnCutscene(_iCamera, true);
		// -1 means nothing is pending. Without these resets a queued start or an earlier skip
		// could still act on the cutscene that has just begun.
		m_PendingCutsceneStart = -1;
		m_iPendingCutscene = -1;
		m_PendingCutsceneSkip = -1;
	}
	else if (m_PendingCutsceneStart != -1 && pCD->m_GameTick < m_PendingCutsceneStart)
		m_iPendingCutscene = _iCamera;
	else if (m_ClientFlags & CLIENTFLAGS_CUTSCENE)
		Char_SetCutsceneCamera(_iCamera);
	else
	{
		// Goes out before Char_SpawnCutscene, because that call requests the fade itself.
		GameAnswer(m_pWServer, OBJMSG_GAME_FADECOLOUR);
		Char_SpawnCutscene(_iCamera, false);
	}
	// A character under AI control keeps its flags: there is no player input to freeze.
	if (!m_bAIControl)
	{
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
		m_ClientFlags |= CLIENTFLAGS_INPUTFROZEN | CLIENTFLAGS_NOBODYTURN;
	}
	// This also runs when the camera was merely queued, so the AIs are held from the request on,
	// not from the camera switch.
	SetScriptOnlyAll(m_pWServer, true);
	return true;
}

// Undoes what Char_BeginCutscene and Char_RefreshCutsceneSkip set up. It returns true only if a
// cutscene was really on; a false return can still have sent fades or stopped a time leap. Outside
// GAMESTATE_ON nothing is touched.
bool CWObject_Character::Char_EndCutscene()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	if (GameAnswer(m_pWServer, OBJMSG_GAME_GETSTATE) != GAMESTATE_ON)
		return false;
	if (m_PendingCutsceneSkip != 0)
	{
		GameAnswer(m_pWServer, OBJMSG_GAME_SCREENFADE, -500);
		m_PendingCutsceneSkip = -1;
	}
	bool bFadeAgain = false;
	if (m_StateFlags & STATEFLAGS_TIMELEAP)
	{
		// Pairs with the "timeleap 1" of Char_RefreshCutsceneSkip. The state flag records that
		// this character started the leap, so the command is not sent without one.
		Char_ConExecute("timeleap 0");
		m_StateFlags &= ~uint32(STATEFLAGS_TIMELEAP);
		bFadeAgain = true;
	}
	else if (m_StateFlags & STATEFLAGS_CUTSCENE2)
	{
		m_StateFlags &= ~uint32(STATEFLAGS_CUTSCENE2);
		bFadeAgain = true;
	}
	if (bFadeAgain)
		GameAnswer(m_pWServer, OBJMSG_GAME_SCREENFADE, -500);
	// Tested only after the leap has been dealt with, so a leap does not go on running when the
	// cutscene flag is already off.
	if (!(m_ClientFlags & CLIENTFLAGS_CUTSCENE))
		return false;
	SetScriptOnlyAll(m_pWServer, false);
	m_DirtyMask |= DIRTY_CLIENTFLAGS;
	m_ClientFlags &= ~uint32(CLIENTFLAGS_CUTSCENE | CLIENTFLAGS_INPUTFROZEN | CLIENTFLAGS_NOBODYTURN);
	// The same message as at the start, but with no string attached.
	m_pWServer->Message_SendToTarget(CWObject_Message(OBJMSG_GAME_CUTSCENE, 0, 0, int16(m_iObject)), "__GAMECONTROL__");
	Char_SetCutsceneCamera(0);
	return true;
}

// Only schedules the skip: the fade starts now and the leap follows later in
// Char_RefreshCutsceneSkip. A second request is refused while one is pending or a leap is running,
// so the delay cannot be restarted by pressing again.
bool CWObject_Character::Char_SkipCutscene()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer || !(m_ClientFlags & CLIENTFLAGS_CUTSCENE) || m_PendingCutsceneSkip != -1 ||
		(m_StateFlags & STATEFLAGS_TIMELEAP))
		return false;
	if (GameAnswer(m_pWServer, OBJMSG_GAME_GETSTATE) != GAMESTATE_ON)
		return false;
	GameAnswer(m_pWServer, OBJMSG_GAME_SCREENFADE, 300);
	// The delay gives the fade its time before the world starts to leap.
	m_PendingCutsceneSkip = pCD->m_GameTick + CUTSCENE_SKIPDELAY;
	return true;
}

// Has to run on every game tick, because the stored tick is compared for equality. If that tick
// went by unseen, the leap would not start, and Char_SkipCutscene would refuse until the field is
// back at -1.
void CWObject_Character::Char_RefreshCutsceneSkip()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !(m_ClientFlags & CLIENTFLAGS_CUTSCENE) || m_PendingCutsceneSkip != pCD->m_GameTick)
		return;
	if (!(m_StateFlags & STATEFLAGS_TIMELEAP))
	{
		Char_ConExecute("timeleap 1");
		m_StateFlags |= STATEFLAGS_TIMELEAP;
	}
	m_PendingCutsceneSkip = -1;
}

// ---------------------------------------------------------------------------------
// Dialogue and speech
// ---------------------------------------------------------------------------------
int CWObject_Character::RequestDialogue(int, int)
{
	return 0;
}

bool CWObject_Character::Char_PlayDialogue(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _iDialogue)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD || !_pWClient)
		return false;
	CMapData* pMapData = _pWClient->GetMapData();
	CDialogueItem* pItem = CWObject_RPG::GetDialogueEntry(_pObj, pMapData, _iDialogue);
	if (!pItem)
		return false;
	// Sound and text are independent: a line may have either, both or neither, and the result is
	// true as soon as the entry exists.
	const int iSound = pItem->GetSoundIndex(pMapData);
	if (iSound > 0)
		if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
			pCore->Sound_PlayAt(0, _pObj->m_Pos.GetRow(3), iSound, 0, pCD->m_GroundMaterial, 1.0f,
				CVec3Dfp32(0.0f, 0.0f, 0.0f));
	if (pItem->m_Text.Len())
	{
		// Only the line's number and its start tick are stored, not its text. A line without text
		// leaves the previous pair untouched.
		_pObj->m_Data[CWObject_RPG::DATA_DIALOGUE_ID] = _iDialogue;
		_pObj->m_Data[CWObject_RPG::DATA_DIALOGUE_START] = _pWClient->GetGameTick();
		_pObj->m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	return true;
}

void CWObject_Character::Char_AnswerDialogue(int _iAnswer)
{
	// The first bound is the number of options UpdateDialogue last offered, the second the size of
	// the array.
	if (!m_pDialogue || _iAnswer < 0 || _iAnswer >= m_nDialogueOptions || _iAnswer >= MAXDIALOGUEOPTIONS)
		return;
	// The answer is an option's position in the window; the array turns it into the ID of the line
	// it leads to.
	StartDialogue(m_liDialogueOptions[_iAnswer]);
	UpdateDialogue();
}

void CWObject_Character::UpdateDialogue()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!m_pDialogue || !pCD || !m_pWServer)
		return;
	CRegistry* pNode = static_cast<CRegistry*>(m_pDialogueNode);
	if (!pNode)
	{
		// The dialogue has no line left: it is closed.
		m_pDialogue = nullptr;
		m_nDialogueOptions = 0;
		m_iDialogueSpeaker = -1;
		return;
	}
	const int iClient = m_pWServer->Player_GetClient(pCD->m_iPlayer);
	CRegistry* pReg = m_pWServer->Registry_GetClientNetReg(iClient, 0);
	if (!pReg)
		return;
	pReg->SetKey("TEXT", pNode->GetValue("TEXT"));
	// Options are renumbered without gaps in child order, whatever follows the prefix in their
	// names. Children OPTION_A, SOUND, OPTION_B become OPTION0 and OPTION1, and the same numbers
	// index m_liDialogueOptions.
	m_nDialogueOptions = 0;
	for (int i = 0; i < pNode->GetNumChildren() && m_nDialogueOptions < MAXDIALOGUEOPTIONS; i++)
	{
		const CRegistry* pOption = pNode->GetChild(i);
		if (!pOption || strncmp(pOption->GetThisName().Str(), "OPTION", 6) != 0)
			continue;
		// An option's value is its text; "ID" names the line it leads to.
		pReg->SetKey(CStr("OPTION%i", m_nDialogueOptions).Str(), pOption->GetThisValue());
		m_liDialogueOptions[m_nDialogueOptions++] = pOption->GetValuei("ID", 0);
	}
	// Ends the list by removing the first key past it. After a line with four options, one with
	// two removes OPTION2 but leaves OPTION3, so a reader must stop at the first missing number.
	pReg->DeleteKey(CStr("OPTION%i", m_nDialogueOptions).Str());
	CStr Name;
	if (CWObject_RPG* pSpeaker = dynamic_cast<CWObject_RPG*>(m_pWServer->Object_Get(m_iDialogueSpeaker)))
		pSpeaker->RPG_GetMouseOverIdentification(Name);
	// Written even when no speaker was found, so the name of an earlier speaker does not stay in
	// the window.
	pReg->SetKey("NAME", Name);
}

void CWObject_Character::RPG_PlaySpeech(int _iSound)
{
	// A silent server (fast-forwarding through a time leap) sends no speech.
	if (!m_pWServer || m_pWServer->IsSilent())
		return;
	CNetMsg Msg(NETMSG_CHAR_SPEECH);
	// The sound number travels as 16 bits, so it must not exceed 32767.
	Msg.AddInt16(int16(_iSound));
	m_pWServer->NetMsg_SendToObject(Msg, m_iObject, 4);
}

CVec3Dfp32 CWObject_Character::Char_GetMouthPos(CWObject_CoreData* _pChar)
{
	if (!_pChar)
		return CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CVec3Dfp32 Pos = _pChar->m_Pos.GetRow(3);
	// m_PhysHeight is half the body's height, and the mouth is taken at 85% of the full height: a
	// value of 36 puts it 2 * 36 * 0.85 = 61.2 above the position. Without client data the plain
	// position is returned.
	if (CWO_Character_ClientData* pCD = GetClientData(_pChar))
		Pos.k[2] += 2.0f * fp32(pCD->m_PhysHeight.Get()) * 0.85f;
	return Pos;
}
