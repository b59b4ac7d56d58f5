/*
 * Builds the world the character tests run in and a game object that answers the characters'
 * messages. The fixture's set-up makes a fresh server and map data over the base fixture's
 * registry and world data, then adds the game object under the name "__GAMECONTROL__". That object
 * logs each message before answering it, from settings and sequences a test may change at any time
 * after set-up. The log, the answers and the list of teams are function statics, so they outlive a
 * test.
 */
#include "CharTestSupport.h"

#include "WClass.h"

namespace
{
// The game-mode stand-in of the character tests: message 0x89 with a handle answers
// the sequence the test gave for it (none for an unknown handle).
class CWObject_CharTestGame : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	std::map<int, TPtr<CXR_Anim_Sequence>> m_lSequences;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		NCharTest::GameMessages().push_back(_Msg);
		if (_Msg.m_Msg == CAutoVar_AttachModel::OBJMSG_GAME_GETANIMSEQUENCE)
		{
			auto It = m_lSequences.find(_Msg.m_Param0);
			return (It == m_lSequences.end()) ? 0 : mint(It->second.Get());
		}
		if (_Msg.m_Msg == CWObject_Character::OBJMSG_GAME_SHORTCORPSES)
			return NCharTest::GameAnswers().m_ShortCorpses;
		// The handle is the name's length plus 100, so a four-letter name gives 104 and names of
		// equal length share one handle.
		if (_Msg.m_Msg == CWObject_Character::OBJMSG_GAME_GETANIMHANDLE)
			return _Msg.m_pData ? mint(strlen(static_cast<const char*>(_Msg.m_pData)) + 100) : 0;
		if (_Msg.m_Msg == 0x13D)
			return mint(NCharTest::GameAnswers().m_ScreenFade);
		if (_Msg.m_Msg == CWObject_Character::OBJMSG_GAME_GETSTATE)
			return NCharTest::GameAnswers().m_GameState;
		// The game mode's word on a hit: the damage itself (p1 AND 0x7FFF).
		if (_Msg.m_Msg == 0x133)
			return (NCharTest::GameAnswers().m_AdjustDamage != -1) ? NCharTest::GameAnswers().m_AdjustDamage
																	 : (_Msg.m_Param1 & 0x7FFF);
		if (_Msg.m_Msg == CWObject_Character::OBJMSG_GAME_CLIENTCOMMAND && _Msg.m_pData)
		{
			// A command is taken when byte 0 is 0, byte 1 is above 0 and byte 4 equals m_TakeCode.
			// The default of -1 matches no byte, so the command then goes on to CWObject.
			const uint8* pCmd = static_cast<const uint8*>(_Msg.m_pData);
			if (pCmd[0] == 0 && pCmd[1] > 0 && pCmd[4] == NCharTest::GameAnswers().m_TakeCode)
				return 1;
		}
		return CWObject::OnMessage(_Msg);
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_CharTestGame, CWObject);
} // namespace

// A stand-in of the mount trigger.
class CWObject_Trigger_Mount : public CWObject
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Mount, CWObject);

namespace NCharTest
{
std::vector<CWObject_Message>& GameMessages()
{
	static std::vector<CWObject_Message> s_lMessages;
	return s_lMessages;
}

TPtr<CXR_Anim_Sequence> MakeSequence(fp32 _Duration, const std::vector<CEvent>& _lEvents)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	// Rounds to whole steps of 0.1 s and adds the closing frame: 1.0 s gives 11 frames, 0 s gives
	// one.
	const int nFrames = int(_Duration / 0.1f + 0.5f) + 1;
	for (int i = 0; i < nFrames; i++)
	{
		TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
		// Before Initialize a frame's time is its length.
		spFrame->m_DataKey.m_Time = 0.1f;
		// An event must lie on a 0.1 s step: one at 0.25 s matches no frame and is dropped. Of two
		// events at the same time, the later in the list overwrites the earlier.
		for (const CEvent& e : _lEvents)
			if (i + 1 < nFrames && std::abs(e.m_Time - fp32(i) * 0.1f) < 0.001f)
			{
				spFrame->m_DataKey.m_Params[0] = e.m_Kind;
				spFrame->m_DataKey.m_Params[1] = e.m_Value;
				spFrame->m_DataKey.m_Params[2] = e.m_Duration;
				spFrame->m_DataKey.m_Params[3] = e.m_Second;
			}
		spSeq->AddFrame(spFrame);
	}
	spSeq->Initialize();
	spSeq->SetDuration(_Duration);
	return spSeq;
}

CGameAnswers& GameAnswers()
{
	static CGameAnswers s_Answers;
	return s_Answers;
}

namespace
{
std::vector<CWObject*>& TeamObjectsMade()
{
	static std::vector<CWObject*> s_lpTeams;
	return s_lpTeams;
}
} // namespace

std::vector<int>& TeamsMade()
{
	static std::vector<int> s_liTeams;
	// The list is rebuilt on each call, so a reference kept from an earlier call changes too. The
	// noted objects must still exist here.
	s_liTeams.clear();
	for (CWObject* pTeam : TeamObjectsMade())
		s_liTeams.push_back(pTeam->m_iObject);
	return s_liTeams;
}

CWObject* CRecordingMapData::CreateObject(const char* _pClassName)
{
	CWObject* pObj = CMapData::CreateObject(_pClassName);
	if (pObj && _pClassName && std::string(_pClassName) == "Team")
		TeamObjectsMade().push_back(pObj);
	return pObj;
}

void CharWorld::SetUp()
{
	NGameClassesTest::RPGWorld::SetUp();
	// Emptied before anything is made, so that no message, answer or team pointer of an earlier
	// test carries over.
	GameMessages().clear();
	GameAnswers() = CGameAnswers();
	TeamObjectsMade().clear();
	m_spServer->m_lspObjects.clear();
	m_spServer->m_spMapData = nullptr;
	{
		TPtr<CRecordingMapData> spMapData = new CRecordingMapData;
		spMapData->Create(spCWorldData(m_spWData.Get()));
		spMapData->SetWorld("Maps\\Level01.xmp");
		m_spMapData = spMapData.Get();
	}
	TPtr<CCharTestServer> spServer = new CCharTestServer;
	spServer->m_spGameReg = m_spReg;
	spServer->m_spMapData = m_spMapData;
	m_spMapData->m_pWServer = spServer;
	m_spServer = spServer.Get();
	m_iGame = NewObject("CharTestGame")->m_iObject;
	m_spServer->Object_SetTarget(m_iGame, "__GAMECONTROL__");
}

CWObject_Character* CharWorld::NewChar()
{
	CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(NewObject("Character"));
	if (pChar)
		CWObject_Character::InitClientObjects(pChar, m_spServer);
	return pChar;
}

std::map<int, TPtr<CXR_Anim_Sequence>>& CharWorld::GameSequences()
{
	// The cast is unchecked: it relies on m_iGame still naming the object made in SetUp.
	return static_cast<CWObject_CharTestGame*>(m_spServer->Object_Get(m_iGame))->m_lSequences;
}
} // namespace NCharTest
