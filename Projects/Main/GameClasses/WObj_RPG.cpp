/*
 * Gives world objects an RPG object and lets them speak dialogue. For the physical kind, a key or
 * template names a dialogue resource, whose index is kept in the object's data. A start message
 * then plays an entry's sound and stores the entry's id and start tick beside that index, and the
 * client works out from these values whether a subtitle is due. The model kind has no dialogue
 * code here: it offers messages to its RPG object before its base class and lets that object do
 * the work of the tick.
 */
#include "WObj_RPG.h"

#include "Client/WClient.h"
#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WDataRes_Sound.h"
#include "WMapData.h"
#include "WNetMsg.h"
#include "XRModel.h"

namespace
{
// The "SUBTITLES" option of the system object, 0 without a system or options.
int SubtitlesOption()
{
	CSystem* pSystem = MSystem_GetSystem();
	const CRegistry* pOptions = pSystem ? pSystem->GetOptions() : nullptr;
	return pOptions ? pOptions->GetValuei("SUBTITLES", 0) : 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_RPG
// ---------------------------------------------------------------------------------
CWObject_RPG::CWObject_RPG() {}

void CWObject_RPG::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Physical::OnSave(_pFile, _pMapData, _Flags);
	// Written after the base class's state; OnLoad must read the two in the same order.
	CRPG_Object::WriteRecord(_pFile, m_spRPGObject);
}

void CWObject_RPG::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Physical::OnLoad(_pFile, _pMapData, _Flags);
	m_spRPGObject = CRPG_Object::CreateObject_3(_pFile, m_pWServer, nullptr);
}

void CWObject_RPG::OnEvalKey(const CRegistry* _pKey)
{
	MRTC_ProfileScope Scope("CWObject_RPG::OnEvalKey");
	const CStr Name = _pKey->GetThisName();
	if (Name == "RPGOBJECT")
		m_spRPGObject = CRPG_Object::CreateObject_2(_pKey, m_pWServer, nullptr);
	else if (Name == "DIALOGUE")
	{
		// Becomes 0, meaning no dialogue, when there is no map data. The dirty bit marks the data
		// slots as changed.
		m_Data[DATA_DIALOGUE] = IncludeDialogue(_pKey->GetThisValue().Str(), GetMapData());
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	else
		CWObject_Physical::OnEvalKey(_pKey);
}

mint CWObject_RPG::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_RPG_STARTDIALOGUE:
		return StartDialogue(_Msg.m_Param0) ? 1 : 0;
	case OBJMSG_RPG_USE:
		// The record travels only as an address that code sets; a message without one
		// (a scripted message among them) uses nothing.
		return OnUsed(static_cast<const CRPG_UseRecord*>(_Msg.m_pParam0), _Msg.m_iSender);
	case OBJMSG_RPG_GETRPGOBJECT:
		// The bare address, 0 when there is none. The object keeps its own reference, so the
		// receiver does not take ownership.
		return mint(m_spRPGObject.Get());
	default:
		return CWObject_Physical::OnMessage(_Msg);
	}
}

void CWObject_RPG::RPG_PlaySpeech(int _iSound)
{
	if (m_pWServer)
		m_pWServer->Sound_At(m_LinkedPos.GetRow(3), _iSound, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

int CWObject_RPG::OnUsed(const CRPG_UseRecord* _pRecord, int _iUser)
{
	// Written as a negated comparison so that a distance that is not a number is refused too. A
	// distance equal to USE_RANGE is already too far. The answer is 1 whether or not a talk
	// follows.
	if (!_pRecord || !(_pRecord->m_Distance < fp32(USE_RANGE)) || m_Data[DATA_DIALOGUE] <= 0 || !m_pWServer)
		return 1;
	CWObject* pUser = m_pWServer->Object_Get(_iUser);
	// The player gets the dialogue's resource index with this object as sender; other users get no
	// message.
	if (pUser && (pUser->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
		m_pWServer->Message_SendToObject(
			CWObject_Message(OBJMSG_RPG_TALK, m_Data[DATA_DIALOGUE], 0, int16(m_iObject)), _iUser);
	return 1;
}

void CWObject_RPG::RPG_GetMouseOverIdentification(CStr& _Text) { _Text = "Undefined RPG-Object"; }

CDialogueItem* CWObject_RPG::GetDialogueEntry(CWObject_CoreData* _pObj, CMapData* _pMapData, int _iDialogue)
{
	if (!_pObj || !_pMapData || _pObj->m_Data[DATA_DIALOGUE] <= 0)
		return nullptr;
	CWRes_Dialogue* pDialogue = _pMapData->GetResource_Dialogue(_pObj->m_Data[DATA_DIALOGUE]);
	return pDialogue ? pDialogue->GetItem(_iDialogue) : nullptr;
}

bool CWObject_RPG::StartDialogue(int _iDialogue)
{
	CMapData* pMapData = GetMapData();
	CDialogueItem* pItem = GetDialogueEntry(this, pMapData, _iDialogue);
	if (!pItem)
	{
		ConsoleWrite(CStr("Dialogue id %i does not exist or no dialogue has been set (%s, %s)", _iDialogue, m_Name,
			m_TemplateName.Str()));
		return false;
	}
	const int iSound = pItem->GetSoundIndex(pMapData);
	if (iSound > 0)
		RPG_PlaySpeech(iSound);
	// An entry without text leaves the stored id and start tick alone, so it can be heard without
	// replacing the subtitle state.
	if (pItem->m_Text.Len())
	{
		m_Data[DATA_DIALOGUE_ID] = _iDialogue;
		m_Data[DATA_DIALOGUE_START] = m_pWServer ? m_pWServer->GetGameTick() : 0;
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	return true;
}

int CWObject_RPG::IncludeDialogue(const char* _pName, CMapData* _pMapData)
{
	MRTC_ProfileScope Scope("CWObject_RPG::IncludeDialogue");
	if (!_pName || !_pMapData)
		return 0;
	const int iDialogue = _pMapData->GetResourceIndex_Dialogue(_pName);
	// Registers the dialogue's sounds at inclusion, ahead of the first line spoken. The index is
	// returned even if the resource itself cannot be had.
	if (iDialogue > 0)
		if (CWRes_Dialogue* pDialogue = _pMapData->GetResource_Dialogue(iDialogue))
			pDialogue->RegisterSounds(_pMapData);
	return iDialogue;
}

void CWObject_RPG::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	MRTC_ProfileScope Scope("CWObject_RPG::OnIncludeTemplate");
	CWObject_Physical::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (!_pReg)
		return;
	if (CRegistry* pRPG = _pReg->FindChild("RPGOBJECT"))
		CRPG_Object::IncludeRPGRegistry(pRPG, _pMapData, _pWServer);
	if (const CRegistry* pDialogue = _pReg->FindChild("DIALOGUE"))
		IncludeDialogue(pDialogue->GetThisValue().Str(), _pMapData);
}

mint CWObject_RPG::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_RPG_GETSUBTITLE)
		return CWObject_Physical::OnClientMessage(_pObj, _pWClient, _Msg);
	const int iDialogue = _pObj->m_Data[DATA_DIALOGUE_ID];
	if (iDialogue <= 0 || !_pWClient)
		return 0;
	CDialogueItem* pItem = GetDialogueEntry(_pObj, _pWClient->GetMapData(), iDialogue);
	if (!pItem)
		return 0;
	// Ticks are 0.05 s long, so 40 ticks after the start give 2.0 s.
	const fp32 Elapsed = fp32(_pWClient->GetGameTick() - _pObj->m_Data[DATA_DIALOGUE_START]) * 0.05f;
	// A duration of -1 sets no time limit. With a duration of 3.0 the subtitle is due at 2.0 s and
	// over at 4.0 s.
	if (pItem->m_SubtitleDuration != -1.0f && !(Elapsed < pItem->m_SubtitleDuration))
		return 0;
	// Bit 0 hides the subtitle whatever the option says and is tested first, so it wins over bit
	// 1, which shows it even with the option off.
	if (pItem->m_Flags & 1)
		return 0;
	if (!(pItem->m_Flags & 2) && SubtitlesOption() == 0)
		return 0;
	// The elapsed time is an optional extra answer: the sender passes the address of an fp32, or
	// null.
	if (_Msg.m_pParam0)
		*static_cast<fp32*>(_Msg.m_pParam0) = Elapsed;
	return mint(pItem);
}

void CWObject_RPG::OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg)
{
	// Swallowed here, so the base class does not see this message type.
	if (_Msg.m_MsgType == NETMSG_RPG_DROPPED)
		return;
	CWObject_Physical::OnClientNetMsg(_pObj, _pWClient, _Msg);
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_RPG, CWObject_Physical);

// ---------------------------------------------------------------------------------
// CWObject_Model_RPG
// ---------------------------------------------------------------------------------
void CWObject_Model_RPG::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	// Calls CWObject directly and passes over CWObject_Model. OnLoad does the same, and the two
	// have to stay paired.
	CWObject::OnSave(_pFile, _pMapData, _Flags);
	CRPG_Object::WriteRecord(_pFile, m_spRPGObject);
}

void CWObject_Model_RPG::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnLoad(_pFile, _pMapData, _Flags);
	m_spRPGObject = CRPG_Object::CreateObject_3(_pFile, m_pWServer, nullptr);
}

void CWObject_Model_RPG::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "BSPMODELINDEX")
	{
		CMapData* pMapData = GetMapData();
		// A key value of 3 asks for the resource "$WORLD:3".
		const CStr ModelName("$WORLD:%d", _pKey->GetThisValuei());
		const int iModel = pMapData ? pMapData->GetResourceIndex_BSPModel(ModelName.Str()) : 0;
		// Missing map data also gives index 0 and ends here, which is why pMapData is used without
		// a check further down.
		if (!iModel)
			ThrowError("OnEvalKey", "Failed to acquire world-model.");
		m_iModel[0] = int16(iModel);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;

		CWO_PhysicsState State;
		State.m_Prim[0].Create(OBJECT_PRIMTYPE_PHYSMODEL, iModel, CVec3Dfp32(1.0f, 1.0f, 1.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		State.m_nPrim = 1;
		State.m_PhysFlags = 0;
		if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
			ConsoleWrite("\xA7"
						 "cf80WARNING: Unable to set trigger physics state.");
		if (CXR_Model* pModel = pMapData->GetResource_Model(iModel))
		{
			CBox3Dfp32 Box;
			// The visibility box is taken from the model's own bounds.
			pModel->GetBound_Box(Box);
			if (m_pWServer)
				m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
		}
	}
	else if (Name == "RPGOBJECT")
		m_spRPGObject = CRPG_Object::CreateObject_2(_pKey, m_pWServer, nullptr);
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_Model_RPG::OnFinishEvalKeys()
{
	MRTC_ProfileScope Scope("CWObject_Model_RPG::OnFinishEvalKeys");
	CWObject_Model::OnFinishEvalKeys();
	// Tested once the keys are done, because RPGOBJECT may come anywhere among them. Without it
	// the object asks the server to destroy it, so code that needs the object should not follow.
	if (!m_spRPGObject)
	{
		ConsoleWrite("CWObject_Model_RPG::OnFinishEvalKeys, No RPGObject specified");
		if (m_pWServer)
			m_pWServer->Object_Destroy(m_iObject);
	}
}

mint CWObject_Model_RPG::OnMessage(const CWObject_Message& _Msg)
{
	// A non-zero answer settles the message. Zero counts as not handled and lets the base class
	// answer.
	if (m_spRPGObject)
		if (const int Answer = m_spRPGObject->OnMessage(nullptr, _Msg, m_iObject))
			return Answer;
	return CWObject_Model::OnMessage(_Msg);
}

void CWObject_Model_RPG::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Model_RPG::OnRefresh");
	// The RPG object gets the address of the position matrix, not a copy. The base class's refresh
	// is not called.
	if (m_spRPGObject)
		m_spRPGObject->OnProcess(nullptr, &m_LinkedPos, m_iObject);
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Model_RPG, CWObject_Model);
